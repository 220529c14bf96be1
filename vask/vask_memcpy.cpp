#include "vask/vask_memcpy.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vask {

xmembase* g_base[120];

namespace {

// Moves of constant width compile to single loads and stores; going
// through memcpy keeps them free of alignment and aliasing assumptions.
template <size_t Offset, size_t Remaining>
inline void _s_copy_block(unsigned char* dest, const unsigned char* src) {
    if constexpr (Remaining >= 8) {
        std::memcpy(dest + Offset, src + Offset, 8);
        _s_copy_block<Offset + 8, Remaining - 8>(dest, src);
    } else if constexpr (Remaining >= 4) {
        std::memcpy(dest + Offset, src + Offset, 4);
        _s_copy_block<Offset + 4, Remaining - 4>(dest, src);
    } else if constexpr (Remaining > 0) {
        // The last bytes one by one, from the highest offset down.
        dest[Offset + Remaining - 1] = src[Offset + Remaining - 1];
        _s_copy_block<Offset, Remaining - 1>(dest, src);
    }
}

}  // namespace

template <size_t N>
class xmemcopy : public xmembase {
public:
    void* copy(void* dest, const void* src) override {
        _s_copy_block<0, N>(static_cast<unsigned char*>(dest),
                            static_cast<const unsigned char*>(src));
        return dest;
    }
};

template <size_t N>
void init() {
    if (g_base[N] == nullptr) {
        // Raw storage plus placement: the teardown releases it with the
        // matching ::operator delete and runs no destructor (copiers are
        // trivially destructible).
        g_base[N] = new (::operator new(sizeof(xmemcopy<N>))) xmemcopy<N>();
    }
    if constexpr (N > 0) {
        init<N - 1>();
    }
}

namespace {

void _s_release_table() {
    for (size_t i = 0; i < 120; ++i) {
        if (g_base[i] != nullptr) {
            ::operator delete(static_cast<void*>(g_base[i]));
            g_base[i] = nullptr;
        }
    }
}

struct copier_table_setup {
    copier_table_setup() {
        init<119>();
        std::atexit(_s_release_table);
    }
};

copier_table_setup _s_setup;

}  // namespace

void* xmemcpy(void* dest, const void* src, size_t n) {
    uintptr_t d = reinterpret_cast<uintptr_t>(dest);
    uintptr_t s = reinterpret_cast<uintptr_t>(src);
    uintptr_t distance = d > s ? d - s : s - d;
    if (distance < n) {
        // Overlapping ranges are outside memcpy's contract; a move gives
        // the caller the bytes it meant instead of undefined results.
        return std::memmove(dest, src, n);
    }
    if (n <= 119) {
        xmembase* copier = g_base[n];
        if (copier != nullptr) {
            return copier->copy(dest, src);
        }
    }
    return std::memcpy(dest, src, n);
}

}  // namespace vask
