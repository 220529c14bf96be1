// Chained hash table behind vask::hashmap. The bucket count is fixed when
// the table is created and never grows; nodes come from a slab. Outcomes
// are integer result codes; only copying a key or value, or misuse of a
// null iterator, throws. One thread at a time.
#pragma once

#include <cstddef>
#include <new>

#include "vask/alloc/vask_alloc.h"
#include "vask/alloc/vask_sample_alloc.h"
#include "vask/exception/vask_exception.h"
#include "vask/utils/vask_construct.h"

namespace vask {

// Callers compare against these values.
enum {
    // Results share one enum so callers can tell them apart from the 0 and -1 that signal success
    // or failure; erase reports a removal as HT_FOUND, and set_map reports a present key left
    // unchanged as HT_FOUND.
    HT_FOUND = 0xFFFF,
    HT_NOT_FOUND = 0x10000,
    HT_OVERWRITTEN = 0x10001,
    HT_INSERTED = 0x10002,
};

template <class Value, class Alloc>
struct vask_hashtable_node_t {
    // Built in place by set_map, and destroyed by _free_node before its memory goes back to the
    // slab.
    Value val;
    // Links the chain of one bucket; set_map pushes new nodes at the head, so a chain runs from
    // newest to oldest.
    vask_hashtable_node_t* next;
};

template <class K, class Value, class HashFun, class Equl, class GetKey, class Alloc>
class vask_hashtable;

template <class K, class Value, class HashFun, class Equl, class GetKey, class Alloc>
class vask_hashtable_const_iterator;

template <class K, class Value, class HashFun, class Equl, class GetKey, class Alloc>
class vask_hashtable_iterator {
public:
    typedef vask_hashtable<K, Value, HashFun, Equl, GetKey, Alloc> table_type;
    typedef vask_hashtable_node_t<Value, Alloc> node_type;

    vask_hashtable_iterator() : _ht(NULL), _bucketpos(0), _node(NULL) {}
    // A null node means "start searching here": begin() passes (0, NULL) and lands on the first
    // node of the first nonempty bucket, or past the end at (_bitems, NULL) when every bucket is
    // empty.
    vask_hashtable_iterator(table_type* ht, size_t bucketpos, node_type* node)
        : _ht(ht), _bucketpos(bucketpos), _node(node) {
        if (_node == NULL) {
            _skip_empty_buckets();
        }
    }

    Value& operator*() const {
        // Only a default-constructed iterator, which has no table, is caught here; the node itself
        // is not checked.
        if (_ht == NULL) {
            VASK_THROW(NullPointerException) << "can not dereference a null interator.";
        }
        return _node->val;
    }
    Value* operator->() const {
        if (_ht == NULL) {
            VASK_THROW(NullPointerException) << "can not evaluate using a null interator.";
        }
        return &_node->val;
    }
    vask_hashtable_iterator& operator++() {
        if (_ht == NULL) {
            VASK_THROW(NullPointerException) << "can not increase a null interator.";
        }
        _ht->_step(_bucketpos, _node);
        return *this;
    }
    vask_hashtable_iterator operator++(int) {
        vask_hashtable_iterator old = *this;
        ++*this;
        return old;
    }
    // Compares nodes alone, so every past-end position (node NULL) equals every other, whatever
    // its bucket position.
    bool operator!=(const vask_hashtable_iterator& other) const { return _node != other._node; }

private:
    friend class vask_hashtable_const_iterator<K, Value, HashFun, Equl, GetKey, Alloc>;

    void _skip_empty_buckets() { _ht->_skip_empty_buckets(_bucketpos, _node); }

    table_type* _ht;
    size_t _bucketpos;
    node_type* _node;
};

template <class K, class Value, class HashFun, class Equl, class GetKey, class Alloc>
class vask_hashtable_const_iterator {
public:
    typedef vask_hashtable<K, Value, HashFun, Equl, GetKey, Alloc> table_type;
    typedef vask_hashtable_node_t<Value, Alloc> node_type;

    vask_hashtable_const_iterator() : _ht(NULL), _bucketpos(0), _node(NULL) {}
    vask_hashtable_const_iterator(const table_type* ht, size_t bucketpos, const node_type* node)
        : _ht(ht), _bucketpos(bucketpos), _node(node) {
        if (_node == NULL) {
            _skip_empty_buckets();
        }
    }
    // Copies the position as it stands, without walking again, so the result stands on the same
    // node.
    vask_hashtable_const_iterator(
        const vask_hashtable_iterator<K, Value, HashFun, Equl, GetKey, Alloc>& it)
        : _ht(it._ht), _bucketpos(it._bucketpos), _node(it._node) {}

