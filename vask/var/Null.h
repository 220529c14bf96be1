// The value without content, and the one shared instance Null::null that
// every unbound reference and every missing container element stands for.
// Null::null is built by constant initialisation, so no static initialiser
// of another unit can see it unbuilt; it has no state, so every thread may
// use it at once.
#pragma once

#include "vask/var/IVar.h"

namespace vask {
namespace var {

class Null : public IVar {
public:
    constexpr Null() noexcept {}
    constexpr Null(const Null&) noexcept : IVar() {}
    Null& operator=(const Null&) noexcept { return *this; }
    ~Null() override {}

    using IVar::operator=;
    // Accepts only another null; anything else throws.
    Null& operator=(IVar& var) override;
    vask::string dump(size_t verbose_level = 0) const override;
    void clear() override {}
    vask::string to_string() const override;
    vask::string get_type() const override;
    unsigned short get_mask() const override { return NONE_MASK; }
    Null& clone(vask::ResourcePool& rp) const override;
    Null& clone(vask::ResourcePool& rp, bool is_deep_copy) const override;
    bool is_null() const override { return true; }

    static Null null;
};

}  // namespace var
}  // namespace vask
