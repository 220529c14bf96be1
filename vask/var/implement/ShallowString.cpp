/*
 * Holds a vask::ShallowCopyString as a string value and converts it for the value interface.
 * Construction from nothing, a C string or a vask::string starts from the shared empty text with
 * length 0 and then assigns. Assignment from another value accepts only strings. The numeric
 * readers parse the text through check_cast.
 */
#include "vask/var/ShallowString.h"

#include <cstring>
#include <typeinfo>

#include "vask/ResourcePool.h"
#include "vask/check_cast/check_cast.h"
#include "vask/exception/vask_exception.h"

namespace vask {
namespace var {

ShallowString::ShallowString() : _value(vask::ShallowCopyString::_S_EMPTY_CS(), 0) {}

ShallowString::ShallowString(const ShallowString& other) : IVar(), _value(other._value) {}

ShallowString::ShallowString(const char* cstr) : _value(vask::ShallowCopyString::_S_EMPTY_CS(), 0) {
    _value = cstr;
}

ShallowString::ShallowString(const char* cstr, size_t len) : _value(cstr, len) {}

ShallowString::ShallowString(const vask::ShallowCopyString& value_) : _value(value_) {}

ShallowString::ShallowString(const vask::string& str)
    : _value(vask::ShallowCopyString::_S_EMPTY_CS(), 0) {
    _value = str;
}

// A non-string source throws InvalidOperationException and leaves _value unchanged. The message
// carries this object's type, its current text and the source's dump at level 0.
ShallowString& ShallowString::operator=(IVar& var) {
    if (!var.is_string()) {
        VASK_THROW(InvalidOperationException)
            << "type[" << typeid(*this).name() << "] this[" << _value.c_str() << "] cast from["
            << var.dump(0) << "]";
    }
    _value = var.c_str();
    return *this;
}

vask::string ShallowString::dump(size_t) const {
    vask::string text("[vask::var::ShallowString]");
    // Appends size() bytes, so text with an embedded NUL dumps whole: for "ab\0c" (size 4) all
    // four bytes follow the tag.
    text.append(_value.c_str(), _value.size());
    return text;
}

vask::string ShallowString::to_string() const {
    // The length comes from strlen, not size(), so it stops at the first NUL: the same "ab\0c"
    // gives "ab".
    return vask::string(_value.c_str(), strlen(_value.c_str()));
}

vask::string ShallowString::get_type() const {
    return vask::string("vask::var::ShallowString");
}

ShallowString& ShallowString::clone(vask::ResourcePool& rp) const {
    return rp.clone(*this);
}

// The bool argument is ignored; both overloads make the same pool copy.
ShallowString& ShallowString::clone(vask::ResourcePool& rp, bool) const {
    return rp.clone(*this);
}

// Each to_* reads the whole C string through check_cast for its target type, so any failure is
// handled the way check_cast handles it.
signed char ShallowString::to_int8() const {
    return vask::check_cast<signed char, char const*>(_value.c_str());
}
unsigned char ShallowString::to_uint8() const {
    return vask::check_cast<unsigned char, char const*>(_value.c_str());
}
short ShallowString::to_int16() const {
    return vask::check_cast<short, char const*>(_value.c_str());
}
unsigned short ShallowString::to_uint16() const {
    return vask::check_cast<unsigned short, char const*>(_value.c_str());
}
int ShallowString::to_int32() const {
    return vask::check_cast<int, char const*>(_value.c_str());
}
unsigned int ShallowString::to_uint32() const {
    return vask::check_cast<unsigned int, char const*>(_value.c_str());
}
long long ShallowString::to_int64() const {
    return vask::check_cast<long long, char const*>(_value.c_str());
}
unsigned long long ShallowString::to_uint64() const {
    return vask::check_cast<unsigned long long, char const*>(_value.c_str());
}
float ShallowString::to_float() const {
    return vask::check_cast<float, char const*>(_value.c_str());
}
double ShallowString::to_double() const {
    return vask::check_cast<double, char const*>(_value.c_str());
}

ShallowString& ShallowString::operator=(const char* cstr) {
    _value = cstr;
    return *this;
}

ShallowString& ShallowString::operator=(const vask::string& str) {
    _value = str;
    return *this;
}

}  // namespace var
}  // namespace vask
