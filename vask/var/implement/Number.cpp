/*
 * Implements the ten numeric value kinds as one template over the arithmetic type each holds.
 * Every conversion in or out is delegated to vask::check_cast, and assignments convert before
 * storing, so a failed conversion leaves the value as it was. Type queries are answered from the
 * template argument at compile time, and get_mask() returns a fixed per-type constant from
 * NumberTraits. Assignment from another value picks one of three read paths by the source's kind.
 * On failure it adds the signature text and the source's dump to the exception, then rethrows.
 */
#include "vask/var/Number.h"

#include <type_traits>
#include <typeinfo>

#include "vask/ResourcePool.h"
#include "vask/check_cast/check_cast.h"
#include "vask/exception/vask_exception.h"

namespace vask {
namespace var {

namespace {

// What differs between the ten kinds: the mask, and the signature text that
// a failed assignment from another value names. The text is written out
// rather than taken from the compiler so that messages do not change with
// the compiler that built the program.
template <typename T>
struct NumberTraits;

// SPELLING is joined to the literal by string concatenation, so the T in the template text stays
// as written and only the bracket names the type.
#define VASK_VAR_NUMBER_TRAITS(T, MASK, SPELLING)                                             \
    template <>                                                                               \
    struct NumberTraits<T> {                                                                  \
        static const unsigned short mask = MASK;                                              \
        static const char* assign_signature() {                                               \
            return "vask::var::Number<T>& vask::var::Number<T>::operator=(vask::var::IVar&) " \
                   "[with T = " SPELLING "]";                                                 \
        }                                                                                     \
    };

// NumberTraits has no primary definition, so a Number of any type not listed here fails to compile
// at get_mask() and operator=(IVar&).
VASK_VAR_NUMBER_TRAITS(signed char, 0x1802, "signed char")
VASK_VAR_NUMBER_TRAITS(unsigned char, 0x1002, "unsigned char")
VASK_VAR_NUMBER_TRAITS(short, 0x2802, "short int")
VASK_VAR_NUMBER_TRAITS(unsigned short, 0x2002, "short unsigned int")
VASK_VAR_NUMBER_TRAITS(int, 0x4802, "int")
VASK_VAR_NUMBER_TRAITS(unsigned int, 0x4002, "unsigned int")
VASK_VAR_NUMBER_TRAITS(long long, 0x8802, "long long int")
VASK_VAR_NUMBER_TRAITS(unsigned long long, 0x8002, "long long unsigned int")
VASK_VAR_NUMBER_TRAITS(float, 0x4402, "float")
VASK_VAR_NUMBER_TRAITS(double, 0x8402, "double")

#undef VASK_VAR_NUMBER_TRAITS

}  // namespace

template <typename T>
Number<T>& Number<T>::operator=(IVar& var) {
    try {
        // Converted into a local first, so _value changes only after every step has succeeded.
        T value;
        // A float source counts as floating too: reading it through
        // to_int64() would drop its fraction.
        if (var.is_double() || var.is_float()) {
            value = vask::check_cast<T, double>(var.to_double());
        } else if (var.is_uint64()) {
            // An unsigned 64-bit source is read as unsigned so that values above the long long
            // range, such as 2^63, are not passed through to_int64().
            value = vask::check_cast<T, unsigned long long>(var.to_uint64());
        } else {
            // Every other kind goes through to_int64(); a source without it throws from IVar's
            // default, and that exception is also caught below.
            value = vask::check_cast<T, long long>(var.to_int64());
        }
        _value = value;
    } catch (vask::Exception& e) {
        // Appends context to the exception in flight, ending in something like "[with T =
        // int](...)}", then rethrows the same object, so its type is kept.
        e << "{" << NumberTraits<T>::assign_signature() << "(" << var.dump(0) << ")}";
        throw;
    }
    return *this;
}

template <typename T>
vask::string Number<T>::dump(size_t) const {
    vask::string text("[vask::var::Number<");
    // typeid(T).name() is implementation-defined, so this part of the dump can differ between
    // compilers, unlike the fixed trait text.
    text.append(typeid(T).name());
    text.append(">]");
    text.append(to_string());
    return text;
}

template <typename T>
vask::string Number<T>::to_string() const {
    // Formatting is also delegated to check_cast, with vask::string as the target type.
    return vask::check_cast<vask::string, T>(_value);
}

template <typename T>
vask::string Number<T>::get_type() const {
    return vask::string("vask::var::Number");
}

template <typename T>
unsigned short Number<T>::get_mask() const {
    return NumberTraits<T>::mask;
}

template <typename T>
Number<T>& Number<T>::clone(vask::ResourcePool& rp) const {
    return rp.clone(*this);
}

template <typename T>
Number<T>& Number<T>::clone(vask::ResourcePool& rp, bool) const {
    return rp.clone(*this);
}

template <typename T>
bool Number<T>::is_int8() const {
    // Exactly one of these ten queries returns true for each instantiation, since the ten types
    // are distinct.
    return std::is_same<T, signed char>::value;
}
template <typename T>
bool Number<T>::is_uint8() const {
    return std::is_same<T, unsigned char>::value;
}
template <typename T>
bool Number<T>::is_int16() const {
    return std::is_same<T, short>::value;
}
template <typename T>
bool Number<T>::is_uint16() const {
    return std::is_same<T, unsigned short>::value;
}
template <typename T>
bool Number<T>::is_int32() const {
    return std::is_same<T, int>::value;
}
template <typename T>
bool Number<T>::is_uint32() const {
    return std::is_same<T, unsigned int>::value;
}
template <typename T>
bool Number<T>::is_int64() const {
    return std::is_same<T, long long>::value;
}
template <typename T>
bool Number<T>::is_uint64() const {
    return std::is_same<T, unsigned long long>::value;
}
template <typename T>
bool Number<T>::is_float() const {
    return std::is_same<T, float>::value;
}
template <typename T>
bool Number<T>::is_double() const {
    return std::is_same<T, double>::value;
}

template <typename T>
signed char Number<T>::to_int8() const {
    // Each reading converts the stored value through check_cast<Target, T>; being const, a failed
    // reading cannot change the Number.
    return vask::check_cast<signed char, T>(_value);
}
template <typename T>
unsigned char Number<T>::to_uint8() const {
    return vask::check_cast<unsigned char, T>(_value);
}
template <typename T>
short Number<T>::to_int16() const {
    return vask::check_cast<short, T>(_value);
}
template <typename T>
unsigned short Number<T>::to_uint16() const {
    return vask::check_cast<unsigned short, T>(_value);
}
template <typename T>
int Number<T>::to_int32() const {
    return vask::check_cast<int, T>(_value);
}
template <typename T>
unsigned int Number<T>::to_uint32() const {
    return vask::check_cast<unsigned int, T>(_value);
}
template <typename T>
long long Number<T>::to_int64() const {
    return vask::check_cast<long long, T>(_value);
}
template <typename T>
unsigned long long Number<T>::to_uint64() const {
    return vask::check_cast<unsigned long long, T>(_value);
}
template <typename T>
float Number<T>::to_float() const {
    return vask::check_cast<float, T>(_value);
}
template <typename T>
double Number<T>::to_double() const {
    return vask::check_cast<double, T>(_value);
}

// Each assignment converts first and stores only on success.
#define VASK_VAR_NUMBER_ASSIGN(X)           \
    template <typename T>                   \
    Number<T>& Number<T>::operator=(X x) {  \
        _value = vask::check_cast<T, X>(x); \
        return *this;                       \
    }

// bool is among the accepted sources, so assigning true to a Number<int> goes through
// check_cast<int, bool>.
VASK_VAR_NUMBER_ASSIGN(bool)
VASK_VAR_NUMBER_ASSIGN(signed char)
VASK_VAR_NUMBER_ASSIGN(unsigned char)
VASK_VAR_NUMBER_ASSIGN(short)
VASK_VAR_NUMBER_ASSIGN(unsigned short)
VASK_VAR_NUMBER_ASSIGN(int)
VASK_VAR_NUMBER_ASSIGN(unsigned int)
VASK_VAR_NUMBER_ASSIGN(long long)
VASK_VAR_NUMBER_ASSIGN(unsigned long long)
VASK_VAR_NUMBER_ASSIGN(float)
VASK_VAR_NUMBER_ASSIGN(double)

#undef VASK_VAR_NUMBER_ASSIGN

template <typename T>
Number<T>& Number<T>::operator=(const char* cstr) {
    // Text is parsed by check_cast from char const*; the string overload below passes c_str() down
    // the same path.
    _value = vask::check_cast<T, char const*>(cstr);
    return *this;
}

template <typename T>
Number<T>& Number<T>::operator=(const vask::string& str) {
    _value = vask::check_cast<T, char const*>(str.c_str());
    return *this;
}

// One instantiation per kind, each matching a NumberTraits specialisation above.
template class Number<signed char>;
template class Number<unsigned char>;
template class Number<short>;
template class Number<unsigned short>;
template class Number<int>;
template class Number<unsigned int>;
template class Number<long long>;
template class Number<unsigned long long>;
template class Number<float>;
template class Number<double>;

}  // namespace var
}  // namespace vask
