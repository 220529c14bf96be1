#include "libzkwrapper/zk_buffers.h"

#include <cstddef>

namespace zkwrapper {

namespace {

// Frees one thread's buffer when the thread ends. The pointer itself is a
// plain thread-local, so a call made later in the thread's (or the
// process's) teardown still finds a valid, if fresh, buffer.
struct release_at_thread_exit {
    char** slot;
    ~release_at_thread_exit() {
        delete[] * slot;
        *slot = nullptr;
    }
};

template <int kind>
char* thread_buffer(size_t size) {
    static thread_local char* buffer = nullptr;
    if (buffer == nullptr) {
        static thread_local release_at_thread_exit release{&buffer};
        buffer = new char[size];
    }
    return buffer;
}

}  // namespace

char* node_data_buffer() {
    return thread_buffer<0>(static_cast<size_t>(kNodeDataSize) + 1);
}
char* json_text_buffer() {
    return thread_buffer<1>(static_cast<size_t>(kNodeDataSize));
}
char* child_list_buffer() {
    return thread_buffer<2>(static_cast<size_t>(kChildListSize));
}

}  // namespace zkwrapper
