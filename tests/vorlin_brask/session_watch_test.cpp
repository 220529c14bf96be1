// test-labels: threads timing
// How the wait for a script follows the shell's ZooKeeper session, on a
// session whose connection the test switches: a lost connection stops the
// script two thirds of the time-out after the session was last heard, not
// before, unless it comes back first; an expiry leaves the script's group
// no grace, whether the script itself or only its child outlives SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlin_brask/brask_fixture.h"
#include "vorlin/brask/brask_script.h"

namespace {

// While connected, every probe is answered at once, as a server would. The
// client's own state may lag behind: it can still say connected after it
// has reported the connection lost.
class switched_session : public brask_session {
public:
    explicit switched_session(long timeout_ms) : timeout_ms_(timeout_ms) {}
    long timeout_ms() override { return timeout_ms_; }
    void probe() override {
        if (up_.load()) brask_note_heard(brask_monotonic_ms());
    }
    bool connected() override { return up_.load() || state_lags_.load(); }
    void set_connected(bool up) { up_.store(up); }
    void set_state_lags(bool lags) { state_lags_.store(lags); }

private:
    const long timeout_ms_;
    std::atomic<bool> up_{true};
    std::atomic<bool> state_lags_{false};
};

// Keeps a script busy for three seconds and more, then ends it with 9:
// longer than any case lets it run.
const std::string kKeepBusy =
    "n=0; while [ $n -lt 150 ]; do sleep 0.02; n=$((n + 1)); done; exit 9";

TEST(BraskSessionWatch, ALostConnectionStopsTheScriptAtItsDeadlineUnlessItComesBack) {
    // The script is stopped 600 ms after the session was last heard; the
    // grace after SIGTERM would end 2100 ms after.
    const long kTimeoutMs = 900;
    const long kStopMs = 600;
    const long kGraceMs = 1500;
    const long kNever = -1;
    struct Case {
        const char* name;
        std::string script;
        long back_after_ms;    // the connection up again, after the loss
        long expire_after_ms;  // the session reported expired, after the loss
        bool lost;
        int code;  // the shell's code for the script's end
        long min_ms, max_ms;
        bool state_lags = false;  // the client still says connected, yet nothing passes
    } cases[] = {
        {"back in time", "sleep 1", 100, kNever, false, 0, 1000, 1000 + kGraceMs},
        {"never back", "trap 'exit 5' TERM; " + kKeepBusy, kNever, kNever, true, 5, kStopMs,
         kStopMs + kGraceMs},
        {"never back, reported before the client's state says so",
         "trap 'exit 5' TERM; " + kKeepBusy, kNever, kNever, true, 5, kStopMs, kStopMs + kGraceMs,
         true},
        // Killed on expiry, well before the grace would end.
        {"expired, the script deaf to SIGTERM", "trap '' TERM; " + kKeepBusy, kNever, 800, true,
         128 + SIGKILL, 800, kStopMs + kGraceMs - 500},
        {"expired, a child deaf to SIGTERM",
         "trap 'exit 5' TERM; (trap '' TERM; exec sleep 30) & " + kKeepBusy, kNever, 800, true, 5,
         800, kStopMs + kGraceMs - 500},
    };
    ASSERT_EQ(0, brask_watch_stop_signals());
    brask_deliver_stop_signals();
    brask_note_callers_fds();
    switched_session session(kTimeoutMs);
    for (const Case& c : cases) {
        brask_forget_session_expiry();
        session.set_connected(true);
        brask_watch_session(&session);

        // Lost while the lock was being taken, and not back once it is held.
        std::string command = c.script;
        std::vector<char*> list{const_cast<char*>("bash"), const_cast<char*>("-c"), &command[0],
                                nullptr};
        auto lost_at = std::chrono::steady_clock::now();
        brask_note_heard(brask_monotonic_ms());
        session.set_connected(false);
        session.set_state_lags(c.state_lags);
        brask_note_connection_lost();
        brask_watch_session(&session);
        std::thread events([&] {
            if (c.back_after_ms >= 0) {
                std::this_thread::sleep_until(lost_at + std::chrono::milliseconds(c.back_after_ms));
                session.set_connected(true);
            }
            if (c.expire_after_ms >= 0) {
                std::this_thread::sleep_until(lost_at +
                                              std::chrono::milliseconds(c.expire_after_ms));
                brask_note_session_expired();
            }
        });
        int exec_errno = 0;
        brask_script run;
        run.pid = brask_spawn(list, -1, &exec_errno);
        run.grace_ms = kGraceMs;
        ASSERT_GT(run.pid, 0) << c.name;
        int status = -1;
        EXPECT_EQ(0, brask_wait(run, &status)) << c.name;
        long waited = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - lost_at)
                                            .count());
        events.join();
        EXPECT_EQ(c.lost, run.lost) << c.name;
        EXPECT_EQ(c.code, brask_exit_code(status)) << c.name;
        EXPECT_GE(waited, c.min_ms) << c.name;
        EXPECT_LE(waited, c.max_ms) << c.name;
        EXPECT_TRUE(vorlin_test::wait_until(
            [&] { return brask_testing::group_members(run.pid).empty(); }, std::chrono::seconds(1)))
            << c.name;
        kill(-run.pid, SIGKILL);
    }
    brask_watch_session(nullptr);
}

}  // namespace
