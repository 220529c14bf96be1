// One number of a fixed arithmetic type T, for exactly ten T: signed char,
// unsigned char, short, unsigned short, int, unsigned int, long long,
// unsigned long long, float and double. Every conversion in or out goes
// through vask::check_cast, so a value that does not fit throws and the
// number keeps its old value. Owns nothing; one thread at a time.
#pragma once

#include "vask/var/IVar.h"

namespace vask {
namespace var {

template <typename T>
class Number : public IVar {
public:
    Number(T value) : _value(value) {}
    Number(const Number& other) : IVar(), _value(other._value) {}
    Number& operator=(const Number& other) {
        _value = other._value;
        return *this;
    }
    ~Number() override {}

    using IVar::operator=;
    // Reads a floating source as a double, an unsigned 64-bit one as such,
    // anything else through to_int64(); a failure gains the operation and
    // the source's dump in its message.
    Number& operator=(IVar& var) override;
    vask::string dump(size_t verbose_level = 0) const override;
    void clear() override { _value = T(); }
    vask::string to_string() const override;
    vask::string get_type() const override;
    unsigned short get_mask() const override;
    Number& clone(vask::ResourcePool& rp) const override;
    Number& clone(vask::ResourcePool& rp, bool is_deep_copy) const override;

    bool is_number() const override { return true; }
    bool is_int8() const override;
    bool is_uint8() const override;
    bool is_int16() const override;
    bool is_uint16() const override;
    bool is_int32() const override;
    bool is_uint32() const override;
    bool is_int64() const override;
    bool is_uint64() const override;
    bool is_float() const override;
    bool is_double() const override;

    // Floating zero compares with 0.0, so a NaN is true.
    bool to_bool() const override { return _value != T(); }
    signed char to_int8() const override;
    unsigned char to_uint8() const override;
    short to_int16() const override;
    unsigned short to_uint16() const override;
    int to_int32() const override;
    unsigned int to_uint32() const override;
    long long to_int64() const override;
    unsigned long long to_uint64() const override;
    float to_float() const override;
    double to_double() const override;

    Number& operator=(bool b) override;
    Number& operator=(signed char i) override;
    Number& operator=(unsigned char i) override;
    Number& operator=(short i) override;
    Number& operator=(unsigned short i) override;
    Number& operator=(int i) override;
    Number& operator=(unsigned int i) override;
    Number& operator=(long long i) override;
    Number& operator=(unsigned long long i) override;
    Number& operator=(float f) override;
    Number& operator=(double d) override;
    Number& operator=(const char* cstr) override;
    Number& operator=(const vask::string& str) override;

private:
    T _value;
};

// The ten kinds are compiled once, in the library.
extern template class Number<signed char>;
extern template class Number<unsigned char>;
extern template class Number<short>;
extern template class Number<unsigned short>;
extern template class Number<int>;
extern template class Number<unsigned int>;
extern template class Number<long long>;
extern template class Number<unsigned long long>;
extern template class Number<float>;
extern template class Number<double>;

}  // namespace var
}  // namespace vask
