// The interface of references: a value that stands for another value, its
// referent, reached with ref().
#pragma once

#include "vask/var/IVar.h"

namespace vask {
namespace var {

class IRef : public IVar {
public:
    constexpr IRef() noexcept {}
    ~IRef() override {}

    using IVar::operator=;
    virtual IVar& ref() const = 0;

protected:
    constexpr IRef(const IRef&) noexcept : IVar() {}
    IRef& operator=(const IRef&) noexcept { return *this; }
};

}  // namespace var
}  // namespace vask
