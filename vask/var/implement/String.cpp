/*
 * Defines the BasicString value template, a string value that holds its text in S. It accepts any
 * value by taking that value's to_string(). Booleans and numbers are formatted into text on
 * assignment, and the text is parsed back into numbers through check_cast. The template is
 * instantiated here only for vask::string.
 */
#include "vask/var/String.h"

#include "vask/ResourcePool.h"
#include "vask/check_cast/check_cast.h"

namespace vask {
namespace var {

template <typename S>
BasicString<S>::BasicString() : _value() {}

// The allocator overloads pass the allocator on to S, which decides where the text is stored.
template <typename S>
BasicString<S>::BasicString(const allocator_type& alloc) : _value(alloc) {}

template <typename S>
BasicString<S>::BasicString(const char* cstr, const allocator_type& alloc) : _value(cstr, alloc) {}

template <typename S>
BasicString<S>::BasicString(const char* cstr, size_t len, const allocator_type& alloc)
    : _value(cstr, len, alloc) {}

template <typename S>
BasicString<S>::BasicString(const string_type& value_) : _value(value_) {}

template <typename S>
BasicString<S>::BasicString(const BasicString& other) : IVar(), _value(other._value) {}

template <typename S>
BasicString<S>& BasicString<S>::operator=(IVar& var) {
    // Unlike ShallowString, any value is accepted: a number source becomes its to_string() text,
    // and no type check is made here.
    _value = var.to_string();
    return *this;
}

template <typename S>
vask::string BasicString<S>::dump(size_t) const {
    vask::string text("[vask::var::String]");
    // Appends size() bytes, keeping embedded NULs. The tag "[vask::var::String]" is the same for
    // every S, as is the get_type() result.
    text.append(_value.c_str(), _value.size());
    return text;
}

template <typename S>
vask::string BasicString<S>::to_string() const {
    return vask::string(_value);
}

template <typename S>
vask::string BasicString<S>::get_type() const {
    return vask::string("vask::var::String");
}

template <typename S>
BasicString<S>& BasicString<S>::clone(vask::ResourcePool& rp) const {
    return rp.clone(*this);
}

template <typename S>
BasicString<S>& BasicString<S>::clone(vask::ResourcePool& rp, bool) const {
    return rp.clone(*this);
}

// Each reader parses c_str() through check_cast for its target type, so an embedded NUL ends the
// text that is parsed.
template <typename S>
signed char BasicString<S>::to_int8() const {
    return vask::check_cast<signed char, char const*>(_value.c_str());
}
template <typename S>
unsigned char BasicString<S>::to_uint8() const {
    return vask::check_cast<unsigned char, char const*>(_value.c_str());
}
template <typename S>
short BasicString<S>::to_int16() const {
    return vask::check_cast<short, char const*>(_value.c_str());
}
template <typename S>
unsigned short BasicString<S>::to_uint16() const {
    return vask::check_cast<unsigned short, char const*>(_value.c_str());
}
template <typename S>
int BasicString<S>::to_int32() const {
    return vask::check_cast<int, char const*>(_value.c_str());
}
template <typename S>
unsigned int BasicString<S>::to_uint32() const {
    return vask::check_cast<unsigned int, char const*>(_value.c_str());
}
template <typename S>
long long BasicString<S>::to_int64() const {
    return vask::check_cast<long long, char const*>(_value.c_str());
}
template <typename S>
unsigned long long BasicString<S>::to_uint64() const {
    return vask::check_cast<unsigned long long, char const*>(_value.c_str());
}
template <typename S>
float BasicString<S>::to_float() const {
    return vask::check_cast<float, char const*>(_value.c_str());
}
template <typename S>
double BasicString<S>::to_double() const {
    return vask::check_cast<double, char const*>(_value.c_str());
}

template <typename S>
BasicString<S>& BasicString<S>::operator=(bool b) {
    // Booleans become the words "true" and "false", not digits.
    _value = b ? "true" : "false";
    return *this;
}

// Numbers replace the text with their printf form; floating values use
// "%f", unlike the number values' own "%g".
#define VASK_VAR_STRING_ASSIGN(X, FORMAT, CAST)      \
    template <typename S>                            \
    BasicString<S>& BasicString<S>::operator=(X x) { \
        _value.setf(FORMAT, CAST(x));                \
        return *this;                                \
    }

// Example: assigning short -5 gives "-5" and unsigned char 200 gives "200". Float 3.5f is widened
// to double for "%f" and gives "3.500000"; a double with "%lf" prints the same way.
VASK_VAR_STRING_ASSIGN(signed char, "%hhd", )
VASK_VAR_STRING_ASSIGN(unsigned char, "%hhu", )
VASK_VAR_STRING_ASSIGN(short, "%hd", )
VASK_VAR_STRING_ASSIGN(unsigned short, "%hu", )
VASK_VAR_STRING_ASSIGN(int, "%d", )
VASK_VAR_STRING_ASSIGN(unsigned int, "%u", )
VASK_VAR_STRING_ASSIGN(long long, "%lld", )
VASK_VAR_STRING_ASSIGN(unsigned long long, "%llu", )
VASK_VAR_STRING_ASSIGN(float, "%f", static_cast<double>)
VASK_VAR_STRING_ASSIGN(double, "%lf", )

#undef VASK_VAR_STRING_ASSIGN

template <typename S>
BasicString<S>& BasicString<S>::operator=(const char* cstr) {
    _value = cstr;
    return *this;
}

template <typename S>
BasicString<S>& BasicString<S>::operator=(const vask::string& str) {
    _value = str;
    return *this;
}

// The member definitions live only in this file, so other files can use BasicString only with
// vask::string.
template class BasicString<vask::string>;

}  // namespace var
}  // namespace vask
