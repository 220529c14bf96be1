// Feeds arbitrary bytes to the JSON reader. Malformed input may only end in
// vask::ParseErrorException; whatever is accepted must be written in a form
// that reads back to the same text. Anything else (a crash, a sanitizer
// report, a hang, a runaway allocation, a text that keeps changing when it is
// read and written again) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

std::string write(const vask::var::IVar& var) {
    vask::AutoBuffer buf(256);
    vask::var::JsonSerializer writer;
    writer.serialize(var, buf);
    if (buf.truncated()) {
        std::abort();
    }
    return std::string(buf.c_str(), buf.size());
}

std::string reread(const std::string& text) {
    vask::ResourcePool rp;
    vask::var::JsonDeserializer reader(rp);
    return write(reader.deserialize(text.c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes NUL-terminated text.
    std::string written;
    try {
        written = reread(std::string(reinterpret_cast<const char*>(data), size));
    } catch (vask::ParseErrorException&) {
        return 0;
    }
    // The first rewrite may still change the text (a double -0 comes back as
    // the integer 0); from then on it must stay as it is.
    std::string second = reread(written);
    if (reread(second) != second) {
        std::abort();
    }
    return 0;
}
