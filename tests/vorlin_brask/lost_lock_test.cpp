// test-labels: services timing slow
// A shell that loses its ZooKeeper session while its script runs no longer
// holds its lock: it stops the script before the server can hand the lock
// to another shell, says so and ends with 1. A shell stopped with its
// script by job control for so long that its lock may be gone kills the
// script without letting it run again. A connection that comes back on the
// same session in time, a short stop, and a session that expires before the
// shell holds anything, cost it nothing.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/vorlin_brask/brask_fixture.h"

namespace {

using brask_testing::brask_home;
using brask_testing::kWrite;
using brask_testing::pseudo_terminal;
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

    // The time-out the server grants the shells' sessions: the observer's.
    std::chrono::milliseconds session_timeout() {
        return std::chrono::milliseconds(observer_.session_timeout_ms());
    }
};

// The milliseconds the log gives between the SIGTERM to the script's group
// and the SIGKILL that followed for `reason`, -1 without such a SIGKILL.
long sigkill_delay(const std::string& log, const std::string& reason) {
    const std::string line = reason + ": killing the script's process group, ";
    size_t at = log.find(line);
    return at == std::string::npos ? -1 : atol(log.c_str() + at + line.size());
}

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
    ASSERT_TRUE(wait_until([&] { return cut_off.log_has(kLostWriteLock); }))
        << cut_off.output("a") << cut_off.log();
    // The script is gone: bytes that pass again let a give its lock back
    // sooner than its client's waits on a dead connection would.
    relay.thaw();
    EXPECT_EQ(1, a.wait_exit_for(std::chrono::seconds(30))) << cut_off.output("a");
    EXPECT_TRUE(says_lost_lock(cut_off, "a")) << cut_off.output("a");
    // What the script started went with it, SIGTERM or not.
    EXPECT_EQ(std::vector<pid_t>{}, brask_testing::group_members(script_pid("a")));
    EXPECT_EQ(0, b.wait_exit_for(std::chrono::seconds(30))) << home_.output("b");

    std::map<std::string, span> s = spans();
    ASSERT_EQ(2u, s.size());
    ASSERT_GT(s["a"].end, 0) << "the script of the writer cut off never ended";
    EXPECT_LE(s["a"].end, s["b"].start);
}

TEST_F(BraskLostLock, AShellStoppedPastItsSessionTimeOutKillsItsScriptAtOnceOnceContinued) {
    child_process a;
    home_.start(a, {"-w", script_, "a", "wait", "stubborn"}, "a");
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
    // The child that ignores SIGTERM went with the expiry, without the
    // grace a lost connection would have left it.
    std::string log = home_.log();
    long killed_after = sigkill_delay(log, "zookeeper session expired");
    EXPECT_GE(killed_after, 0) << log;
    EXPECT_LT(killed_after, session_timeout().count() / 6) << log;
    EXPECT_TRUE(wait_until([&] { return brask_testing::group_members(script).empty(); },
                           std::chrono::seconds(1)));
}

