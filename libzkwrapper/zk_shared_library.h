// A shared library that only some paths of a command need, opened when one
// of them first does instead of at start: a command that never takes such a
// path neither maps the library nor pays for its relocations. Safe from any
// thread; a library once opened stays mapped until the process ends.
#pragma once

#include <cstddef>
#include <string>

#include "qvlib/src/vexlog/xlock.h"

namespace zkwrapper {

// One function of the library: its name and the function pointer that
// receives its address.
struct shared_symbol {
    const char* name;
    void* slot;  // points at a function pointer of the size of void*
};

template <class Function>
shared_symbol symbol(const char* name, Function** slot) {
    static_assert(sizeof(Function*) == sizeof(void*), "the loader stores plain addresses");
    return {name, slot};
}

class shared_library {
public:
    explicit shared_library(const char* name) : m_name(name) {}
    shared_library(const shared_library&) = delete;
    shared_library& operator=(const shared_library&) = delete;

    // Opens the library on the first call and fills every slot, once. True
    // when the library and every symbol were found; otherwise no slot is
    // touched, `*reason` names the library and the loader's reason, and the
    // next call tries again. A caller that got true may then use the slots
    // on its thread: the lock taken here orders it after their filling.
    bool load(const shared_symbol* symbols, size_t count, std::string* reason) EXCLUDES(m_lock);
    // The file the next load() opens, if none has succeeded yet: for a
    // process that must use another build of the library (the tests name
    // one that does not exist).
    void set_name(const std::string& name) EXCLUDES(m_lock);

private:
    xmutex_t m_lock = PTHREAD_MUTEX_INITIALIZER;
    std::string m_name GUARDED_BY(m_lock);
    bool m_loaded GUARDED_BY(m_lock) = false;
};

}  // namespace zkwrapper
