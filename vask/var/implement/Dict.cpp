/*
 * Implements a dictionary value over a map from string keys to values, with type-erased iterators.
 * dict_begin() and dict_end() wrap a map iterator in a DictIteratorImpl or DictConstIteratorImpl
 * drawn from the dictionary's allocator. They hand the iterator handle the static clone and
 * destroy helpers plus the allocator's address, so the handle can copy and free the impl without
 * knowing Map. Assignment copies the map directly from the same dictionary type and otherwise
 * rebuilds it entry by entry through the generic iterators. get() falls back to Null::null or a
 * given default, while operator[] inserts when mutable and throws when const.
 */
#include "vask/var/Dict.h"

#include <new>
#include <typeinfo>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/utils/utils.h"

namespace vask {
namespace var {

// Mutable iterator state wrapping one map iterator; it copies or compares only against impls of
// this same dictionary type, found by dynamic_cast.
template <typename Map>
class BasicDict<Map>::DictIteratorImpl : public IDictIteratorImpl {
public:
    explicit DictIteratorImpl(typename Map::iterator iter) : _iter(iter) {}

    const vask::string& key() const override { return _iter->first; }
    IVar& value() const override { return _iter->second; }

    void assign(const IDictIteratorImpl& other) override {
        // An impl from another dictionary kind cannot lend its map iterator, so assignment throws
        // BadCastException naming the other impl's run-time type.
        const DictIteratorImpl* p = dynamic_cast<const DictIteratorImpl*>(&other);
        if (p == NULL) {
            VASK_THROW(BadCastException)
                << "from:" << typeid(other).name() << " to:DictIteratorImpl";
        }
        _iter = p->_iter;
    }

    bool equal_to(const IDictIteratorImpl& other) const override {
        const DictIteratorImpl* p = dynamic_cast<const DictIteratorImpl*>(&other);
        // A foreign impl compares unequal instead of throwing.
        return p != NULL && p->_iter == _iter;
    }

    bool equal_to(const IDictConstIteratorImpl& other) const override {
        const DictConstIteratorImpl* p = dynamic_cast<const DictConstIteratorImpl*>(&other);
        // This iterator is converted to Map::const_iterator so both sides of the comparison have
        // one type.
        return p != NULL && p->_iter == typename Map::const_iterator(_iter);
    }

    void iterate() override { ++_iter; }

    typename Map::iterator _iter;
};

// Read-only counterpart; it accepts a mutable impl too, because a mutable position converts to a
// const one, while the mutable impl cannot take a const one.
template <typename Map>
class BasicDict<Map>::DictConstIteratorImpl : public IDictConstIteratorImpl {
public:
    explicit DictConstIteratorImpl(typename Map::const_iterator iter) : _iter(iter) {}

    const vask::string& key() const override { return _iter->first; }
    const IVar& value() const override { return _iter->second; }

    void assign(const IDictIteratorImpl& other) override {
        const DictIteratorImpl* p = dynamic_cast<const DictIteratorImpl*>(&other);
        if (p == NULL) {
            VASK_THROW(BadCastException)
                << "from:" << typeid(other).name() << " to:DictIteratorImpl";
        }
        _iter = p->_iter;
    }

    void assign(const IDictConstIteratorImpl& other) override {
        const DictConstIteratorImpl* p = dynamic_cast<const DictConstIteratorImpl*>(&other);
        if (p == NULL) {
            VASK_THROW(BadCastException)
                << "from:" << typeid(other).name() << " to:DictConstIteratorImpl";
        }
        _iter = p->_iter;
    }

    bool equal_to(const IDictIteratorImpl& other) const override {
        const DictIteratorImpl* p = dynamic_cast<const DictIteratorImpl*>(&other);
        return p != NULL && typename Map::const_iterator(p->_iter) == _iter;
    }

    bool equal_to(const IDictConstIteratorImpl& other) const override {
        const DictConstIteratorImpl* p = dynamic_cast<const DictConstIteratorImpl*>(&other);
        return p != NULL && p->_iter == _iter;
    }

    void iterate() override { ++_iter; }

