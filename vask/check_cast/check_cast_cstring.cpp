// The text parsers of check_cast. Each makes one C library call; the
// unsigned ones also scan the parsed text for a '-', which strtoul and
// strtoull would otherwise silently wrap.
#include "vask/check_cast/check_cast_cstring.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vask/exception/vask_exception.h"

namespace vask {

namespace {

bool parsed_text_has_minus(const char* s, const char* end_ptr) {
    return memchr(s, '-', static_cast<size_t>(end_ptr - s)) != NULL;
}

// The integer parsers with the base taken from the text's own prefix.
long parse_long(const char* s, char** end_ptr) {
    return strtol(s, end_ptr, 0);
}
long long parse_long_long(const char* s, char** end_ptr) {
    return strtoll(s, end_ptr, 0);
}
unsigned long parse_ulong(const char* s, char** end_ptr) {
    return strtoul(s, end_ptr, 0);
}
unsigned long long parse_ulong_long(const char* s, char** end_ptr) {
    return strtoull(s, end_ptr, 0);
}

}  // namespace

// Each target is its own function, so every throw names the target it was
// parsing for. NULL_TEXT and EMPTY_TEXT are what the null pointer and a text
// without a number are reported with.
//
// For the signed and floating targets ERANGE covers both a magnitude too
// large and one too small for the type; only the sign of what the parser
// returned decides.
#define VASK_CHECK_CAST_PARSE_SIGNED(T, PARSE, NULL_TEXT, EMPTY_TEXT) \
    template <>                                                       \
    T check_cast<T, char const*>(char const* s) {                     \
        if (s == NULL) {                                              \
            VASK_THROW(NullPointerException) << NULL_TEXT;            \
        }                                                             \
        char* end_ptr = NULL;                                         \
        errno = 0;                                                    \
        T res = PARSE(s, &end_ptr);                                   \
        int err = errno;                                              \
        if (err == 0) {                                               \
            if (end_ptr == s) {                                       \
                VASK_THROW(BadCastException) << EMPTY_TEXT;           \
            }                                                         \
            return res;                                               \
        }                                                             \
        if (err == ERANGE) {                                          \
            if (res < 0) {                                            \
                VASK_THROW(UnderflowException) << "s[" << s << "]";   \
            }                                                         \
            VASK_THROW(OverflowException) << "s[" << s << "]";        \
        }                                                             \
        VASK_THROW(BadCastException) << "s[" << s << "]";             \
    }

// For the unsigned targets a '-' anywhere in the parsed text is an
// underflow, whatever the parser made of it.
#define VASK_CHECK_CAST_PARSE_UNSIGNED(T, PARSE, EMPTY_TEXT)    \
    template <>                                                 \
    T check_cast<T, char const*>(char const* s) {               \
        if (s == NULL) {                                        \
            VASK_THROW(NullPointerException) << "s";            \
        }                                                       \
        char* end_ptr = NULL;                                   \
        errno = 0;                                              \
        T res = PARSE(s, &end_ptr);                             \
        int err = errno;                                        \
        if (parsed_text_has_minus(s, end_ptr)) {                \
            VASK_THROW(UnderflowException) << "s[" << s << "]"; \
        }                                                       \
        if (err == 0) {                                         \
            if (end_ptr == s) {                                 \
                VASK_THROW(BadCastException) << EMPTY_TEXT;     \
            }                                                   \
            return res;                                         \
        }                                                       \
        if (err == ERANGE) {                                    \
            VASK_THROW(OverflowException) << "s[" << s << "]";  \
        }                                                       \
        VASK_THROW(BadCastException) << "s[" << s << "]";       \
    }

VASK_CHECK_CAST_PARSE_SIGNED(long, parse_long,
                             "s[" << s << "]"
                                  << "s",
                             "s[" << s << "]")
VASK_CHECK_CAST_PARSE_SIGNED(long long, parse_long_long, "s", "s[" << s << "]")
VASK_CHECK_CAST_PARSE_UNSIGNED(unsigned long, parse_ulong, "s[" << s << "]")
VASK_CHECK_CAST_PARSE_UNSIGNED(unsigned long long, parse_ulong_long,
                               "not numerial string: s[" << s << "]")
VASK_CHECK_CAST_PARSE_SIGNED(float, strtof, "s", "not numerial string: s[" << s << "]")
VASK_CHECK_CAST_PARSE_SIGNED(double, strtod, "s", "not numerial string: s[" << s << "]")
VASK_CHECK_CAST_PARSE_SIGNED(long double, strtold, "s", "not numerial string: s[" << s << "]")

#undef VASK_CHECK_CAST_PARSE_UNSIGNED
#undef VASK_CHECK_CAST_PARSE_SIGNED

}  // namespace vask
