// A reference to another value. Every element of an array and every entry
// of a dictionary is one. Binding (operator=(IVar&)) makes the reference
// stand for another value, never for another reference; every other
// operation is the referent's, so a scalar assigned to a reference changes
// the referent in place. The referent is owned elsewhere (normally by the
// same pool) and must outlive the reference. Const access stays const: it
// never inserts into or grows the referent.
#pragma once

#include "vask/var/IRef.h"
#include "vask/var/Null.h"

namespace vask {
namespace var {

// Keeps only the pointer _p, which starts at Null::null; every forwarding call dereferences it
// with no check.
class Ref : public IRef {
public:
    // An unbound reference stands for the shared Null::null. Its queries therefore answer as null,
    // and operations Null does not support throw instead of dereferencing nothing.
    Ref() noexcept : _p(&Null::null) {}
    // Copies the binding: both references then stand for the same referent, which is not copied.
    Ref(const Ref& other) noexcept : IRef(), _p(other._p) {}
    // Rebinds, unlike the scalar assignments below, which write into the referent; the old
    // referent is left as it was.
    Ref& operator=(const Ref& other) noexcept {
        _p = other._p;
        return *this;
    }
    ~Ref() override {}

    // Rebinds to var, or to var's referent when var is a reference.
    Ref& operator=(IVar& var) override;
    vask::string dump(size_t verbose_level = 0) const override;
    // Clears the referent, not the binding: the reference still stands for the same value, now
    // emptied.
    void clear() override { _p->clear(); }
    vask::string to_string() const override { return _p->to_string(); }
    vask::string get_type() const override;
    // Example: a signed 32-bit referent with mask 0x4802 gives 0x4902. An unbound reference gives
    // 0x0100, which is still null by the low byte.
    unsigned short get_mask() const override { return _p->get_mask() | IS_REF; }
    // Clones the referent, so the copy is a plain value, not another reference.
    IVar& clone(vask::ResourcePool& rp) const override { return _p->clone(rp); }
    IVar& clone(vask::ResourcePool& rp, bool is_deep_copy) const override {
        return _p->clone(rp, is_deep_copy);
    }

    bool is_null() const override { return _p->is_null(); }
    // The only query not forwarded: a reference is a reference whatever it stands for.
    bool is_ref() const override { return true; }
    bool is_bool() const override { return _p->is_bool(); }
    bool is_number() const override { return _p->is_number(); }
    bool is_int8() const override { return _p->is_int8(); }
    bool is_uint8() const override { return _p->is_uint8(); }
    bool is_int16() const override { return _p->is_int16(); }
    bool is_uint16() const override { return _p->is_uint16(); }
    bool is_int32() const override { return _p->is_int32(); }
    bool is_uint32() const override { return _p->is_uint32(); }
    bool is_int64() const override { return _p->is_int64(); }
    bool is_uint64() const override { return _p->is_uint64(); }
    bool is_float() const override { return _p->is_float(); }
    bool is_double() const override { return _p->is_double(); }
    bool is_string() const override { return _p->is_string(); }
    bool is_array() const override { return _p->is_array(); }
    bool is_dict() const override { return _p->is_dict(); }
    bool is_callable() const override { return _p->is_callable(); }
    bool is_raw() const override { return _p->is_raw(); }

    bool to_bool() const override { return _p->to_bool(); }
    signed char to_int8() const override { return _p->to_int8(); }
    unsigned char to_uint8() const override { return _p->to_uint8(); }
    short to_int16() const override { return _p->to_int16(); }
    unsigned short to_uint16() const override { return _p->to_uint16(); }
    int to_int32() const override { return _p->to_int32(); }
    unsigned int to_uint32() const override { return _p->to_uint32(); }
    long long to_int64() const override { return _p->to_int64(); }
    unsigned long long to_uint64() const override { return _p->to_uint64(); }
    float to_float() const override { return _p->to_float(); }
    double to_double() const override { return _p->to_double(); }
    raw_t to_raw() const override { return _p->to_raw(); }

