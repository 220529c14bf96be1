// One boolean value. Text assigned to it is not parsed: any non-empty text
// is true. It accepts assignment only from bool, int, long long, float,
// double and text; the other scalar types throw as the interface does.
#pragma once

#include "vask/var/IVar.h"

namespace vask {
namespace var {

class Bool : public IVar {
public:
    explicit Bool(bool value) : _value(value) {}
    Bool(const Bool& other) : IVar(), _value(other._value) {}
    Bool& operator=(const Bool& other) {
        _value = other._value;
        return *this;
    }
    ~Bool() override {}

    using IVar::operator=;
    Bool& operator=(IVar& var) override;
    vask::string dump(size_t verbose_level = 0) const override;
    void clear() override { _value = false; }
    vask::string to_string() const override;
    vask::string get_type() const override;
    unsigned short get_mask() const override { return IS_BOOL; }
    Bool& clone(vask::ResourcePool& rp) const override;
    Bool& clone(vask::ResourcePool& rp, bool is_deep_copy) const override;
    bool is_bool() const override { return true; }

    bool to_bool() const override { return _value; }
    signed char to_int8() const override { return _value ? 1 : 0; }
    unsigned char to_uint8() const override { return _value ? 1 : 0; }
    short to_int16() const override { return _value ? 1 : 0; }
    unsigned short to_uint16() const override { return _value ? 1 : 0; }
    int to_int32() const override { return _value ? 1 : 0; }
    unsigned int to_uint32() const override { return _value ? 1 : 0; }
    long long to_int64() const override { return _value ? 1 : 0; }
    unsigned long long to_uint64() const override { return _value ? 1 : 0; }
    float to_float() const override { return _value ? 1.0f : 0.0f; }
    double to_double() const override { return _value ? 1.0 : 0.0; }

    Bool& operator=(bool b) override;
    Bool& operator=(int i) override;
    Bool& operator=(long long i) override;
    Bool& operator=(float f) override;
    Bool& operator=(double d) override;
    Bool& operator=(const char* cstr) override;
    Bool& operator=(const vask::string& str) override;

private:
    bool _value;
};

}  // namespace var
}  // namespace vask
