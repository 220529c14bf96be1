// test-labels: services threads
// Listing a semaphore's holders while places come and go from another
// session: a place that goes between the listing of the children and the
// read of its holder text is no holder any more, never a failed listing.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"

namespace {

using namespace zkwrapper;

class ZkSemaphoreChurn : public zk_testing::ZkFixture {
protected:
    void SetUp() override {
        // The client formats its informational lines in a buffer that all of
        // its sessions share; keep them quiet so that only this code's
        // threads are under watch.
        zoo_set_debug_level(ZOO_LOG_LEVEL_WARN);
        ZkFixture::SetUp();
    }
};

TEST_F(ZkSemaphoreChurn, AHolderThatGoesWhileListedIsSkipped) {
    zk_testing::test_object obj(path("obj"), &manager_);
    ASSERT_EQ(0, obj.add_to_cluster());
    ASSERT_EQ(0, obj.create_semaphore("k", 100));
    std::string sem = path("obj/control_node/semaphore/k");

    // One place held throughout by a session of its own.
    zk_search_cluster_manager steady("steady");
    ASSERT_EQ(0, steady.connect(hosts_, root_, kUser, kPassword, true));
    zk_testing::test_object theirs(path("obj"), &steady);
    ASSERT_EQ(0, theirs.try_acquire_semaphore("k"));
    std::vector<std::string> held;
    ASSERT_EQ(0, obj.get_semaphore_holders("k", &held));
    ASSERT_EQ(1u, held.size());
    const std::string steady_text = held[0];

    // Another session makes holder nodes "churn <i>" one after the other,
    // deleting each as soon as the next one stands: nodes 0 .. gone-1 are
    // gone for good, none beyond begun-1 was ever made.
    vorlin_test::zk_test_client churner(hosts_, std::string(kUser) + ":" + kPassword);
    std::atomic<bool> stop{false};
    std::atomic<int> begun{0}, gone{0}, churn_error{ZOK};
    std::thread churn([&] {
        std::string previous;
        for (int i = 0; !stop.load(); ++i) {
            begun.store(i + 1);
            std::string data = "{\"holder\":\"churn " + std::to_string(i) + "\"}";
            char made[512];
            int rc = zoo_create(churner.handle(), (sem + "/x-churn-").c_str(), data.data(),
                                static_cast<int>(data.size()), &ZOO_OPEN_ACL_UNSAFE,
                                ZOO_EPHEMERAL | ZOO_SEQUENCE, made, sizeof(made));
            if (rc == ZOK && !previous.empty())
                rc = zoo_delete(churner.handle(), previous.c_str(), -1);
            if (rc != ZOK) {
                churn_error.store(rc);
                return;
            }
            gone.store(i);
            previous = made;
        }
    });
    vorlin_test::wait_until([&] { return gone.load() >= 2 || churn_error.load() != ZOK; });

    const int kListings = 100;
    int listed = 0;
    for (; listed < kListings; ++listed) {
        int gone_before = gone.load();
        std::vector<std::string> texts;
        int ret = obj.get_semaphore_holders("k", &texts);
        int begun_after = begun.load();
        EXPECT_EQ(ZK_RET_OK, ret) << "listing " << listed;
        int steady_seen = 0;
        for (const std::string& text : texts) {
            if (text == steady_text) {
                ++steady_seen;
                continue;
            }
            if (text.rfind("churn ", 0) != 0) {
                ADD_FAILURE() << "not a holder of this test: " << text;
                continue;
            }
            int i = std::stoi(text.substr(6));
            EXPECT_GE(i, gone_before) << "a holder gone before the listing began";
            EXPECT_LT(i, begun_after) << "a holder not yet made when the listing ended";
        }
        EXPECT_EQ(1, steady_seen) << "listing " << listed;
        if (ret != ZK_RET_OK || steady_seen != 1) break;
    }
    stop.store(true);
    churn.join();
    EXPECT_EQ(ZOK, churn_error.load());
    EXPECT_EQ(kListings, listed);
    EXPECT_EQ(0, theirs.release_semaphore("k"));
}

}  // namespace
