// test-labels: threads
// The logging library under real threads: whole lines from many writers
// while the file is being cut, a category per thread, the closing wait for
// threads that still hold handles, threads that outlive one opening, and
// an output's layout switched while a thread writes through it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/category.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/namemg.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "tests/support/fake_log_clock.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"

using vexlog_test::Line;
using vexlog_test::make_device;
using vexlog_test::messages_of;
using vexlog_test::parse_line;
using vorlin_test::lines_of;
using vorlin_test::my_tid;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

namespace {

// A one-shot signal between threads.
class Gate {
public:
    // The flag is set under the mutex before notifying, so a waiter that arrives later still
    // passes straight through.
    void open() {
        std::lock_guard<std::mutex> hold(_mutex);
        _open = true;
        _changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(_mutex);
        // The predicate form returns at once if the gate is already open and also covers spurious
        // wakeups.
        _changed.wait(hold, [this] { return _open; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _open = false;
};

size_t count_of(const std::string& text, const std::string& piece) {
    size_t count = 0;
    // The search resumes one character past each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(VexlogThreads, EightWritersKeepEveryLineWholeWhileTheFileIsCut) {
    const int kThreads = 8;
    const int kLines = 10000;
    temp_dir dir;
    std::unique_ptr<vex_device_t> dev = make_device("FILE", dir.path(), "app.log");
    // With about 6 MiB of lines and a 1 MiB limit, the file is cut several times while the writers
    // are running.
    dev->splite_type = 1;  // SIZECUT: every cut file stays
    dev->log_size = 1;
    ASSERT_EQ(0, vex_openlog("daemon", dev.get(), 1, nullptr));

    const std::string padding(60, 'p');
    std::vector<unsigned long> tids(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            // The kernel thread id is recorded so that each parsed line can be mapped back to the
            // writer whose id it carries.
            tids[t] = my_tid();
            // Each writer takes its own handle and releases it with vex_closelog_r before exiting.
            ASSERT_EQ(0, vex_openlog_r());
            for (int n = 0; n < kLines; ++n) {
                vex_writelog(4, "w%d n%d %s", t, n, padding.c_str());
            }
            EXPECT_EQ(0, vex_closelog_r());
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }

    std::set<std::string> files = dir.entries();
    EXPECT_GT(files.size(), 4u);  // about 6 MiB of lines with a 1 MiB limit
    std::map<unsigned long, int> writer_of;
    for (int t = 0; t < kThreads; ++t) {
        writer_of[tids[t]] = t;
    }
    std::vector<std::vector<int>> seen(kThreads);
    int banners = 0;
    for (const std::string& name : files) {
        for (const std::string& text : lines_of(read_file(dir.file(name)))) {
            Line line = parse_line(text);
            ASSERT_TRUE(line.parsed) << name << ": " << text;
            ASSERT_EQ("daemon", line.procname);
            int t = -1, n = -1;
            char rest[128] = "";
            // Messages that do not match the writer format are counted as banners.
            if (sscanf(line.message.c_str(), "w%d n%d %127s", &t, &n, rest) != 3) {
                ++banners;
                continue;
            }
            ASSERT_TRUE(t >= 0 && t < kThreads) << text;
            ASSERT_EQ(padding, rest) << text;
            ASSERT_EQ(t, writer_of[line.tid]) << "line written under another thread's id: " << text;
            seen[t].push_back(n);
        }
    }
    // The main opening writes two banners, and each thread's handle adds four, giving 34 for eight
    // threads. The cuts add none.
    EXPECT_EQ(2 + 4 * kThreads, banners);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(static_cast<size_t>(kLines), seen[t].size()) << "writer " << t;
        // Files are read in name order, which need not be write order, so the numbers are sorted.
        // Each of 0..kLines-1 must then appear exactly once.
        std::sort(seen[t].begin(), seen[t].end());
        for (int n = 0; n < kLines; ++n) {
            ASSERT_EQ(n, seen[t][n]) << "writer " << t;
        }
    }
}

// A thread that writes without vex_openlog_r gets its own category. The category is registered as
// "MAIN." followed by the thread's pthread_self value.
TEST(VexlogThreads, ThreadWithoutItsOwnOpeningGetsACategoryOfItsOwnOnFirstWrite) {
    temp_dir dir;
    std::unique_ptr<vex_device_t> dev = make_device("FILE", dir.path(), "app.log");
    ASSERT_EQ(0, vex_openlog("p", dev.get(), 1, nullptr));
    vexspace::Category* main_category = vex_getcategory();
    unsigned long tid = 0;
    unsigned long self = 0;
    vexspace::Category* thread_category = nullptr;
    std::thread writer([&] {
        tid = my_tid();
        self = static_cast<unsigned long>(pthread_self());
        EXPECT_EQ(0, vex_writelog(4, "first line of the thread"));
        thread_category = vex_getcategory();
    });
    writer.join();

    char name[64];
    snprintf(name, sizeof(name), "MAIN.%lu", self);
    ASSERT_NE(nullptr, thread_category);
    EXPECT_NE(main_category, thread_category);
    EXPECT_EQ(thread_category,
              vexspace::vexlog_get_nameMg()->get(vexspace::NameMg::CATEGORY, name));
    std::vector<std::string> lines = lines_of(read_file(dir.file("app.log")));
    // The five lines are the two main banners, two banners from the thread's implicit opening, and
    // its message.
    ASSERT_EQ(5u, lines.size());
    Line line = parse_line(lines[4]);
    EXPECT_EQ("first line of the thread", line.message);
    EXPECT_EQ(tid, line.tid);
    EXPECT_NE(std::string::npos,
              lines[2].find(" open log_r." + std::to_string(static_cast<unsigned int>(self))));
}

TEST(VexlogThreads, CloseWaitsTenSecondsForThreadsThatKeepTheirHandles) {
    std::unique_ptr<vex_device_t> none = make_device("TTY");
    vexlog_test::fake_log_clock clock;
    stderr_capture err;
    // The two holders open handles and keep them until release, which is opened only after
    // vex_closelog returns.
    ASSERT_EQ(0, vex_openlog("p", none.get(), 0, nullptr));
    Gate opened[2], release;
    std::vector<std::thread> holders;
    for (Gate& gate : opened) {
        holders.emplace_back([&] {
            EXPECT_EQ(0, vex_openlog_r());
            gate.open();
            release.wait();
        });
    }
    for (Gate& gate : opened) {
        gate.wait();
    }
    EXPECT_EQ(0, vex_closelog(1000));
    release.open();
    for (std::thread& holder : holders) {
        holder.join();
    }
    // Ten waits of one second each, then the close goes on regardless.
    EXPECT_EQ(10, clock.sleeps());
    EXPECT_EQ(10000, clock.slept_ms());
    // The close goes through even though two handles are still held, leaving the library off.
    EXPECT_EQ(0, vex_get_log_switcher());
    std::string text = err.text();
    EXPECT_EQ(10u, count_of(text, "]Closelog: Waiting for other thread......\n")) << text;
    // One reminder is printed for each of the two handles still held.
    EXPECT_EQ(2u, count_of(text, "]Did you forget to call vex_closelog_r in some threads?.....\n"))
        << text;
}

TEST(VexlogThreads, CloseStopsWaitingOnceTheLastThreadHasClosed) {
    std::unique_ptr<vex_device_t> none = make_device("TTY");
    vexlog_test::fake_log_clock clock;
    stderr_capture err;
    ASSERT_EQ(0, vex_openlog("p", none.get(), 0, nullptr));
    Gate opened, close_now, closed;
    std::thread holder([&] {
        EXPECT_EQ(0, vex_openlog_r());
        opened.open();
        close_now.wait();
        EXPECT_EQ(0, vex_closelog_r());
        closed.open();
    });
    opened.wait();
    // The holder closes during the second wait, a second and a half in.
    clock.on_sleep([&](int count) {
        if (count == 2) {
            close_now.open();
            closed.wait();
        }
    });
    EXPECT_EQ(0, vex_closelog(1000));
    holder.join();
    EXPECT_EQ(2, clock.sleeps());
    std::string text = err.text();
    EXPECT_EQ(2u, count_of(text, "]Closelog: Waiting for other thread......\n")) << text;
    EXPECT_EQ(0u, count_of(text, "Did you forget")) << text;
}

// The worker closes its handle of the first opening and then writes again after the library is
// reopened on second.log.
TEST(VexlogThreads, ThreadThatOutlivesAnOpeningWritesToTheNextOne) {
    temp_dir dir;
    std::unique_ptr<vex_device_t> first = make_device("FILE", dir.path(), "first.log");
    std::unique_ptr<vex_device_t> second = make_device("FILE", dir.path(), "second.log");
    ASSERT_EQ(0, vex_openlog("p", first.get(), 1, nullptr));
    Gate wrote_first, reopened, wrote_second;
    std::thread worker([&] {
        EXPECT_EQ(0, vex_openlog_r());
        EXPECT_EQ(0, vex_writelog(4, "during the first opening"));
        EXPECT_EQ(0, vex_closelog_r());
        wrote_first.open();
        reopened.wait();
        // Its category of the first opening is gone with that opening.
        EXPECT_EQ(0, vex_writelog(4, "during the second opening"));
        wrote_second.open();
    });
    wrote_first.wait();
    EXPECT_EQ(0, vex_closelog(1000));
    ASSERT_EQ(0, vex_openlog("p", second.get(), 1, nullptr));
    reopened.open();
    wrote_second.wait();
    worker.join();
    std::vector<std::string> first_lines = messages_of(read_file(dir.file("first.log")));
    std::vector<std::string> second_lines = messages_of(read_file(dir.file("second.log")));
    // Each message lands exactly once, and only in the file of the opening that was current when
    // it was written.
    EXPECT_EQ(1, std::count(first_lines.begin(), first_lines.end(), "during the first opening"));
    EXPECT_EQ(1, std::count(second_lines.begin(), second_lines.end(), "during the second opening"));
}

// No vex_openlog is called. Writing by level name starts the library by itself, and the gate makes
// the four threads race to do so.
TEST(VexlogThreads, ThreadsStartingTheLibraryByNameShareOneTerminalOutput) {
    const int kThreads = 4;
    const int kLines = 200;
    stderr_capture err;
    Gate start;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            start.wait();
            for (int n = 0; n < kLines; ++n) {
                EXPECT_EQ(0, vex_writelog("WARNING", "w%d n%d", t, n));
            }
        });
    }
    start.open();
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(2, vex_get_log_switcher());
    std::vector<int> count(kThreads);
    int banners = 0;
    for (const std::string& text : lines_of(err.text())) {
        Line line = parse_line(text);
        ASSERT_TRUE(line.parsed) << text;
        int t = -1, n = -1;
        if (sscanf(line.message.c_str(), "w%d n%d", &t, &n) == 2 && t >= 0 && t < kThreads) {
            ++count[t];
        } else {
            ++banners;
        }
    }
    // Each thread gets two banners of its own, but all threads share one output, so each message
    // appears exactly once.
    EXPECT_EQ(2 * kThreads, banners);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(kLines, count[t]) << "writer " << t;  // once each: one output, not one per thread
    }
}

