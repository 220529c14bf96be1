// The borrowing text value: a view of zero-terminated text owned by someone
// else (a decoded buffer, a pool string), which must outlive the value.
// Nothing is copied, also not by clone. Its length is measured on first use,
// through const operations too, so threads sharing one must serialise.
#pragma once

#include "vask/ShallowCopyString.h"
#include "vask/var/IVar.h"

namespace vask {
namespace var {

class ShallowString : public IVar {
public:
    ShallowString();
    ShallowString(const ShallowString& other);
    explicit ShallowString(const char* cstr);
    // The byte at cstr[len] must be the terminating zero.
    ShallowString(const char* cstr, size_t len);
    explicit ShallowString(const vask::ShallowCopyString& value_);
    explicit ShallowString(const vask::string& str);
    ShallowString& operator=(const ShallowString& other) {
        _value = other._value;
        return *this;
    }
    ~ShallowString() override {}

    using IVar::operator=;
    // Views the text of another text value; any other kind throws.
    ShallowString& operator=(IVar& var) override;
    vask::string dump(size_t verbose_level = 0) const override;
    void clear() override { _value.clear(); }
    // Stops at the first zero byte, where dump() shows the measured length.
    vask::string to_string() const override;
    vask::string get_type() const override;
    unsigned short get_mask() const override { return IS_STRING; }
    ShallowString& clone(vask::ResourcePool& rp) const override;
    ShallowString& clone(vask::ResourcePool& rp, bool is_deep_copy) const override;
    bool is_string() const override { return true; }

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

    ShallowString& operator=(const char* cstr) override;
    // Views the string's own buffer: valid only while the string keeps it.
    ShallowString& operator=(const vask::string& str) override;

    const char* c_str() const override { return _value.c_str(); }
    size_t c_str_len() const override { return _value.size(); }

private:
    vask::ShallowCopyString _value;
};

}  // namespace var
}  // namespace vask
