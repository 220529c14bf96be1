// test-labels: services threads
// The blocking acquire, waiting on a thread of its own while another session
// holds the place.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"

namespace {

using namespace zkwrapper;

class ZkSemaphoreWait : public zk_testing::ZkFixture {
protected:
    void SetUp() override {
        // The client formats its informational lines in a buffer that all of
        // its sessions share; keep them quiet so that only this code's
        // threads are under watch.
        zoo_set_debug_level(ZOO_LOG_LEVEL_WARN);
        ZkFixture::SetUp();
    }
    void TearDown() override {
        zk_semaphore::set_retry_interval_ms(zk_semaphore::RETRY_INTERVAL_SEC * 1000);
    }
};

TEST_F(ZkSemaphoreWait, BlockingAcquireGetsThePlaceOnceTheHolderLeaves) {
    zk_testing::test_object obj(path("obj"), &manager_);
    ASSERT_EQ(0, obj.add_to_cluster());
    ASSERT_EQ(0, obj.create_semaphore("k", 1));
    zk_search_cluster_manager other("other");
    ASSERT_EQ(0, other.connect(hosts_, root_, kUser, kPassword, true));
    zk_testing::test_object theirs(path("obj"), &other);
    ASSERT_EQ(0, theirs.acquire_semaphore("k"));

    zk_semaphore::set_retry_interval_ms(100);
    std::future<int> waiting =
        std::async(std::launch::async, [&] { return obj.acquire_semaphore("k"); });
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(500)));
    ASSERT_EQ(0, theirs.release_semaphore("k"));
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(20)));
    EXPECT_EQ(0, waiting.get());
    EXPECT_EQ(1u, admin_->children(path("obj/control_node/semaphore/k")).size());
    EXPECT_EQ(ZK_RET_SEM_BUSY, theirs.try_acquire_semaphore("k"));
    EXPECT_EQ(0, obj.release_semaphore("k"));
}

}  // namespace
