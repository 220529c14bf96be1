/*
 * Splits byte strings into words by a caller's 256-entry class table, lower-cases ASCII through
 * one table built at compile time, compares ignoring case, and copies or appends within a size
 * bound. Both exported case tables refer to the same constant, so lower-casing and comparison
 * agree byte for byte.
 */
#include "qvlib/src/qv_string.h"

#include <string.h>

namespace {

struct case_table {
    unsigned char map[256];
};

constexpr case_table make_lower_table() {
    case_table table{};
    for (int i = 0; i < 256; ++i) {
        table.map[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i - 'A' + 'a' : i);
    }
    return table;
}

constexpr case_table kLower = make_lower_table();

unsigned char byte_at(const char* p) {
    return static_cast<unsigned char>(*p);
}

bool is_word(const char* table, const char* p) {
    return table[byte_at(p)] != 0;
}

bool is_gb2312(const char* p) {
    unsigned char lead = byte_at(p);
    unsigned char trail = byte_at(p + 1);  // the NUL when the text ends at lead
    return lead >= 176 && lead <= 247 && trail >= 161 && trail <= 254;
}

}  // namespace

const unsigned char (&QV_CHAR_ALPHA_LOW)[256] = kLower.map;
const unsigned char (&G_MAP)[256] = kLower.map;

char* qv_sgetw(char* src, char* word, char* table) {
    char* p = src;
    while (*p != '\0' && !is_word(table, p)) {
        ++p;
    }
    char* out = word;
    while (*p != '\0' && is_word(table, p)) {
        *out++ = *p++;
    }
    *out = '\0';
    while (*p != '\0' && !is_word(table, p)) {
        ++p;
    }
    return p;
}

char* qv_sgetw_ana(char* src, char* word, char* table) {
    // A GB2312 pair starts a word even when the table marks neither byte.
    auto starts_word = [table](const char* p) { return is_word(table, p) || is_gb2312(p); };
    char* p = src;
    while (*p != '\0' && !starts_word(p)) {
        ++p;
    }
    char* out = word;
    // Any lead of 128 or more takes two bytes, so 176 then 161 is one word; a lead ending the text
    // takes one.
    if (byte_at(p) >= 128) {
        *out++ = *p++;
        if (*p != '\0') {
            *out++ = *p++;
        }
    } else {
        while (*p != '\0' && is_word(table, p)) {
            *out++ = *p++;
        }
    }
    *out = '\0';
    while (*p != '\0' && !starts_word(p)) {
        ++p;
    }
    return p;
}

int qv_strncasecmp(const char* s1, const char* s2, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = G_MAP[byte_at(s1 + i)];
        unsigned char b = G_MAP[byte_at(s2 + i)];
        if (a != b) {
            // Positive whatever the order: "abc" and "abd" with n 5 differ at i 2 and answer 3.
            return static_cast<int>(n - i);
        }
        // Both strings ended together, so no byte past their ends is read.
        if (a == '\0') {
            return 0;
        }
    }
    return 0;
}

int qv_tolower(int c) {
    return QV_CHAR_ALPHA_LOW[static_cast<unsigned char>(c)];
}

int qv_tolowerstr(char* dst, const char* src) {
    if (dst == nullptr || src == nullptr) {
        return 0;
    }
    // Each byte is read before its position is written, so dst may equal src.
    while (*src != '\0') {
        *dst++ = static_cast<char>(QV_CHAR_ALPHA_LOW[byte_at(src++)]);
    }
    *dst = '\0';
    return 1;
}

int qv_tolowerstr_singlebuf(char* str) {
    return str != nullptr ? qv_tolowerstr(str, str) : 0;
}

size_t qv_strlcpy(char* dst, const char* src, size_t size) {
    size_t length = strlen(src);
    if (size > 0) {
        // e.g. "hello" with size 4 copies "hel" and answers 5; memmove lets the buffers overlap.
        size_t copied = length < size - 1 ? length : size - 1;
        memmove(dst, src, copied);
        dst[copied] = '\0';
    }
    return length;
}

size_t qv_strlcat(char* dst, const char* src, size_t size) {
    size_t used = strnlen(dst, size);
    // No NUL within size bytes: nothing is written and the answer of size or more marks a cut.
    if (used == size) {
        return size + strlen(src);
    }
    // e.g. "ab" with size 6 and "cdef": the 4 bytes left hold "cde", answering 2 + 4 = 6, equal to
    // size, so cut.
    return used + qv_strlcpy(dst + used, src, size - used);
}
