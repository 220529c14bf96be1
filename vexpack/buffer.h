// Bounds-checked, read-only view of vexpack bytes. The memory is the
// caller's and must outlive the buffer and everything read through it.
// Every read is checked against the size in 64 bits, so no offset or
// length can wrap past the check. One thread at a time.
#pragma once

#include <cstdint>

#include "vask/exception/vask_exception.h"

namespace vexpack {

class Buffer {
public:
    Buffer(void* memory, unsigned int size) : _memory(static_cast<char*>(memory)), _size(size) {}

    // The bytes at offset read in place as a T; T is one of the protocol
    // records, all of alignment 1.
    template <typename T>
    const T& read(unsigned int offset) const {
        static_assert(alignof(T) == 1, "records are read from unaligned bytes");
        check(offset, sizeof(T));
        return *reinterpret_cast<const T*>(_memory + offset);
    }

    const void* ptr(unsigned int offset, unsigned int size) const {
        check(offset, size);
        return _memory + offset;
    }

    unsigned int capacity() const { return _size; }

    // Throws vask::OutOfBoundException "Buffer overflow" unless
    // offset + size <= capacity().
    void check(unsigned int offset, unsigned int size) const {
        if (uint64_t(offset) + size > _size) {
            VASK_THROW(vask::OutOfBoundException) << "Buffer overflow";
        }
    }

private:
    char* _memory;
    unsigned int _size;
};

}  // namespace vexpack
