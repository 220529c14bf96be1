/*
 * Implements BasicArray, a dynamic array whose elements are Ref objects kept in a deque, compiled
 * once for a deque with pool_allocator. Reading past the end answers Null::null or the given
 * default. Writing through set or the non-const operator[] grows the deque, and the new slots are
 * unbound references. Deleting rebinds an element to null instead of shifting later ones, so
 * positions stay stable. Iteration uses separately allocated iterator objects holding the deque
 * pointer and an offset, which are created, cloned and destroyed through static functions passed
 * to ArrayIterator and ArrayConstIterator.
 */
#include "vask/var/Array.h"

#include <exception>
#include <stdexcept>
#include <new>
#include <typeinfo>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/utils/utils.h"

namespace vask {
namespace var {

// Keeps a position, not an element pointer: value() indexes the deque anew each time, so growth of
// the array does not leave it pointing into moved storage.
template <typename Deque>
class BasicArray<Deque>::ArrayIteratorImpl : public IArrayIteratorImpl {
public:
    ArrayIteratorImpl(Deque* p_array, size_t offset) : _p_array(p_array), _offset(offset) {}

    size_t key() const override { return _offset; }
    // Yields the element Ref itself, so binding or scalar writes through it follow Ref's rules.
    IVar& value() const override { return (*_p_array)[_offset]; }

    void assign(const IArrayIteratorImpl& other) override {
        // Only another mutable iterator of this same array type can be assigned; any other
        // implementation throws BadCastException and leaves this one unchanged.
        const ArrayIteratorImpl* p = dynamic_cast<const ArrayIteratorImpl*>(&other);
        if (p == NULL) {
            VASK_THROW(BadCastException)
                << "from:" << typeid(other).name() << " to:ArrayIteratorImpl";
        }
        _p_array = p->_p_array;
        _offset = p->_offset;
    }

    bool equal_to(const IArrayIteratorImpl& other) const override {
        const ArrayIteratorImpl* p = dynamic_cast<const ArrayIteratorImpl*>(&other);
        // A different implementation compares unequal instead of throwing; equal means the same
        // deque and the same offset.
        return p != NULL && p->_p_array == _p_array && p->_offset == _offset;
    }

    bool equal_to(const IArrayConstIteratorImpl& other) const override {
        // Lets a mutable and a const iterator be compared, as in a loop that tests a mutable
        // iterator against a const end.
        const ArrayConstIteratorImpl* p = dynamic_cast<const ArrayConstIteratorImpl*>(&other);
        return p != NULL && p->_p_array == _p_array && p->_offset == _offset;
    }

    void iterate() override { ++_offset; }

    Deque* _p_array;
    size_t _offset;
};

template <typename Deque>
class BasicArray<Deque>::ArrayConstIteratorImpl : public IArrayConstIteratorImpl {
public:
    ArrayConstIteratorImpl(const Deque* p_array, size_t offset)
        : _p_array(p_array), _offset(offset) {}

    size_t key() const override { return _offset; }
    const IVar& value() const override { return (*_p_array)[_offset]; }

    // A const iterator may take a mutable one's position, since the deque pointer converts to
    // const; the mutable iterator has no such overload.
    void assign(const IArrayIteratorImpl& other) override {
        const ArrayIteratorImpl* p = dynamic_cast<const ArrayIteratorImpl*>(&other);
        if (p == NULL) {
            VASK_THROW(BadCastException)
                << "from:" << typeid(other).name() << " to:ArrayIteratorImpl";
        }
        _p_array = p->_p_array;
        _offset = p->_offset;
    }

    void assign(const IArrayConstIteratorImpl& other) override {
        const ArrayConstIteratorImpl* p = dynamic_cast<const ArrayConstIteratorImpl*>(&other);
        if (p == NULL) {
            VASK_THROW(BadCastException)
                << "from:" << typeid(other).name() << " to:ArrayConstIteratorImpl";
        }
        _p_array = p->_p_array;
        _offset = p->_offset;
    }

    bool equal_to(const IArrayIteratorImpl& other) const override {
        const ArrayIteratorImpl* p = dynamic_cast<const ArrayIteratorImpl*>(&other);
        return p != NULL && p->_p_array == _p_array && p->_offset == _offset;
    }

