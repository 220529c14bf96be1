// Number-to-number conversions. A pair tests the lower limit of the target
// only when the source can hold a smaller value, the upper limit only when
// it can hold a larger one; pairs without tests compile to a plain
// conversion. Failures throw vask::UnderflowException or
// vask::OverflowException with "value[<v>] bound[<limit><suffix>]", the
// suffix being the literal suffix of the source type.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "vask/check_cast/check_cast_base.h"
#include "vask/exception/vask_exception.h"

namespace vask {
namespace check_cast_detail {

enum range_result { IN_RANGE, BELOW_MIN, ABOVE_MAX, NOT_A_NUMBER };

template <typename T>
struct source_suffix {
    static constexpr const char* text = "";
};
template <>
struct source_suffix<unsigned int> {
    static constexpr const char* text = "U";
};
template <>
struct source_suffix<long> {
    static constexpr const char* text = "L";
};
template <>
struct source_suffix<unsigned long> {
    static constexpr const char* text = "UL";
};
template <>
struct source_suffix<long long> {
    static constexpr const char* text = "LL";
};
template <>
struct source_suffix<unsigned long long> {
    static constexpr const char* text = "ULL";
};
template <>
struct source_suffix<float> {
    static constexpr const char* text = ".0";
};
template <>
struct source_suffix<double> {
    static constexpr const char* text = ".0";
};

// Limits as the messages print them; only integer targets are ever tested.
template <typename T>
struct limit_text {
    static constexpr const char* min = "";
    static constexpr const char* max = "";
};
#define VASK_CHECK_CAST_LIMIT_TEXT(T, MIN, MAX) \
    template <>                                 \
    struct limit_text<T> {                      \
        static constexpr const char* min = MIN; \
        static constexpr const char* max = MAX; \
    };
VASK_CHECK_CAST_LIMIT_TEXT(signed char, "-128", "127")
VASK_CHECK_CAST_LIMIT_TEXT(unsigned char, "0", "255")
VASK_CHECK_CAST_LIMIT_TEXT(short, "-32768", "32767")
VASK_CHECK_CAST_LIMIT_TEXT(unsigned short, "0", "65535")
VASK_CHECK_CAST_LIMIT_TEXT(int, "-2147483648", "2147483647")
VASK_CHECK_CAST_LIMIT_TEXT(unsigned int, "0", "4294967295")
VASK_CHECK_CAST_LIMIT_TEXT(long long, "-9223372036854775808", "9223372036854775807")
VASK_CHECK_CAST_LIMIT_TEXT(unsigned long long, "0", "18446744073709551615")
#undef VASK_CHECK_CAST_LIMIT_TEXT

template <typename D, typename S>
struct range_tests {
    static constexpr bool int_target = std::is_integral<D>::value;
    static constexpr bool float_source = std::is_floating_point<S>::value;
    static constexpr bool lower =
        int_target && (float_source ||
                       (std::is_signed<S>::value && (std::is_unsigned<D>::value ||
                                                     intmax_t(std::numeric_limits<S>::min()) <
                                                         intmax_t(std::numeric_limits<D>::min()))));
    static constexpr bool upper =
        int_target && (float_source || uintmax_t(std::numeric_limits<S>::max()) >
                                           uintmax_t(std::numeric_limits<D>::max()));
    // Whether the target's maximum survives conversion to the floating
    // source unchanged; when it does not it rounds up to the next power of
    // two, and every floating value from there on is out of range.
    static constexpr bool exact_max =
        !float_source || std::numeric_limits<D>::digits <= std::numeric_limits<S>::digits;
};

// Compared exactly, before any truncation: 127.5 is above the maximum of
// signed char although its truncation would fit. NaN fails every test.
template <typename D, typename S>
inline range_result classify(S value) {
    typedef range_tests<D, S> tests;
    if constexpr (tests::lower) {
        if (!(value >= static_cast<S>(std::numeric_limits<D>::min()))) {
            if constexpr (tests::float_source) {
                if (value != value) {
                    return NOT_A_NUMBER;
                }
            }
            return BELOW_MIN;
        }
    }
    if constexpr (tests::upper) {
        if constexpr (tests::exact_max) {
            if (value > static_cast<S>(std::numeric_limits<D>::max())) {
                return ABOVE_MAX;
            }
        } else {
            if (value >= static_cast<S>(std::numeric_limits<D>::max())) {
                return ABOVE_MAX;
            }
        }
    }
    return IN_RANGE;
}

// float values print through "%lg" like doubles.
template <typename S>
inline S printable(S value) {
    return value;
}
inline double printable(float value) {
    return value;
}

}  // namespace check_cast_detail

// The throw stays in each specialization so that its throw site names the
// pair that failed.
#define VASK_CHECK_CAST_NUMBER(D, S)                                                 \
    template <>                                                                      \
    inline D check_cast<D, S>(S value) {                                             \
        switch (check_cast_detail::classify<D, S>(value)) {                          \
            case check_cast_detail::IN_RANGE:                                        \
                break;                                                               \
            case check_cast_detail::BELOW_MIN:                                       \
                VASK_THROW(UnderflowException)                                       \
                    << "value[" << check_cast_detail::printable(value) << "] bound[" \
                    << check_cast_detail::limit_text<D>::min                         \
                    << check_cast_detail::source_suffix<S>::text << "]";             \
            case check_cast_detail::ABOVE_MAX:                                       \
                VASK_THROW(OverflowException)                                        \
                    << "value[" << check_cast_detail::printable(value) << "] bound[" \
                    << check_cast_detail::limit_text<D>::max                         \
                    << check_cast_detail::source_suffix<S>::text << "]";             \
            case check_cast_detail::NOT_A_NUMBER:                                    \
                VASK_THROW(BadCastException)                                         \
                    << "value[" << check_cast_detail::printable(value) << "]";       \
        }                                                                            \
        return static_cast<D>(value);                                                \
    }

#define VASK_CHECK_CAST_FROM(S)                   \
    VASK_CHECK_CAST_NUMBER(signed char, S)        \
    VASK_CHECK_CAST_NUMBER(unsigned char, S)      \
    VASK_CHECK_CAST_NUMBER(short, S)              \
    VASK_CHECK_CAST_NUMBER(unsigned short, S)     \
    VASK_CHECK_CAST_NUMBER(int, S)                \
    VASK_CHECK_CAST_NUMBER(unsigned int, S)       \
    VASK_CHECK_CAST_NUMBER(long long, S)          \
    VASK_CHECK_CAST_NUMBER(unsigned long long, S) \
    VASK_CHECK_CAST_NUMBER(float, S)              \
    VASK_CHECK_CAST_NUMBER(double, S)

VASK_CHECK_CAST_FROM(signed char)
VASK_CHECK_CAST_FROM(unsigned char)
VASK_CHECK_CAST_FROM(short)
VASK_CHECK_CAST_FROM(unsigned short)
VASK_CHECK_CAST_FROM(int)
VASK_CHECK_CAST_FROM(unsigned int)
VASK_CHECK_CAST_FROM(long long)
VASK_CHECK_CAST_FROM(unsigned long long)
VASK_CHECK_CAST_FROM(float)
VASK_CHECK_CAST_FROM(double)
VASK_CHECK_CAST_FROM(bool)

// The narrowing steps of the text parsers.
VASK_CHECK_CAST_NUMBER(signed char, long)
VASK_CHECK_CAST_NUMBER(unsigned char, long)
VASK_CHECK_CAST_NUMBER(short, long)
VASK_CHECK_CAST_NUMBER(int, long)
VASK_CHECK_CAST_NUMBER(unsigned short, unsigned long)
VASK_CHECK_CAST_NUMBER(unsigned int, unsigned long)

#undef VASK_CHECK_CAST_FROM
#undef VASK_CHECK_CAST_NUMBER

}  // namespace vask