TEST(VexlogThreads, DeviceAddedWithASelfLevelWhileOthersWriteToTheSameFile) {
    temp_dir dir;
    std::unique_ptr<vex_device_t> dev = make_device("FILE", dir.path(), "app.log");
    // The writer keeps writing until after the device has been added, so that the two overlap.
    vex_logstat_t stat;  // no names: every self-defined level is accepted
    ASSERT_EQ(0, vex_openlog("p", dev.get(), 1, &stat));
    Gate writing;
    // written is a plain int that only the writer changes. It is read after join, which orders the
    // accesses.
    std::atomic<bool> added{false};
    int written = 0;
    // The writer goes on until the device has been added, so that the two
    // overlap.
    std::thread writer([&] {
        ASSERT_EQ(0, vex_openlog_r());
        while (!added.load()) {
            vex_writelog(4, "plain %d", written++);
            if (written == 100) {
                writing.open();
            }
        }
        EXPECT_EQ(0, vex_closelog_r());
    });
    std::thread adder([&] {
        ASSERT_EQ(0, vex_openlog_r());
        writing.wait();
        std::unique_ptr<vex_device_t> same = make_device("FILE", dir.path(), "app.log");
        // This adds a second device on the same app.log, carrying the self level "audit", while
        // the writer's lines keep flowing.
        EXPECT_EQ(0, vex_setdevices(same.get(), 1, "audit"));
        EXPECT_EQ(0, vex_writelog("audit", "audited"));
        added.store(true);
        EXPECT_EQ(0, vex_closelog_r());
    });
    writer.join();
    adder.join();
    std::vector<std::string> messages = messages_of(read_file(dir.file("app.log")));
    // The audited line appears once, and every plain line written is found exactly once, so the
    // shared file neither loses nor duplicates lines.
    EXPECT_EQ(1, std::count(messages.begin(), messages.end(), "audited"));
    int plain = 0;
    for (const std::string& message : messages) {
        plain += message.compare(0, 6, "plain ") == 0 ? 1 : 0;
    }
    EXPECT_EQ(written, plain);
}

