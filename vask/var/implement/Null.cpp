#include "vask/var/Null.h"

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"

namespace vask {
namespace var {

// Constant-initialised: the object is complete before the dynamic
// initialisation of any unit runs, whatever the link order. The compiler
// refuses to build it if that ever stops being true.
#if defined(__clang__)
[[clang::require_constant_initialization]] Null Null::null;
#else
__constinit Null Null::null;
#endif

Null& Null::operator=(IVar& var) {
    if (!var.is_null()) {
        VASK_THROW(InvalidOperationException)
            << "{"
            << "virtual vask::var::Null& vask::var::Null::operator=(vask::var::IVar&)"
            << "(" << var.dump(0) << ")}";
    }
    return *this;
}

vask::string Null::dump(size_t) const {
    return vask::string("[vask::var::Null]null");
}

vask::string Null::to_string() const {
    return vask::string("null");
}

vask::string Null::get_type() const {
    return vask::string("vask::var::Null");
}

Null& Null::clone(vask::ResourcePool& rp) const {
    return rp.clone(*this);
}

Null& Null::clone(vask::ResourcePool& rp, bool) const {
    return rp.clone(*this);
}

}  // namespace var
}  // namespace vask
