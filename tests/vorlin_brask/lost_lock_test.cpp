// test-labels: services timing slow
// A shell that loses its ZooKeeper session while its script runs no longer
// holds its lock: it stops the script before the server can hand the lock
// to another shell, says so and ends with 1.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/vorlin_brask/brask_fixture.h"

namespace {

using brask_testing::brask_home;
using brask_testing::kWrite;
using brask_testing::span;
using vorlin_test::child_process;
using vorlin_test::wait_until;

const char kLostWriteLock[] = "lost lock bash_wlock, script stopped";

// The span script of the fixture that also notes its process and, told to
// stop, notes its end before it goes; "stubborn" leaves a child behind
// that ignores SIGTERM.
const char kStoppableScript[] =
    "trap 'echo \"$1 end $(date +%s%N)\" >> WORK/spans; exit 5' TERM\n"
    "echo $$ > WORK/pid.$1\n"
    "echo \"$1 start $(date +%s%N)\" >> WORK/spans\n"
    "touch WORK/in.$1\n"
    "if [ \"$3\" = stubborn ]; then (trap '' TERM; exec sleep 60) & fi\n"
    "n=0\n"
    "while [ \"$2\" = wait ] && [ ! -e WORK/go.$1 ]; do\n"
    "  sleep 0.05; n=$((n+1)); [ $n -gt 2400 ] && exit 9\n"
    "done\n"
    "echo \"$1 end $(date +%s%N)\" >> WORK/spans\n";

class BraskLostLock : public brask_testing::BraskCluster {
protected:
    void SetUp() override {
        BraskCluster::SetUp();
        script_ = home_.script("stoppable.sh", kStoppableScript);
    }
    void TearDown() override {
        // Lets a script that was not stopped end by itself.
        go("a");
    }

    // The shell's last words on standard error (the script's own come first).
    bool says_lost_lock(const brask_home& home, const std::string& name) {
        std::string err = vorlin_test::read_file(home.work(name + ".err"));
        std::string last = std::string(kLostWriteLock) + "\n";
        return err.size() >= last.size() &&
               err.compare(err.size() - last.size(), last.size(), last) == 0;
    }

    pid_t script_pid(const std::string& name) {
        return static_cast<pid_t>(atoi(vorlin_test::read_file(home_.work("pid." + name)).c_str()));
    }
};

// The port of the first server of the test run's ZooKeeper.
unsigned zk_port() {
    std::string hosts = vorlin_test::zk_hosts();
    std::string first = hosts.substr(0, hosts.find(','));
    return static_cast<unsigned>(std::stoul(first.substr(first.rfind(':') + 1)));
}

TEST_F(BraskLostLock, AWriterCutOffFromItsServerIsStoppedBeforeTheNextWriterEnters) {
    // Writer a reaches the server through a relay that the test silences;
    // writer b waits for the lock on a connection of its own.
    vorlin_test::loopback_relay relay;
    relay.open(zk_port());
    brask_home cut_off;
    cut_off.write_conf("127.0.0.1:" + std::to_string(relay.port()), root_);
    child_process a, b;
    cut_off.start(a, {"-w", script_, "a", "wait", "stubborn"}, "a");
    ASSERT_TRUE(home_.wait_for("in.a")) << cut_off.output("a");
    start(b, {"-w"}, "b");
    ASSERT_TRUE(wait_log("acquire write lock ing...")) << home_.log();

    relay.freeze();
    EXPECT_EQ(1, a.wait_exit_for(std::chrono::seconds(30))) << cut_off.output("a");
    EXPECT_TRUE(says_lost_lock(cut_off, "a")) << cut_off.output("a");
    EXPECT_TRUE(cut_off.log_has(kLostWriteLock)) << cut_off.log();
    // What the script started went with it, SIGTERM or not.
    EXPECT_EQ(std::vector<pid_t>{}, brask_testing::group_members(script_pid("a")));
    EXPECT_EQ(0, b.wait_exit_for(std::chrono::seconds(30))) << home_.output("b");

    std::map<std::string, span> s = spans();
    ASSERT_EQ(2u, s.size());
    ASSERT_GT(s["a"].end, 0) << "the script of the writer cut off never ended";
    EXPECT_LE(s["a"].end, s["b"].start);
}

TEST_F(BraskLostLock, AShellStoppedPastItsSessionTimeOutStopsItsScriptOnceContinued) {
    child_process a;
    start(a, {"-w"}, "a", true);
    ASSERT_TRUE(home_.wait_for("in.a")) << home_.output("a");
    pid_t script = script_pid("a");
    ASSERT_GT(script, 0);

    kill(a.pid(), SIGSTOP);
    // The server ends the stopped shell's session, and its holder node with it.
    bool expired = wait_until([&] { return holders(kWrite).empty(); }, std::chrono::seconds(30));
    kill(a.pid(), SIGCONT);
    ASSERT_TRUE(expired);
    EXPECT_TRUE(
        wait_until([&] { return !brask_testing::process_alive(script); }, std::chrono::seconds(1)));
    EXPECT_EQ(1, a.wait_exit_for(std::chrono::seconds(30))) << home_.output("a");
    EXPECT_TRUE(says_lost_lock(home_, "a")) << home_.output("a");
}

}  // namespace
