/*
 * Wraps a raw_t byte view as a value. Assignment takes another value's to_raw() view. dump prints
 * the pointer, the length and, if asked, the bytes. Both clone overloads copy the value into a
 * ResourcePool.
 */
#include "vask/var/ShallowRaw.h"

#include "vask/ResourcePool.h"

namespace vask {
namespace var {

ShallowRaw& ShallowRaw::operator=(IVar& var) {
    if (&var != this) {
        _value = var.to_raw();
    }
    return *this;
}

vask::string ShallowRaw::dump(size_t verbose_level) const {
    vask::string text;
    text.appendf("[vask::var::ShallowRaw] data[%p] length[%zd]", _value.data,
                 static_cast<ssize_t>(_value.length));
    // A verbose level of 0 stops at pointer and length. Any other level prints each byte as \xNN,
    // so the bytes 0x41 0x0a give value[\x41\x0a].
    if (_value.data != NULL && verbose_level != 0) {
        text.append(" value[");
        const unsigned char* bytes = static_cast<const unsigned char*>(_value.data);
        for (size_t i = 0; i < _value.length; ++i) {
            text.appendf("\\x%02hhx", bytes[i]);
        }
        text.append("]");
    }
    return text;
}

vask::string ShallowRaw::get_type() const {
    return vask::string("vask::var::ShallowRaw");
}

ShallowRaw& ShallowRaw::clone(vask::ResourcePool& rp) const {
    return rp.clone(*this);
}

ShallowRaw& ShallowRaw::clone(vask::ResourcePool& rp, bool) const {
    return rp.clone(*this);
}

}  // namespace var
}  // namespace vask
