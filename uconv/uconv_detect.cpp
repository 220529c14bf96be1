// Whether a byte string is plausibly GBK or UTF-8.
#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "qvlib/src/qv_log.h"
#include "uconv/uconv.h"
#include "uconv/uconv_table.h"
#include "uconv/utf8_forms.h"

namespace {

enum class scan_end {
    complete,  // every byte up to the end belongs to a valid form
    invalid,   // a byte that starts no form, or a bad continuation byte
    cut,       // a form whose continuation bytes run into the end
};

struct utf8_scan {
    scan_end end = scan_end::complete;
    unsigned int offset = 0;  // bytes in whole forms before the end or the failing form
    unsigned int ascii = 0;   // ASCII bytes among them
    unsigned int psedo_pairs = 0;
    bool multi_byte = false;
};

// Length of the forms the UTF-8 tests accept (U+0080 up, surrogates
// included, no forms above four bytes); 0 for any other byte.
unsigned int accepted_form_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    return 0;
}

// Scans at most len bytes; with stop_at_nul the text also ends at its
// first NUL, else a NUL counts as ASCII.
utf8_scan scan_utf8(const unsigned char* src, unsigned int len, bool stop_at_nul) {
    utf8_scan scan;
    unsigned int& at = scan.offset;
    while (at < len) {
        unsigned char lead = src[at];
        if (lead == 0 && stop_at_nul) {
            break;
        }
        if (lead < 0x80) {
            ++scan.ascii;
            ++at;
            continue;
        }
        unsigned int length = accepted_form_length(lead);
        if (length == 0) {
            scan.end = scan_end::invalid;
            return scan;
        }
        for (unsigned int k = 1; k < length; ++k) {
            if (at + k >= len || (stop_at_nul && src[at + k] == 0)) {
                scan.end = scan_end::cut;
                return scan;
            }
            if ((src[at + k] & 0xC0) != 0x80) {
                scan.end = scan_end::invalid;
                return scan;
            }
        }
        if (length == 2 && lead <= 0xD1 && gPsedoUtf8[psedo_utf8_index(lead, src[at + 1])] != 0) {
            ++scan.psedo_pairs;
        }
        scan.multi_byte = true;
        at += length;
    }
    return scan;
}

// A text whose every non-ASCII byte belongs to a two-byte form that is also
// a GBK character is taken for GBK.
bool judged_gbk(const char* function, const char* src, unsigned int len, const utf8_scan& scan) {
    if (scan.psedo_pairs == 0 || 2ull * scan.psedo_pairs != len - scan.ascii) {
        return false;
    }
    // Bounded by len: the text need not end in a NUL.
    qv_writelog(QV_LOG_WARNING, "[%s]: string [%.*s] be considered as gbk ", function,
                static_cast<int>(len > INT_MAX ? INT_MAX : len), src);
    return true;
}

int gbk_scan(const unsigned char* src, size_t limit) {
    if (src == nullptr || limit == 0 || src[0] == 0) {
        return 0;
    }
    for (size_t at = 0; at < limit && src[at] != 0;) {
        unsigned char byte = src[at];
        if (byte <= 0x80) {
            ++at;
            continue;
        }
        if (byte == 0xFF) {
            return 0;
        }
        // A lead byte cut off by the count is judged like one cut off by the
        // NUL: accepted. The byte after the count may not be there to read.
        if (at + 1 >= limit) {
            break;
        }
        unsigned char trail = src[at + 1];
        if (trail == 0) {
            break;
        }
        if (!is_gbk_trail(trail)) {
            return 0;
        }
        at += 2;
    }
    return 1;
}

}  // namespace

int is_utf8(const char* src, unsigned int len, int check_last_char) {
    if (src == nullptr || len == 0 || src[0] == 0) {
        return 0;
    }
    utf8_scan scan = scan_utf8(reinterpret_cast<const unsigned char*>(src), len, true);
    if (scan.end == scan_end::invalid) {
        return 0;
    }
    if (scan.end == scan_end::cut) {
        // A long text cut inside its last character, as a fixed-size copy
        // leaves it, is UTF-8 up to the cut.
        if (check_last_char != 0 && len - scan.ascii > 4 && len <= scan.offset + 4ull) {
            qv_writelog(QV_LOG_NOTICE, "[%s]: total_len[%d] cur_len[%ld]", "is_utf8",
                        static_cast<int>(len), static_cast<long>(scan.offset));
            return static_cast<int>(scan.offset);
        }
        return 0;
    }
    if (judged_gbk("is_utf8", src, len, scan)) {
        return 0;
    }
    return scan.multi_byte ? static_cast<int>(scan.offset) : 0;
}

int is_utf8_ex(const char* src, unsigned int len) {
    if (src == nullptr || len == 0 || src[0] == 0) {
        return 0;
    }
    utf8_scan scan = scan_utf8(reinterpret_cast<const unsigned char*>(src), len, false);
    if (scan.end != scan_end::complete || judged_gbk("is_utf8_ex", src, len, scan)) {
        return 0;
    }
    return scan.multi_byte ? static_cast<int>(len) : 0;
}

int is_utf8_strict(const char* src, unsigned int len, bool is_ascii_utf8) {
    if (src == nullptr || len == 0) {
        return 0;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(src);
    unsigned int at = 0;
    bool beyond_ascii = false;
    if (len >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF) {
        at = 3;
        beyond_ascii = true;
    }
    while (at < len) {
        unsigned int length = utf8_form_length(in[at]);
        if (length == 0 || length > len - at) {
            return 0;
        }
        if (length > 1) {
            uint32_t point = in[at] & ~utf8_lead_marker(length);
            for (unsigned int k = 1; k < length; ++k) {
                if ((in[at + k] & 0xC0) != 0x80) {
                    return 0;
                }
                point = (point << 6) | (in[at + k] & 0x3F);
            }
            if (point >= 0x110000) {
                return 0;
            }
            beyond_ascii = true;
        }
        at += length;
    }
    return beyond_ascii || is_ascii_utf8 ? 1 : 0;
}

int uconv_is_gbk_n(const char* src, int length) {
    if (length <= 0) {
        return 0;
    }
    return gbk_scan(reinterpret_cast<const unsigned char*>(src), static_cast<size_t>(length));
}

int is_gbk(const char* src) {
    return gbk_scan(reinterpret_cast<const unsigned char*>(src), SIZE_MAX);
}

int uconv_is_gbk(const char* src) {
    return is_gbk(src);
}