    // Each scalar goes to the referent's own assignment, so the referent's kind decides the
    // outcome; an int written into a String is printed as text. On an unbound reference the write
    // reaches Null::null.
    Ref& operator=(bool b) override { return assign_through(b); }
    Ref& operator=(signed char i) override { return assign_through(i); }
    Ref& operator=(unsigned char i) override { return assign_through(i); }
    Ref& operator=(short i) override { return assign_through(i); }
    Ref& operator=(unsigned short i) override { return assign_through(i); }
    Ref& operator=(int i) override { return assign_through(i); }
    Ref& operator=(unsigned int i) override { return assign_through(i); }
    Ref& operator=(long long i) override { return assign_through(i); }
    Ref& operator=(unsigned long long i) override { return assign_through(i); }
    Ref& operator=(float f) override { return assign_through(f); }
    Ref& operator=(double d) override { return assign_through(d); }
    Ref& operator=(const char* cstr) override { return assign_through(cstr); }
    Ref& operator=(const vask::string& str) override { return assign_through(str); }

    const char* c_str() const override { return _p->c_str(); }
    size_t c_str_len() const override { return _p->c_str_len(); }

    Ref& operator=(const raw_t& raw) override { return assign_through(raw); }

    size_t size() const override { return _p->size(); }

    IVar& get(size_t idx) override { return _p->get(idx); }
    IVar& get(size_t idx, IVar& default_value) override { return _p->get(idx, default_value); }
    // In a const method _p is still a pointer to a non-const IVar, so *_p would pick the mutating
    // overload. Going through referent() picks the const one, which never inserts or grows.
    const IVar& get(size_t idx) const override { return referent().get(idx); }
    const IVar& get(size_t idx, const IVar& default_value) const override {
        return referent().get(idx, default_value);
    }
    // Sets into the referent; on a BasicArray this grows it until it holds idx.
    void set(size_t idx, IVar& value_) override { _p->set(idx, value_); }
    bool del(size_t idx) override { return _p->del(idx); }
    ArrayConstIterator array_begin() const override { return referent().array_begin(); }
    ArrayIterator array_begin() override { return _p->array_begin(); }
    ArrayConstIterator array_end() const override { return referent().array_end(); }
    ArrayIterator array_end() override { return _p->array_end(); }
    const IVar& operator[](int idx) const override { return referent()[idx]; }
    // May grow the referent: on a BasicArray, a non-negative index past the end resizes it to the
    // index plus one.
    IVar& operator[](int idx) override { return (*_p)[idx]; }

    IVar& get(const vask::string& name) override { return _p->get(name); }
    IVar& get(const vask::string& name, IVar& default_value) override {
        return _p->get(name, default_value);
    }
    const IVar& get(const vask::string& name) const override { return referent().get(name); }
    const IVar& get(const vask::string& name, const IVar& default_value) const override {
        return referent().get(name, default_value);
    }
    void set(const vask::string& name, IVar& value_) override { _p->set(name, value_); }
    bool del(const vask::string& name) override { return _p->del(name); }
    const IVar& operator[](const vask::string& name) const override { return referent()[name]; }
    IVar& operator[](const vask::string& name) override { return (*_p)[name]; }
    DictConstIterator dict_begin() const override { return referent().dict_begin(); }
    DictIterator dict_begin() override { return _p->dict_begin(); }
    DictConstIterator dict_end() const override { return referent().dict_end(); }
    DictIterator dict_end() override { return _p->dict_end(); }

    IVar& operator()(IVar& params, vask::ResourcePool& rp) override { return (*_p)(params, rp); }
    IVar& operator()(IVar& self, IVar& params, vask::ResourcePool& rp) override {
        return (*_p)(self, params, rp);
    }

    // Non-const even from a const reference: the constness of the reference does not reach its
    // referent.
    IVar& ref() const override { return *_p; }

private:
    // The const view of the referent that every const overload above goes through.
    const IVar& referent() const { return *_p; }

    template <typename X>
    Ref& assign_through(const X& x) {
        *_p = x;
        return *this;
    }

    // Set by the constructors and the bindings; the referent is owned elsewhere and is never freed
    // here.
    IVar* _p;
};

}  // namespace var
}  // namespace vask
