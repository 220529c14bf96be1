/*
 * Implements the buffer's storage and appends. Storage is drawn and returned through the same pool
 * or the C allocator, always as capacity + 1 bytes; reserve() grows it to at least the request,
 * doubling when that is larger, and appends go through reserve() when the free space is short.
 * When growth fails, push copies what fits, the formatted appends keep the cut output, and the
 * truncated flag is raised; a successful append lowers it again.
 */
#include "vask/AutoBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "vask/vask_memcpy.h"

namespace vask {

const char* const AutoBuffer::TRUE_LITERAL = "true";
const char* const AutoBuffer::FALSE_LITERAL = "false";

AutoBuffer::AutoBuffer(size_t capacity)
    : _size(0), _capacity(0), _truncated(false), _str(nullptr), _mempool(nullptr) {
    // A capacity of 0 draws nothing, and the largest size_t is refused because capacity + 1 would
    // wrap to 0; a failed allocation leaves capacity 0 instead of throwing.
    if (capacity > 0 && capacity < static_cast<size_t>(-1)) {
        _str = _allocate(capacity + 1);
        if (_str != nullptr) {
            _str[0] = '\0';
            _capacity = capacity;
        }
    }
}

AutoBuffer::AutoBuffer(mempool& pool, size_t capacity)
    : _size(0), _capacity(0), _truncated(false), _str(nullptr), _mempool(&pool) {
    if (capacity > 0 && capacity < static_cast<size_t>(-1)) {
        _str = _allocate(capacity + 1);
        if (_str != nullptr) {
            _str[0] = '\0';
            _capacity = capacity;
        }
    }
}

AutoBuffer::~AutoBuffer() {
    _release();
}

char* AutoBuffer::_allocate(size_t bytes) {
    void* p = _mempool != nullptr ? _mempool->malloc(bytes) : std::malloc(bytes);
    return static_cast<char*>(p);
}

void AutoBuffer::_release() {
    if (_str == nullptr) {
        return;
    }
    if (_mempool != nullptr) {
        // A pool needs the block's size back, which is why the size drawn is always capacity + 1.
        _mempool->free(_str, _capacity + 1);
    } else {
        std::free(_str);
    }
    _str = nullptr;
}

AutoBuffer& AutoBuffer::transfer_from(AutoBuffer& other) {
    if (&other == this) {
        return *this;
    }
    // Frees this buffer's storage through its own pool before the pool pointer is replaced by
    // other's.
    _release();
    _size = other._size;
    _capacity = other._capacity;
    _truncated = other._truncated;
    _str = other._str;
    _mempool = other._mempool;
    other._size = 0;
    other._capacity = 0;
    other._truncated = false;
    other._str = nullptr;
    return *this;
}

void AutoBuffer::swap(AutoBuffer& other) {
    AutoBuffer* a = this;
    AutoBuffer* b = &other;
    // Pools move together with their storage, so each block is still freed through the pool it
    // came from.
    size_t size = a->_size, capacity = a->_capacity;
    bool truncated = a->_truncated;
    char* str = a->_str;
    mempool* pool = a->_mempool;
    a->_size = b->_size, a->_capacity = b->_capacity, a->_truncated = b->_truncated;
    a->_str = b->_str, a->_mempool = b->_mempool;
    b->_size = size, b->_capacity = capacity, b->_truncated = truncated;
    b->_str = str, b->_mempool = pool;
}

void AutoBuffer::clear() {
    _size = 0;
    _truncated = false;
    if (_str != nullptr) {
        _str[0] = '\0';
    }
}

bool AutoBuffer::reserve(size_t capacity) {
    if (capacity <= _capacity) {
        return true;
    }
    // One byte beyond the capacity holds the terminating zero, so the
    // largest size_t cannot be asked for; doubling must not wrap either.
    const size_t max_capacity = static_cast<size_t>(-1) - 1;
    if (capacity > max_capacity) {
        return false;
    }
    size_t new_capacity = capacity;
    // E.g. capacity 10: a request for 12 grows to 20, while a request for 25 grows to exactly 25.
    if (_capacity <= max_capacity / 2 && 2 * _capacity > new_capacity) {
        new_capacity = 2 * _capacity;
    }
    char* storage = _allocate(new_capacity + 1);
    if (storage == nullptr) {
        return false;
    }
    if (_str != nullptr) {
        // Copies the terminating zero too, and must come before _release, which frees the old
        // block by the old capacity.
        xmemcpy(storage, _str, _size + 1);
        _release();
    } else {
        storage[0] = '\0';
    }
    _str = storage;
    _capacity = new_capacity;
    return true;
}

AutoBuffer& AutoBuffer::push(const char* cstr, size_t len) {
    if (cstr == nullptr || len == 0) {
        return *this;
    }
    bool fits = _str != nullptr && len <= _capacity - _size;
    // Text taken from this buffer itself (buf << buf) would be left behind
    // in the released block when reserve() moves the storage.
    std::less_equal<const char*> le;
    // std::less_equal gives a total order even for pointers into unrelated blocks, where the raw
    // <= is unspecified.
    bool own_text = _str != nullptr && le(_str, cstr) && le(cstr, _str + _size);
    size_t offset = own_text ? static_cast<size_t>(cstr - _str) : 0;
    if (fits || (len <= static_cast<size_t>(-1) - _size && reserve(_size + len))) {
        if (own_text) {
            // Re-derives the source from the offset, since reserve() may have moved the storage.
            cstr = _str + offset;
        }
        xmemcpy(_str + _size, cstr, len);
        _size += len;
        _str[_size] = '\0';
        _truncated = false;
        return *this;
    }
    if (_str != nullptr) {
        // E.g. capacity 8, size 5, pushing 6 bytes when growth fails: the first 3 are copied and
        // size becomes 8.
        xmemcpy(_str + _size, cstr, _capacity - _size);
        _size = _capacity;
        _str[_size] = '\0';
    }
    _truncated = true;
    return *this;
}

AutoBuffer& AutoBuffer::push(const char* cstr) {
    if (cstr == nullptr) {
        _truncated = false;
        return *this;
    }
    return push(cstr, std::strlen(cstr));
}

AutoBuffer& AutoBuffer::push(char c) {
    // A zero byte would end the text early, so it is not appended.
    if (c == '\0') {
        return *this;
    }
    if (_str == nullptr || _size == _capacity) {
        if (_size == static_cast<size_t>(-1) || !reserve(_size + 1)) {
            _truncated = true;
            return *this;
        }
    }
    _str[_size++] = c;
    _str[_size] = '\0';
    _truncated = false;
    return *this;
}

AutoBuffer& AutoBuffer::pushf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vpushf(format, ap);
    va_end(ap);
    return *this;
}

