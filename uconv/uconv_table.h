// The read-only tables behind the GBK and Unicode conversions, built into
// the program and shared by every thread.
#pragma once

// UTF-16 unit of the two-byte code with lead L (0x81..0xFE) and trail T
// (0x40..0xFE) at (L - 0x81) * 191 + (T - 0x40); 0xFFFD where the pair has
// no character (every trail 0x7F and the codes left unassigned).
extern const unsigned short gGBKToUnicodeTable[24066];

// The two-byte code (lead * 256 + trail) of each UTF-16 unit, or 0 when it
// has none; every unit below 0x80 is 0 (ASCII never reaches the table).
extern const unsigned short (&gUnicodeToGBKTable)[65536];

// 1 at L * 64 + T - 0x3100 for UTF-8 lead L (0xC2..0xD1) and continuation T
// (0x80..0xBF) when the code point of the pair has a two-byte GBK code: such
// a pair reads as well as GBK as it does as UTF-8.
extern const unsigned short (&gPsedoUtf8)[1024];

// Index into gPsedoUtf8 of a lead and continuation byte in the ranges above.
constexpr unsigned int psedo_utf8_index(unsigned char lead, unsigned char trail) {
    return lead * 64u + trail - 0x3100u;
}

// GBK byte classes: below 0x80 ASCII, 0x80 the euro sign (or invalid),
// 0xFF always invalid.
constexpr bool is_gbk_lead(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
constexpr bool is_gbk_trail(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}
