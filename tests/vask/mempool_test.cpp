/*
 * Checks vask::syspool, the mempool over the C heap, and the two test pools used throughout the
 * suite. counting_mempool records each block's size and flags frees with a wrong size or an
 * unknown pointer. failing_mempool grants a set number of blocks and then refuses.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/test_mempools.h"
#include "vask/pool/vask_pool.h"

namespace {

TEST(Syspool, BlocksAreUsableAndReturnedWhateverSizeIsTold) {
    vask::syspool pool;
    char* p = static_cast<char*>(pool.malloc(100));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 100);
    EXPECT_EQ(p[99], 'x');
    pool.free(p, 1);  // the size is only a hint; a leak shows under LeakSanitizer
    pool.free(nullptr, 0);
}

TEST(Syspool, InstancesAreInterchangeable) {
    vask::syspool a;
    vask::syspool b = a;
    vask::mempool& through_base = b;
    void* p = a.malloc(32);
    ASSERT_NE(p, nullptr);
    through_base.free(p, 32);
}

TEST(TestMempools, CountingPoolTracksSizesAndStrayFrees) {
    vask_test::counting_mempool pool;
    void* a = pool.malloc(10);
    void* b = pool.malloc(20);
    EXPECT_EQ(pool.outstanding_bytes(), 30u);
    EXPECT_EQ(pool.block_size(b), 20u);
    // A free with the wrong size is counted as a mismatch but still releases the block, so the
    // next free of a is a stray; frees() ends at 2, which leaves the stray out.
    pool.free(a, 11);
    EXPECT_EQ(pool.size_mismatches(), 1u);
    pool.free(a, 10);
    EXPECT_EQ(pool.unknown_frees(), 1u);
    pool.free(b, 20);
    EXPECT_EQ(pool.outstanding_blocks(), 0u);
    EXPECT_EQ(pool.mallocs(), 2u);
    EXPECT_EQ(pool.frees(), 2u);
}

TEST(TestMempools, FailingPoolRefusesAfterItsAllowance) {
    // An allowance of one: the second request is refused with nullptr and counted, until allow
    // grants one more.
    vask_test::failing_mempool pool(1);
    void* a = pool.malloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(pool.malloc(8), nullptr);
    EXPECT_EQ(pool.refused(), 1u);
    pool.allow(1);
    void* b = pool.malloc(8);
    EXPECT_NE(b, nullptr);
    pool.free(a, 8);
    pool.free(b, 8);
    EXPECT_EQ(pool.outstanding_blocks(), 0u);
}

}  // namespace
