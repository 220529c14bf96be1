// Standard-container allocator that draws from a vask::mempool, or from the
// C heap when it holds no pool. It does not own the pool: the pool must
// outlive every block drawn through it. As thread-safe as the pool it holds.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "vask/exception/vask_exception.h"
#include "vask/pool/vask_pool.h"

namespace vask {

template <typename T>
class pool_allocator {
public:
    typedef T value_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;

    template <typename U>
    struct rebind {
        typedef pool_allocator<U> other;
    };

    pool_allocator() noexcept : _p_pool(NULL) {}
    pool_allocator(mempool* pool) noexcept : _p_pool(pool) {}
    pool_allocator(const pool_allocator& other) noexcept : _p_pool(other._p_pool) {}
    template <typename U>
    pool_allocator(const pool_allocator<U>& other) noexcept : _p_pool(other._p_pool) {}
    ~pool_allocator() {}

    pool_allocator& operator=(const pool_allocator& other) noexcept {
        _p_pool = other._p_pool;
        return *this;
    }

    T* allocate(size_t n, const void* hint = NULL) {
        (void)hint;
        if (n > max_size()) {
            // n * sizeof(T) would wrap around to a small block.
            VASK_THROW(BadAllocException)
                << "count[" << static_cast<unsigned long>(n) << "] element_size["
                << static_cast<unsigned long>(sizeof(T)) << "] _p_pool[" << _p_pool << "]";
        }
        size_t bytes = n * sizeof(T);
        void* p = _p_pool != NULL ? _p_pool->malloc(bytes) : ::malloc(bytes);
        if (p == NULL) {
            VASK_THROW(BadAllocException)
                << "size[" << static_cast<unsigned long>(bytes) << "] _p_pool[" << _p_pool << "]";
        }
        return static_cast<T*>(p);
    }

    void deallocate(T* p, size_t n) {
        if (_p_pool != NULL) {
            _p_pool->free(p, n * sizeof(T));
        } else {
            ::free(p);
        }
    }

    size_t max_size() const noexcept { return std::numeric_limits<size_t>::max() / sizeof(T); }

    mempool* _p_pool;
};

template <typename T, typename U>
inline bool operator==(const pool_allocator<T>& a, const pool_allocator<U>& b) noexcept {
    return a._p_pool == b._p_pool;
}

template <typename T, typename U>
inline bool operator!=(const pool_allocator<T>& a, const pool_allocator<U>& b) noexcept {
    return a._p_pool != b._p_pool;
}

}  // namespace vask
