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

class ArrayIterator {
public:
    typedef IArrayIteratorImpl implement_t;
    typedef implement_t* (*cloner_t)(const implement_t*);
    typedef void (*destroyer_t)(implement_t*);

    ArrayIterator(implement_t* p_impl, cloner_t cloner, destroyer_t destroyer)
        : _p_impl(p_impl), _cloner(cloner), _destroyer(destroyer) {}

    ArrayIterator(const ArrayIterator& other)
        : _p_impl(other._cloner(other._p_impl)),
          _cloner(other._cloner),
          _destroyer(other._destroyer) {}

    ~ArrayIterator() { _destroyer(_p_impl); }

    // Copies the position into the implementation this handle already owns.
    ArrayIterator& operator=(const ArrayIterator& other) {
        _p_impl->assign(*other._p_impl);
        return *this;
    }

    implement_t* operator->() const { return _p_impl; }
    implement_t& operator*() const { return *_p_impl; }

    ArrayIterator& operator++() {
        _p_impl->iterate();
        return *this;
    }

    implement_t* _p_impl;
    cloner_t _cloner;
    destroyer_t _destroyer;
};

inline bool operator!=(const ArrayIterator& a, const ArrayIterator& b) {
    return !a->equal_to(*b);
}

class ArrayConstIterator {
public:
    typedef IArrayConstIteratorImpl implement_t;
    typedef implement_t* (*cloner_t)(const implement_t*);
    typedef void (*destroyer_t)(implement_t*);

    ArrayConstIterator(implement_t* p_impl, cloner_t cloner, destroyer_t destroyer)
        : _p_impl(p_impl), _cloner(cloner), _destroyer(destroyer) {}

    ArrayConstIterator(const ArrayConstIterator& other)
        : _p_impl(other._cloner(other._p_impl)),
          _cloner(other._cloner),
          _destroyer(other._destroyer) {}

    ~ArrayConstIterator() { _destroyer(_p_impl); }

    // Copies the position into the implementation this handle already owns.
    ArrayConstIterator& operator=(const ArrayConstIterator& other) {
        _p_impl->assign(*other._p_impl);
        return *this;
    }

    implement_t* operator->() const { return _p_impl; }
    implement_t& operator*() const { return *_p_impl; }

    ArrayConstIterator& operator++() {
        _p_impl->iterate();
        return *this;
    }

    implement_t* _p_impl;
    cloner_t _cloner;
    destroyer_t _destroyer;
};

inline bool operator!=(const ArrayConstIterator& a, const ArrayConstIterator& b) {
    return !a->equal_to(*b);
}

}  // namespace var
}  // namespace vask
