// Decodes one vexpack item into dynamic values created in a resource pool.
// The tree lives as long as the pool; in SHALLOW mode its strings and raw
// values also point into the input, which must then stay alive and
// unchanged. Hostile input ends in a vask exception, never a crash: every
// read is bounds-checked, counts are never trusted for allocation beyond
// what the bytes could hold, and nesting is bounded. One thread at a time.
#pragma once

#include <cstddef>

#include "vask/ResourcePool.h"
#include "vask/var/IBinaryDeserializer.h"
#include "vask/var/IVar.h"
#include "vexpack/reader.h"

namespace vask {
namespace var {

// Size in bytes of the item at offset 0 of buffer, or 0 for a deleted
// item. A cut-off header answers its own size, which is more than the
// buffer holds.
size_t getVexpackSize(const vexpack::Buffer& buffer);

class VexpackDeserializer : public IBinaryDeserializer {
public:
    enum copy_option_t {
        SHALLOW = 0,  // text and bytes stay in the input
        DEEP = 1,     // text and bytes are copied into the pool
    };

    // Containers nested deeper than this are refused, so that input cannot
    // exhaust the stack of the recursive decoder.
    static constexpr size_t MAX_DEPTH = 512;

    explicit VexpackDeserializer(ResourcePool& rp);
    ~VexpackDeserializer() override;

    VexpackDeserializer(const VexpackDeserializer&) = delete;
    VexpackDeserializer& operator=(const VexpackDeserializer&) = delete;

    size_t try_deserialize(const void* buf, size_t max_size) override;
    IVar& get_result() const override { return *_pres; }

    void set_copy_option(copy_option_t option) { _copy_opt = option; }
    copy_option_t get_copy_option() const { return _copy_opt; }

    // No option can be set this way: always -1.
    int set_opt(int optname, const void* optval, size_t optlen);

private:
    IVar& _deserialize_value(const vexpack::buffer::Reader& reader, const vexpack::Iterator& it);
    IVar& _deserialize_dict(vexpack::buffer::Reader& reader);
    IVar& _deserialize_array(vexpack::buffer::Reader& reader);
    IVar& _deserialize_objectisoarray(vexpack::buffer::Reader& reader);
    IVar& _deserialize_container(vexpack::buffer::Reader& reader, const vexpack::Iterator& it);
    IVar& _deserialize_scalar(const vexpack::Iterator& it);

    ResourcePool& _rp;
    IVar* _pres;
    copy_option_t _copy_opt;
    size_t _depth;
};

}  // namespace var
}  // namespace vask
