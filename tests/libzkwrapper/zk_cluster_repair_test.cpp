// test-labels: services threads
// Two repairs of one cluster tree at the same time: a node or lock semaphore
// the other made between this one's existence test and its create is there,
// which is all a repair wants.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"

namespace {

using vorlin_test::stderr_capture;
using zkwrapper::zk_search_cluster_manager;

class ZkClusterRepair : public zk_testing::ZkFixture {};

TEST_F(ZkClusterRepair, ConcurrentRepairsOfOneTreeAllSucceed) {
    const int kRepairs = 4;
    const int kMaxRounds = 20;
    stderr_capture err;
    int round = 0;
    // Rounds go on until one repair has met a node made by another after
    // its own existence test, so that the race was really run.
    while (round < kMaxRounds && !err.contains("node already exist")) {
        std::string root = path("r" + std::to_string(++round));
        std::vector<std::unique_ptr<zk_search_cluster_manager>> managers;
        for (int i = 0; i < kRepairs; ++i) {
            managers.push_back(std::make_unique<zk_search_cluster_manager>("m"));
            ASSERT_EQ(0, managers.back()->connect(hosts_, root, kUser, kPassword, false));
        }
        std::atomic<int> ready{0};
        std::vector<int> answers(kRepairs, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < kRepairs; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kRepairs) std::this_thread::yield();
                answers[i] = managers[i]->check_nodes(1);
            });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < kRepairs; ++i) EXPECT_EQ(0, answers[i]) << "round " << round;
        EXPECT_EQ(15u, admin_->tree(root).size());
        EXPECT_EQ("{\"shared_num\":\"200\"}", data(root + "/control_node/semaphore/bash_rlock"));
    }
    EXPECT_TRUE(err.contains("node already exist")) << "no repair met another's node";
}

}  // namespace
