// test-labels: services slow
// A shell killed outright cannot give its lock back: the lock goes with its
// ZooKeeper session, once the server ends that session.
#include <signal.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/vorlin_brask/brask_fixture.h"

namespace {

using BraskSession = brask_testing::BraskCluster;
using brask_testing::kWrite;

TEST_F(BraskSession, AKilledWriterFreesTheLockWhenItsSessionEnds) {
    vorlin_test::child_process killed, next;
    start(killed, {"-w"}, "killed", true);
    ASSERT_TRUE(home_.wait_for("in.killed"));
    start(next, {"-w"}, "next");
    ASSERT_TRUE(wait_log("acquire write lock ing...", 2));
    EXPECT_FALSE(home_.exists("in.next"));

    std::string killed_pid = " pid:" + std::to_string(killed.pid()) + " ";
    kill(killed.pid(), SIGKILL);
    EXPECT_EQ(-1, killed.wait_exit());
    // The holder of the dead shell outlives it until the session expires
    // (beside it the waiting shell's place of the moment, if any).
    int dead_holders = 0;
    for (const std::string& holder : holders(kWrite))
        dead_holders += holder.find(killed_pid) != std::string::npos;
    EXPECT_EQ(1, dead_holders);

    EXPECT_TRUE(
        vorlin_test::wait_until([&] { return home_.exists("in.next"); }, std::chrono::seconds(60)));
    EXPECT_EQ(0, next.wait_exit()) << home_.output("next");
    EXPECT_TRUE(lock_free());
}

}  // namespace
