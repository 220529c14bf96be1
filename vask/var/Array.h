// The array value: a growable sequence of references, positions from 0.
// It never owns the values its elements refer to. Its blocks are drawn from
// the allocator it was built with; its iterator objects always come from
// the C heap. Const access never grows it; the mutable subscript and set()
// do. One thread at a time.
#pragma once

#include <deque>

#include "vask/pool/vask_poolalloc.h"
#include "vask/var/IVar.h"
#include "vask/var/Ref.h"

namespace vask {
namespace var {

template <typename Deque>
class BasicArray : public IVar {
public:
    typedef Deque array_type;
    typedef typename array_type::allocator_type allocator_type;

    class ArrayIteratorImpl;
    class ArrayConstIteratorImpl;

    BasicArray();
    explicit BasicArray(const allocator_type& alloc);
    BasicArray(const BasicArray& other);
    // Copies the element references; a failure names this operation and
    // the source in its message.
    BasicArray& operator=(const BasicArray& other);
    ~BasicArray() override {}

    using IVar::operator=;
    // Copies the elements of another array (the values are shared).
    BasicArray& operator=(IVar& other) override;
    vask::string dump(size_t verbose_level = 0) const override;
    void clear() override { _array.clear(); }
    vask::string to_string() const override { return dump(0); }
    vask::string get_type() const override;
    unsigned short get_mask() const override { return IS_ARRAY; }
    BasicArray& clone(vask::ResourcePool& rp) const override;
    BasicArray& clone(vask::ResourcePool& rp, bool is_deep_copy) const override;
    bool is_array() const override { return true; }

    size_t size() const override { return _array.size(); }

    // The other access group stays reachable on the concrete type, with the
    // interface's behaviour.
    using IVar::del;
    using IVar::get;
    using IVar::set;
    using IVar::operator[];

    // A position past the end gives Null::null (or default_value).
    IVar& get(size_t idx) override;
    IVar& get(size_t idx, IVar& default_value) override;
    const IVar& get(size_t idx) const override;
    const IVar& get(size_t idx, const IVar& default_value) const override;
    // Grows to idx + 1 elements when needed, then binds element idx.
    void set(size_t idx, IVar& value_) override;
    // Rebinds element idx to Null::null; the size never changes.
    bool del(size_t idx) override;
    ArrayConstIterator array_begin() const override;
    ArrayIterator array_begin() override;
    ArrayConstIterator array_end() const override;
    ArrayIterator array_end() override;
    // Negative positions count from the end. The const form never grows;
    // the mutable form grows for a position at or past the end.
    const IVar& operator[](int idx) const override;
    IVar& operator[](int idx) override;

    static IArrayIteratorImpl* _s_create_iterator(array_type* p_array, size_t offset);
    static IArrayConstIteratorImpl* _s_create_const_iterator(const array_type* p_array,
                                                             size_t offset);
    static IArrayIteratorImpl* _s_clone_iterator(const IArrayIteratorImpl* p_impl);
    static IArrayConstIteratorImpl* _s_clone_const_iterator(const IArrayConstIteratorImpl* p_impl);
    static void _s_destroy_iterator(IArrayIteratorImpl* p_impl);
    static void _s_destroy_const_iterator(IArrayConstIteratorImpl* p_impl);

private:
    array_type _array;
};

typedef BasicArray<std::deque<Ref, vask::pool_allocator<Ref> > > Array;

extern template class BasicArray<std::deque<Ref, vask::pool_allocator<Ref> > >;

}  // namespace var
}  // namespace vask
