// Feeds arbitrary bytes to every GBK and Unicode conversion and test, under
// flags and destination sizes taken from the input's first two bytes. Every
// buffer is a heap block of its exact size; an answer outside what the
// destination can hold, a crash or a sanitizer report is a finding.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "qvlib/src/qv_log.h"
#include "uconv/uconv.h"

namespace {

void require(bool condition) {
    if (!condition) abort();
}

// Every rejected character is logged; a process log with threshold 0 takes
// the lines and drops them. Its files are unlinked at once, so nothing is
// left behind.
bool silence_log() {
    char dir[] = "/tmp/uconv-fuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) return false;
    qv_logstat_t nothing = {0, 0, 0};
    bool opened = qv_openlog(dir, "uconv", &nothing, 1, nullptr) == 0;
    for (const char* name : {"/uconvlog", "/uconvlog.wf"}) {
        unlink((std::string(dir) + name).c_str());
    }
    rmdir(dir);
    return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = silence_log();
    (void)quiet;
    if (size < 2) return 0;
    const int flags = data[0] & 0x1F;
    const unsigned room = data[1];  // 0 to 255 extra places
    const char* text = reinterpret_cast<const char*>(data + 2);
    const unsigned len = static_cast<unsigned>(size - 2);

    std::unique_ptr<char[]> src(new char[len + 1]);
    memcpy(src.get(), text, len);
    src[len] = '\0';

    const unsigned units_size = room % 64 + 1;
    std::unique_ptr<unsigned short[]> units(new unsigned short[units_size]);
    int n = gbk_to_unicode(src.get(), len, units.get(), units_size, flags);
    require(n >= -1 && n <= static_cast<int>(units_size));
    if (n > 0) {
        const unsigned gbk_size = room + 1;
        std::unique_ptr<char[]> gbk(new char[gbk_size]);
        int m = unicode_to_gbk(units.get(), n, gbk.get(), gbk_size, flags,
                               static_cast<unsigned short>(data[1] << 8 | data[0]));
        require(m >= -1 && m < static_cast<int>(gbk_size));
    }

    // Below, at and above the minimum size.
    const long wanted = static_cast<long>(len / 2) * 3 + 1 + room % 8 - 4;
    const unsigned utf8_size = wanted < 0 ? 0 : static_cast<unsigned>(wanted);
    std::unique_ptr<char[]> utf8(new char[utf8_size == 0 ? 1 : utf8_size]);
    n = gbk_to_utf8(src.get(), len, utf8.get(), utf8_size, flags);
    require(n >= -1 && (n <= 0 || n < static_cast<int>(utf8_size)));

    const unsigned back_size = len + room % 8;
    std::unique_ptr<char[]> back(new char[back_size == 0 ? 1 : back_size]);
    n = utf8_to_gbk(src.get(), len, back.get(), back_size, flags);
    require(n >= -1 && (n <= 0 || n < static_cast<int>(back_size)));
    if (n >= 0 && back_size != 0) require(back[n] == '\0');

    // The UTF-8 tests must not read past len: text has no terminator.
    std::unique_ptr<char[]> bare(new char[len == 0 ? 1 : len]);
    memcpy(bare.get(), text, len);
    n = is_utf8(bare.get(), len, flags & 1);
    require(n >= 0 && n <= static_cast<int>(len));
    n = is_utf8_ex(bare.get(), len);
    require(n == 0 || n == static_cast<int>(len));
    n = is_utf8_strict(bare.get(), len, flags & 2);
    require(n == 0 || n == 1);
    require(is_gbk(src.get()) == uconv_is_gbk_n(src.get(), static_cast<int>(len) + 1));
    return 0;
}
