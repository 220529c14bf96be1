// test-labels: threads
// The script gets the descriptors the shell's caller handed it and no
// other, even one another thread of the shell opens while the script's
// process is being made (the ZooKeeper client's new socket, a log reopened
// after a cut), without asking for close-on-exec.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"
#include "vorlin/brask/brask_script.h"

namespace {

// This process's open descriptors, sorted.
std::vector<int> open_fds() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(dir))
            fds.push_back(atoi(entry->d_name));
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

TEST(BraskDescriptors, AFileAnotherThreadOpensDuringTheSpawnNeverReachesTheScript) {
    vorlin_test::temp_dir dir;
    std::string listing = dir.file("fds");
    brask_note_callers_fds();
    std::vector<int> callers = open_fds();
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
            leaks += !std::binary_search(callers.begin(), callers.end(), std::stoi(fd));
    }
    done.store(true);
    opener.join();
    EXPECT_EQ(0, leaks);
}

}  // namespace
