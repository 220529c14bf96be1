// Hash functors of the hash map. Keys are hashed by their C text (bytes
// after an embedded zero do not count) or, for pointers, by address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vask/containers/string/vask_string.h"

namespace vask {

// h = 5h + c over signed bytes, wrapping: the bucket layout of every table
// (and so its iteration order) depends on this exact function.
inline size_t __vask_hash_string(const char* s) {
    if (s == NULL) {
        return 0;
    }
    size_t h = 0;
    for (; *s != '\0'; ++s) {
        h = 5 * h + static_cast<size_t>(static_cast<long>(static_cast<signed char>(*s)));
    }
    return h;
}

template <class K>
struct xhash;

template <>
struct xhash<std::string> {
    size_t operator()(const std::string& key) const { return __vask_hash_string(key.c_str()); }
};

template <>
struct xhash<vask::string> {
    size_t operator()(const vask::string& key) const { return __vask_hash_string(key.c_str()); }
};

template <class T>
struct xhash<T*> {
    size_t operator()(T* key) const { return reinterpret_cast<uintptr_t>(key); }
};

}  // namespace vask
