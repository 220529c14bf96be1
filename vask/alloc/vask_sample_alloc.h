// Slab of fixed-size nodes for the hash table: nodes are carved N at a time
// from blocks of the underlying allocator and recycled through a free list;
// blocks go back only all together, in destroy(). Not thread-safe.
#pragma once

#include <cstddef>

namespace vask {

// Re-targets a one-parameter allocator template to another element type,
// so allocators without a rebind member (vask_alloc) work here too.
template <class Alloc, class U>
struct rebind_alloc;

template <template <class> class A, class T, class U>
struct rebind_alloc<A<T>, U> {
    typedef A<U> type;
};

template <class Alloc>
struct alloc_value_type;

template <template <class> class A, class T>
struct alloc_value_type<A<T>> {
    typedef T type;
};

template <class Alloc, size_t N>
class vask_sample_alloc {
public:
    typedef typename alloc_value_type<Alloc>::type value_type;
    typedef Alloc inner_alloc_type;

    union node_type {
        alignas(value_type) unsigned char value[sizeof(value_type)];
        node_type* next;
    };

    struct large_type {
        large_type* next;
        node_type data[N];
    };

    typedef typename rebind_alloc<Alloc, large_type>::type large_alloc_type;

    template <class U>
    struct rebind {
        typedef vask_sample_alloc<typename rebind_alloc<Alloc, U>::type, N> other;
    };

    vask_sample_alloc() { create(); }
    ~vask_sample_alloc() { destroy(); }
    vask_sample_alloc(const vask_sample_alloc&) = delete;
    vask_sample_alloc& operator=(const vask_sample_alloc&) = delete;

    int create() {
        _lg = NULL;
        _freelst = NULL;
        _blknum = 0;
        return 0;
    }

    // The free list and _blknum point into the freed blocks afterwards;
    // every user calls create() again before the next allocate().
    int destroy() {
        while (_lg != NULL) {
            large_type* older = _lg->next;
            _alloc.deallocate(_lg, 1);
            _lg = older;
        }
        return 0;
    }

    // Always one node, whatever n says: the table asks for nodes one by one.
    value_type* allocate(size_t /*n*/, void* /*hint*/ = NULL) {
        if (_freelst != NULL) {
            node_type* node = _freelst;
            _freelst = node->next;
            return reinterpret_cast<value_type*>(node);
        }
        if (_lg == NULL || _blknum == 0) {
            large_type* block = _alloc.allocate(1, NULL);
            if (block == NULL) {
                return NULL;
            }
            block->next = _lg;
            _lg = block;
            _blknum = N;
        }
        --_blknum;
        return reinterpret_cast<value_type*>(&_lg->data[_blknum]);
    }

    void deallocate(value_type* p, size_t /*n*/) {
        node_type* node = reinterpret_cast<node_type*>(p);
        node->next = _freelst;
        _freelst = node;
    }

    value_type* getp(value_type* p) const { return p; }

private:
    large_alloc_type _alloc;
    large_type* _lg;
    node_type* _freelst;
    size_t _blknum;
};

}  // namespace vask
