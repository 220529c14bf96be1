// Memory sources of the base library. A pool hands out raw blocks and is
// told the size of every block it gets back, so a pool may keep fixed-size
// free lists. Pools report exhaustion by returning NULL and never throw;
// each caller decides what running out means for it.
#pragma once

#include <cstddef>

namespace vask {

class mempool {
public:
    virtual void* malloc(size_t size) = 0;
    virtual void free(void* p, size_t size) = 0;
    virtual ~mempool() {}
};

// The C allocator as a pool. Stateless: any two instances are
// interchangeable, and it is as thread-safe as the C allocator.
class syspool : public mempool {
public:
    void* malloc(size_t size) override;
    void free(void* p, size_t size) override;
    ~syspool() override {}
};

}  // namespace vask
