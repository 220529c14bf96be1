/*
 * Tests vask::AutoBuffer, a growable text buffer whose storage comes either from a given pool or
 * from the default allocator. Text goes in through operator<<, push and the printf-style pushf,
 * and growth takes the larger of the need and twice the capacity. When the pool refuses memory,
 * the buffer keeps what fits and sets truncated(); a later append that fits clears it.
 * counting_mempool records block sizes and releases, so each test can check that every block went
 * back with the size it was taken with. failing_mempool grants only the number of allocations it
 * was given.
 */
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_mempools.h"
#include "vask/AutoBuffer.h"

namespace {

// Reads size() bytes rather than stopping at a NUL, so the check covers exactly the stored length.
std::string text_of(const vask::AutoBuffer& buf) {
    return std::string(buf.c_str(), buf.size());
}

// A zero capacity makes no allocation at all. The first append then allocates exactly the need:
// capacity 3, a block of 4 that includes the terminating NUL.
TEST(AutoBuffer, ZeroCapacityHasNoStorageUntilFirstAppend) {
    vask_test::counting_mempool pool;
    {
        vask::AutoBuffer buf(pool, 0);
        EXPECT_STREQ(buf.c_str(), "");
        EXPECT_EQ(buf.size(), 0u);
        EXPECT_EQ(buf.capacity(), 0u);
        EXPECT_EQ(pool.mallocs(), 0u);
        buf << "abc";
        EXPECT_EQ(text_of(buf), "abc");
        EXPECT_EQ(buf.capacity(), 3u);
        EXPECT_EQ(pool.block_size(buf.c_str()), 4u);
    }
    // Once the buffer is gone its block must have been released, and with the same size it was
    // allocated with.
    EXPECT_EQ(pool.outstanding_blocks(), 0u);
    EXPECT_EQ(pool.size_mismatches(), 0u);

    vask::AutoBuffer heap(0);
    EXPECT_STREQ(heap.c_str(), "");
    heap.pushf("%d-%s", 42, "x");
    EXPECT_STREQ(heap.c_str(), "42-x");
}

// Worked: capacity 4 appending 6 bytes needs 6, twice is 8, so 8. Capacity 4 holding "ab" plus 10
// needs 12, which beats 8. Capacity 10 full plus 1 needs 11, so twice wins at 20.
TEST(AutoBuffer, GrowsToLargerOfNeedAndTwiceCapacity) {
    struct Case {
        size_t initial;
        const char* first;
        const char* second;
        size_t capacity_after;
    } cases[] = {
        {4, "", "abcdef", 8},         // twice the old capacity wins
        {4, "ab", "cdefghijkl", 12},  // the need wins
        {10, "0123456789", "x", 20},  // growth from a full buffer
        {16, "abc", "defg", 16},      // fits, no growth
    };
    for (const Case& c : cases) {
        vask_test::counting_mempool pool;
        {
            vask::AutoBuffer buf(pool, c.initial);
            buf << c.first << c.second;
            EXPECT_EQ(text_of(buf), std::string(c.first) + c.second);
            EXPECT_EQ(buf.capacity(), c.capacity_after) << c.second;
            // Every block is one byte larger than the capacity, for the NUL.
            EXPECT_EQ(pool.block_size(buf.c_str()), c.capacity_after + 1) << c.second;
            EXPECT_FALSE(buf.truncated());
        }
        EXPECT_EQ(pool.outstanding_blocks(), 0u);
        EXPECT_EQ(pool.size_mismatches(), 0u);
    }
}

// "ab" plus the 31 printed bytes needs 33, which beats twice the capacity (8), so the capacity
// ends at exactly 33. An empty result and a null format add nothing.
TEST(AutoBuffer, FormattedAppendGrowsAndPrintsWhole) {
    vask_test::counting_mempool pool;
    vask::AutoBuffer buf(pool, 4);
    buf << "ab";
    buf.pushf("[%s|%05d]", "long enough to overflow", 7);
    EXPECT_EQ(text_of(buf), "ab[long enough to overflow|00007]");
    EXPECT_EQ(buf.capacity(), std::strlen("ab[long enough to overflow|00007]"));
    buf.pushf("%s", "");
    EXPECT_EQ(buf.size(), std::strlen("ab[long enough to overflow|00007]"));
    buf.pushf(nullptr);
    EXPECT_EQ(buf.size(), std::strlen("ab[long enough to overflow|00007]"));
}

TEST(AutoBuffer, FormattingErrorLeavesTextAsItWas) {
    // In the C locale a wide character beyond ASCII cannot be converted, so
    // the C library reports an output error after printing a prefix.
    vask::AutoBuffer buf(16);
    buf << "x";
    buf.pushf("ab%ls", L"\x100");
    // Nothing from the failed call stays, not even the "ab" printed before the error.
    EXPECT_EQ(buf.size(), 1u);
    EXPECT_STREQ(buf.c_str(), "x");
    EXPECT_FALSE(buf.truncated());

    vask::AutoBuffer empty(0);
    empty.pushf("ab%ls", L"\x100");
    EXPECT_STREQ(empty.c_str(), "");
    // A failed pushf must not allocate for a buffer that had no storage.
    EXPECT_EQ(empty.capacity(), 0u);
}

// The pool grants only the block for capacity 4. "cdef" would need 6, so only "cd" fits and the
// flag is set.
TEST(AutoBuffer, CutsTextAndFlagsWhenStorageCannotGrow) {
    vask_test::failing_mempool pool(1);
    vask::AutoBuffer buf(pool, 4);
    buf << "ab";
    buf << "cdef";
    EXPECT_EQ(text_of(buf), "abcd");
    EXPECT_EQ(buf.size(), 4u);
    EXPECT_TRUE(buf.truncated());
    buf << 'x';
    EXPECT_EQ(text_of(buf), "abcd");
    EXPECT_TRUE(buf.truncated());
    // Nothing to append leaves the flag alone; a NULL text clears it.
    buf << "" << '\0';
    buf.push("zz", 0);
    EXPECT_TRUE(buf.truncated());
    buf << static_cast<const char*>(nullptr);
    EXPECT_FALSE(buf.truncated());
    EXPECT_EQ(text_of(buf), "abcd");

    buf.pushf("%d", 12345);
    EXPECT_TRUE(buf.truncated());
    EXPECT_EQ(text_of(buf), "abcd");

    // Once memory is back the next append fits and clears the flag.
    pool.allow(1);
    // Needs 5, and twice 4 is 8, so the one newly allowed allocation gives capacity 8.
    buf << 'e';
    EXPECT_EQ(text_of(buf), "abcde");
    EXPECT_FALSE(buf.truncated());
}

// Capacity 6 holding "ab" keeps the first 4 printed bytes, "key=", and drops the rest.
TEST(AutoBuffer, FormattedAppendKeepsWhatFitsWhenStorageCannotGrow) {
    vask_test::failing_mempool pool(1);
    vask::AutoBuffer buf(pool, 6);
    buf << "ab";
    buf.pushf("%s=%d", "key", 123456);
    EXPECT_EQ(text_of(buf), "abkey=");
    EXPECT_EQ(buf.size(), 6u);
    EXPECT_TRUE(buf.truncated());
}

// With no allocation granted the buffer stays at capacity 0. Every append sets the flag, reserve
// fails, and no block is left outstanding.
TEST(AutoBuffer, FailedInitialAllocationLeavesEmptyBufferThatNeverThrows) {
    vask_test::failing_mempool pool(0);
    vask::AutoBuffer buf(pool, 64);
    EXPECT_EQ(buf.capacity(), 0u);
    EXPECT_STREQ(buf.c_str(), "");
    buf << "abc";
    EXPECT_STREQ(buf.c_str(), "");
    EXPECT_TRUE(buf.truncated());
    buf.pushf("%d", 5);
    EXPECT_EQ(buf.size(), 0u);
    EXPECT_TRUE(buf.truncated());
    buf << 'c';
    EXPECT_TRUE(buf.truncated());
    EXPECT_FALSE(buf.reserve(10));
    EXPECT_EQ(pool.outstanding_blocks(), 0u);
}

TEST(AutoBuffer, HugeRequestsFailInsteadOfWrapping) {
    vask_test::counting_mempool pool;
    vask::AutoBuffer buf(pool, 8);
    buf << "abc";
    // The request is refused before the pool is asked; the single malloc is the one made at
    // construction.
    EXPECT_FALSE(buf.reserve(static_cast<size_t>(-1)));
    EXPECT_EQ(pool.mallocs(), 1u);  // asked the pool for nothing that wrapped
    EXPECT_EQ(text_of(buf), "abc");
    // A length that would wrap size + len cannot grow; what fits is kept.
    static const char source[16] = "defghijklmnopqr";
    // Only the 5 bytes that fill capacity 8 are read from source, not the length passed.
    buf.push(source, static_cast<size_t>(-1) - 1);
    EXPECT_TRUE(buf.truncated());
    EXPECT_EQ(text_of(buf), "abcdefgh");
    EXPECT_EQ(pool.mallocs(), 1u);
}

// Each case starts at capacity 2, so most appends grow the buffer. Plain char is written as a
// character, while signed and unsigned char are written as numbers. The long cases expect a 64-bit
// long.
TEST(AutoBuffer, TypedAppendsUseTheirTextForms) {
    struct Case {
        const char* what;
        std::function<void(vask::AutoBuffer&)> append;
        const char* expected;
    } cases[] = {
        {"bool true", [](vask::AutoBuffer& b) { b << true; }, "true"},
        {"bool false", [](vask::AutoBuffer& b) { b << false; }, "false"},
        {"char", [](vask::AutoBuffer& b) { b << static_cast<char>(65); }, "A"},
        {"signed char", [](vask::AutoBuffer& b) { b << static_cast<signed char>(65); }, "65"},
        {"signed char negative", [](vask::AutoBuffer& b) { b << static_cast<signed char>(-128); },
         "-128"},
        {"unsigned char", [](vask::AutoBuffer& b) { b << static_cast<unsigned char>(255); }, "255"},
        {"short", [](vask::AutoBuffer& b) { b << static_cast<short>(-32768); }, "-32768"},
        {"unsigned short", [](vask::AutoBuffer& b) { b << static_cast<unsigned short>(65535); },
         "65535"},
        {"int", [](vask::AutoBuffer& b) { b << INT_MIN; }, "-2147483648"},
        {"unsigned int", [](vask::AutoBuffer& b) { b << UINT_MAX; }, "4294967295"},
        {"long", [](vask::AutoBuffer& b) { b << LONG_MIN; }, "-9223372036854775808"},
        {"unsigned long", [](vask::AutoBuffer& b) { b << ULONG_MAX; }, "18446744073709551615"},
        {"long long", [](vask::AutoBuffer& b) { b << LLONG_MAX; }, "9223372036854775807"},
        {"unsigned long long", [](vask::AutoBuffer& b) { b << ULLONG_MAX; },
         "18446744073709551615"},
        {"double", [](vask::AutoBuffer& b) { b << 1.5; }, "1.5"},
        {"double large", [](vask::AutoBuffer& b) { b << 1e20; }, "1e+20"},
        {"float", [](vask::AutoBuffer& b) { b << 0.25f; }, "0.25"},
        {"null pointer", [](vask::AutoBuffer& b) { b << static_cast<const void*>(nullptr); },
         "(nil)"},
        {"pointer", [](vask::AutoBuffer& b) { b << reinterpret_cast<const void*>(0x1f); }, "0x1f"},
        {"push int", [](vask::AutoBuffer& b) { b.push(-7); }, "-7"},
        {"push char", [](vask::AutoBuffer& b) { b.push('z'); }, "z"},
        {"push text with length", [](vask::AutoBuffer& b) { b.push("abcdef", 3); }, "abc"},
    };
    for (const Case& c : cases) {
        vask::AutoBuffer buf(2);
        buf << "<";
        c.append(buf);
        buf << ">";
        EXPECT_EQ(text_of(buf), std::string("<") + c.expected + ">") << c.what;
    }
}

TEST(AutoBuffer, AppendsAnotherBufferAndChains) {
    // Appending a buffer appends its text; << returns the buffer, so calls chain.
    vask::AutoBuffer a(8), b(8);
    a << "x=" << 3 << ',' << true;
    b << "[" << a << "]";
    EXPECT_STREQ(b.c_str(), "[x=3,true]");
}

// The appended text may lie in the buffer's own storage, which growth
// moves; the copy must come from the text, not from the released block.
TEST(AutoBuffer, AppendsItsOwnTextAcrossGrowth) {
    struct Case {
        const char* what;
        std::function<void(vask::AutoBuffer&)> append;
        const char* expected;
    } cases[] = {
        {"whole buffer", [](vask::AutoBuffer& b) { b << b; }, "abcdabcd"},
        {"suffix as text", [](vask::AutoBuffer& b) { b.push(b.c_str() + 2); }, "abcdcd"},
        {"piece by length", [](vask::AutoBuffer& b) { b.push(b.c_str() + 1, 2); }, "abcdbc"},
        {"twice in a row", [](vask::AutoBuffer& b) { b << b << b; }, "abcdabcdabcdabcd"},
    };
    for (const Case& c : cases) {
        vask_test::counting_mempool pool;
        {
            // "abcd" fills capacity 4, so appending its own text forces growth that moves the
            // storage.
            vask::AutoBuffer buf(pool, 4);
            buf << "abcd";
            c.append(buf);
            EXPECT_EQ(text_of(buf), c.expected) << c.what;
            EXPECT_FALSE(buf.truncated()) << c.what;
        }
        EXPECT_EQ(pool.outstanding_blocks(), 0u) << c.what;
    }

    // Without room to grow, what fits is still taken from the text itself.
    vask_test::failing_mempool pool(1);
    vask::AutoBuffer buf(pool, 6);
    buf << "abcd";
    buf << buf;
    // Capacity 6 with no growth: only "ab" of the 4 copied bytes fits.
    EXPECT_EQ(text_of(buf), "abcdab");
    EXPECT_TRUE(buf.truncated());
}

// The target uses the default allocator and the source uses the pool. The target takes the
// source's block as is (same pointer), and the source is left empty with capacity 0.
TEST(AutoBuffer, TransferMovesStorageAndLeavesSourceEmpty) {
    vask_test::counting_mempool pool;
    {
        vask::AutoBuffer target(16);
        target << "old";
        {
            vask::AutoBuffer source(pool, 4);
            source << "moved text";
            const char* storage = source.c_str();
            target.transfer_from(source);
            EXPECT_EQ(target.c_str(), storage);
            EXPECT_STREQ(target.c_str(), "moved text");
            EXPECT_STREQ(source.c_str(), "");
            EXPECT_EQ(source.size(), 0u);
            EXPECT_EQ(source.capacity(), 0u);
            source << "again";  // the source stays usable on its pool
            EXPECT_STREQ(source.c_str(), "again");
        }
        // Transferring a buffer to itself leaves its text and storage usable.
        target.transfer_from(target);
        EXPECT_STREQ(target.c_str(), "moved text");
        target << "!";
        EXPECT_STREQ(target.c_str(), "moved text!");
    }
    // The taken-over storage went back to the pool it came from.
    EXPECT_EQ(pool.outstanding_blocks(), 0u);
    EXPECT_EQ(pool.size_mismatches(), 0u);
}

// After growing from 4 to 8, clear() empties the text but keeps all 8 bytes of capacity.
TEST(AutoBuffer, ClearKeepsStorage) {
    vask::AutoBuffer buf(4);
    buf << "abcdef";
    size_t capacity = buf.capacity();
    buf.clear();
    EXPECT_STREQ(buf.c_str(), "");
    EXPECT_TRUE(buf.empty());
    EXPECT_EQ(buf.capacity(), capacity);
}

}  // namespace
