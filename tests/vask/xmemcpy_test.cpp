/*
 * Tests vask::xmemcpy and its table vask::g_base of copiers, where slot n copies n bytes. A global
 * observer records the table empty before static initialisation and checks copies already work
 * then. The tests check 120 filled slots afterwards, the exact bytes each slot writes, and
 * dispatch through a slot only for ranges that do not overlap. They also check that after exit the
 * table is empty again. slot_spy swaps a counting spy into one slot for the scope of a case and
 * then restores the real copier.
 */
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vask/vask_memcpy.h"

namespace {

// Copies through an empty table must still be right; this observer is
// built before the library's own initialiser (lower priority number) and
// destroyed after its exit handler, so it sees the table empty both times.
bool copy_ok_through_empty_table() {
    // The source pattern changes with n, so every size copies different bytes; the 0xEE fill
    // exposes any write past n.
    unsigned char src[130] = {}, dest[130] = {};
    for (size_t n = 0; n < 130; ++n) {
        for (size_t i = 0; i < n; ++i) src[i] = static_cast<unsigned char>(i * 7 + n);
        std::memset(dest, 0xEE, sizeof dest);
        if (vask::xmemcpy(dest, src, n) != dest) return false;
        if (std::memcmp(dest, src, n) != 0) return false;
        // n stays below 130 in this loop, so the byte just past the copy is checked for every
        // size.
        if (n < sizeof dest && dest[n] != 0xEE) return false;
    }
    return true;
}

size_t filled_slots() {
    size_t filled = 0;
    // Counts the non-null entries in the table.
    for (auto* copier : vask::g_base) filled += copier != nullptr;
    return filled;
}

// It reports what it sees at exit only when a test asks: the binary also
// exits after listing its tests, and that must stay silent.
struct table_observer {
    size_t slots_before_init;
    bool copies_before_init;
    bool report_at_exit = false;
    // Members initialise in declaration order: the slots are counted first and the copies tried
    // next, both before the table is filled.
    table_observer()
        : slots_before_init(filled_slots()), copies_before_init(copy_ok_through_empty_table()) {}
    ~table_observer() {
        if (!report_at_exit) return;
        std::fprintf(stderr, "after teardown: %zu filled slots, copies %s\n", filled_slots(),
                     copy_ok_through_empty_table() ? "right" : "wrong");
    }
};

// 101 is the smallest init_priority GCC leaves to programs, so this object is built ahead of
// initialisers with larger numbers.
__attribute__((init_priority(101))) table_observer observer;

// Stands in for one slot's copier to show which path a copy takes.
struct spy_copier : vask::xmembase {
    // calls counts the copies routed through this slot; real is the copier it replaced, which does
    // the actual work.
    int calls = 0;
    vask::xmembase* real = nullptr;
    void* copy(void* dest, const void* src) override {
        ++calls;
        return real->copy(dest, src);
    }
};

struct slot_spy {
    size_t slot;
    spy_copier spy;
    // The slot's copier is saved and the spy installed; the destructor puts the copier back, so
    // each case leaves the table as it found it.
    explicit slot_spy(size_t n) : slot(n) {
        spy.real = vask::g_base[n];
        vask::g_base[n] = &spy;
    }
    ~slot_spy() { vask::g_base[slot] = spy.real; }
};

TEST(Xmemcpy, TableIsEmptyBeforeStaticInitAndCopiesStillWork) {
    EXPECT_EQ(observer.slots_before_init, 0u);
    EXPECT_TRUE(observer.copies_before_init);
    EXPECT_EQ(filled_slots(), 120u);
}

TEST(Xmemcpy, ExitHandlerEmptiesTableAndLaterCopiesGoToMemcpy) {
    // EXPECT_EXIT runs the block in a child process, so the exit handlers empty the table only
    // there. report_at_exit makes the observer's destructor print what it sees.
    EXPECT_EXIT(
        {
            observer.report_at_exit = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "after teardown: 0 filled slots, copies right");
}

TEST(Xmemcpy, ExitIsSilentUnlessAsked) {
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), ::testing::IsEmpty());
}

TEST(Xmemcpy, EveryCopierWritesExactlyItsBytes) {
    unsigned char src[128];
    unsigned char dest[128 + 2];
    for (size_t i = 0; i < sizeof src; ++i) src[i] = static_cast<unsigned char>(i + 1);
    for (size_t n = 0; n < 120; ++n) {
        std::memset(dest, 0xAA, sizeof dest);
        // A copier receives only the two pointers, no length. Copying at dest + 1 leaves one guard
        // byte on each side to catch stray writes.
        ASSERT_EQ(vask::g_base[n]->copy(dest + 1, src), dest + 1) << n;
        EXPECT_EQ(dest[0], 0xAA) << "byte before dest written, n=" << n;
        EXPECT_EQ(std::memcmp(dest + 1, src, n), 0) << n;
        EXPECT_EQ(dest[n + 1], 0xAA) << "byte after dest written, n=" << n;
    }
}

TEST(Xmemcpy, DispatchFollowsSizeAndOverlap) {
    struct Case {
        const char* what;
        size_t slot;       // slot watched
        long dest_offset;  // dest = buffer + 200 + dest_offset, src = buffer + 200
        size_t n;
        bool through_table;
    } cases[] = {
        {"zero bytes", 0, 50, 0, true},
        {"zero bytes onto itself", 0, 0, 0, true},
        {"largest table size", 119, 150, 119, true},
        {"adjacent after", 10, 10, 10, true},
        {"adjacent before", 10, -10, 10, true},
        {"overlap after", 10, 9, 10, false},
        {"overlap before", 10, -9, 10, false},
        {"onto itself", 5, 0, 5, false},
    };
    for (const Case& c : cases) {
        unsigned char buffer[600];
        for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(i);
        unsigned char expected[600];
        std::memcpy(expected, buffer, sizeof buffer);
        // memmove gives the right expected bytes whether or not the ranges overlap.
        std::memmove(expected + 200 + c.dest_offset, expected + 200, c.n);
        slot_spy watch(c.slot);
        void* dest = buffer + 200 + c.dest_offset;
        EXPECT_EQ(vask::xmemcpy(dest, buffer + 200, c.n), dest) << c.what;
        // Zero-length and adjacent ranges go through the slot; an overlap of even one byte (offset
        // 9, n 10), or a copy onto itself with n > 0, bypasses it.
        EXPECT_EQ(watch.spy.calls, c.through_table ? 1 : 0) << c.what;
        EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << c.what;
    }
}

TEST(Xmemcpy, LargeCopiesAreComplete) {
    // Static storage keeps the two 5000-byte arrays off the stack.
    static unsigned char src[5000], dest[5000];
    for (size_t i = 0; i < sizeof src; ++i) src[i] = static_cast<unsigned char>(i * 31);
    // Sizes from 120 up lie beyond the table's last slot, and these copies must still be complete.
    for (size_t n : {120u, 121u, 4096u, 5000u}) {
        std::memset(dest, 0, sizeof dest);
        EXPECT_EQ(vask::xmemcpy(dest, src, n), dest);
        EXPECT_EQ(std::memcmp(dest, src, n), 0) << n;
    }
}

}  // namespace
