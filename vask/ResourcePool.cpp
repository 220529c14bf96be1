/*
 * Implements the pool's out-of-line members. Each creation here pushes a record onto one of four
 * block lists before drawing memory and fills the record only once the buffer or text exists, so a
 * failed create_raw or formatted print pops the record and leaves the lists as they were.
 * Formatted texts are printed into pool memory, with one retry at the exact size when the text
 * does not fit. reset() walks each list newest first, calls the stored destructors and frees the
 * list blocks, in the order objects, arrays and buffers, attached objects, attached arrays.
 */
#include "vask/ResourcePool.h"

#include <cstdio>
#include <cstring>

namespace vask {

mempool& ResourcePool::_s_shared_syspool() {
    // Never destroyed: resource pools that are static objects may be torn
    // down after any other static object.
    alignas(syspool) static unsigned char storage[sizeof(syspool)];
    // A function-local static is built once, on the first call, so it exists whenever a resource
    // pool, static or not, first needs it.
    static syspool* pool = ::new (static_cast<void*>(storage)) syspool();
    return *pool;
}

ResourcePool::ResourcePool()
    : _mempool(_s_shared_syspool()),
      _p_attach_object_list(NULL),
      _p_attach_array_list(NULL),
      _p_alloc_object_list(NULL),
      _p_alloc_array_list(NULL) {}

ResourcePool::ResourcePool(mempool& pool)
    : _mempool(pool),
      _p_attach_object_list(NULL),
      _p_attach_array_list(NULL),
      _p_alloc_object_list(NULL),
      _p_alloc_array_list(NULL) {}

ResourcePool::~ResourcePool() {
    reset();
}

// Throws instead of returning NULL, so every caller below can treat a returned pointer as usable.
void* ResourcePool::_allocate(size_t bytes) {
    void* p = _mempool.malloc(bytes);
    if (p == NULL) {
        VASK_THROW(BadAllocException)
            << "_mempool[" << &_mempool << "] size[" << static_cast<unsigned long>(bytes) << "]";
    }
    return p;
}

void ResourcePool::attach(void* p_object, void (*destructor)(void*)) {
    attach_object_info_t& info = _push_info(_p_attach_object_list);
    info.p_object = p_object;
    info.destructor = destructor;
}

void ResourcePool::attach_array(void* begin, void* end, void (*destructor)(void*, void*)) {
    attach_array_info_t& info = _push_info(_p_attach_array_list);
    info.begin = begin;
    info.end = end;
    info.destructor = destructor;
}

void* ResourcePool::create_raw(size_t bytes) {
    // The record is taken before the memory: if taking it throws, nothing has been allocated yet,
    // whereas the reverse order would lose the buffer.
    alloc_array_info_t& info = _push_info(_p_alloc_array_list);
    void* buffer;
    try {
        buffer = _allocate(bytes);
    } catch (...) {
        _pop_info(_p_alloc_array_list);
        throw;
    }
    info.begin = buffer;
    info.end = static_cast<char*>(buffer) + bytes;
    info.destructor = &_s_deallocate;
    return buffer;
}

void* ResourcePool::clone_raw(const void* src, size_t bytes) {
    void* buffer = create_raw(bytes);
    // Skipping the copy for zero bytes keeps a null src out of memcpy.
    if (bytes != 0) {
        memcpy(buffer, src, bytes);
    }
    return buffer;
}

char* ResourcePool::clone_cstring(const char* s) {
    if (s == NULL) {
        VASK_THROW(NullPointerException) << "s";
    }
    return clone_cstring(s, strlen(s));
}

// At most n characters: a text shorter than n is copied up to its NUL.
char* ResourcePool::clone_cstring(const char* s, size_t n) {
    if (s == NULL) {
        VASK_THROW(NullPointerException) << "s";
    }
    // E.g. s = "hello": n = 3 copies "hel" into 4 bytes, while n = 10 copies all 5 characters into
    // 6 bytes.
    size_t len = strnlen(s, n);
    char* copy = static_cast<char*>(create_raw(len + 1));
    memcpy(copy, s, len);
    copy[len] = '\0';
    return copy;
}

const char* ResourcePool::crcprintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    try {
        const char* text = vcrcprintf_hint(60, format, ap);
        va_end(ap);
        return text;
    } catch (...) {
        // va_end runs on both paths, since the exception from the pool or the format passes on to
        // the caller.
        va_end(ap);
        throw;
    }
}

