// The owning text value: its text lives in a string of type S (only
// vask::string is used, as vask::var::String), drawn from the pool's memory
// when built with the pool's allocator and from the C heap otherwise.
// Numbers assigned to it are printed; its own conversions parse the text
// with vask::check_cast. One thread at a time.
#pragma once

#include "vask/var/IVar.h"

namespace vask {
namespace var {

template <typename S>
class BasicString : public IVar {
public:
    typedef S string_type;
    typedef typename S::allocator_type allocator_type;

    BasicString();
    explicit BasicString(const allocator_type& alloc);
    BasicString(const char* cstr, const allocator_type& alloc = allocator_type());
    BasicString(const char* cstr, size_t len, const allocator_type& alloc = allocator_type());
    BasicString(const string_type& value_);
    BasicString(const BasicString& other);
    BasicString& operator=(const BasicString& other) {
        _value = other._value;
        return *this;
    }
    ~BasicString() override {}

    using IVar::operator=;
    // Takes the to_string() of any value.
    BasicString& operator=(IVar& var) override;
    vask::string dump(size_t verbose_level = 0) const override;
    void clear() override { _value.clear(); }
    vask::string to_string() const override;
    vask::string get_type() const override;
    unsigned short get_mask() const override { return IS_STRING; }
    BasicString& clone(vask::ResourcePool& rp) const override;
    BasicString& clone(vask::ResourcePool& rp, bool is_deep_copy) const override;
    bool is_string() const override { return true; }

    // Only the empty text is false: "false" and "0" are true.
    bool to_bool() const override { return _value.c_str()[0] != '\0'; }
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

    BasicString& operator=(bool b) override;
    BasicString& operator=(signed char i) override;
    BasicString& operator=(unsigned char i) override;
    BasicString& operator=(short i) override;
    BasicString& operator=(unsigned short i) override;
    BasicString& operator=(int i) override;
    BasicString& operator=(unsigned int i) override;
    BasicString& operator=(long long i) override;
    BasicString& operator=(unsigned long long i) override;
    BasicString& operator=(float f) override;
    BasicString& operator=(double d) override;
    BasicString& operator=(const char* cstr) override;
    BasicString& operator=(const vask::string& str) override;

    const char* c_str() const override { return _value.c_str(); }
    size_t c_str_len() const override { return _value.size(); }

private:
    string_type _value;
};

typedef BasicString<vask::string> String;

extern template class BasicString<vask::string>;

}  // namespace var
}  // namespace vask
