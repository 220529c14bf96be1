// test-labels: threads
// The script gets the descriptors the shell's caller handed it and no
// other, even one another thread of the shell opens while the script's
// process is being made (the ZooKeeper client's new socket, a log reopened
// after a cut), without asking for close-on-exec.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"
#include "vorlin/brask/brask_script.h"

namespace {

TEST(BraskDescriptors, AFileAnotherThreadOpensDuringTheSpawnNeverReachesTheScript) {
    vorlin_test::temp_dir dir;
    std::string listing = dir.file("fds");
    brask_note_callers_fds();
    const std::map<int, std::string> callers = vorlin_test::open_descriptors();
    // As the shell does before its first script: the end of each script
    // wakes the wait for it.
    ASSERT_EQ(0, brask_watch_stop_signals());
    brask_deliver_stop_signals();

    // Always one file open, each opened anew after the one before.
    std::atomic<bool> done{false};
    std::thread opener([&done] {
        int held = open("/dev/null", O_RDONLY);
        while (!done.load()) {
            int next = open("/dev/null", O_RDONLY);
            close(held);
            held = next;
        }
        close(held);
    });
    std::string command = "ls /proc/$$/fd > " + listing;
    std::vector<char*> list{const_cast<char*>("bash"), const_cast<char*>("-c"), &command[0],
                            nullptr};
    int leaks = 0;
    for (int run = 0; run < 20; ++run) {
        int exec_errno = 0;
        brask_script script;
        script.pid = brask_spawn(list, -1, &exec_errno);
        ASSERT_GT(script.pid, 0);
        int status = -1;
        ASSERT_EQ(0, brask_wait(script, &status));
        ASSERT_EQ(0, status);
        for (const std::string& fd : vorlin_test::lines_of(vorlin_test::read_file(listing)))
            leaks += callers.count(std::stoi(fd)) == 0;
    }
    done.store(true);
    opener.join();
    EXPECT_EQ(0, leaks);
}

}  // namespace
