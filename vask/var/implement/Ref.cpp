#include "vask/var/Ref.h"

namespace vask {
namespace var {

Ref& Ref::operator=(IVar& var) {
    IRef* other = var.is_ref() ? dynamic_cast<IRef*>(&var) : NULL;
    // A value that claims to be a reference without being one is bound as
    // it is.
    _p = other != NULL ? &other->ref() : &var;
    return *this;
}

vask::string Ref::dump(size_t verbose_level) const {
    vask::string text;
    text.appendf("@%p: ", static_cast<const void*>(_p));
    text.append(_p->dump(verbose_level));
    return text;
}

vask::string Ref::get_type() const {
    vask::string text("vask::var::Ref(");
    text.append(_p->get_type());
    text.append(")");
    return text;
}

}  // namespace var
}  // namespace vask