TEST_F(BraskLostLock, AConnectionBackOnTheSameSessionInTimeKeepsTheScriptAndTheLock) {
    vorlin_test::loopback_relay relay;
    relay.open(zk_port());
    brask_home relayed;
    relayed.write_conf("127.0.0.1:" + std::to_string(relay.port()), root_);
    const std::chrono::milliseconds timeout = session_timeout();
    child_process a;
    relayed.start(a, {"-w", script_, "a", "wait"}, "a");
    ASSERT_TRUE(home_.wait_for("in.a")) << relayed.output("a");
    auto locked = std::chrono::steady_clock::now();
    // The holder node names the shell and its session.
    const std::vector<std::string> held = holders(kWrite);
    ASSERT_EQ(1u, held.size());

    // A silence shorter than the client waits before it gives the
    // connection up.
    relay.freeze();
    std::this_thread::sleep_for(timeout / 4);
    relay.thaw();
    EXPECT_EQ(held, holders(kWrite));
    // Then, later than two thirds of the time-out after the lock was
    // taken, the server's end closes the connection, as a restarting server
    // does, and the client comes back on the same session at once.
    std::this_thread::sleep_until(locked + timeout * 5 / 6);
    relay.drop_links();
    ASSERT_TRUE(wait_until([&] {
        return relayed.log_has("zookeeper connection back") ||
               !brask_testing::process_alive(a.pid());
    })) << relayed.log();
    EXPECT_TRUE(relayed.log_has("network err handler called")) << relayed.log();
    EXPECT_EQ(held, holders(kWrite));

    go("a");
    EXPECT_EQ(0, a.wait_exit_for(std::chrono::seconds(30))) << relayed.output("a");
    EXPECT_EQ("", relayed.output("a"));
    EXPECT_FALSE(relayed.log_has("stopping the script")) << relayed.log();
    EXPECT_TRUE(relayed.log_has("release write lock result=0")) << relayed.log();
    EXPECT_TRUE(spans()["a"].end > 0);
}

TEST_F(BraskLostLock, ASessionThatExpiresBeforeTheShellHoldsAnythingCostsItNothing) {
    const std::chrono::milliseconds timeout = session_timeout();
    child_process a, b;
    start(a, {"-w"}, "a", true);
    ASSERT_TRUE(home_.wait_for("in.a")) << home_.output("a");
    // b asks again for the busy lock only once its session has expired
    // and a new one stands in for it.
    brask_home waiting;
    const std::chrono::milliseconds retry = timeout + std::chrono::seconds(3);
    waiting.write_conf(
        hosts_, root_,
        "[brask]\nreader_poll_ms : 100\nlock_retry_ms : " + std::to_string(retry.count()) + "\n");
    waiting.start(b, {"-w", script_, "b"}, "b");
    ASSERT_TRUE(wait_until([&] { return waiting.log_has("semaphore bash_wlock busy"); }))
        << waiting.log();

    b.pause();
    std::this_thread::sleep_for(timeout + std::chrono::seconds(1));
    b.resume();
    ASSERT_TRUE(wait_until([&] { return waiting.log_has("zokeeper reconnect succeed"); }))
        << waiting.log();
    ASSERT_TRUE(waiting.log_has("Session expired"));
    go("a");
    EXPECT_EQ(0, a.wait_exit()) << home_.output("a");

    EXPECT_EQ(0, b.wait_exit_for(std::chrono::seconds(30))) << waiting.output("b");
    EXPECT_EQ("", waiting.output("b"));
    EXPECT_TRUE(home_.exists("in.b"));
    EXPECT_TRUE(lock_free());
}

// Adds a line to "ticks.<name>" every 50 ms until told to end, then ends
// with 3; continued after a stop it adds a line at once, and SIGTERM adds
// a last one and ends it with 5. The wait for the pause, unlike the pause
// run in the foreground, gives way to a signal at once. Notes its process
// and its parent, the shell, first.
const char kTickingScript[] =
    "trap 'echo \"$1 trap\" >> WORK/ticks.$1; exit 5' TERM\n"
    "trap 'echo \"$1 continued\" >> WORK/ticks.$1' CONT\n"
    "echo \"$$ $PPID\" > WORK/pid.part\n"
    "mv WORK/pid.part WORK/pid.$1\n"
    "while [ ! -e WORK/go.$1 ]; do\n"
    "  echo \"$1 tick\" >> WORK/ticks.$1\n"
    "  sleep 0.05 & wait $!\n"
    "done\n"
    "exit 3\n";

// A writer started from a job-control shell on a terminal, as an operator
// runs one, and stopped there with ^Z.
class BraskJobStop : public BraskLostLock {
protected:
    void TearDown() override {
        terminal_.type("exit\n");
        bash_.wait_exit_for(std::chrono::seconds(10));
        BraskLostLock::TearDown();
    }

