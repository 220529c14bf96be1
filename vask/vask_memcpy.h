// Byte copy of the base library: the contract of memcpy, with copies of
// fewer than 120 bytes between disjoint ranges sent to a straight-line
// copier for their exact size. The copier table is filled before main and
// emptied by an exit handler; while it is empty every copy goes to memcpy,
// so copying from other static initialisers or late exit handlers is safe.
// After start-up the table is only read, so any thread may copy.
#pragma once

#include <cstddef>

namespace vask {

// A fixed-size copier; copy() writes exactly its number of bytes and
// returns dest. Copiers hold no state and are never destroyed through this
// type, hence no virtual destructor.
class xmembase {
public:
    virtual void* copy(void* dest, const void* src) = 0;
};

// Slot n holds the copier for n bytes once the table is filled.
extern xmembase* g_base[120];

void* xmemcpy(void* dest, const void* src, size_t n);

}  // namespace vask