    const Value& operator*() const {
        if (_ht == NULL) {
            VASK_THROW(NullPointerException) << "can not dereference a null interator.";
        }
        return _node->val;
    }
    const Value* operator->() const {
        if (_ht == NULL) {
            VASK_THROW(NullPointerException) << "can not evaluate using a null interator.";
        }
        return &_node->val;
    }
    vask_hashtable_const_iterator& operator++() {
        if (_ht == NULL) {
            VASK_THROW(NullPointerException) << "can not increase a null interator.";
        }
        _ht->_step(_bucketpos, _node);
        return *this;
    }
    vask_hashtable_const_iterator operator++(int) {
        vask_hashtable_const_iterator old = *this;
        ++*this;
        return old;
    }
    bool operator!=(const vask_hashtable_const_iterator& other) const {
        return _node != other._node;
    }

private:
    void _skip_empty_buckets() { _ht->_skip_empty_buckets(_bucketpos, _node); }

    const table_type* _ht;
    size_t _bucketpos;
    const node_type* _node;
};

template <class K, class Value, class HashFun, class Equl, class GetKey, class Alloc>
class vask_hashtable {
public:
    typedef vask_hashtable_node_t<Value, Alloc> node_type;
    typedef vask_hashtable_iterator<K, Value, HashFun, Equl, GetKey, Alloc> iterator;
    typedef vask_hashtable_const_iterator<K, Value, HashFun, Equl, GetKey, Alloc> const_iterator;
    typedef typename Alloc::template rebind<node_type>::other node_alloc_type;
    typedef
        typename rebind_alloc<typename Alloc::inner_alloc_type, node_type*>::type bucket_alloc_type;

    // _end_iter's constructor calls _skip_empty_buckets on this table, which reads _bucket and
    // _bitems; those members are declared before _end_iter, so they are already set to NULL and 0
    // when it runs.
    vask_hashtable() : _bucket(NULL), _bitems(0), _size(0), _end_iter(this, 0, NULL) {}
    ~vask_hashtable() { destroy(); }
    // A copy would share the nodes and free them twice.
    vask_hashtable(const vask_hashtable&) = delete;
    vask_hashtable& operator=(const vask_hashtable&) = delete;

    // A count of 0 becomes 64. Does not release an existing bucket array:
    // callers destroy() first.
    int recreate(size_t bitems) {
        if (bitems == 0) {
            bitems = 64;
        }
        // Both allocators are created before the bucket array is requested. If that request fails,
        // only the slab is destroyed, and the table is left in the same not-created state
        // destroy() leaves.
        _sp_alloc.create();
        _np_alloc.create();
        _bucket = _np_alloc.allocate(bitems, NULL);
        if (_bucket == NULL) {
            _sp_alloc.destroy();
            _bitems = 0;
            _size = 0;
            _end_iter = iterator(this, 0, NULL);
            return -1;
        }
        // The allocated array is not initialised, and find, erase and the iterators stop only at a
        // NULL link, so every bucket starts out NULL.
        for (size_t i = 0; i < bitems; ++i) {
            _bucket[i] = NULL;
        }
        _bitems = bitems;
        _size = 0;
        // (_bitems, NULL) is exactly where _skip_empty_buckets stops past the last bucket, so
        // walking to the end produces an iterator equal to this one.
        _end_iter = iterator(this, _bitems, NULL);
        return 0;
    }

    int destroy() {
        if (_bucket != NULL) {
            // Values are destroyed through the iterators while the slab still holds their memory;
            // destroying the slab first would leave the destructors running over released blocks.
            vask_destruct(begin(), end());
            _sp_alloc.destroy();
            // Released with the same count it was allocated with.
            _np_alloc.deallocate(_bucket, _bitems);
        }
        _bucket = NULL;
        _bitems = 0;
        _size = 0;
        _end_iter = iterator(this, 0, NULL);
        return 0;
    }

    // Empties the table but keeps the bucket array and the slab's blocks.
    int clear() {
        // Unlinks each chain from its head, so _bucket[i] always points at the nodes not yet
        // freed; once the loop ends, every bucket is NULL.
        for (size_t i = 0; i < _bitems; ++i) {
            node_type* node = _bucket[i];
            while (node != NULL) {
                node_type* next = node->next;
                _bucket[i] = next;
                _free_node(node);
                node = next;
            }
        }
        _size = 0;
        return 0;
    }

    // Clears the pointers and counts without destroying any node, releasing the bucket array or
    // touching either allocator.
    void _reset() {
        _bucket = NULL;
        _bitems = 0;
        _size = 0;
        _end_iter = iterator(this, 0, NULL);
    }

    size_t size() const { return _size; }