const char* ResourcePool::crcprintf_hint(size_t hint_capacity, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    try {
        const char* text = vcrcprintf_hint(hint_capacity, format, ap);
        va_end(ap);
        return text;
    } catch (...) {
        va_end(ap);
        throw;
    }
}

const char* ResourcePool::vcrcprintf(const char* format, va_list ap) {
    return vcrcprintf_hint(60, format, ap);
}

const char* ResourcePool::vcrcprintf_hint(size_t hint_capacity, const char* format, va_list ap) {
    // The record is pushed before printing, filled by _vprintf only on success and popped if it
    // throws.
    alloc_array_info_t& info = _push_info(_p_alloc_array_list);
    try {
        return _vprintf(info, hint_capacity, format, ap);
    } catch (...) {
        _pop_info(_p_alloc_array_list);
        throw;
    }
}

// A first try at hint_capacity + 1 bytes; a text that does not fit is
// printed again into a buffer of exactly its length plus one.
const char* ResourcePool::_vprintf(alloc_array_info_t& info, size_t hint_capacity,
                                   const char* format, va_list ap) {
    for (;;) {
        size_t size = hint_capacity + 1;
        char* buffer = static_cast<char*>(_allocate(size));
        va_list aq;
        va_copy(aq, ap);
        int len = vsnprintf(buffer, size, format, aq);
        va_end(aq);
        if (len < 0) {
            _mempool.free(buffer, size);
            VASK_THROW(BadFormatStringException) << "format:" << format;
        }
        // vsnprintf returns the full length even when it cut the text, so len >= size means it did
        // not fit. E.g. hint 60 and a 100-character text: 61 bytes are too few, then hint becomes
        // 100 and 101 bytes hold it on the second pass.
        if (static_cast<size_t>(len) < size) {
            info.begin = buffer;
            // end covers the whole buffer, not just the text, so _s_deallocate frees exactly the
            // size that was drawn.
            info.end = buffer + size;
            info.destructor = &_s_deallocate;
            return buffer;
        }
        _mempool.free(buffer, size);
        hint_capacity = static_cast<size_t>(len);
    }
}

template <class info_t, class Call>
static void walk_newest_first(ResourcePool::block_list_node_t<info_t>* head, const Call& call) {
    for (ResourcePool::block_list_node_t<info_t>* block = head; block != NULL;
         block = block->p_next) {
        // Counts down from current to 0 so each block's newest record is handled first; blocks are
        // linked from newest to oldest.
        for (size_t i = block->current + 1; i > 0; --i) {
            call(block->data[i - 1]);
        }
    }
}

void ResourcePool::reset() {
    walk_newest_first(_p_alloc_object_list, [this](alloc_object_info_t& info) {
        info.destructor(info.p_object, _mempool);
    });
    // A list's blocks are freed, and its head set to NULL, only after every destructor in it has
    // run, so the pool can be filled again afterwards.
    _clear_info_list(_p_alloc_object_list);
    walk_newest_first(_p_alloc_array_list, [this](alloc_array_info_t& info) {
        info.destructor(info.begin, info.end, _mempool);
    });
    _clear_info_list(_p_alloc_array_list);
    walk_newest_first(_p_attach_object_list,
                      [](attach_object_info_t& info) { info.destructor(info.p_object); });
    _clear_info_list(_p_attach_object_list);
    walk_newest_first(_p_attach_array_list,
                      [](attach_array_info_t& info) { info.destructor(info.begin, info.end); });
    _clear_info_list(_p_attach_array_list);
}

}  // namespace vask
