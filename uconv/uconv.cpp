// The conversions between GBK and UTF-16 or UTF-8.
#include "uconv/uconv.h"

#include <string.h>

#include "qvlib/src/qv_log.h"
#include "uconv/uconv_table.h"
#include "uconv/utf8_forms.h"

namespace {

// U+FFFD, the Unicode replacement character. next_gbk_char gets it from gbk_char_to_unicode for a
// valid pair that has no character, and the GBK decoders substitute it for bad bytes under
// UCONV_REPLACE.
const unsigned short kReplacementUnit = 0xFFFD;
// The single GBK byte 0x80 and U+20AC are treated as each other's form in both directions, unless
// UCONV_NO_EURO is set.
const unsigned short kEuroUnit = 0x20AC;
const unsigned char kEuroByte = 0x80;
// Uppercase digits, indexed by one nibble of a unit.
const char kHexDigits[] = "0123456789ABCDEF";

// The reader only classifies a byte sequence, so each conversion can choose its own reaction to a
// bad byte (fail, replace or skip).
enum class gbk_kind {
    character,  // unit holds it (0xFFFD for a pair without a character)
    bad_byte,   // 0xFF, or 0x80 without the euro sign; one byte consumed
    bad_trail,  // a lead byte followed by a byte that is no trail; only the lead consumed
    cut,        // a lead byte ending the input; nothing consumed
};

struct gbk_char {
    gbk_kind kind;
    unsigned short unit;
};

// Reads the character at src[at] (at < length) and moves `at` past what it
// consumed.
gbk_char next_gbk_char(const unsigned char* src, unsigned int length, unsigned int& at, int flags) {
    // Precondition: at < length, so at least one byte remains to be read.
    unsigned char byte = src[at];
    if (byte < 0x80) {
        ++at;
        return {gbk_kind::character, byte};
    }
    // This check must come before the lead test, because is_gbk_lead starts at 0x81 and would
    // classify 0x80 as a bad byte.
    if (byte == kEuroByte && (flags & UCONV_NO_EURO) == 0) {
        ++at;
        return {gbk_kind::character, kEuroUnit};
    }
    if (!is_gbk_lead(byte)) {
        ++at;
        return {gbk_kind::bad_byte, 0};
    }
    // `at` is left unchanged here. Every caller breaks on `cut`, because continuing would read the
    // same byte forever.
    if (length - at == 1) {
        return {gbk_kind::cut, 0};
    }
    unsigned char trail = src[at + 1];
    if (!is_gbk_trail(trail)) {
        // Only the lead is consumed, so the following byte is read again on its own. For 0x81
        // 0x30, the 0x81 is bad and then '0' is decoded as ASCII.
        ++at;
        return {gbk_kind::bad_trail, 0};
    }
    at += 2;
    return {gbk_kind::character,
            gbk_char_to_unicode(static_cast<char>(byte), static_cast<char>(trail))};
}

// The UTF-8 form of a unit, without a terminator; 0 for the unit 0.
unsigned int utf8_form(unsigned short unit, unsigned char* out) {
    // Returning 0 makes a NUL unit produce no bytes, so the GBK-to-UTF-8 output never contains an
    // embedded NUL.
    if (unit == 0) {
        return 0;
    }
    if (unit < 0x80) {
        out[0] = static_cast<unsigned char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
        return 2;
    }
    // Three-byte form for units 0x800 and up. For example, 0x4E2D gives E4, then 0x80 | 0x38 = B8,
    // then 0x80 | 0x2D = AD.
    out[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
    return 3;
}

// Writes the unit's two-byte code, or 0x80 for the euro sign unless
// UCONV_NO_EURO; false (nothing written) when it has neither. The caller
// has made room for two bytes.
bool put_gbk_code(unsigned short unit, int flags, unsigned char* out, unsigned int& written) {
    // The table holds 0 both for units without a code and for every unit below 0x80. Callers
    // handle ASCII before calling, so a 0 here means the unit is unmappable.
    unsigned short code = gUnicodeToGBKTable[unit];
    if (code != 0) {
        // The high byte is the lead byte. A code of 0xB0A1 writes B0, then A1.
        out[written++] = static_cast<unsigned char>(code >> 8);
        out[written++] = static_cast<unsigned char>(code & 0xFF);
        return true;
    }
    if (unit == kEuroUnit && (flags & UCONV_NO_EURO) == 0) {
        // The euro sign takes one byte, which is still within the two bytes the caller reserved.
        out[written++] = kEuroByte;
        return true;
    }
    return false;
}

// "&#xHHHH;": always 8 bytes.
const unsigned int kHexEntityLength = 8;

// Writes four hex digits, from shift 12 down to shift 0. For example, 0x20AC becomes "&#x20AC;".
void put_hex_entity(unsigned short unit, unsigned char* out, unsigned int& written) {
    out[written++] = '&';
    out[written++] = '#';
    out[written++] = 'x';
    for (int shift = 12; shift >= 0; shift -= 4) {
        out[written++] = kHexDigits[(unit >> shift) & 0xF];
    }
    out[written++] = ';';
}

// Always at least 1, so 0 counts as one digit. 65535 counts as 5.
unsigned int decimal_digits(unsigned short unit) {
    unsigned int digits = 1;
    for (unsigned int rest = unit / 10; rest != 0; rest /= 10) {
        ++digits;
    }
    return digits;
}

// "&#" + decimal_digits(unit) digits + ";".
void put_dec_entity(unsigned short unit, unsigned char* out, unsigned int& written) {
    out[written++] = '&';
    out[written++] = '#';
    unsigned int digits = decimal_digits(unit);
    unsigned int rest = unit;
    // Digits are filled in from the right, into slots already counted by decimal_digits. 8364
    // becomes "&#8364;": 4 digits + 3 = 7 bytes, which is the size the callers reserve.
    for (unsigned int i = digits; i > 0; --i) {
        out[written + i - 1] = static_cast<unsigned char>('0' + rest % 10);
        rest /= 10;
    }
    written += digits;
    out[written++] = ';';
}

void log_unmappable(const char* function, unsigned short unit) {
    // Prints the unit as two bytes. For example, U+20AC is logged as %20%AC.
    qv_writelog(QV_LOG_DEBUG, "[%s]: illegal unicode char %%%2.2X%%%2.2X", function, unit >> 8,
                unit & 0xFF);
}

}  // namespace

unsigned short gbk_char_to_unicode(char a, char b) {
    unsigned char lead = static_cast<unsigned char>(a);
    unsigned char trail = static_cast<unsigned char>(b);
    // Rejects pairs outside the table's range before indexing. A trail of 0x7F passes this check,
    // but its table entries hold U+FFFD.
    if (!is_gbk_lead(lead) || trail < 0x40 || trail > 0xFE) {
        return kReplacementUnit;
    }
    // The index runs from 0 (for 81 40) to 125 * 191 + 190 = 24065 (for FE FE), which is the
    // table's last entry.
    return gGBKToUnicodeTable[(lead - 0x81) * 191 + (trail - 0x40)];
}

unsigned short unicode_char_to_gbk(unsigned short unicode, char* first_char, char* second_char) {
    // Any unsigned short is a valid index into the 65536 entries. Both output bytes are written
    // even when the code is 0.
    unsigned short code = gUnicodeToGBKTable[unicode];
    if (first_char != nullptr) {
        *first_char = static_cast<char>(code >> 8);
    }
    if (second_char != nullptr) {
        *second_char = static_cast<char>(code & 0xFF);
    }
    return code;
}

unsigned int unicode_char_to_utf8(char* dst, unsigned short src) {
    if (dst == nullptr) {
        return 0;
    }
    unsigned int length = utf8_form(src, reinterpret_cast<unsigned char*>(dst));
    // The terminator is written only after a non-empty form, so dst needs room for 4 bytes.
    if (length != 0) {
        dst[length] = '\0';
    }
    return length;
}

int gbk_to_unicode(const char* src, unsigned int src_length, unsigned short* dst,
                   unsigned int dst_size, int flags) {
    if (src == nullptr || dst == nullptr || dst_size == 0) {
        return 0;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
    unsigned int at = 0;
    unsigned int written = 0;
    // Stops when dst holds dst_size units. Any input that is left over is silently not converted.
    while (at < src_length && written < dst_size) {
        gbk_char c = next_gbk_char(in, src_length, at, flags);
        if (c.kind == gbk_kind::cut) {
            break;
        }
        if (c.kind != gbk_kind::character) {
            if ((flags & UCONV_FAIL) != 0) {
                return -1;
            }
            if ((flags & UCONV_REPLACE) == 0) {
                // Skipping is safe: next_gbk_char has already advanced `at` past the bad byte.
                // With flags 0, the input 81 30 41 yields two units, '0' and 'A'.
                continue;
            }
            c.unit = kReplacementUnit;
        }
        dst[written++] = c.unit;
    }
    return static_cast<int>(written);
}

int gbk_to_utf8(const char* src, unsigned int src_len, char* dst, unsigned int dst_size,
                int flags) {
    if (src == nullptr || dst == nullptr || dst_size == 0) {
        return 0;
    }
    // Room for the longest output: two GBK bytes never make more than three
    // UTF-8 bytes. Computed wide so a huge src_len cannot wrap to a small
    // minimum.
    if (dst_size < static_cast<unsigned long long>(src_len) / 2 * 3 + 1) {
        // For example, a src_len of 4 needs a dst_size of at least 4 / 2 * 3 + 1 = 7.
        qv_writelog(QV_LOG_WARNING, "[%s] dst_size[%u] must be larger than (src_len[%u]/2*3+1)",
                    "gbk_to_utf8", dst_size, src_len);
        return -1;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
    unsigned char* out = reinterpret_cast<unsigned char*>(dst);
    unsigned int at = 0;
    unsigned int written = 0;
    while (at < src_len && written < dst_size) {
        // Remembered so the log can show the byte that started the bad sequence.
        unsigned int start = at;
        gbk_char c = next_gbk_char(in, src_len, at, flags);
        if (c.kind == gbk_kind::cut) {
            break;
        }
        if (c.kind != gbk_kind::character) {
            if ((flags & UCONV_FAIL) != 0) {
                if (c.kind == gbk_kind::bad_byte) {
                    qv_writelog(QV_LOG_DEBUG, "[%s]: illegal gbk char %%%2.2X", "gbk_to_utf8",
                                in[start]);
                } else {
                    qv_writelog(QV_LOG_DEBUG, "[%s]: illegal unicode char %%%2.2X%%%2.2X",
                                "gbk_to_utf8", 0xFF, in[start]);
                }
                return -1;
            }
            if ((flags & UCONV_REPLACE) == 0) {
                continue;
            }
            c.unit = kReplacementUnit;
        }
        unsigned char form[3];
        unsigned int length = utf8_form(c.unit, form);
        // Uses `>=` rather than `>`, so at least one byte of dst always stays unused.
        if (written + length >= dst_size) {
            break;
        }
        memcpy(out + written, form, length);
        written += length;
    }
    return static_cast<int>(written);
}

int utf8_to_gbk(const char* src, unsigned int src_len, char* dst, unsigned int dst_size,
                int flags) {
    if (src == nullptr || dst == nullptr || dst_size == 0) {
        return 0;
    }
    // A dst_size equal to src_len is accepted.
    if (dst_size < src_len) {
        qv_writelog(QV_LOG_WARNING, "[%s] dst_size[%u] should not less than src_len[%u]",
                    "utf8_to_gbk", dst_size, src_len);
        return -1;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
    unsigned char* out = reinterpret_cast<unsigned char*>(dst);
    unsigned int at = 0;
    unsigned int written = 0;
    // The last byte of dst is reserved for the terminator written after the loop.
    while (at < src_len && written < dst_size - 1) {
        unsigned int length = utf8_form_length(in[at]);
        // A byte that begins no form is dropped silently, whatever the flags.
        if (length == 0) {
            ++at;
            continue;
        }
        // A form cut off by the end of the input stops the conversion without error.
        if (src_len - at < length) {
            break;
        }
        // The following bytes are taken as continuation bytes unchecked, and
        // only the low 16 bits of the code point are kept.
        unsigned int point = in[at] & ~utf8_lead_marker(length);
        for (unsigned int k = 1; k < length; ++k) {
            point = (point << 6) | (in[at + k] & 0x3F);
        }
        at += length;
        unsigned short unit = static_cast<unsigned short>(point & 0xFFFF);
        // Units below 0x80 are copied directly. This includes units produced from overlong or
        // truncated code points, such as 0x10041, which keeps only 0x0041.
        if (unit < 0x80) {
            out[written++] = static_cast<unsigned char>(unit);
            continue;
        }
        // Reserves two bytes plus the terminator before trying put_gbk_code.
        if (written + 2 >= dst_size) {
            break;
        }
        if (put_gbk_code(unit, flags, out, written)) {
            continue;
        }
        // UCONV_HEX_ENTITY is tested first, so it wins when both entity flags are set.
        if ((flags & UCONV_HEX_ENTITY) != 0) {
            if (written + kHexEntityLength >= dst_size) {
                break;
            }
            put_hex_entity(unit, out, written);
            continue;
        }
        if ((flags & UCONV_DEC_ENTITY) != 0) {
            if (written + decimal_digits(unit) + 3 >= dst_size) {
                break;
            }
            put_dec_entity(unit, out, written);
            continue;
        }
        // Reached only when no mapping or entity applied. UCONV_REPLACE is not consulted, so
        // without UCONV_FAIL the unit is logged and dropped.
        log_unmappable("utf8_to_gbk", unit);
        if ((flags & UCONV_FAIL) != 0) {
            return -1;
        }
    }
    out[written] = '\0';
    return static_cast<int>(written);
}

int unicode_to_gbk(const unsigned short* src, unsigned int src_len, char* dest,
                   unsigned int dst_size, int flags, unsigned short replace_char) {
    if (src == nullptr || dest == nullptr || dst_size == 0) {
        return 0;
    }
    unsigned char* out = reinterpret_cast<unsigned char*>(dest);
    // Here the flags name one way of handling an unmappable unit, not a set.
    const int mode = flags & ~UCONV_NO_EURO;
    unsigned int written = 0;
    // The room test keeps the final byte of dest free for the terminator.
    for (unsigned int at = 0; at < src_len && written < dst_size - 1; ++at) {
        unsigned short unit = src[at];
        if (unit < 0x80) {
            out[written++] = static_cast<unsigned char>(unit);
            continue;
        }
        if (written + 2 >= dst_size) {
            break;
        }
        if (put_gbk_code(unit, flags, out, written)) {
            continue;
        }
        switch (mode) {
            case UCONV_FAIL:
                log_unmappable("unicode_to_gbk", unit);
                return -1;
            case UCONV_HEX_ENTITY:
                // When the entity does not fit, the unit is dropped and the loop continues, so
                // shorter output for later units may still be written.
                if (written + kHexEntityLength < dst_size) {
                    put_hex_entity(unit, out, written);
                }
                break;
            case UCONV_DEC_ENTITY:
                if (written + decimal_digits(unit) + 3 < dst_size) {
                    put_dec_entity(unit, out, written);
                }
                break;
            case UCONV_REPLACE:
                // Both bytes fit, because the test before put_gbk_code reserved two bytes plus the
                // terminator.
                if (replace_char > 0xFF) {
                    out[written++] = static_cast<unsigned char>(replace_char >> 8);
                }
                out[written++] = static_cast<unsigned char>(replace_char & 0xFF);
                break;
            default:
                log_unmappable("unicode_to_gbk", unit);
                break;
        }
    }
    // `written` is at most dst_size - 1 here, so the terminator always lands inside dest.
    out[written] = '\0';
    return static_cast<int>(written);
}
