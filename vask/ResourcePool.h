// The arena of the system: values, cluster objects, arrays, raw buffers and
// formatted texts created here are owned by the pool and destroyed together
// by reset() or the pool's destruction: all objects first (newest first),
// then arrays and buffers, then attached records. What the pool returns
// stays valid and in place until then; nothing is freed one by one. A pool
// is never copied and belongs to one thread at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <new>
#include <utility>

#include "vask/exception/vask_exception.h"
#include "vask/pool/vask_pool.h"
#include "vask/pool/vask_poolalloc.h"

namespace vask {

// Builds a T from *src at every element position of [begin, end), in
// ascending order; when one constructor throws, the elements already built
// are destroyed before the exception passes on.
template <class T, class T_arg>
void construct_array(void* begin, void* end, const void* src) {
    T* first = static_cast<T*>(begin);
    T* last = static_cast<T*>(end);
    const T_arg& arg = *static_cast<const T_arg*>(src);
    T* cur = first;
    try {
        for (; cur != last; ++cur) {
            ::new (static_cast<void*>(cur)) T(arg);
        }
    } catch (...) {
        for (T* built = first; built != cur; ++built) {
            built->~T();
        }
        throw;
    }
}

class ResourcePool {
public:
    struct alloc_object_info_t {
        void* p_object;
        void (*destructor)(void* p_object, mempool& pool);
    };
    struct alloc_array_info_t {
        void* begin;
        void* end;
        void (*destructor)(void* begin, void* end, mempool& pool);
    };
    struct attach_object_info_t {
        void* p_object;
        void (*destructor)(void* p_object);
    };
    struct attach_array_info_t {
        void* begin;
        void* end;
        void (*destructor)(void* begin, void* end);
    };

    static const size_t _S_ITEMS_PER_NODE = 64;

    template <class info_t>
    struct block_list_node_t {
        block_list_node_t* p_next;
        size_t current;  // index of the newest record in use
        info_t data[_S_ITEMS_PER_NODE];
    };

    // Draws from the process-wide C-heap pool.
    ResourcePool();
    // Draws from `pool`, which must outlive this resource pool.
    explicit ResourcePool(mempool& pool);
    ~ResourcePool();
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    pool_allocator<char> get_allocator() const { return pool_allocator<char>(&_mempool); }
    mempool& get_mempool() const { return _mempool; }

    void attach(void* p_object, void (*destructor)(void*));
    void attach_array(void* begin, void* end, void (*destructor)(void*, void*));

    // Constructs a T from the arguments in pool memory. An exception from
    // T's constructor passes through and leaves the pool as it was.
    template <class T, class... Args>
    T& create(const Args&... args) {
        return _create_object<T>([&](T* p) { ::new (static_cast<void*>(p)) T(args...); });
    }

    template <class T>
    T& clone(const T& src) {
        return create<T>(src);
    }

    // n elements, each built from `arg`, contiguous in one block.
    template <class T, class T_arg>
    T* create_array(size_t n, const T_arg& __arg);

    void* create_raw(size_t bytes);
    void* clone_raw(const void* src, size_t bytes);
    char* clone_cstring(const char* s);
    char* clone_cstring(const char* s, size_t n);

