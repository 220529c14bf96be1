// Iteration handles of arrays. A handle owns one implementation object made
// by its container and reaches it through the interfaces below; copying a
// handle copies the implementation with the container's cloner. A handle is
// valid while its container lives, and is used by one thread at a time.
#pragma once

#include <cstddef>

namespace vask {
namespace var {

class IVar;
class IArrayConstIteratorImpl;

class IArrayIteratorImpl {
public:
    virtual ~IArrayIteratorImpl() {}
    virtual size_t key() const = 0;
    virtual IVar& value() const = 0;
    virtual void assign(const IArrayIteratorImpl& other) = 0;
    virtual bool equal_to(const IArrayIteratorImpl& other) const = 0;
    virtual bool equal_to(const IArrayConstIteratorImpl& other) const = 0;
    virtual void iterate() = 0;
};

class IArrayConstIteratorImpl {
public:
    virtual ~IArrayConstIteratorImpl() {}
    virtual size_t key() const = 0;
    virtual const IVar& value() const = 0;
    virtual void assign(const IArrayIteratorImpl& other) = 0;
    virtual void assign(const IArrayConstIteratorImpl& other) = 0;
    virtual bool equal_to(const IArrayIteratorImpl& other) const = 0;
    virtual bool equal_to(const IArrayConstIteratorImpl& other) const = 0;
    virtual void iterate() = 0;
};

namespace detail {

// What the two array handles share. Handle is the handle class itself, so
// that ++ gives back the handle and not this base.
template <typename Handle, typename Impl>
class ArrayHandle {
public:
    typedef Impl implement_t;
    typedef implement_t* (*cloner_t)(const implement_t*);
    typedef void (*destroyer_t)(implement_t*);

    ArrayHandle(implement_t* p_impl, cloner_t cloner, destroyer_t destroyer)
        : _p_impl(p_impl), _cloner(cloner), _destroyer(destroyer) {}

    ArrayHandle(const ArrayHandle& other)
        : _p_impl(other._cloner(other._p_impl)),
          _cloner(other._cloner),
          _destroyer(other._destroyer) {}

    ~ArrayHandle() { _destroyer(_p_impl); }

    // Copies the position into the implementation this handle already owns.
    ArrayHandle& operator=(const ArrayHandle& other) {
        _p_impl->assign(*other._p_impl);
        return *this;
    }

    implement_t* operator->() const { return _p_impl; }
    implement_t& operator*() const { return *_p_impl; }

    Handle& operator++() {
        _p_impl->iterate();
        return static_cast<Handle&>(*this);
    }

    implement_t* _p_impl;
    cloner_t _cloner;
    destroyer_t _destroyer;
};

}  // namespace detail

class ArrayIterator : public detail::ArrayHandle<ArrayIterator, IArrayIteratorImpl> {
public:
    using ArrayHandle::ArrayHandle;
};

class ArrayConstIterator : public detail::ArrayHandle<ArrayConstIterator, IArrayConstIteratorImpl> {
public:
    using ArrayHandle::ArrayHandle;
};

template <typename Handle, typename Impl>
inline bool operator!=(const detail::ArrayHandle<Handle, Impl>& a,
                       const detail::ArrayHandle<Handle, Impl>& b) {
    return !a->equal_to(*b);
}

}  // namespace var
}  // namespace vask
