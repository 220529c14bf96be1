// Stateless allocator over the C heap for the hash table's bucket arrays and
// node blocks. It never throws: running out of memory shows as NULL and the
// caller decides. As thread-safe as the C allocator.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace vask {

template <typename T>
class vask_alloc {
public:
    typedef T value_type;

    vask_alloc() { create(); }
    ~vask_alloc() { destroy(); }

    int create() { return 0; }
    int destroy() { return 0; }

    T* allocate(size_t n, const void* hint = NULL) {
        (void)hint;
        // A count whose byte size wraps around cannot be served either.
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) {
            return NULL;
        }
        return static_cast<T*>(::malloc(n * sizeof(T)));
    }

    void deallocate(T* p, size_t n) {
        (void)n;
        ::free(p);
    }
};

}  // namespace vask
