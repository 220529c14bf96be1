// Level sets reloaded after a signal while four threads keep logging: the
// handler only records the signal, the main thread reloads, and the
// writers see each new set without a data race.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/vexlog/vexlog.h"
#include "qvlib/src/vexlog/vexloadlog.h"
#include "qvlib/src/vexlog/vexsig.h"
#include "tests/support/test_util.h"

using vorlin_test::read_file;
using vorlin_test::temp_dir;

namespace {

// This counts signals received. The handler only increments it; the reload itself runs on the main
// thread through vex_changelogstat.
std::atomic<int> g_reload_requests{0};

void on_usr1(int) {
    g_reload_requests.fetch_add(1);
}

}  // namespace

TEST(LevelReload, SignalledReloadsReachThreadsThatKeepLogging) {
    temp_dir dir;
    // There is one FILE device named D, whose keys carry the D_ prefix. The %R layout prints only
    // the message, so writer lines start with "writer".
    const std::string device =
        "VEXLOG_DEVICE_NUM : 1\nVEXLOG_DEVICE0 : D\nD_TYPE : FILE\nD_PATH : " + dir.path() +
        "\nD_NAME : app.log\nD_LAYOUT : %R\n";
    // Level 16 lets the writers' level-8 lines through; level 2 in the quiet set blocks them.
    const std::string loud = "VEXLOG_LEVEL : 16\n" + device;
    const std::string quiet = "VEXLOG_LEVEL : 2\n" + device;
    dir.write("log.conf", loud);
    // log.conf opens the library, and levels.conf is registered as the file that later reloads
    // read.
    dir.write("levels.conf", loud);
    ASSERT_EQ(vex_loadlog(dir.path().c_str(), "log.conf"), 0);
    ASSERT_EQ(vex_reglogstat(dir.path().c_str(), "levels.conf"), 0);

    // The empty initializer leaves sa_flags at zero. The previous disposition is saved so it can
    // be restored after the writers stop.
    struct sigaction action {};
    action.sa_handler = on_usr1;
    sigemptyset(&action.sa_mask);
    struct sigaction saved;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> enabled_seen{0};
    std::atomic<int> disabled_seen{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Each writer logs at level 8 and then records whether level 8 was enabled at that moment.
        writers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                vex_writelog(8, "writer %d line %d", t, i);
                (vex_log_enabled(8) ? enabled_seen : disabled_seen).fetch_add(1);
            }
        });
    }
    const int kReloads = 40;
    for (int r = 0; r < kReloads; ++r) {
        // Even rounds write the quiet set and odd rounds the loud set, so each reload flips the
        // answer checked below.
        dir.write("levels.conf", r % 2 == 0 ? quiet : loud);
        int before = g_reload_requests.load();
        kill(getpid(), SIGUSR1);
        while (g_reload_requests.load() == before) std::this_thread::yield();
        ASSERT_EQ(vex_changelogstat(), 0);
        // The new set is visible to the reloading thread as soon as vex_changelogstat returns.
        EXPECT_EQ(vex_log_enabled(8), r % 2 == 0 ? 0 : 1) << "reload " << r;
    }
    // The final reload leaves the quiet set in place for the late-thread checks that follow the
    // join.
    dir.write("levels.conf", quiet);
    kill(getpid(), SIGUSR1);
    ASSERT_EQ(vex_changelogstat(), 0);
    // Let every writer see the quiet set before they stop.
    int settle = disabled_seen.load();
    while (disabled_seen.load() < settle + 100) std::this_thread::yield();
    stop.store(true);
    for (std::thread& w : writers) w.join();
    sigaction(SIGUSR1, &saved, nullptr);

    // Both counters being positive shows that the writers ran under both the loud and the quiet
    // sets.
    EXPECT_GT(enabled_seen.load(), 0);
    EXPECT_GT(disabled_seen.load(), 0);
    // A thread created after the last reload also sees the quiet set: the level-8 line is dropped
    // and the level-2 line is written.
    std::thread late([] {
        EXPECT_EQ(vex_log_enabled(8), 0);
        vex_writelog(8, "late line");
        vex_writelog(2, "late warning");
    });
    late.join();
    std::string text = read_file(dir.file("app.log"));
    EXPECT_EQ(text.find("late line"), std::string::npos);
    EXPECT_NE(text.find("late warning\n"), std::string::npos);
    // Every line must be a writer line, a late line or an opening banner. Anything else means two
    // writes were interleaved within one line.
    for (const std::string& line : vorlin_test::lines_of(text)) {
        ASSERT_TRUE(line.rfind("writer ", 0) == 0 || line.rfind("late", 0) == 0 ||
                    line.find("open log") != std::string::npos)
            << "a torn line: " << line;
    }
}
