// The conversion tables. The two-byte table is generated data; the tables
// derived from it are computed while compiling, so the two directions
// cannot disagree.
#include "uconv/uconv_table.h"

#include "uconv/uconv_table_data.h"

namespace {

struct unicode_to_gbk_table {
    unsigned short code[65536];
};

constexpr unicode_to_gbk_table invert_two_byte_table() {
    unicode_to_gbk_table table{};
    for (unsigned int i = 0; i < 24066; ++i) {
        unsigned short unit = gGBKToUnicodeTable[i];
        if (unit != 0xFFFD) {
            table.code[unit] = static_cast<unsigned short>((0x81 + i / 191) * 256 + 0x40 + i % 191);
        }
    }
    return table;
}

struct psedo_utf8_table {
    unsigned short flag[1024];
};

constexpr psedo_utf8_table mark_psedo_utf8() {
    psedo_utf8_table table{};
    for (unsigned short point : kGbkTwoByteBelow0480) {
        unsigned char lead = static_cast<unsigned char>(0xC0 | (point >> 6));
        unsigned char trail = static_cast<unsigned char>(0x80 | (point & 0x3F));
        table.flag[psedo_utf8_index(lead, trail)] = 1;
    }
    return table;
}

constexpr unicode_to_gbk_table k_unicode_to_gbk = invert_two_byte_table();
constexpr psedo_utf8_table k_psedo_utf8 = mark_psedo_utf8();

}  // namespace

const unsigned short (&gUnicodeToGBKTable)[65536] = k_unicode_to_gbk.code;
const unsigned short (&gPsedoUtf8)[1024] = k_psedo_utf8.flag;
