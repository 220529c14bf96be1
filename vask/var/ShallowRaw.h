// The borrowing byte value: a pointer and a length into bytes owned by
// someone else, which must outlive the value. Nothing is copied, also not
// by clone. One thread at a time.
#pragma once

#include "vask/var/IVar.h"

namespace vask {
namespace var {

class ShallowRaw : public IVar {
public:
    ShallowRaw() : _value() {}
    ShallowRaw(const ShallowRaw& other) : IVar(), _value(other._value) {}
    explicit ShallowRaw(const raw_t& value_) : _value(value_) {}
    ShallowRaw(const void* data, size_t length) : _value(data, length) {}
    ShallowRaw& operator=(const ShallowRaw& other) {
        _value = other._value;
        return *this;
    }
    ~ShallowRaw() override {}

    using IVar::operator=;
    // Takes the to_raw() of another value; itself leaves it unchanged.
    ShallowRaw& operator=(IVar& var) override;
    // At a non-zero level the bytes follow as \xNN escapes.
    vask::string dump(size_t verbose_level = 0) const override;
    void clear() override { _value = raw_t(); }
    vask::string to_string() const override { return dump(0); }
    vask::string get_type() const override;
    unsigned short get_mask() const override { return IS_RAW; }
    ShallowRaw& clone(vask::ResourcePool& rp) const override;
    ShallowRaw& clone(vask::ResourcePool& rp, bool is_deep_copy) const override;
    bool is_raw() const override { return true; }

    raw_t to_raw() const override { return _value; }
    ShallowRaw& operator=(const raw_t& val) override {
        _value = val;
        return *this;
    }

private:
    raw_t _value;
};

}  // namespace var
}  // namespace vask
