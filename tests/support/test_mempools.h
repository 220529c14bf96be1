// Memory pools for tests only: a counting pool that checks every block
// comes back once and with the size it was drawn with, and a failing pool
// that runs out after a set number of allocations, so that the degraded
// paths of the text buffer, the pool allocator and the resource pool can be
// driven without exhausting the machine.
#pragma once

#include <cstdlib>
#include <map>

#include "vask/pool/vask_pool.h"

namespace vask_test {

class counting_mempool : public vask::mempool {
public:
    void* malloc(size_t size) override {
        void* p = std::malloc(size == 0 ? 1 : size);
        if (p != nullptr) {
            ++_mallocs;
            _bytes += size;
            _blocks[p] = size;
        }
        return p;
    }

    void free(void* p, size_t size) override {
        if (p == nullptr) {
            return;
        }
        auto it = _blocks.find(p);
        if (it == _blocks.end()) {
            ++_unknown_frees;  // never drawn here, or freed twice
            return;
        }
        if (it->second != size) {
            ++_size_mismatches;
        }
        _bytes -= it->second;
        _blocks.erase(it);
        ++_frees;
        std::free(p);
    }

    ~counting_mempool() override {
        for (auto& block : _blocks) {
            std::free(block.first);
        }
    }

    size_t mallocs() const { return _mallocs; }
    size_t frees() const { return _frees; }
    size_t outstanding_blocks() const { return _blocks.size(); }
    size_t outstanding_bytes() const { return _bytes; }
    size_t size_mismatches() const { return _size_mismatches; }
    size_t unknown_frees() const { return _unknown_frees; }
    // Size a live block was drawn with, 0 when the block is not live.
    size_t block_size(const void* p) const {
        auto it = _blocks.find(const_cast<void*>(p));
        return it == _blocks.end() ? 0 : it->second;
    }

private:
    std::map<void*, size_t> _blocks;
    size_t _mallocs = 0;
    size_t _frees = 0;
    size_t _bytes = 0;
    size_t _size_mismatches = 0;
    size_t _unknown_frees = 0;
};

// Grants the first `successes` allocations, then returns NULL until
// allow() gives it more. Frees are always accepted and checked.
class failing_mempool : public counting_mempool {
public:
    explicit failing_mempool(size_t successes = 0) : _left(successes) {}

    void* malloc(size_t size) override {
        if (_left == 0) {
            ++_refused;
            return nullptr;
        }
        --_left;
        return counting_mempool::malloc(size);
    }

    void allow(size_t successes) { _left = successes; }
    size_t refused() const { return _refused; }

private:
    size_t _left;
    size_t _refused = 0;
};

}  // namespace vask_test
