/*
 * Tests vask::pool_allocator, which draws n*sizeof(T) bytes from a vask::mempool or, when it has
 * none, from the C heap, together with the helpers vask_alloc, vask_destruct and pair_first. The
 * pool-backed cases use counting_mempool to check that every block comes back with the byte count
 * it was asked for, and failing_mempool to force exhaustion. A failed allocation throws
 * vask::BadAllocException, whose message names the size or count and the pool address;
 * pointer_text formats that address the same way for comparison.
 */
#include "vask/pool/vask_poolalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/test_mempools.h"
#include "vask/alloc/vask_alloc.h"
#include "vask/utils/vask_construct.h"
#include "vask/utils/vask_utils.h"

namespace {

struct sixteen_bytes {
    char bytes[16];
};

// Formats with %p, so the text matches how the exception message prints the pool pointer.
std::string pointer_text(const void* p) {
    char text[64];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

TEST(PoolAllocator, DrawsFromItsPoolAndReturnsTheSameByteCount) {
    vask_test::counting_mempool pool;
    vask::pool_allocator<sixteen_bytes> alloc(&pool);

    sixteen_bytes* block = alloc.allocate(3);
    // Three 16-byte elements give one 48-byte block.
    EXPECT_EQ(48u, pool.block_size(block));
    alloc.deallocate(block, 3);

    EXPECT_EQ(1u, pool.mallocs());
    EXPECT_EQ(1u, pool.frees());
    EXPECT_EQ(0u, pool.size_mismatches());
    EXPECT_EQ(0u, pool.outstanding_blocks());
}

TEST(PoolAllocator, WithoutPoolUsesTheCHeapWhateverTheCount) {
    vask::pool_allocator<int> alloc;
    EXPECT_EQ(nullptr, alloc._p_pool);
    int* block = alloc.allocate(4);
    ASSERT_NE(nullptr, block);
    for (int i = 0; i < 4; ++i) {
        block[i] = i;
    }
    // free() is told nothing about the size; a wrong count must not matter.
    alloc.deallocate(block, 1000);
}

// This pool refuses its very first request, so allocate must throw rather than return null, and
// the allocator keeps its pool afterwards.
TEST(PoolAllocator, ExhaustedPoolThrowsBadAllocWithSizeAndPool) {
    vask_test::failing_mempool pool;
    vask::pool_allocator<sixteen_bytes> alloc(&pool);
    try {
        alloc.allocate(3);
        FAIL() << "allocate over an exhausted pool returned";
    } catch (const vask::BadAllocException& e) {
        EXPECT_EQ("size[48] _p_pool[" + pointer_text(&pool) + "]", std::string(e.what()));
        EXPECT_EQ("vask::BadAllocException", std::string(e.name()));
        EXPECT_NE(nullptr, strstr(e.file(), "vask_poolalloc.h"));
        EXPECT_GT(e.line(), 0);
    }
    EXPECT_EQ(1u, pool.refused());
    EXPECT_EQ(&pool, alloc._p_pool);
}

TEST(PoolAllocator, CountWhoseByteSizeWrapsIsRefusedBeforeThePoolIsAsked) {
    vask_test::counting_mempool pool;
    vask::pool_allocator<sixteen_bytes> alloc(&pool);
    size_t wrapping_count = SIZE_MAX / sizeof(sixteen_bytes) + 2;  // x16 wraps to 16
    try {
        alloc.allocate(wrapping_count);
        FAIL() << "a wrapping count was served";
    } catch (const vask::Exception& e) {
        EXPECT_EQ("vask::BadAllocException", std::string(e.name()));
        EXPECT_EQ("count[" + std::to_string(wrapping_count) + "] element_size[16] _p_pool[" +
                      pointer_text(&pool) + "]",
                  std::string(e.what()));
    }
    // The pool never saw a request: the wrapping product is caught inside allocate itself.
    EXPECT_EQ(0u, pool.mallocs());
}

// Equality compares only the pool pointer, so converting construction, allocator_traits rebinding
// and assignment must carry the pool across element types.
TEST(PoolAllocator, CopiesAndRebindsKeepThePoolAndCompareByPool) {
    vask::syspool a, b;
    vask::pool_allocator<std::pair<int, double> > on_a(&a);
    vask::pool_allocator<char> rebound(on_a);
    std::allocator_traits<decltype(on_a)>::rebind_alloc<long> traits_rebound(on_a);
    vask::pool_allocator<char> assigned;
    assigned = rebound;

    struct Case {
        const char* what;
        bool equal;
        bool expected;
    } cases[] = {
        {"rebound keeps pool", rebound == on_a, true},
        {"traits rebind keeps pool", traits_rebound == on_a, true},
        {"assignment takes pool", assigned == rebound, true},
        {"other pool differs", vask::pool_allocator<char>(&b) == rebound, false},
        {"no pool differs from a pool", vask::pool_allocator<char>() == rebound, false},
        {"two without pool are equal", vask::pool_allocator<char>() == vask::pool_allocator<int>(),
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.equal) << c.what;
    }
    EXPECT_TRUE(vask::pool_allocator<char>(&b) != rebound);
}

TEST(PoolAllocator, StandardContainersDrawEveryBlockFromThePool) {
    vask_test::counting_mempool pool;
    {
        typedef std::pair<const int, std::string> entry;
        std::map<int, std::string, std::less<int>, vask::pool_allocator<entry> > map{
            vask::pool_allocator<entry>(&pool)};
        std::deque<long, vask::pool_allocator<long> > deque{vask::pool_allocator<long>(&pool)};
        std::vector<int, vask::pool_allocator<int> > vector{vask::pool_allocator<int>(&pool)};
        std::list<int, vask::pool_allocator<int> > list{vask::pool_allocator<int>(&pool)};
        // map and list take one node per element, so more than 2000 blocks come from the pool;
        // deque and vector add blocks of their own.
        for (int i = 0; i < 1000; ++i) {
            map[i] = std::to_string(i);
            deque.push_front(i);
            vector.push_back(i);
            list.push_back(i);
        }
        auto map_copy = map;  // the copy keeps drawing from the same pool
        map_copy.erase(5);
        EXPECT_EQ(999u, map_copy.size());
        EXPECT_EQ("999", map.at(999));
        EXPECT_EQ(999, deque.front());
        EXPECT_EQ(499500, std::accumulate(vector.begin(), vector.end(), 0));
    }
    EXPECT_GT(pool.mallocs(), 2000u);
    // After the containers leave scope every block is back with its requested byte count, so each
    // container's deallocate sizes match its allocate sizes.
    EXPECT_EQ(pool.mallocs(), pool.frees());
    EXPECT_EQ(0u, pool.size_mismatches());
    EXPECT_EQ(0u, pool.unknown_frees());
}

TEST(VaskAlloc, ByteSizeThatWrapsAnswersNullInsteadOfThrowing) {
    vask::vask_alloc<sixteen_bytes> alloc;
    // The same wrapping count as above, but vask_alloc reports it by returning nullptr.
    EXPECT_EQ(nullptr, alloc.allocate(SIZE_MAX / sizeof(sixteen_bytes) + 2));
    sixteen_bytes* block = alloc.allocate(2);
    ASSERT_NE(nullptr, block);
    block[1].bytes[15] = 'x';
    alloc.deallocate(block, 0);
}

struct destruction_counter {
    explicit destruction_counter(int* count) : _count(count) {}
    ~destruction_counter() { ++*_count; }
    int* _count;
};

TEST(VaskDestruct, RunsEachDestructorInTheRangeAndFreesNothing) {
    int destroyed = 0;
    // Stack storage filled with placement new: vask_destruct must only run destructors and never
    // free anything.
    alignas(destruction_counter) unsigned char storage[3 * sizeof(destruction_counter)];
    destruction_counter* items = reinterpret_cast<destruction_counter*>(storage);
    for (int i = 0; i < 3; ++i) {
        new (&items[i]) destruction_counter(&destroyed);
    }

    // An empty range [items, items) runs nothing, [items, items+2) runs two destructors, and the
    // single-pointer form runs one.
    vask::vask_destruct(items, items);
    EXPECT_EQ(0, destroyed);
    vask::vask_destruct(items, items + 2);
    EXPECT_EQ(2, destroyed);
    vask::vask_destruct(&items[2]);
    EXPECT_EQ(3, destroyed);
}

TEST(PairFirst, ReturnsTheStoredKeyNotACopy) {
    std::pair<std::string, int> entry("key", 1);
    // Equal addresses show the key is returned by reference.
    const std::string& key = vask::pair_first<std::pair<std::string, int> >()(entry);
    EXPECT_EQ(&entry.first, &key);
}

}  // namespace