    // Runs the ticking script as "a" under the write lock, and stops the
    // job once the script has ticked: on return shell_ and script_ are
    // stopped, and ticks() is what the script wrote before the stop.
    void run_and_stop() {
        ASSERT_TRUE(terminal_.ready());
        terminal_.start_job_control_shell(bash_, home_.work("bash.out"));
        ASSERT_TRUE(terminal_.shows("$ ")) << terminal_.shown();
        ASSERT_TRUE(terminal_.type(home_.brask() + " -w " +
                                   home_.script("ticking.sh", kTickingScript) + " a\n"));
        ASSERT_TRUE(home_.wait_for("pid.a")) << terminal_.shown();
        std::istringstream(vorlin_test::read_file(home_.work("pid.a"))) >> script_ >> shell_;
        ASSERT_TRUE(wait_until([&] { return !ticks().empty(); })) << terminal_.shown();

        ASSERT_TRUE(terminal_.type("\x1a"));
        ASSERT_TRUE(terminal_.shows("Stopped")) << terminal_.shown();
        EXPECT_EQ('T', state_of(shell_));
        EXPECT_EQ('T', state_of(script_));
    }

    std::string ticks() { return vorlin_test::read_file(home_.work("ticks.a")); }

    static char state_of(pid_t pid) {
        char state = 0;
        pid_t group = 0;
        brask_testing::process_state(pid, &state, &group);
        return state;
    }

    // Waits for the continued shell to end; true when the job-control
    // shell then gives `status` as the job's.
    bool job_ends_with(int status) {
        if (!wait_until([&] { return !brask_testing::process_alive(shell_); })) return false;
        return terminal_.type("echo \"status=$?.\"\n") &&
               terminal_.shows("status=" + std::to_string(status) + ".");
    }

    pseudo_terminal terminal_;
    child_process bash_;
    pid_t shell_ = 0;
    pid_t script_ = 0;
};

TEST_F(BraskJobStop, AShortStopLetsTheScriptGoOnToItsOwnEnd) {
    ASSERT_NO_FATAL_FAILURE(run_and_stop());
    const std::string before = ticks();
    ASSERT_TRUE(terminal_.type("fg\n"));
    EXPECT_TRUE(wait_until([&] { return ticks().size() > before.size(); })) << terminal_.shown();
    go("a");
    EXPECT_TRUE(job_ends_with(3)) << terminal_.shown();
    EXPECT_EQ(std::string::npos, terminal_.shown().find("lost lock")) << terminal_.shown();
    EXPECT_TRUE(lock_free());
}

TEST_F(BraskJobStop, AStopPastTheSessionTimeOutKillsTheScriptBeforeItRunsAgain) {
    ASSERT_NO_FATAL_FAILURE(run_and_stop());
    // The server ends the stopped shell's session, and the writer waiting
    // meanwhile takes the lock and runs its script.
    child_process b;
    start(b, {"-w"}, "b", true);
    ASSERT_TRUE(home_.wait_for("in.b")) << home_.output("b");
    const std::string before = ticks();

    ASSERT_TRUE(terminal_.type("fg\n"));
    EXPECT_TRUE(job_ends_with(1)) << terminal_.shown();
    EXPECT_TRUE(terminal_.shows(std::string(kLostWriteLock) + "\r\n")) << terminal_.shown();
    // Not a tick, not its SIGTERM trap: nothing of the script ran beside
    // the other writer's. Whether a continued script would have written
    // before its end is a race; the shell's log tells without one that it
    // was killed still stopped, never continued to be told to stop.
    EXPECT_EQ(before, ticks());
    EXPECT_TRUE(home_.log_has("killing the stopped script's process group")) << home_.log();
    EXPECT_FALSE(home_.log_has("stopping the script")) << home_.log();
    EXPECT_EQ(std::vector<pid_t>{}, brask_testing::group_members(script_));
    go("b");
    EXPECT_EQ(0, b.wait_exit_for(std::chrono::seconds(30))) << home_.output("b");
}

}  // namespace
