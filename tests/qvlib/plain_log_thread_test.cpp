// test-labels: threads
// Per-thread handles of the plain log, driven by real threads: file names
// and kernel thread ids, lines of many threads in one shared file while it
// is being cut, and a failed thread opening.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/qv_log.h"
#include "tests/support/test_util.h"

using vorlin_test::lines_of;
using vorlin_test::my_tid;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

TEST(PlainLogThreads, ThreadFilesCarryTheThreadNameAndKernelThreadId) {
    temp_dir dir;
    // The first field is the highest level the handle accepts; 16 lets the level 4 line through.
    qv_logstat_t stat = {16, 0, 0};
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {{"reader", "reader"}, {"", "null"}, {nullptr, "null"}};
    for (const Case& c : cases) {
        unsigned long tid = 0;
        std::thread worker([&] {
            // The id is read inside the worker, and the join below makes it visible to the main
            // thread before the file name is built.
            tid = my_tid();
            qv_logstat_t thread_stat = {16, 0, QV_LOGSPEC_THREADFILE};
            ASSERT_EQ(0, qv_openlog_r(c.name, &thread_stat, nullptr));
            EXPECT_EQ(0, qv_writelog(4, "from %s", c.shown));
            EXPECT_EQ(0, qv_closelog_r(0));
        });
        worker.join();
        std::string base =
            dir.file(std::string("proc_") + c.shown + "_" + std::to_string(tid) + "_");
        std::vector<std::string> lines = lines_of(read_file(base + "log"));
        ASSERT_EQ(5u, lines.size()) << base;
        std::string id = std::to_string(tid);
        EXPECT_TRUE(std::regex_search(
            lines[0],
            std::regex(":  proc \\* " + id + " \\* Open thread log by----proc:" + c.shown + "$")))
            << lines[0];
        EXPECT_TRUE(std::regex_search(
            lines[2], std::regex("^NOTICE: .*:  proc \\* " + id + " from " + c.shown + "$")))
            << lines[2];
        std::vector<std::string> wf = lines_of(read_file(base + "log.wf"));
        ASSERT_EQ(4u, wf.size());
        EXPECT_TRUE(std::regex_search(
            wf[0], std::regex("Open thread log by----proc:" + std::string(c.shown) + " for wf$")));
    }
}

TEST(PlainLogThreads, ThreadsWithoutAHandleWriteToStandardErrorAsThreadZero) {
    temp_dir dir;
    // With 8 as the highest accepted level, a level 8 line passes and shows as TRACE, while a
    // level 16 line is refused with -3.
    qv_logstat_t stat = {8, 0, 0};
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    // The capture starts before the worker writes, because a thread with no handle of its own
    // writes to standard error.
    stderr_capture capture;
    std::thread worker([] {
        EXPECT_EQ(0, qv_writelog(8, "no handle"));
        EXPECT_EQ(-3, qv_writelog(16, "above the threshold opened last"));
    });
    worker.join();
    // regex_match over the whole capture shows that only the level 8 line was written and that the
    // thread id prints as 0.
    EXPECT_TRUE(std::regex_match(capture.text(), std::regex("TRACE: .*:  proc \\* 0 no handle\n")))
        << capture.text();
}

TEST(PlainLogThreads, LinesOfManyThreadsStayWholeWhileTheSharedFileIsCut) {
    temp_dir dir;
    qv_logstat_t stat = {16, 0, QV_LOGSPEC_RENAME};
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 1, nullptr));
    const int kThreads = 8;
    const int kLines = 300;
    // Each line carries 900 'p', so 8 threads of 300 lines write more than two megabytes in all.
    std::string payload(900, 'p');
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            qv_logstat_t shared = {16, 0, QV_LOGSPEC_RENAME};
            // Every worker opens the same name, "shared", so all their lines go to one file.
            ASSERT_EQ(0, qv_openlog_r("shared", &shared, nullptr));
            for (int i = 0; i < kLines; ++i) {
                EXPECT_EQ(0, qv_writelog(4, "t%d n%d %s", t, i, payload.c_str()));
            }
            EXPECT_EQ(0, qv_closelog_r(0));
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    ASSERT_EQ(0, qv_closelog(0));
    std::regex whole(
        "NOTICE: \\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:  proc \\* \\d+ t(\\d) n(\\d+) p{900}");
    std::map<int, int> per_thread;
    int files = 0;
    for (const std::string& name : dir.entries()) {
        // Warning files are skipped, since level 4 lines go only to the normal files.
        if (name.find(".wf") != std::string::npos) {
            continue;
        }
        ++files;
        for (const std::string& line : lines_of(read_file(dir.file(name)))) {
            std::smatch m;
            if (std::regex_match(line, m, whole)) {
                ++per_thread[std::stoi(m[1])];
            } else {
                // Other lines, such as open or close lines, may not hold "pp", which any torn
                // piece of a payload would.
                EXPECT_EQ(std::string::npos, line.find("pp")) << "broken line in " << name;
            }
        }
    }
    // Two or more files show that the shared file was cut during the run.
    EXPECT_GE(files, 2);
    ASSERT_EQ(static_cast<size_t>(kThreads), per_thread.size());
    for (const auto& entry : per_thread) {
        // Each thread must have exactly 300 whole lines across all files, so no line was lost,
        // torn or written twice.
        EXPECT_EQ(kLines, entry.second) << "thread " << entry.first;
    }
}

TEST(PlainLogThreads, FailedThreadOpeningKeepsTheHandleItHad) {
    temp_dir dir;
    qv_logstat_t stat = {16, 0, 0};
    ASSERT_EQ(0, qv_openlog(dir.path().c_str(), "proc", &stat, 0, nullptr));
    std::thread worker([&] {
        qv_logstat_t thread_stat = {16, 0, QV_LOGSPEC_THREADFILE};
        ASSERT_EQ(0, qv_openlog_r("first", &thread_stat, nullptr));
        // The failing open returns -1 and leaves the "first" handle in place, which the next write
        // and the file read below confirm.
        EXPECT_EQ(-1, qv_openlog_r("no/such/dir", &thread_stat, nullptr));
        EXPECT_EQ(0, qv_writelog(4, "still here"));
        EXPECT_EQ(0, qv_closelog_r(0));
        std::string text = read_file(dir.file("proc_first_" + std::to_string(my_tid()) + "_log"));
        EXPECT_NE(std::string::npos, text.find("still here\n"));
    });
    worker.join();
}