    const char* crcprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* crcprintf_hint(size_t hint_capacity, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    const char* vcrcprintf(const char* format, va_list ap) __attribute__((format(printf, 2, 0)));
    const char* vcrcprintf_hint(size_t hint_capacity, const char* format, va_list ap)
        __attribute__((format(printf, 3, 0)));

    void reset();

private:
    template <class T, class CtorT>
    T& _create_object(const CtorT& ctor);

    template <class info_t>
    info_t& _push_info(block_list_node_t<info_t>*& p_list_head);
    template <class info_t>
    void _pop_info(block_list_node_t<info_t>*& p_list_head);
    template <class info_t>
    void _clear_info_list(block_list_node_t<info_t>*& p_list_head);
    // Undoes the record of a creation whose constructor threw. The
    // constructor may have created things in this pool itself: their
    // records are newer and stay, and the failed record is left inert.
    template <class info_t>
    void _take_back_info(block_list_node_t<info_t>*& p_list_head, info_t& info);
    static void _s_forget(alloc_object_info_t& info) {
        info.p_object = NULL;
        info.destructor = &_s_destroy_nothing;
    }
    static void _s_forget(alloc_array_info_t& info) {
        info.begin = NULL;
        info.end = NULL;
        info.destructor = &_s_destroy_nothing;
    }
    static void _s_destroy_nothing(void*, mempool&) {}
    static void _s_destroy_nothing(void*, void*, mempool&) {}

    // Draws `bytes` from _mempool or throws vask::BadAllocException.
    void* _allocate(size_t bytes);

    template <class T>
    static void _s_destroy_and_deallocate(void* p_object, mempool& pool) {
        static_cast<T*>(p_object)->~T();
        pool.free(p_object, sizeof(T));
    }
    template <class T>
    static void _s_destroy_and_deallocate_array(void* begin, void* end, mempool& pool) {
        for (T* p = static_cast<T*>(begin); p != static_cast<T*>(end); ++p) {
            p->~T();
        }
        _s_deallocate(begin, end, pool);
    }
    static void _s_deallocate(void* begin, void* end, mempool& pool) {
        pool.free(begin, static_cast<char*>(end) - static_cast<char*>(begin));
    }

    const char* _vprintf(alloc_array_info_t& info, size_t hint_capacity, const char* format,
                         va_list ap);

    // One C-heap pool for every resource pool of the process. A pool
    // embedded in each resource pool would die with it, while values
    // cloned elsewhere may still hold allocators pointing at it.
    static mempool& _s_shared_syspool();

    mempool& _mempool;
    block_list_node_t<attach_object_info_t>* _p_attach_object_list;
    block_list_node_t<attach_array_info_t>* _p_attach_array_list;
    block_list_node_t<alloc_object_info_t>* _p_alloc_object_list;
    block_list_node_t<alloc_array_info_t>* _p_alloc_array_list;
};

template <class info_t>
info_t& ResourcePool::_push_info(block_list_node_t<info_t>*& p_list_head) {
    if (p_list_head != NULL && p_list_head->current + 1 < _S_ITEMS_PER_NODE) {
        ++p_list_head->current;
        return p_list_head->data[p_list_head->current];
    }
    block_list_node_t<info_t>* block =
        static_cast<block_list_node_t<info_t>*>(_allocate(sizeof(block_list_node_t<info_t>)));
    block->p_next = p_list_head;
    block->current = 0;
    p_list_head = block;
    return block->data[0];
}

// Only ever undoes the _push_info of the same failed operation.
template <class info_t>
void ResourcePool::_pop_info(block_list_node_t<info_t>*& p_list_head) {
    if (p_list_head->current > 0) {
        --p_list_head->current;
        return;
    }
    block_list_node_t<info_t>* block = p_list_head;
    p_list_head = block->p_next;
    _mempool.free(block, sizeof(block_list_node_t<info_t>));
}

template <class info_t>
void ResourcePool::_take_back_info(block_list_node_t<info_t>*& p_list_head, info_t& info) {
    if (&info == &p_list_head->data[p_list_head->current]) {
        _pop_info(p_list_head);
    } else {
        _s_forget(info);
    }
}

template <class info_t>
void ResourcePool::_clear_info_list(block_list_node_t<info_t>*& p_list_head) {
    while (p_list_head != NULL) {
        block_list_node_t<info_t>* older = p_list_head->p_next;
        _mempool.free(p_list_head, sizeof(block_list_node_t<info_t>));
        p_list_head = older;
    }
}

template <class T, class CtorT>
T& ResourcePool::_create_object(const CtorT& ctor) {
    alloc_object_info_t& info = _push_info(_p_alloc_object_list);
    T* p;
    try {
        p = static_cast<T*>(_allocate(sizeof(T)));
    } catch (...) {
        _pop_info(_p_alloc_object_list);
        throw;
    }
    try {
        ctor(p);
    } catch (...) {
        _mempool.free(p, sizeof(T));
        _take_back_info(_p_alloc_object_list, info);
        throw;
    }
    info.p_object = p;
    info.destructor = &_s_destroy_and_deallocate<T>;
    return *p;
}

template <class T, class T_arg>
T* ResourcePool::create_array(size_t n, const T_arg& __arg) {
    if (n > size_t(-1) / sizeof(T)) {
        VASK_THROW(BadAllocException)
            << "_mempool[" << &_mempool << "] count[" << static_cast<unsigned long>(n)
            << "] element_size[" << static_cast<unsigned long>(sizeof(T)) << "]";
    }
    alloc_array_info_t& info = _push_info(_p_alloc_array_list);
    size_t bytes = n * sizeof(T);
    void* block;
    try {
        block = _allocate(bytes);
    } catch (...) {
        _pop_info(_p_alloc_array_list);
        throw;
    }
    void* end = static_cast<char*>(block) + bytes;
    try {
        construct_array<T, T_arg>(block, end, &__arg);
    } catch (...) {
        _mempool.free(block, bytes);
        _take_back_info(_p_alloc_array_list, info);
        throw;
    }
    info.begin = block;
    info.end = end;
    info.destructor = &_s_destroy_and_deallocate_array<T>;
    return static_cast<T*>(block);
}

}  // namespace vask
