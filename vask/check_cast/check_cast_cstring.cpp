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

}  // namespace

template <>
long check_cast<long, char const*>(char const* s) {
    if (s == NULL) {
        VASK_THROW(NullPointerException) << "s[" << s << "]"
                                         << "s";
    }
    char* end_ptr = NULL;
    errno = 0;
    long res = strtol(s, &end_ptr, 0);
    int err = errno;
    if (err == 0) {
        if (end_ptr == s) {
            VASK_THROW(BadCastException) << "s[" << s << "]";
        }
        return res;
    }
    if (err == ERANGE) {
        if (res < 0) {
            VASK_THROW(UnderflowException) << "s[" << s << "]";
        }
        VASK_THROW(OverflowException) << "s[" << s << "]";
    }
    VASK_THROW(BadCastException) << "s[" << s << "]";
}

template <>
long long check_cast<long long, char const*>(char const* s) {
    if (s == NULL) {
        VASK_THROW(NullPointerException) << "s";
    }
    char* end_ptr = NULL;
    errno = 0;
    long long res = strtoll(s, &end_ptr, 0);
    int err = errno;
    if (err == 0) {
        if (end_ptr == s) {
            VASK_THROW(BadCastException) << "s[" << s << "]";
        }
        return res;
    }
    if (err == ERANGE) {
        if (res < 0) {
            VASK_THROW(UnderflowException) << "s[" << s << "]";
        }
        VASK_THROW(OverflowException) << "s[" << s << "]";
    }
    VASK_THROW(BadCastException) << "s[" << s << "]";
}

template <>
unsigned long check_cast<unsigned long, char const*>(char const* s) {
    if (s == NULL) {
        VASK_THROW(NullPointerException) << "s";
    }
    char* end_ptr = NULL;
    errno = 0;
    unsigned long res = strtoul(s, &end_ptr, 0);
    int err = errno;
    if (parsed_text_has_minus(s, end_ptr)) {
        VASK_THROW(UnderflowException) << "s[" << s << "]";
    }
    if (err == 0) {
        if (end_ptr == s) {
            VASK_THROW(BadCastException) << "s[" << s << "]";
        }
        return res;
    }
    if (err == ERANGE) {
        VASK_THROW(OverflowException) << "s[" << s << "]";
    }
    VASK_THROW(BadCastException) << "s[" << s << "]";
}

template <>
unsigned long long check_cast<unsigned long long, char const*>(char const* s) {
    if (s == NULL) {
        VASK_THROW(NullPointerException) << "s";
    }
    char* end_ptr = NULL;
    errno = 0;
    unsigned long long res = strtoull(s, &end_ptr, 0);
    int err = errno;
    if (parsed_text_has_minus(s, end_ptr)) {
        VASK_THROW(UnderflowException) << "s[" << s << "]";
    }
    if (err == 0) {
        if (end_ptr == s) {
            VASK_THROW(BadCastException) << "not numerial string: s[" << s << "]";
        }
        return res;
    }
    if (err == ERANGE) {
        VASK_THROW(OverflowException) << "s[" << s << "]";
    }
    VASK_THROW(BadCastException) << "s[" << s << "]";
}

// For the floating targets ERANGE covers both a magnitude too large and one
// too small for the type; only the sign of what the parser returned decides.
#define VASK_CHECK_CAST_PARSE_FLOATING(T, PARSE)                                       \
    template <>                                                                        \
    T check_cast<T, char const*>(char const* s) {                                      \
        if (s == NULL) {                                                               \
            VASK_THROW(NullPointerException) << "s";                                   \
        }                                                                              \
        char* end_ptr = NULL;                                                          \
        errno = 0;                                                                     \
        T res = PARSE(s, &end_ptr);                                                    \
        int err = errno;                                                               \
        if (err == 0) {                                                                \
            if (end_ptr == s) {                                                        \
                VASK_THROW(BadCastException) << "not numerial string: s[" << s << "]"; \
            }                                                                          \
            return res;                                                                \
        }                                                                              \
        if (err == ERANGE) {                                                           \
            if (res < 0) {                                                             \
                VASK_THROW(UnderflowException) << "s[" << s << "]";                    \
            }                                                                          \
            VASK_THROW(OverflowException) << "s[" << s << "]";                         \
        }                                                                              \
        VASK_THROW(BadCastException) << "s[" << s << "]";                              \
    }

VASK_CHECK_CAST_PARSE_FLOATING(float, strtof)
VASK_CHECK_CAST_PARSE_FLOATING(double, strtod)
VASK_CHECK_CAST_PARSE_FLOATING(long double, strtold)

#undef VASK_CHECK_CAST_PARSE_FLOATING

}  // namespace vask
