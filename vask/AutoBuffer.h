// Growable text buffer, always NUL-terminated. Appending never throws:
// when storage cannot grow the buffer keeps what fits and marks itself
// truncated, so that reporting an error cannot itself fail. Storage comes
// from a memory pool when one is given, else from the C allocator, and is
// always capacity + 1 bytes. One thread per buffer.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "vask/pool/vask_pool.h"

namespace vask {

class AutoBuffer {
public:
    static const char* const TRUE_LITERAL;
    static constexpr size_t TRUE_LITERAL_LEN = 4;
    static const char* const FALSE_LITERAL;
    static constexpr size_t FALSE_LITERAL_LEN = 5;

    explicit AutoBuffer(size_t capacity);
    AutoBuffer(mempool& pool, size_t capacity);
    ~AutoBuffer();

    // Copying would share storage; an owner hands it over with transfer_from.
    AutoBuffer(const AutoBuffer&) = delete;
    AutoBuffer& operator=(const AutoBuffer&) = delete;

    // Takes over other's text, capacity, flag and pool; other is left empty
    // without storage (its pool stays).
    AutoBuffer& transfer_from(AutoBuffer& other);
    void swap(AutoBuffer& other);

    size_t size() const { return _size; }
    size_t capacity() const { return _capacity; }
    bool empty() const { return _size == 0; }
    bool full() const { return _size == _capacity; }
    bool truncated() const { return _truncated; }
    const char* c_str() const { return _str != nullptr ? _str : ""; }

    // Empties the text; keeps the storage.
    void clear();
    bool reserve(size_t capacity);

    AutoBuffer& push(const char* cstr, size_t len);
    AutoBuffer& push(const char* cstr);
    AutoBuffer& push(char c);
    AutoBuffer& push(int value) { return pushf("%d", value); }
    AutoBuffer& pushf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    AutoBuffer& vpushf(const char* format, va_list ap) __attribute__((format(printf, 2, 0)));

    AutoBuffer& operator<<(const char* cstr) { return push(cstr); }
    AutoBuffer& operator<<(char c) { return push(c); }
    AutoBuffer& operator<<(const AutoBuffer& other) { return push(other._str, other._size); }
    AutoBuffer& operator<<(bool value) {
        return value ? push(TRUE_LITERAL, TRUE_LITERAL_LEN)
                     : push(FALSE_LITERAL, FALSE_LITERAL_LEN);
    }
    AutoBuffer& operator<<(signed char value) { return pushf("%hhd", value); }
    AutoBuffer& operator<<(unsigned char value) { return pushf("%hhu", value); }
    AutoBuffer& operator<<(short value) { return pushf("%hd", value); }
    AutoBuffer& operator<<(unsigned short value) { return pushf("%hu", value); }
    AutoBuffer& operator<<(int value) { return pushf("%d", value); }
    AutoBuffer& operator<<(unsigned int value) { return pushf("%u", value); }
    AutoBuffer& operator<<(long value) { return pushf("%ld", value); }
    AutoBuffer& operator<<(unsigned long value) { return pushf("%lu", value); }
    AutoBuffer& operator<<(long long value) { return pushf("%lld", value); }
    AutoBuffer& operator<<(unsigned long long value) { return pushf("%llu", value); }
    AutoBuffer& operator<<(float value) { return pushf("%lg", static_cast<double>(value)); }
    AutoBuffer& operator<<(double value) { return pushf("%lg", value); }
    AutoBuffer& operator<<(const void* value) { return pushf("%p", value); }

private:
    char* _allocate(size_t bytes);
    void _release();

    size_t _size;
    size_t _capacity;
    bool _truncated;
    char* _str;
    mempool* _mempool;
};

}  // namespace vask
