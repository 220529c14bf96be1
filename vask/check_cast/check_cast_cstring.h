// C text to number. Seven parsers over the C library (base 0 for the
// integers: decimal, 0x hexadecimal, leading-0 octal) live in the library;
// the narrow targets parse as long or unsigned long and then narrow with
// the number-to-number check. Text after the number is ignored. The
// parsers set errno to 0 before parsing and leave it as the parse set it.
#pragma once

#include "vask/check_cast/check_cast_base.h"
#include "vask/check_cast/check_cast_generated.h"

namespace vask {

template <>
long check_cast<long, char const*>(char const* s);
template <>
long long check_cast<long long, char const*>(char const* s);
template <>
unsigned long check_cast<unsigned long, char const*>(char const* s);
template <>
unsigned long long check_cast<unsigned long long, char const*>(char const* s);
template <>
float check_cast<float, char const*>(char const* s);
template <>
double check_cast<double, char const*>(char const* s);
template <>
long double check_cast<long double, char const*>(char const* s);

// unsigned char narrows from the signed parse, so "-1" reports the
// narrowing bound; unsigned short and int reject any '-' while parsing.
template <>
inline signed char check_cast<signed char, char const*>(char const* s) {
    return check_cast<signed char, long>(check_cast<long, char const*>(s));
}
template <>
inline unsigned char check_cast<unsigned char, char const*>(char const* s) {
    return check_cast<unsigned char, long>(check_cast<long, char const*>(s));
}
template <>
inline short check_cast<short, char const*>(char const* s) {
    return check_cast<short, long>(check_cast<long, char const*>(s));
}
template <>
inline int check_cast<int, char const*>(char const* s) {
    return check_cast<int, long>(check_cast<long, char const*>(s));
}
template <>
inline unsigned short check_cast<unsigned short, char const*>(char const* s) {
    return check_cast<unsigned short, unsigned long>(check_cast<unsigned long, char const*>(s));
}
template <>
inline unsigned int check_cast<unsigned int, char const*>(char const* s) {
    return check_cast<unsigned int, unsigned long>(check_cast<unsigned long, char const*>(s));
}

}  // namespace vask
