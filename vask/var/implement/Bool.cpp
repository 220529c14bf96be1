/*
 * Holds one boolean and turns each assigned kind into it: any nonzero number, non-empty text, or
 * another value read through its to_bool().
 */
#include "vask/var/Bool.h"

#include "vask/ResourcePool.h"

namespace vask {
namespace var {

Bool& Bool::operator=(IVar& var) {
    // Read first: a source without to_bool() throws and the value stays.
    bool value = var.to_bool();
    _value = value;
    return *this;
}

vask::string Bool::dump(size_t) const {
    return vask::string(_value ? "[vask::var::Bool]true" : "[vask::var::Bool]false");
}

vask::string Bool::to_string() const {
    return vask::string(_value ? "true" : "false");
}

vask::string Bool::get_type() const {
    return vask::string("vask::var::Bool");
}

// Both clone overloads copy through the pool, and the deep-copy flag is ignored, so deep and
// shallow clones are the same.
Bool& Bool::clone(vask::ResourcePool& rp) const {
    return rp.clone(*this);
}

Bool& Bool::clone(vask::ResourcePool& rp, bool) const {
    return rp.clone(*this);
}

Bool& Bool::operator=(bool b) {
    _value = b;
    return *this;
}

Bool& Bool::operator=(int i) {
    _value = i != 0;
    return *this;
}

Bool& Bool::operator=(long long i) {
    _value = i != 0;
    return *this;
}

// A NaN compares unequal to 0.0 and so is true.
Bool& Bool::operator=(float f) {
    _value = f != 0.0f;
    return *this;
}

Bool& Bool::operator=(double d) {
    _value = d != 0.0;
    return *this;
}

Bool& Bool::operator=(const char* cstr) {
    // A null pointer counts as empty and gives false without being read; "0" is non-empty and
    // gives true.
    _value = cstr != NULL && cstr[0] != '\0';
    return *this;
}

Bool& Bool::operator=(const vask::string& str) {
    // Only the first character is tested, so assigning "false" or "0" still stores true.
    _value = str.c_str()[0] != '\0';
    return *this;
}

}  // namespace var
}  // namespace vask