    Value* find(size_t hashval, const K& k) {
        if (_bucket == NULL || _bitems == 0) {
            return NULL;
        }
        // The bucket is the hash modulo the bucket count; for example, a hash of 130 in 64 buckets
        // goes to bucket 2.
        for (node_type* node = _bucket[hashval % _bitems]; node != NULL; node = node->next) {
            if (_equl(_getkey(node->val), k)) {
                return &node->val;
            }
        }
        return NULL;
    }
    const Value* find(size_t hashval, const K& k) const {
        // Reuses the non-const search, which only reads the table.
        return const_cast<vask_hashtable*>(this)->find(hashval, k);
    }

    template <class V>
    int set_map(size_t hashval, const K& k, const V& val, int flag) {
        if (_bucket == NULL || _bitems == 0) {
            return -1;
        }
        size_t pos = hashval % _bitems;
        for (node_type* node = _bucket[pos]; node != NULL; node = node->next) {
            if (_equl(_getkey(node->val), k)) {
                // With flag 0 a present key keeps its old value; any other flag assigns val to
                // node->val.second, so Value must be a pair-like type.
                if (flag == 0) {
                    return HT_FOUND;
                }
                node->val.second = val;
                return HT_OVERWRITTEN;
            }
        }
        // Allocated only after the chain has been searched, so a key that is already present never
        // costs a node.
        node_type* node = _sp_alloc.allocate(1, NULL);
        if (node == NULL) {
            return -1;
        }
        try {
            ::new (static_cast<void*>(&node->val)) Value(k, val);
        } catch (...) {
            _sp_alloc.deallocate(node, 1);
            throw;
        }
        // Linked at the head, so the newest key in a bucket comes first in both lookups and
        // iteration.
        node->next = _bucket[pos];
        _bucket[pos] = node;
        ++_size;
        return HT_INSERTED;
    }

    int erase(size_t hashval, const K& k) {
        if (_bucket == NULL || _bitems == 0) {
            return HT_NOT_FOUND;
        }
        // link holds the address of whichever pointer refers to the current node, either the
        // bucket slot or the previous node's next, so unlinking the head and unlinking a later
        // node take the same step.
        node_type** link = &_bucket[hashval % _bitems];
        for (node_type* node = *link; node != NULL; link = &node->next, node = node->next) {
            if (_equl(_getkey(node->val), k)) {
                *link = node->next;
                _free_node(node);
                --_size;
                return HT_FOUND;
            }
        }
        return HT_NOT_FOUND;
    }

    // On an empty table this lands at (_bitems, NULL) and so equals end().
    iterator begin() { return iterator(this, 0, NULL); }
    iterator end() { return _end_iter; }
    const_iterator begin() const { return const_iterator(this, 0, NULL); }
    // Built fresh on each call instead of copying _end_iter, since _end_iter is a mutable
    // iterator.
    const_iterator end() const { return const_iterator(this, _bitems, NULL); }

private:
    friend class vask_hashtable_iterator<K, Value, HashFun, Equl, GetKey, Alloc>;
    friend class vask_hashtable_const_iterator<K, Value, HashFun, Equl, GetKey, Alloc>;

    // The walk both iterators make; Node is node_type, const or not. From
    // bucket pos onwards, stands on the first node of a nonempty bucket, or
    // past the end at (_bitems, NULL).
    template <class Node>
    void _skip_empty_buckets(size_t& pos, Node*& node) const {
        while (pos < _bitems && _bucket[pos] == NULL) {
            ++pos;
        }
        if (pos >= _bitems) {
            pos = _bitems;
            node = NULL;
        } else {
            node = _bucket[pos];
        }
    }

    // To the next node, in the same chain or in a later bucket; past the end
    // it stays there.
    template <class Node>
    void _step(size_t& pos, Node*& node) const {
        // A null node means the iterator is already past the end; it stays there.
        if (node != NULL) {
            node = node->next;
            if (node == NULL) {
                // Moves past the exhausted bucket first, so the search starts at the next bucket.
                ++pos;
                _skip_empty_buckets(pos, node);
            }
        }
    }

    void _free_node(node_type* node) {
        // The value is destroyed before its memory is returned, matching the placement
        // construction in set_map.
        vask_destruct(&node->val);
        _sp_alloc.deallocate(node, 1);
    }

    // Supplies nodes one at a time; destroy() releases all of its blocks at once.
    node_alloc_type _sp_alloc;
    // Supplies only the bucket array of node pointers.
    bucket_alloc_type _np_alloc;
    node_type** _bucket;
    // Zero means the table is not created; find, set_map and erase test for it before taking a
    // modulo.
    size_t _bitems;
    // Count of live nodes, kept up to date by set_map, erase and clear.
    size_t _size;
    HashFun _hashfun;
    Equl _equl;
    GetKey _getkey;
    // Rebuilt by recreate, destroy and _reset each time _bitems changes, so end() always matches
    // the current bucket count.
    iterator _end_iter;
};

}  // namespace vask
