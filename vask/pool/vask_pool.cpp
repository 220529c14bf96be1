/*
 * Backs syspool with the C heap by forwarding straight to malloc and free.
 */
#include "vask/pool/vask_pool.h"

#include <cstdlib>

namespace vask {

void* syspool::malloc(size_t size) {
    return std::malloc(size);
}

// The size goes unused because std::free finds the block's size itself.
void syspool::free(void* p, size_t /*size*/) {
    std::free(p);
}

}  // namespace vask
