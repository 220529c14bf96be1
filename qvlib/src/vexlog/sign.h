// 64-bit signatures of names, the keys of the logging library's registry.
// Pure functions over constant tables; any thread may use them.
#pragma once

namespace vexspace {

// 256 multipliers of one signature half; entry i of the first table is
// 256^(i+1) mod 16,777,213, of the second 15,824,477 * 256^i mod 16,777,199.
struct SignTable {
    unsigned int entry[256];
    constexpr unsigned int operator[](int i) const { return entry[i]; }
};

constexpr SignTable make_sign_table(unsigned long long first, unsigned long long prime) {
    SignTable table{};
    unsigned long long value = first % prime;
    for (int i = 0; i < 256; ++i) {
        table.entry[i] = static_cast<unsigned int>(value);
        value = value * 256 % prime;
    }
    return table;
}

inline constexpr SignTable x_Mod_Prime_List_1 = make_sign_table(256, 16777213);
inline constexpr SignTable x_Mod_Prime_List_2 = make_sign_table(15824477, 16777199);

// Signature of len bytes of text (len must be the text's length): up to
// eight bytes are taken as they are, little-endian, four per half; longer
// texts give a weighted byte sum per half. 0, or -1 for a null text or a
// negative length.
int x_creat_sign_f64(const char* text, int len, unsigned int* sign1, unsigned int* sign2);

}  // namespace vexspace
