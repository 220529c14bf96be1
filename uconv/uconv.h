// Conversion between GBK (code page 936, with the two-byte additions of its
// 2000 successor) and Unicode as UTF-16 units or UTF-8 bytes, and tests of
// whether a byte string is plausibly GBK or UTF-8.
//
// Plain functions without state over buffers the caller owns; any thread may
// call them. A NULL source or destination, or a destination size of 0, gives
// 0 in every conversion. Conversions answer -1 only for a destination below
// the stated minimum or, with UCONV_FAIL, at the first bad character (what
// was written before stays in the destination); otherwise they stop quietly
// when the destination is full and answer what they wrote. Bad input is
// logged through qv_writelog.
#pragma once

// Flags, combined by OR; 0 skips invalid and unmappable characters. Each
// conversion reads them in its own way (see below).
const int UCONV_REPLACE = 1;      // write a replacement for a bad character
const int UCONV_FAIL = 2;         // stop with -1 at the first bad character
const int UCONV_HEX_ENTITY = 4;   // toward GBK: unmappable as "&#xHHHH;"
const int UCONV_NO_EURO = 8;      // 0x80 is invalid, U+20AC unmappable
const int UCONV_DEC_ENTITY = 16;  // toward GBK: unmappable as "&#ddd;"

// GBK bytes to UTF-16 units, at most dst_size of them; no terminator. An
// invalid byte (0xFF, 0x80 under UCONV_NO_EURO, a lead without a valid trail,
// of which only the lead is consumed) fails with UCONV_FAIL, becomes U+FFFD
// with UCONV_REPLACE, else is skipped; a lead byte ending the input is
// dropped. Units written, or -1.
int gbk_to_unicode(const char* src, unsigned int src_length, unsigned short* dst,
                   unsigned int dst_size, int flags);

// GBK bytes to UTF-8, as gbk_to_unicode; dst_size must be at least
// src_len / 2 * 3 + 1. A NUL byte produces nothing, one byte of dst is always
// left free, and no terminator is written. Bytes written, or -1.
int gbk_to_utf8(const char* src, unsigned int src_len, char* dst, unsigned int dst_size, int flags);

// UTF-8 to GBK, NUL-terminated; dst_size must be at least src_len. A code
// point without a GBK code becomes 0x80 for the euro sign (unless
// UCONV_NO_EURO), else a hexadecimal reference (UCONV_HEX_ENTITY), else a
// decimal reference (UCONV_DEC_ENTITY), else fails (UCONV_FAIL) or is
// skipped. Bytes written before the NUL, or -1.
int utf8_to_gbk(const char* src, unsigned int src_len, char* dst, unsigned int dst_size, int flags);

// UTF-16 units to GBK, NUL-terminated. The flags less UCONV_NO_EURO are one
// mode for units without a code: UCONV_FAIL, UCONV_HEX_ENTITY,
// UCONV_DEC_ENTITY, UCONV_REPLACE (replace_char, two bytes when above 0xFF),
// anything else skips. Bytes written before the NUL, or -1.
int unicode_to_gbk(const unsigned short* src, unsigned int src_len, char* dest,
                   unsigned int dst_size, int flags, unsigned short replace_char);

// The two-byte code of one unit: high byte to *first_char, low byte to
// *second_char; 0 when it has none.
unsigned short unicode_char_to_gbk(unsigned short unicode, char* first_char, char* second_char);

// The unit of lead a and trail b; U+FFFD when the pair has no character or
// lies outside the two-byte range. Callers classify the bytes first.
unsigned short gbk_char_to_unicode(char a, char b);

// Writes the UTF-8 form of one unit and a NUL (dst needs 4 bytes); its
// length, or 0 with nothing written for the unit 0 or a NULL dst.
unsigned int unicode_char_to_utf8(char* dst, unsigned short src);

// 1 when the NUL-terminated text is well-formed GBK (a lead byte cut by the
// end counts as well-formed), else 0; 0 for NULL or "".
int is_gbk(const char* src);
int uconv_is_gbk(const char* src);
// The same over at most length bytes; nothing past them is read. A lead
// byte at the last counted byte counts as cut, as a lead before the NUL does.
int uconv_is_gbk_n(const char* src, int length);

// The UTF-8 tests below judge a text GBK (0, with a warning) when every
// non-ASCII byte belongs to a two-byte UTF-8 form that is also a GBK
// character.

// Scans at most len bytes, stopping at a NUL. The length scanned when the
// text is valid UTF-8 with at least one multi-byte character, else 0. With
// check_last_char, a character cut by the end of the text within its last
// four bytes, in a text of more than four non-ASCII bytes, is taken as a
// cut: the answer is its offset.
int is_utf8(const char* src, unsigned int len, int check_last_char);

// Exactly len bytes, a NUL counting as ASCII: len when valid UTF-8 with a
// multi-byte character, else 0.
int is_utf8_ex(const char* src, unsigned int len);

// Forms of up to 6 bytes below U+110000 (overlong forms and surrogates
// pass), after an optional byte-order mark: 1 when valid and not pure ASCII
// (or pure ASCII with is_ascii_utf8), else 0.
int is_utf8_strict(const char* src, unsigned int len, bool is_ascii_utf8);
