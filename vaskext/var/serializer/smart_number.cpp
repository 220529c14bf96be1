/*
 * Reads a number from the start of a text without a separate scan: the digits are accumulated by
 * hand into a long long (after a minus) or an unsigned long long. Whatever cannot be held exactly
 * goes to read_real, which re-reads the whole text with strtod. That covers a fraction or
 * exponent, a value past the integer range, a missing digit, or two more digits than the fast loop
 * allows. make_number creates the chosen Number type in the pool and reports where the number
 * stopped.
 */
#include "vaskext/var/serializer/smart_number.h"

#include <cstdlib>

#include "vask/exception/vask_exception.h"
#include "vask/var/Number.h"

namespace vask {
namespace var {

namespace {

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A byte that turns an integer literal into a real one.
inline bool starts_fraction(char c) {
    return c == '.' || c == 'e' || c == 'E';
}

template <typename T>
IVar& make_number(vask::ResourcePool& rp, T value, const char* stop, const char** end) {
    IVar& var = rp.create<Number<T> >(value);
    if (end != NULL) {
        *end = stop;
    }
    return var;
}

IVar& read_real(vask::ResourcePool& rp, const char* text, const char** end) {
    char* stop = NULL;
    // strtod starts from text itself, so a sign consumed by the caller is read again and the
    // result keeps it.
    double value = std::strtod(text, &stop);
    if (stop == text) {
        VASK_THROW(vask::ParseErrorException) << "not a number, unexpected '" << text[0] << "'";
    }
    return make_number<double>(rp, value, stop, end);
}

// The integer part is read by hand: strtoll and friends would cost a second
// pass and lose the unsigned range. Up to 18 digits after a minus (19 without)
// cannot overflow; one more digit is taken when it still fits.
const long long NEG_LIMIT_DIV10 = -922337203685477580LL;            // LLONG_MIN / 10
const unsigned long long POS_LIMIT_DIV10 = 1844674407370955161ULL;  // ULLONG_MAX / 10

}  // namespace

IVar& smart_deserialize_number(vask::ResourcePool& rp, const char* text, const char** end) {
    const char* p = text;
    if (*p == '-') {
        ++p;
        const char* digits = p;
        long long v = 0;
        // Eighteen digits give at most -999999999999999999, above LLONG_MIN, so v cannot overflow
        // inside this loop; it is kept negative so that LLONG_MIN itself is reachable.
        while (p - digits < 18 && is_digit(*p)) {
            v = v * 10 - (*p - '0');
            ++p;
        }
        if (p == digits) {
            return read_real(rp, text, end);
        }
        char c = *p;
        if (is_digit(c)) {
            // Two or more digits still left, or a fraction after the nineteenth, mean the value
            // cannot be an exact long long here.
            if (is_digit(p[1]) || starts_fraction(p[1])) {
                return read_real(rp, text, end);
            }
            // Example "-9223372036854775808": v is -922337203685477580 after eighteen digits and c
            // is '8', so v*10-8 gives exactly LLONG_MIN; a final '9' goes to strtod instead.
            if (v > NEG_LIMIT_DIV10 || (v == NEG_LIMIT_DIV10 && c <= '8')) {
                return make_number<long long>(rp, v * 10 - (c - '0'), p + 1, end);
            }
            return read_real(rp, text, end);
        }
        if (starts_fraction(c)) {
            return read_real(rp, text, end);
        }
        return make_number<long long>(rp, v, p, end);
    }

    if (*p == '+') {
        ++p;
    }
    const char* digits = p;
    unsigned long long u = 0;
    while (p - digits < 19 && is_digit(*p)) {
        u = u * 10 + static_cast<unsigned long long>(*p - '0');
        ++p;
    }
    if (p == digits) {
        return read_real(rp, text, end);
    }
    char c = *p;
    if (is_digit(c)) {
        if (is_digit(p[1]) || starts_fraction(p[1])) {
            return read_real(rp, text, end);
        }
        // Example "18446744073709551615": u is 1844674407370955161 after nineteen digits and c is
        // '5', giving ULLONG_MAX; anything larger becomes a double.
        if (u < POS_LIMIT_DIV10 || (u == POS_LIMIT_DIV10 && c <= '5')) {
            return make_number<unsigned long long>(
                rp, u * 10 + static_cast<unsigned long long>(c - '0'), p + 1, end);
        }
        return read_real(rp, text, end);
    }
    if (starts_fraction(c)) {
        return read_real(rp, text, end);
    }
    // Values below 2^63 fit a long long and are stored as one; only larger ones keep the unsigned
    // type.
    if (u < (1ULL << 63)) {
        return make_number<long long>(rp, static_cast<long long>(u), p, end);
    }
    return make_number<unsigned long long>(rp, u, p, end);
}

}  // namespace var
}  // namespace vask
