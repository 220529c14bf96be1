// Feeds arbitrary bytes to the vexpack reader, which walks every container
// and reads every name, and to the deserializer in both copy modes.
// Malformed input may only end in a vask exception; anything else (a crash,
// a sanitizer report, a hang or a runaway allocation) is a finding.
#include <cstddef>
#include <cstdint>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/VexpackDeserializer.h"
#include "vexpack/reader.h"

namespace {

// Recursion of this harness, not of the reader; deeper input is still
// read, only not descended into.
const int kMaxDepth = 64;

void walk(vexpack::buffer::Reader& reader, int depth) {
    vexpack::ObjectIterator it;
    while (reader.next(it)) {
        if (it.getNameLength() != 0) {
            try {
                it.getName();
            } catch (vask::ParseErrorException&) {
            }
        }
        const unsigned char type = it.getType();
        if (depth < kMaxDepth && (type == 0x10 || type == 0x20 || type == 0x30 || type == 0x40)) {
            vexpack::buffer::Reader child(reader, it);
            walk(child, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    vexpack::Buffer buffer(const_cast<uint8_t*>(data), static_cast<unsigned int>(size));
    try {
        vexpack::buffer::Reader::getIterator(buffer);
        vexpack::buffer::Reader reader(buffer);
        walk(reader, 0);
    } catch (vask::Exception&) {
    }
    for (vask::var::VexpackDeserializer::copy_option_t option :
         {vask::var::VexpackDeserializer::DEEP, vask::var::VexpackDeserializer::SHALLOW}) {
        vask::ResourcePool rp;
        vask::var::VexpackDeserializer deserializer(rp);
        deserializer.set_copy_option(option);
        try {
            deserializer.deserialize(data, size);
        } catch (vask::Exception&) {
        }
    }
    return 0;
}
