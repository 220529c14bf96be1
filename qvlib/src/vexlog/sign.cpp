/*
 * Signs a text as two 32-bit halves: up to eight bytes are packed as they stand, and longer texts
 * are summed with per-position weights from the two tables.
 */
#include "qvlib/src/vexlog/sign.h"

namespace vexspace {

namespace {

unsigned int little_endian(const unsigned char* bytes, int count) {
    unsigned int value = 0;
    // Runs from the last byte down, so the first byte lands lowest: bytes 01 02 03 give 0x030201,
    // and count 0 gives 0.
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

}  // namespace

int x_creat_sign_f64(const char* text, int len, unsigned int* sign1, unsigned int* sign2) {
    if (text == nullptr || len < 0 || sign1 == nullptr || sign2 == nullptr) {
        return -1;
    }
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (len <= 4) {
        *sign1 = little_endian(bytes, len);
        *sign2 = 0;
    } else if (len <= 8) {
        *sign1 = little_endian(bytes, 4);
        *sign2 = little_endian(bytes + 4, len - 4);
    } else {
        unsigned int sum1 = 0;
        unsigned int sum2 = 0;
        for (int i = 0; i < len; ++i) {
            // Both sums wrap modulo 2^32, and the weights repeat every 256 positions.
            sum1 += bytes[i] * x_Mod_Prime_List_1[i % 256];
            sum2 += bytes[i] * x_Mod_Prime_List_2[i % 256];
        }
        *sign1 = sum1;
        *sign2 = sum2;
    }
    return 0;
}

}  // namespace vexspace
