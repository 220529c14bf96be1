// Number to text: a vask::string on the C heap holding the number in the
// text forms shared across the system ("%g" for float, "%lg" for double).
// Throws only what the string's allocation throws.
#pragma once

#include "vask/check_cast/check_cast_base.h"
#include "vask/containers/string/vask_string.h"

namespace vask {

#define VASK_CHECK_CAST_TO_STRING(T, FORMAT, PRINTED)          \
    template <>                                                \
    inline vask::string check_cast<vask::string, T>(T value) { \
        vask::string text;                                     \
        text.appendf(FORMAT, static_cast<PRINTED>(value));     \
        return text;                                           \
    }

VASK_CHECK_CAST_TO_STRING(signed char, "%hhd", signed char)
VASK_CHECK_CAST_TO_STRING(unsigned char, "%hhu", unsigned char)
VASK_CHECK_CAST_TO_STRING(short, "%hd", short)
VASK_CHECK_CAST_TO_STRING(unsigned short, "%hu", unsigned short)
VASK_CHECK_CAST_TO_STRING(int, "%d", int)
VASK_CHECK_CAST_TO_STRING(unsigned int, "%u", unsigned int)
VASK_CHECK_CAST_TO_STRING(long long, "%lld", long long)
VASK_CHECK_CAST_TO_STRING(unsigned long long, "%llu", unsigned long long)
VASK_CHECK_CAST_TO_STRING(float, "%g", double)
VASK_CHECK_CAST_TO_STRING(double, "%lg", double)

#undef VASK_CHECK_CAST_TO_STRING

}  // namespace vask