    typename Map::const_iterator _iter;
};

namespace {

// Draws one iterator object from the dictionary's allocator, rebound to the
// object's type, and builds it there.
template <typename Impl, typename Alloc, typename Arg>
Impl* new_impl(const void* p_alloc, const Arg& arg) {
    // The allocator arrives as void* so the static helpers keep one signature for every Map; it
    // must point to an Alloc, here the dictionary's _alloc, copied and rebound to Impl.
    typename Alloc::template rebind<Impl>::other alloc(*static_cast<const Alloc*>(p_alloc));
    Impl* p = alloc.allocate(1);
    ::new (static_cast<void*>(p)) Impl(arg);
    return p;
}

// Mirror of new_impl: runs the destructor, then returns the storage through the same allocator
// rebound to Impl, so p must come from new_impl.
template <typename Impl, typename Alloc>
void delete_impl(Impl* p, const void* p_alloc) {
    typename Alloc::template rebind<Impl>::other alloc(*static_cast<const Alloc*>(p_alloc));
    p->~Impl();
    alloc.deallocate(p, 1);
}

}  // namespace

template <typename Map>
BasicDict<Map>::BasicDict() : _dict(), _alloc() {}

// The map gets its own allocator type built from alloc, and _alloc keeps a copy for the iterator
// impls.
template <typename Map>
BasicDict<Map>::BasicDict(const allocator_type& alloc)
    : _dict(typename Map::allocator_type(alloc)), _alloc(alloc) {}

// Copies every entry and the allocator; the IVar base is default-constructed rather than copied.
template <typename Map>
BasicDict<Map>::BasicDict(const BasicDict& other)
    : IVar(), _dict(other._dict), _alloc(other._alloc) {}

template <typename Map>
BasicDict<Map>& BasicDict<Map>::operator=(IVar& other) {
    // Exact same dictionary type: the whole map is copied in one step, without walking iterators.
    if (typeid(other) == typeid(BasicDict)) {
        _dict = static_cast<BasicDict&>(other)._dict;
        return *this;
    }
    // Any other source must report is_dict(); if it does not, InvalidOperationException carries
    // its dump and this dictionary is left unchanged.
    if (!other.is_dict()) {
        VASK_THROW(InvalidOperationException) << "cast from " << other.dump(0);
    }
    IRef* ref = other.is_ref() ? dynamic_cast<IRef*>(&other) : NULL;
    if (ref != NULL && &ref->ref() == this) {
        // Clearing first would leave nothing to copy from.
        return *this;
    }
    _dict.clear();
    // Each entry goes through the mutable operator[], which inserts the key, then assigns the
    // value through that slot's operator=.
    for (DictIterator it = other.dict_begin(), end = other.dict_end(); it != end; ++it) {
        (*this)[it->key()] = it->value();
    }
    return *this;
}

template <typename Map>
vask::string BasicDict<Map>::dump(size_t verbose_level) const {
    vask::string text;
    // Level 0 prints only the address and entry count, such as size[3]; any higher level hands the
    // full contents to dump_to_string.
    if (verbose_level == 0) {
        text.appendf("[vask::var::BasicDict] this[%p] size[%zd]", static_cast<const void*>(this),
                     static_cast<ssize_t>(_dict.size()));
    } else {
        dump_to_string(*this, text, verbose_level, "", 0, 0);
    }
    return text;
}

template <typename Map>
vask::string BasicDict<Map>::get_type() const {
    return vask::string("vask::var::BasicDict");
}

template <typename Map>
BasicDict<Map>& BasicDict<Map>::clone(vask::ResourcePool& rp) const {
    return rp.clone(*this);
}

template <typename Map>
BasicDict<Map>& BasicDict<Map>::clone(vask::ResourcePool& rp, bool is_deep_copy) const {
    // The pool first makes a shallow copy of the map.
    BasicDict& copy = rp.clone(*this);
    // With is_deep_copy, each slot of the copy is then reassigned from a deep clone of its value
    // made in the same pool.
    if (is_deep_copy) {
        for (typename Map::iterator it = copy._dict.begin(); it != copy._dict.end(); ++it) {
            it->second = it->second.clone(rp, true);
        }
    }
    return copy;
}

template <typename Map>
IVar& BasicDict<Map>::get(const vask::string& name) {
    typename Map::iterator it = _dict.find(name);
    // A missing key returns the shared Null::null rather than inserting, so get() never grows the
    // map.
    return it != _dict.end() ? static_cast<IVar&>(it->second) : Null::null;
}

template <typename Map>
IVar& BasicDict<Map>::get(const vask::string& name, IVar& default_value) {
    typename Map::iterator it = _dict.find(name);
    return it != _dict.end() ? static_cast<IVar&>(it->second) : default_value;
}

template <typename Map>
const IVar& BasicDict<Map>::get(const vask::string& name) const {
    typename Map::const_iterator it = _dict.find(name);
    return it != _dict.end() ? static_cast<const IVar&>(it->second) : Null::null;
}

template <typename Map>
const IVar& BasicDict<Map>::get(const vask::string& name, const IVar& default_value) const {
    typename Map::const_iterator it = _dict.find(name);
    return it != _dict.end() ? static_cast<const IVar&>(it->second) : default_value;
}

template <typename Map>
void BasicDict<Map>::set(const vask::string& name, IVar& value_) {
    // Inserts the key when absent, then assigns value_ into its slot, replacing any earlier value.
    _dict[name] = value_;
}

template <typename Map>
bool BasicDict<Map>::del(const vask::string& name) {
    // Deleting a missing key is not an error; it just returns false.
    return _dict.erase(name) > 0;
}

template <typename Map>
const IVar& BasicDict<Map>::operator[](const vask::string& name) const {
    typename Map::const_iterator it = _dict.find(name);
    if (it == _dict.end()) {
        // Const indexing cannot insert, so a missing key throws KeyNotFoundException naming the
        // key.
        VASK_THROW(KeyNotFoundException) << "key[" << name << "]";
    }
    return it->second;
}

template <typename Map>
IVar& BasicDict<Map>::operator[](const vask::string& name) {
    // Mutable indexing inserts a default-constructed entry for a new key, so reading an absent key
    // this way grows the dictionary.
    return _dict[name];
}

template <typename Map>
DictConstIterator BasicDict<Map>::dict_begin() const {
    // Each handle owns a freshly allocated impl and keeps &_alloc for cloning and freeing it, so
    // the dictionary must outlive every iterator taken from it.
    return DictConstIterator(_s_create_const_iterator(_dict.begin(), &_alloc),
                             &_s_clone_const_iterator, &_s_destroy_const_iterator, &_alloc);
}

template <typename Map>
DictIterator BasicDict<Map>::dict_begin() {
    return DictIterator(_s_create_iterator(_dict.begin(), &_alloc), &_s_clone_iterator,
                        &_s_destroy_iterator, &_alloc);
}

template <typename Map>
DictConstIterator BasicDict<Map>::dict_end() const {
    return DictConstIterator(_s_create_const_iterator(_dict.end(), &_alloc),
                             &_s_clone_const_iterator, &_s_destroy_const_iterator, &_alloc);
}

template <typename Map>
DictIterator BasicDict<Map>::dict_end() {
    return DictIterator(_s_create_iterator(_dict.end(), &_alloc), &_s_clone_iterator,
                        &_s_destroy_iterator, &_alloc);
}

// Static, so its address can be stored in the handle.
template <typename Map>
IDictIteratorImpl* BasicDict<Map>::_s_create_iterator(typename Map::iterator iter,
                                                      const void* p_alloc) {
    return new_impl<DictIteratorImpl, allocator_type>(p_alloc, iter);
}

template <typename Map>
IDictConstIteratorImpl* BasicDict<Map>::_s_create_const_iterator(typename Map::const_iterator iter,
                                                                 const void* p_alloc) {
    return new_impl<DictConstIteratorImpl, allocator_type>(p_alloc, iter);
}

template <typename Map>
IDictIteratorImpl* BasicDict<Map>::_s_clone_iterator(const IDictIteratorImpl* p_impl,
                                                     const void* p_alloc) {
    const DictIteratorImpl* p = dynamic_cast<const DictIteratorImpl*>(p_impl);
    if (p == NULL) {
        // Cloning a foreign or null impl throws; the message names its run-time type, or NULL.
        VASK_THROW(BadCastException)
            << "from:" << (p_impl != NULL ? typeid(*p_impl).name() : "NULL")
            << " to:DictIteratorImpl";
    }
    return new_impl<DictIteratorImpl, allocator_type>(p_alloc, p->_iter);
}

template <typename Map>
IDictConstIteratorImpl* BasicDict<Map>::_s_clone_const_iterator(
    const IDictConstIteratorImpl* p_impl, const void* p_alloc) {
    const DictConstIteratorImpl* p = dynamic_cast<const DictConstIteratorImpl*>(p_impl);
    if (p == NULL) {
        VASK_THROW(BadCastException)
            << "from:" << (p_impl != NULL ? typeid(*p_impl).name() : "NULL")
            << " to:DictConstIteratorImpl";
    }
    return new_impl<DictConstIteratorImpl, allocator_type>(p_alloc, p->_iter);
}

template <typename Map>
void BasicDict<Map>::_s_destroy_iterator(IDictIteratorImpl* p_impl, const void* p_alloc) {
    // Destroying a null or foreign impl does nothing, unlike the clone helpers, which throw.
    DictIteratorImpl* p = dynamic_cast<DictIteratorImpl*>(p_impl);
    if (p != NULL) {
        delete_impl<DictIteratorImpl, allocator_type>(p, p_alloc);
    }
}

template <typename Map>
void BasicDict<Map>::_s_destroy_const_iterator(IDictConstIteratorImpl* p_impl,
                                               const void* p_alloc) {
    DictConstIteratorImpl* p = dynamic_cast<DictConstIteratorImpl*>(p_impl);
    if (p != NULL) {
        delete_impl<DictConstIteratorImpl, allocator_type>(p, p_alloc);
    }
}

// Explicit instantiation for the pool-allocator map adapter; another Map type needs its own
// instantiation.
template class BasicDict<__StdMapAdapter<vask::pool_allocator> >;

}  // namespace var
}  // namespace vask
