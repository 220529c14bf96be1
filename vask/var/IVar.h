// The dynamic value interface. Every value of a tree is created in and owned
// by a vask::ResourcePool; values refer to each other by plain pointers and
// never free one another. The kind of a value is told by its 16-bit mask.
// An operation a kind does not support throws vask::InvalidOperationException
// naming the value's type and dump, and leaves the value unchanged.
// A value and its tree are used by one thread at a time.
#pragma once

#include <cstddef>

#include "vask/containers/string/vask_string.h"
#include "vask/var/IArrayIterator.h"
#include "vask/var/IDictIterator.h"
#include "vask/var/raw.h"

namespace vask {

// Only named by reference, in clone and the call operators, so a declaration is enough here.
class ResourcePool;

namespace var {

// Seven members are pure and every kind defines them: operator=(IVar&), dump, clear, to_string,
// get_type, get_mask and clone(rp). The rest have a default body defined elsewhere, which a kind
// overrides where it supports the operation.
class IVar {
public:
    // The low byte holds the kind bits, from IS_BOOL to IS_OTHER, and the high byte holds
    // modifiers. is_null looks only at the low byte, so a reference to null, whose mask is 0x0100,
    // is null.
    static const unsigned short NONE_MASK = 0x0000;
    static const unsigned short IS_BOOL = 0x0001;
    static const unsigned short IS_NUMBER = 0x0002;
    static const unsigned short IS_STRING = 0x0004;
    static const unsigned short IS_RAW = 0x0008;
    static const unsigned short IS_ARRAY = 0x0010;
    static const unsigned short IS_DICT = 0x0020;
    static const unsigned short IS_CALLABLE = 0x0040;
    static const unsigned short IS_OTHER = 0x0080;
    // Ref::get_mask adds this bit on top of the referent's own mask, so a reference keeps every
    // kind and width bit of what it stands for.
    static const unsigned short IS_REF = 0x0100;
    static const unsigned short IS_MUTABLE = 0x0200;
    static const unsigned short IS_FLOATING = 0x0400;
    static const unsigned short IS_SIGNED = 0x0800;
    // The byte width of a number. The is_intN and is_uintN tests pair one of these with IS_NUMBER
    // and read IS_SIGNED and IS_FLOATING to tell the exact type.
    static const unsigned short IS_ONE_BYTE = 0x1000;
    static const unsigned short IS_TWO_BYTE = 0x2000;
    static const unsigned short IS_FOUR_BYTE = 0x4000;
    static const unsigned short IS_EIGHT_BYTE = 0x8000;
    static const unsigned short ALL_MASK = 0xFFFF;

    // True when every bit of set_bits and no bit of unset_bits is in mask.
    static bool check_mask(unsigned short mask, unsigned short set_bits,
                           unsigned short unset_bits) {
        // Example: a signed 32-bit mask 0x4802 with set_bits 0x4802 and unset_bits 0x0400 gives
        // 0x4802 == 0x4802 and 0 == 0, so true. With unset_bits 0x0C00 the signed bit 0x0800
        // remains, so the answer is false.
        return (mask & set_bits) == set_bits && (mask & unset_bits) == 0;
    }

    // Constant so that the shared null value is built before any code runs.
    constexpr IVar() noexcept {}
    virtual ~IVar() {}

    // Each kind decides what it accepts from another value and how; the scalar assignments below
    // are separate overloads.
    virtual IVar& operator=(IVar& var) = 0;
    virtual vask::string dump(size_t verbose_level = 0) const = 0;
    virtual void clear() = 0;
    virtual vask::string to_string() const = 0;
    virtual vask::string get_type() const = 0;
    virtual unsigned short get_mask() const = 0;
    virtual IVar& clone(vask::ResourcePool& rp) const = 0;
    // Not pure, unlike the one-argument form. BasicArray overrides it to clone each element's
    // referent when is_deep_copy is set.
    virtual IVar& clone(vask::ResourcePool& rp, bool is_deep_copy) const;