    bool equal_to(const IArrayConstIteratorImpl& other) const override {
        const ArrayConstIteratorImpl* p = dynamic_cast<const ArrayConstIteratorImpl*>(&other);
        return p != NULL && p->_p_array == _p_array && p->_offset == _offset;
    }

    // Steps without checking the end; the loop must compare with array_end().
    void iterate() override { ++_offset; }

    const Deque* _p_array;
    size_t _offset;
};

namespace {

// Iterator objects of arrays come from the C heap whatever the array's own
// allocator is.
template <typename Impl, typename Container>
Impl* new_impl(Container* p_array, size_t offset) {
    vask::pool_allocator<Impl> alloc;
    // Allocates raw storage and then constructs in place, mirroring delete_impl, which destroys
    // and then deallocates through the same allocator type.
    Impl* p = alloc.allocate(1);
    ::new (static_cast<void*>(p)) Impl(p_array, offset);
    return p;
}

// The size that makes idx a position of the array. For the largest idx,
// idx + 1 would wrap to 0: the array would be emptied instead of grown, and
// the element written past its end.
size_t size_to_hold(size_t idx) {
    // Example: idx of SIZE_MAX throws std::length_error, which the growth guard in set carries on
    // as a vask::StdException.
    if (idx == static_cast<size_t>(-1)) {
        throw std::length_error("array position beyond the largest size");
    }
    return idx + 1;
}

template <typename Impl>
void delete_impl(Impl* p) {
    vask::pool_allocator<Impl> alloc;
    p->~Impl();
    alloc.deallocate(p, 1);
}

}  // namespace

// Growth runs foreign code: library exceptions pass, a standard exception is
// carried in a vask::StdException, anything else becomes a
// vask::UnknownException, both thrown from the growing operation.
#define VASK_VAR_ARRAY_GUARD(statement)                 \
    try {                                               \
        statement;                                      \
    } catch (vask::Exception&) {                        \
        throw;                                          \
    } catch (std::exception & e) {                      \
        throw vask::StdException(e) << VASK_THROW_SITE; \
    } catch (...) {                                     \
        VASK_THROW(UnknownException);                   \
    }

template <typename Deque>
BasicArray<Deque>::BasicArray() : _array() {}

// With the pool's allocator, the deque of references lives in the pool's memory.
template <typename Deque>
BasicArray<Deque>::BasicArray(const allocator_type& alloc) : _array(alloc) {}

// Copies the Ref objects, so the copy's elements stand for the very same values as the original's.
template <typename Deque>
BasicArray<Deque>::BasicArray(const BasicArray& other) : IVar(), _array(other._array) {}

template <typename Deque>
BasicArray<Deque>& BasicArray<Deque>::operator=(const BasicArray& other) {
    try {
        _array = other._array;
    } catch (vask::Exception& e) {
        // A vask exception keeps its type and gains this function's name and the source's dump
        // before it is rethrown.
        e << "{" << __PRETTY_FUNCTION__ << "(" << other.dump(0) << ")}";
        throw;
    } catch (std::exception& e) {
        throw vask::StdException(e)
            << VASK_THROW_SITE << "{" << __PRETTY_FUNCTION__ << "(" << other.dump(0) << ")}";
    } catch (...) {
        VASK_THROW(UnknownException) << "{" << __PRETTY_FUNCTION__ << "(" << other.dump(0) << ")}";
    }
    return *this;
}

template <typename Deque>
BasicArray<Deque>& BasicArray<Deque>::operator=(IVar& other) {
    // typeid compares dynamic types, so only a plain BasicArray takes this path. A Ref to an array
    // falls through to the element-wise copy below.
    if (typeid(other) == typeid(BasicArray)) {
        return *this = static_cast<const BasicArray&>(other);
    }
    // A reference to an array passes, because is_array is forwarded to the referent.
    if (!other.is_array()) {
        VASK_THROW(InvalidOperationException) << "cast from " << other.dump(0);
    }
    IRef* ref = other.is_ref() ? dynamic_cast<IRef*>(&other) : NULL;
    // Assigning an array from a reference to itself returns at once, leaving it unchanged.
    if (ref != NULL && &ref->ref() == this) {
        return *this;
    }
    size_t n = other.size();
    // Resizing first truncates extra elements or appends unbound ones. Each element is then
    // rebound, not copied: assigning [1, 2] into [a, b, c] leaves two elements standing for the
    // source's values 1 and 2.
    VASK_VAR_ARRAY_GUARD(_array.resize(n))
    for (size_t i = 0; i < n; ++i) {
        // i stays below n, so other's non-const operator[] never grows the source here.
        _array[i] = other[static_cast<int>(i)];
    }
    return *this;
}

template <typename Deque>
vask::string BasicArray<Deque>::dump(size_t verbose_level) const {
    vask::string text;
    if (verbose_level == 0) {
        // Level 0 gives one line with the address and the size, without the elements.
        text.appendf("[vask::var::BasicArray] this[%p] size[%zd]", static_cast<const void*>(this),
                     static_cast<ssize_t>(_array.size()));
    } else {
        dump_to_string(*this, text, verbose_level, "", 0, 0);
    }
    return text;
}

template <typename Deque>
vask::string BasicArray<Deque>::get_type() const {
    return vask::string("vask::var::BasicArray");
}

template <typename Deque>
BasicArray<Deque>& BasicArray<Deque>::clone(vask::ResourcePool& rp) const {
    // A shallow clone: the new array's elements still stand for the original's values.
    return rp.clone(*this);
}

template <typename Deque>
BasicArray<Deque>& BasicArray<Deque>::clone(vask::ResourcePool& rp, bool is_deep_copy) const {
    BasicArray& copy = rp.clone(*this);
    if (is_deep_copy) {
        for (size_t i = 0; i < copy._array.size(); ++i) {
            // Rebinds each element of the copy to a deep clone of its referent made in rp. A
            // nested array is cloned the same way, so [[1]] yields a new outer array, a new inner
            // array and a new number.
            copy._array[i] = copy._array[i].clone(rp, true);
        }
    }
    return copy;
}

template <typename Deque>
IVar& BasicArray<Deque>::get(size_t idx) {
    // Out of range answers the shared Null::null and inserts nothing.
    return idx < _array.size() ? static_cast<IVar&>(_array[idx]) : Null::null;
}

template <typename Deque>
IVar& BasicArray<Deque>::get(size_t idx, IVar& default_value) {
    return idx < _array.size() ? static_cast<IVar&>(_array[idx]) : default_value;
}

template <typename Deque>
const IVar& BasicArray<Deque>::get(size_t idx) const {
    return idx < _array.size() ? static_cast<const IVar&>(_array[idx]) : Null::null;
}

template <typename Deque>
const IVar& BasicArray<Deque>::get(size_t idx, const IVar& default_value) const {
    return idx < _array.size() ? static_cast<const IVar&>(_array[idx]) : default_value;
}

template <typename Deque>
void BasicArray<Deque>::set(size_t idx, IVar& value_) {
    if (idx >= _array.size()) {
        // Example: set(4, v) on two elements grows the array to five, leaving positions 2 and 3
        // unbound.
        VASK_VAR_ARRAY_GUARD(_array.resize(size_to_hold(idx)))
    }
    // Ref's operator=(IVar&) binds the slot to value_, or to value_'s referent when value_ is
    // itself a reference.
    _array[idx] = value_;
}

template <typename Deque>
bool BasicArray<Deque>::del(size_t idx) {
    // Out of range and already-null slots answer false; the size never changes, so later positions
    // keep their indices.
    if (idx >= _array.size() || _array[idx].is_null()) {
        return false;
    }
    // Copy-assigns a fresh Ref, which rebinds the slot to Null::null instead of writing into the
    // old referent. Other references to that value stay untouched.
    _array[idx] = Ref();
    return true;
}

template <typename Deque>
ArrayConstIterator BasicArray<Deque>::array_begin() const {
    // The iterator object receives this implementation's clone and destroy functions along with
    // the newly allocated implementation.
    return ArrayConstIterator(_s_create_const_iterator(&_array, 0), &_s_clone_const_iterator,
                              &_s_destroy_const_iterator);
}

template <typename Deque>
ArrayIterator BasicArray<Deque>::array_begin() {
    return ArrayIterator(_s_create_iterator(&_array, 0), &_s_clone_iterator, &_s_destroy_iterator);
}

template <typename Deque>
ArrayConstIterator BasicArray<Deque>::array_end() const {
    // The end position is the size at the time of the call; begin equals it after that many steps.
    return ArrayConstIterator(_s_create_const_iterator(&_array, _array.size()),
                              &_s_clone_const_iterator, &_s_destroy_const_iterator);
}

template <typename Deque>
ArrayIterator BasicArray<Deque>::array_end() {
    return ArrayIterator(_s_create_iterator(&_array, _array.size()), &_s_clone_iterator,
                         &_s_destroy_iterator);
}

template <typename Deque>
const IVar& BasicArray<Deque>::operator[](int idx) const {
    // Example with three elements: -1 gives back 1 and position 2, -3 gives position 0, and -4
    // gives back 4 > 3 and Null::null. Widening to long long before negating keeps INT_MIN from
    // overflowing.
    if (idx < 0) {
        // Counted from the end; before the first element there is nothing.
        size_t back = static_cast<size_t>(-static_cast<long long>(idx));
        return back > _array.size() ? static_cast<const IVar&>(Null::null)
                                    : get(_array.size() - back);
    }
    return get(static_cast<size_t>(idx));
}

template <typename Deque>
IVar& BasicArray<Deque>::operator[](int idx) {
    // A negative index never grows the array, even through this non-const overload.
    if (idx < 0) {
        size_t back = static_cast<size_t>(-static_cast<long long>(idx));
        return back > _array.size() ? static_cast<IVar&>(Null::null) : get(_array.size() - back);
    }
    size_t pos = static_cast<size_t>(idx);
    if (pos >= _array.size()) {
        // pos is at most INT_MAX, so pos + 1 cannot wrap here. Example: [5] on an empty array
        // grows it to six and returns the unbound element at position 5.
        VASK_VAR_ARRAY_GUARD(_array.resize(pos + 1))
    }
    return get(pos);
}

template <typename Deque>
IArrayIteratorImpl* BasicArray<Deque>::_s_create_iterator(array_type* p_array, size_t offset) {
    return new_impl<ArrayIteratorImpl>(p_array, offset);
}

template <typename Deque>
IArrayConstIteratorImpl* BasicArray<Deque>::_s_create_const_iterator(const array_type* p_array,
                                                                     size_t offset) {
    return new_impl<ArrayConstIteratorImpl>(p_array, offset);
}

template <typename Deque>
IArrayIteratorImpl* BasicArray<Deque>::_s_clone_iterator(const IArrayIteratorImpl* p_impl) {
    const ArrayIteratorImpl* p = dynamic_cast<const ArrayIteratorImpl*>(p_impl);
    if (p == NULL) {
        // A null p_impl is reported as NULL in the message, so typeid is never applied to a null
        // pointer.
        VASK_THROW(BadCastException)
            << "from:" << (p_impl != NULL ? typeid(*p_impl).name() : "NULL")
            << " to:ArrayIteratorImpl";
    }
    return new_impl<ArrayIteratorImpl>(p->_p_array, p->_offset);
}

template <typename Deque>
IArrayConstIteratorImpl* BasicArray<Deque>::_s_clone_const_iterator(
    const IArrayConstIteratorImpl* p_impl) {
    const ArrayConstIteratorImpl* p = dynamic_cast<const ArrayConstIteratorImpl*>(p_impl);
    if (p == NULL) {
        VASK_THROW(BadCastException)
            << "from:" << (p_impl != NULL ? typeid(*p_impl).name() : "NULL")
            << " to:ArrayConstIteratorImpl";
    }
    return new_impl<ArrayConstIteratorImpl>(p->_p_array, p->_offset);
}

template <typename Deque>
void BasicArray<Deque>::_s_destroy_iterator(IArrayIteratorImpl* p_impl) {
    ArrayIteratorImpl* p = dynamic_cast<ArrayIteratorImpl*>(p_impl);
    // A null or foreign implementation fails the cast and is left alone, so nothing is freed twice
    // or through the wrong type.
    if (p != NULL) {
        delete_impl(p);
    }
}

template <typename Deque>
void BasicArray<Deque>::_s_destroy_const_iterator(IArrayConstIteratorImpl* p_impl) {
    ArrayConstIteratorImpl* p = dynamic_cast<ArrayConstIteratorImpl*>(p_impl);
    if (p != NULL) {
        delete_impl(p);
    }
}

// Compiles the array for the one element container used: a deque of Ref with pool_allocator.
template class BasicArray<std::deque<Ref, vask::pool_allocator<Ref> > >;

}  // namespace var
}  // namespace vask
