// Interface of decoders that turn a byte buffer into a tree of dynamic
// values. The tree belongs to the resource pool the decoder was given; the
// decoder itself owns nothing. One thread at a time.
#pragma once

#include <cstddef>

#include "vask/exception/vask_exception.h"
#include "vask/var/IVar.h"

namespace vask {
namespace var {

class IBinaryDeserializer {
public:
    virtual ~IBinaryDeserializer() {}

    // Decodes a buffer that must hold one whole item; throws
    // vask::OutOfBoundException when max_size is short of the item's size.
    virtual IVar& deserialize(const void* buf, size_t max_size) {
        size_t need = try_deserialize(buf, max_size);
        if (need > max_size) {
            VASK_THROW(vask::OutOfBoundException)
                << "buffer too small! max_size[" << max_size << "] expect[>=" << need << "]";
        }
        return get_result();
    }

    // Decodes when the buffer holds a whole item; returns the item's size
    // either way, so a caller with too few bytes learns how many it needs.
    virtual size_t try_deserialize(const void* /*buf*/, size_t /*max_size*/) {
        VASK_THROW(vask::NotImplementedException)
            << "try_deserialize interface has not been implemented.";
    }

    // The value of the last successful decode.
    virtual IVar& get_result() const {
        VASK_THROW(vask::NotImplementedException)
            << "get_result interface has not been implemented.";
    }
};

}  // namespace var
}  // namespace vask