    // Ignores the modifier bits, so only the absence of every kind bit makes a value null.
    virtual bool is_null() const { return (get_mask() & 0xFF) == 0; }
    virtual bool is_ref() const { return (get_mask() & IS_REF) != 0; }
    virtual bool is_bool() const { return (get_mask() & IS_BOOL) != 0; }
    virtual bool is_number() const { return (get_mask() & IS_NUMBER) != 0; }
    // The signed integer tests demand IS_NUMBER, IS_SIGNED and the width bit, and forbid
    // IS_FLOATING. For 0x1802 that is IS_ONE_BYTE, IS_SIGNED and IS_NUMBER.
    virtual bool is_int8() const { return check_mask(get_mask(), 0x1802, 0x0400); }
    // The unsigned tests forbid both IS_SIGNED and IS_FLOATING (0x0C00), so a signed or floating
    // mask of the same width is refused.
    virtual bool is_uint8() const { return check_mask(get_mask(), 0x1002, 0x0C00); }
    virtual bool is_int16() const { return check_mask(get_mask(), 0x2802, 0x0400); }
    virtual bool is_uint16() const { return check_mask(get_mask(), 0x2002, 0x0C00); }
    virtual bool is_int32() const { return check_mask(get_mask(), 0x4802, 0x0400); }
    virtual bool is_uint32() const { return check_mask(get_mask(), 0x4002, 0x0C00); }
    virtual bool is_int64() const { return check_mask(get_mask(), 0x8802, 0x0400); }
    virtual bool is_uint64() const { return check_mask(get_mask(), 0x8002, 0x0C00); }
    // Floating tests do not look at IS_SIGNED, so any four-byte floating number mask passes.
    virtual bool is_float() const { return check_mask(get_mask(), 0x4402, 0); }
    virtual bool is_double() const { return check_mask(get_mask(), 0x8402, 0); }
    virtual bool is_string() const { return (get_mask() & IS_STRING) != 0; }
    virtual bool is_array() const { return (get_mask() & IS_ARRAY) != 0; }
    virtual bool is_dict() const { return (get_mask() & IS_DICT) != 0; }
    virtual bool is_callable() const { return (get_mask() & IS_CALLABLE) != 0; }
    virtual bool is_raw() const { return (get_mask() & IS_RAW) != 0; }

    virtual bool to_bool() const;
    virtual signed char to_int8() const;
    virtual unsigned char to_uint8() const;
    virtual short to_int16() const;
    virtual unsigned short to_uint16() const;
    virtual int to_int32() const;
    virtual unsigned int to_uint32() const;
    virtual long long to_int64() const;
    virtual unsigned long long to_uint64() const;
    virtual float to_float() const;
    virtual double to_double() const;
    virtual raw_t to_raw() const;

    virtual IVar& operator=(bool b);
    virtual IVar& operator=(signed char i);
    virtual IVar& operator=(unsigned char i);
    virtual IVar& operator=(short i);
    virtual IVar& operator=(unsigned short i);
    virtual IVar& operator=(int i);
    virtual IVar& operator=(unsigned int i);
    virtual IVar& operator=(long long i);
    virtual IVar& operator=(unsigned long long i);
    virtual IVar& operator=(float f);
    virtual IVar& operator=(double d);
    virtual IVar& operator=(const char* cstr);
    virtual IVar& operator=(const vask::string& str);

    virtual const char* c_str() const;
    virtual size_t c_str_len() const;

    virtual IVar& operator=(const raw_t& raw);

    virtual size_t size() const;

    virtual IVar& get(size_t idx);
    virtual IVar& get(size_t idx, IVar& default_value);
    virtual const IVar& get(size_t idx) const;
    virtual const IVar& get(size_t idx, const IVar& default_value) const;
    virtual void set(size_t idx, IVar& value_);
    virtual bool del(size_t idx);
    virtual ArrayConstIterator array_begin() const;
    virtual ArrayIterator array_begin();
    virtual ArrayConstIterator array_end() const;
    virtual ArrayIterator array_end();
    // Takes an int, so a negative index reaches the implementation; BasicArray counts it from the
    // end.
    virtual const IVar& operator[](int idx) const;
    virtual IVar& operator[](int idx);

    virtual IVar& get(const vask::string& name);
    virtual IVar& get(const vask::string& name, IVar& default_value);
    virtual const IVar& get(const vask::string& name) const;
    virtual const IVar& get(const vask::string& name, const IVar& default_value) const;
    virtual void set(const vask::string& name, IVar& value_);
    virtual bool del(const vask::string& name);
    virtual const IVar& operator[](const vask::string& name) const;
    virtual IVar& operator[](const vask::string& name);
    virtual DictConstIterator dict_begin() const;
    virtual DictIterator dict_begin();
    virtual DictConstIterator dict_end() const;
    virtual DictIterator dict_end();

    virtual IVar& operator()(IVar& params, vask::ResourcePool& rp);
    virtual IVar& operator()(IVar& self, IVar& params, vask::ResourcePool& rp);

protected:
    // Kinds copy and assign themselves field by field; the interface has no
    // state to carry.
    constexpr IVar(const IVar&) noexcept {}
    IVar& operator=(const IVar&) noexcept { return *this; }
};

}  // namespace var
}  // namespace vask
