// Iteration handles of dictionaries. A handle owns one implementation object
// drawn from its dictionary's allocator (_p_alloc points at that allocator);
// the cloner and the destroyer receive it with the implementation. A handle
// is valid while its dictionary and the entry it stands on exist, and is used
// by one thread at a time.
#pragma once

#include <cstddef>

#include "vask/containers/string/vask_string.h"

namespace vask {
namespace var {

class IVar;
class IDictConstIteratorImpl;

class IDictIteratorImpl {
public:
    virtual ~IDictIteratorImpl() {}
    virtual const vask::string& key() const = 0;
    virtual IVar& value() const = 0;
    virtual void assign(const IDictIteratorImpl& other) = 0;
    virtual bool equal_to(const IDictIteratorImpl& other) const = 0;
    virtual bool equal_to(const IDictConstIteratorImpl& other) const = 0;
    virtual void iterate() = 0;
};

class IDictConstIteratorImpl {
public:
    virtual ~IDictConstIteratorImpl() {}
    virtual const vask::string& key() const = 0;
    virtual const IVar& value() const = 0;
    virtual void assign(const IDictIteratorImpl& other) = 0;
    virtual void assign(const IDictConstIteratorImpl& other) = 0;
    virtual bool equal_to(const IDictIteratorImpl& other) const = 0;
    virtual bool equal_to(const IDictConstIteratorImpl& other) const = 0;
    virtual void iterate() = 0;
};

namespace detail {

// What the two dictionary handles share. Handle is the handle class itself,
// so that ++ gives back the handle and not this base.
template <typename Handle, typename Impl>
class DictHandle {
public:
    typedef Impl implement_t;
    typedef implement_t* (*cloner_t)(const implement_t*, const void*);
    typedef void (*destroyer_t)(implement_t*, const void*);

    DictHandle(implement_t* p_impl, cloner_t cloner, destroyer_t destroyer, const void* p_alloc)
        : _p_impl(p_impl), _cloner(cloner), _destroyer(destroyer), _p_alloc(p_alloc) {}

    DictHandle(const DictHandle& other)
        : _p_impl(other._cloner(other._p_impl, other._p_alloc)),
          _cloner(other._cloner),
          _destroyer(other._destroyer),
          _p_alloc(other._p_alloc) {}

    ~DictHandle() { _destroyer(_p_impl, _p_alloc); }

    // Copies the position into the implementation this handle already owns.
    DictHandle& operator=(const DictHandle& other) {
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
    const void* _p_alloc;
};

}  // namespace detail

class DictIterator : public detail::DictHandle<DictIterator, IDictIteratorImpl> {
public:
    using DictHandle::DictHandle;
};

class DictConstIterator : public detail::DictHandle<DictConstIterator, IDictConstIteratorImpl> {
public:
    using DictHandle::DictHandle;
};

template <typename Handle, typename Impl>
inline bool operator!=(const detail::DictHandle<Handle, Impl>& a,
                       const detail::DictHandle<Handle, Impl>& b) {
    return !a->equal_to(*b);
}

}  // namespace var
}  // namespace vask