TEST(VexlogThreads, ADeviceGivenAgainWithAnotherLayoutReachesAThreadThatKeepsLogging) {
    const int kSwitches = 100;
    temp_dir dir;
    // Layout k renders "k <message>". Each is made by the switching thread
    // just before it hands it over, so the writer reads patterns written by
    // another thread; all of them outlive the output.
    std::vector<std::unique_ptr<vexspace::Layout>> layouts;
    // The vector owns every layout until the test ends, so each one outlives the output that may
    // still point at it. Layout k has the pattern "k %R".
    auto next_layout = [&layouts] {
        layouts.emplace_back(new vexspace::Layout());
        layouts.back()->setPattern((std::to_string(layouts.size() - 1) + " %R").c_str());
        return layouts.back().get();
    };
    std::unique_ptr<vex_device_t> dev = make_device("FILE", dir.path(), "app.log");
    dev->layout = next_layout();
    ASSERT_EQ(0, vex_openlog("p", dev.get(), 1, nullptr));

    std::atomic<int> written{0};
    std::atomic<bool> switched{false};
    std::thread writer([&] {
        ASSERT_EQ(0, vex_openlog_r());
        while (!switched.load()) {
            vex_writelog(4, "line");
            written.fetch_add(1);
            // Locks on the way are not fair: leave the switching thread a
            // turn at them.
            std::this_thread::yield();
        }
        EXPECT_EQ(0, vex_closelog_r());
    });
    // tryAppender must find the output already opened for dev.
    vexspace::Appender* output = vexspace::AppenderFactory::tryAppender(*dev);
    ASSERT_NE(nullptr, output);
    std::unique_ptr<vex_device_t> again = make_device("FILE", dir.path(), "app.log");
    for (int k = 1; k <= kSwitches; ++k) {
        again->layout = next_layout();
        // A device with the same file but a new layout returns the same output object, whose
        // layout is switched in place.
        ASSERT_EQ(output, vexspace::AppenderFactory::getAppender(*again));
        // Let the writer print at least one line with each layout.
        int seen = written.load();
        while (written.load() == seen) {
            std::this_thread::yield();
        }
    }
    switched.store(true);
    writer.join();
    // This line is written after the last switch, so it must be rendered with layout kSwitches.
    ASSERT_EQ(0, vex_writelog(4, "last"));

    // A thread never sees the output's layouts go backwards, and every
    // line is whole under one of them.
    int previous = 0;
    int lines = 0;
    for (const std::string& text : lines_of(read_file(dir.file("app.log")))) {
        int k = -1;
        char message[128] = "";
        // Every line, banners included, must parse as a layout number followed by a message.
        ASSERT_EQ(2, sscanf(text.c_str(), "%d %127[^\n]", &k, message)) << text;
        ASSERT_TRUE(k >= 0 && k <= kSwitches) << text;
        if (strcmp(message, "line") == 0) {
            // Only "line" messages are checked for order, since banners come from other threads'
            // openings and closings.
            ASSERT_GE(k, previous) << text;
            previous = k;
            ++lines;
        }
    }
    EXPECT_EQ(written.load(), lines);
    // The wait after each switch guarantees at least one line per switch.
    EXPECT_GE(lines, kSwitches);
    std::vector<std::string> all = lines_of(read_file(dir.file("app.log")));
    EXPECT_EQ(std::to_string(kSwitches) + " last", all.back());
}
