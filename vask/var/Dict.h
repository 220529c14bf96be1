// The dictionary value: names mapped to references, kept in ascending byte
// order of the names. It never owns the values its entries refer to; copying,
// clearing or destroying it touches only the references. Its entries and its
// iterator objects are drawn from the allocator it was built with (the pool's
// memory for dictionaries a reader builds), so a copy must not outlive that
// memory. Const access never inserts. One thread at a time.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "vask/pool/vask_poolalloc.h"
#include "vask/var/IVar.h"
#include "vask/var/Ref.h"

namespace vask {
namespace var {

// The ordered map of names to references over an allocator template.
template <template <typename> class Alloc>
class __StdMapAdapter : public std::map<vask::string, Ref, std::less<vask::string>,
                                        Alloc<std::pair<const vask::string, Ref> > > {
public:
    typedef std::map<vask::string, Ref, std::less<vask::string>,
                     Alloc<std::pair<const vask::string, Ref> > >
        map_type;
    typedef typename map_type::allocator_type allocator_type;

    __StdMapAdapter() : map_type() {}
    explicit __StdMapAdapter(const allocator_type& alloc)
        : map_type(std::less<vask::string>(), alloc) {}
    __StdMapAdapter(const __StdMapAdapter& other) : map_type(other) {}
    __StdMapAdapter& operator=(const __StdMapAdapter& other) {
        map_type::operator=(other);
        return *this;
    }
};

template <typename Map>
class BasicDict : public IVar {
public:
    typedef Map map_type;
    // The allocator a dictionary is built with: of the entry type, rebound
    // to the map's nodes and to the iterator objects.
    typedef typename map_type::allocator_type::template rebind<std::pair<vask::string, Ref> >::other
        allocator_type;

    class DictIteratorImpl;
    class DictConstIteratorImpl;

    BasicDict();
    explicit BasicDict(const allocator_type& alloc);
    BasicDict(const BasicDict& other);
    BasicDict& operator=(const BasicDict& other) {
        _dict = other._dict;
        return *this;
    }
    ~BasicDict() override {}

    using IVar::operator=;
    // Copies the entries of another dictionary (the values are shared). A
    // dictionary assigned to itself, also through a reference, is unchanged.
    BasicDict& operator=(IVar& other) override;
    // Level 0: a one-line header; above it the entries, see dump_to_string.
    vask::string dump(size_t verbose_level = 0) const override;
    void clear() override { _dict.clear(); }
    vask::string to_string() const override { return dump(0); }
    vask::string get_type() const override;
    unsigned short get_mask() const override { return IS_DICT; }
    BasicDict& clone(vask::ResourcePool& rp) const override;
    // Deep: every entry's value is cloned too, recursively.
    BasicDict& clone(vask::ResourcePool& rp, bool is_deep_copy) const override;
    bool is_dict() const override { return true; }

    size_t size() const override { return _dict.size(); }

    // The other access group stays reachable on the concrete type, with the
    // interface's behaviour.
    using IVar::del;
    using IVar::get;
    using IVar::set;
    using IVar::operator[];

    // A missing name gives Null::null (or default_value) and inserts nothing.
    IVar& get(const vask::string& name) override;
    IVar& get(const vask::string& name, IVar& default_value) override;
    const IVar& get(const vask::string& name) const override;
    const IVar& get(const vask::string& name, const IVar& default_value) const override;
    // Binds the entry (inserted if missing) to value_, which is not copied.
    void set(const vask::string& name, IVar& value_) override;
    bool del(const vask::string& name) override;
    // Throws vask::KeyNotFoundException for a missing name.
    const IVar& operator[](const vask::string& name) const override;
    // Inserts a missing name bound to Null::null.
    IVar& operator[](const vask::string& name) override;
    DictConstIterator dict_begin() const override;
    DictIterator dict_begin() override;
    DictConstIterator dict_end() const override;
    DictIterator dict_end() override;

    static IDictIteratorImpl* _s_create_iterator(typename map_type::iterator iter,
                                                 const void* p_alloc);
    static IDictConstIteratorImpl* _s_create_const_iterator(typename map_type::const_iterator iter,
                                                            const void* p_alloc);
    static IDictIteratorImpl* _s_clone_iterator(const IDictIteratorImpl* p_impl,
                                                const void* p_alloc);
    static IDictConstIteratorImpl* _s_clone_const_iterator(const IDictConstIteratorImpl* p_impl,
                                                           const void* p_alloc);
    static void _s_destroy_iterator(IDictIteratorImpl* p_impl, const void* p_alloc);
    static void _s_destroy_const_iterator(IDictConstIteratorImpl* p_impl, const void* p_alloc);

private:
    map_type _dict;
    allocator_type _alloc;
};

typedef BasicDict<__StdMapAdapter<vask::pool_allocator> > Dict;

extern template class BasicDict<__StdMapAdapter<vask::pool_allocator> >;

}  // namespace var
}  // namespace vask