AutoBuffer& AutoBuffer::vpushf(const char* format, va_list ap) {
    if (format == nullptr) {
        return *this;
    }
    int n;
    va_list first;
    va_copy(first, ap);
    if (_str != nullptr) {
        // The length given includes the byte kept for the terminator, so any n up to the free
        // space fits.
        n = std::vsnprintf(_str + _size, _capacity - _size + 1, format, first);
        if (n >= 0 && static_cast<size_t>(n) <= _capacity - _size) {
            _size += static_cast<size_t>(n);
            _truncated = false;
            va_end(first);
            return *this;
        }
    } else {
        // Without storage only the length is measured.
        n = std::vsnprintf(nullptr, 0, format, first);
    }
    va_end(first);
    if (n <= 0) {
        if (_str != nullptr) {
            _str[_size] = '\0';  // an output error may leave bytes behind
        }
        return *this;
    }
    // The first va_list copy was consumed, so a second copy replays the arguments into the grown
    // storage.
    if (reserve(_size + static_cast<size_t>(n))) {
        va_list second;
        va_copy(second, ap);
        std::vsnprintf(_str + _size, _capacity - _size + 1, format, second);
        va_end(second);
        _size += static_cast<size_t>(n);
        _truncated = false;
    } else {
        // The first print already left what fitted, zero-terminated.
        _size = _capacity;
        _truncated = true;
    }
    return *this;
}

}  // namespace vask
