#include "libzkwrapper/zk_shared_library.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace zkwrapper {

bool shared_library::load(const shared_symbol* symbols, size_t count, std::string* reason) {
    xAutoLock hold(&m_lock);
    if (m_loaded) return true;
    // Lazy binding, as the programs' own start binds their libraries: only
    // the functions called are resolved.
    void* handle = dlopen(m_name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *reason = "cannot load " + m_name + ": " + (why != nullptr ? why : "unknown reason");
        return false;
    }
    std::vector<void*> found(count);
    for (size_t i = 0; i < count; ++i) {
        found[i] = dlsym(handle, symbols[i].name);
        if (found[i] == nullptr) {
            *reason = "cannot load " + m_name + ": no function " + symbols[i].name;
            // Left open: other users of the process may hold it too.
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i) memcpy(symbols[i].slot, &found[i], sizeof(void*));
    m_loaded = true;
    return true;
}

void shared_library::set_name(const std::string& name) {
    xAutoLock hold(&m_lock);
    m_name = name;
}

}  // namespace zkwrapper
