// The asynchronous file output and its queues: order through the ring,
// lines of several threads, the bounded queue, the lines still queued when
// the library closes, cutting, and sharing one file with a FILE device.
// test-labels: threads
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/appender/async_file_appender.h"
#include "qvlib/src/vexlog/appender/xqueue.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"

using vexlog_test::event_with;
using vexlog_test::kOpen;
using vexlog_test::kOpenWf;
using vexlog_test::make_device;
using vexlog_test::messages_of;
using vexspace::AppenderFactory;
using vexspace::AsyncFileAppender;
using vorlin_test::read_file;
using vorlin_test::wait_until;

namespace {

TEST(XQueue, KeepsOrderAcrossTheWrapAndRefusesWhenFull) {
    vexspace::XQueue<int> ring;
    EXPECT_EQ(-1, ring.create(1));
    ASSERT_EQ(0, ring.create(3));
    std::vector<int> out;
    int next = 0;
    // Several rounds move both indices past the bottom of the array.
    for (int round = 0; round < 4; ++round) {
        while (ring.push_front(next) == 0) {
            ++next;
        }
        EXPECT_TRUE(ring.full());
        EXPECT_EQ(3, ring.size());
        int taken[2];
        ASSERT_EQ(2, ring.pop_backs(taken, 2));
        out.insert(out.end(), taken, taken + 2);
    }
    int rest[3];
    int n = ring.pop_backs(rest, 3);
    out.insert(out.end(), rest, rest + n);
    int value;
    EXPECT_EQ(-1, ring.pop_back(value));
    std::vector<int> want;
    for (int i = 0; i < next; ++i) {
        want.push_back(i);
    }
    EXPECT_EQ(want, out);
}

TEST(XSigQu, AnEmptyQueueAnswersAtOnceWithoutTimeoutAndCreateRunsOnce) {
    vexspace::XSigQu<int> queue;
    ASSERT_EQ(0, queue.create(4));
    EXPECT_EQ(-1, queue.create(4));
    int out[4];
    EXPECT_EQ(0, queue.pop_backs(out, 4, 0));
    // A consumer asleep on the empty queue is woken by the push.
    std::thread consumer([&] { EXPECT_EQ(1, queue.pop_backs(out, 4, 60)); });
    EXPECT_EQ(0, queue.push_front(7));
    consumer.join();
    EXPECT_EQ(7, out[0]);
}

class AsyncFileTest : public ::testing::Test {
protected:
    void SetUp() override { vorlin_test::pin_utc(); }
    void TearDown() override {
        release_writer();
        if (vex_logstatus() == 1) {
            vex_closelog(1000);
        }
    }

    // Opens the library with one AFILE device writing <dir>/afile.log.
    AsyncFileAppender* open_library() {
        _dev = make_device("AFILE", _dir.path(), "afile.log");
        if (vex_openlog("afile", _dev.get(), 1, nullptr) != 0) {
            return nullptr;
        }
        return dynamic_cast<AsyncFileAppender*>(AppenderFactory::tryAppender(*_dev));
    }

    // Holds the output's mutex so the writer stops at its next file check,
    // then waits until it has taken everything queued so far: from then on
    // every line stays in the queue. The opening banners are written first,
    // so that the writer holds exactly the one line it stops with.
    void block_writer(AsyncFileAppender* out) {
        ASSERT_TRUE(wait_until([&] { return messages().size() == 2; }));
        pthread_mutex_lock(&out->_lock);
        _blocked = out;
        ASSERT_EQ(0, vex_writelog(4, "first"));
        ASSERT_TRUE(wait_until([&] { return out->queued() == 0; }));
    }

    void release_writer() {
        if (_blocked != nullptr) {
            pthread_mutex_unlock(&_blocked->_lock);
            _blocked = nullptr;
        }
    }

    std::vector<std::string> messages() { return messages_of(read_file(_dir.file("afile.log"))); }

    vorlin_test::temp_dir _dir;
    std::unique_ptr<vex_device_t> _dev;
    AsyncFileAppender* _blocked = nullptr;  // its mutex held by the test
};

TEST_F(AsyncFileTest, LinesOfFourThreadsArriveCompleteAndInEachThreadsOrder) {
    ASSERT_NE(nullptr, open_library());
    const int kThreads = 4;
    const int kLines = 750;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            ASSERT_EQ(0, vex_openlog_r());
            for (int i = 0; i < kLines; ++i) {
                vex_writelog(4, "t%d %d", t, i);
            }
            vex_closelog_r();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(0, vex_closelog(1000));

    std::vector<int> next(kThreads, 0);
    int lines = 0;
    for (const std::string& message : messages()) {
        int t, i;
        if (sscanf(message.c_str(), "t%d %d", &t, &i) != 2) {
            continue;  // banners
        }
        ASSERT_TRUE(t >= 0 && t < kThreads) << message;
        EXPECT_EQ(next[t], i) << "thread " << t << " out of order";
        next[t] = i + 1;
        ++lines;
    }
    EXPECT_EQ(kThreads * kLines, lines);
}

TEST_F(AsyncFileTest, AFullQueueRefusesTheLineAndCountsIt) {
    AsyncFileAppender* out = open_library();
    ASSERT_NE(nullptr, out);
    block_writer(out);
    for (int i = 0; i < AsyncFileAppender::QUEUESIZE; ++i) {
        ASSERT_EQ(0, out->print(event_with(4, "queued"))) << i;
    }
    EXPECT_EQ(-1, out->print(event_with(4, "refused")));
    EXPECT_EQ(1, out->dropped());
    // A level outside the set is neither queued nor counted.
    EXPECT_EQ(0, out->print(event_with(32, "other level")));
    EXPECT_EQ(1, out->dropped());
    release_writer();
    ASSERT_EQ(0, vex_closelog(1000));

    std::vector<std::string> got = messages();
    ASSERT_EQ(3u + AsyncFileAppender::QUEUESIZE, got.size());
    EXPECT_EQ("first", got[2]);
    EXPECT_EQ("queued", got.back());
}

TEST_F(AsyncFileTest, ClosingWritesEveryLineStillQueued) {
    AsyncFileAppender* out = open_library();
    ASSERT_NE(nullptr, out);
    block_writer(out);
    // Three batches' worth waits in the queue while the library closes.
    const int kLines = 3 * AsyncFileAppender::AFILE_MAXREADITEMS;
    for (int i = 0; i < kLines; ++i) {
        vex_writelog(4, "line %d", i);
    }
    std::thread closer([] { vex_closelog(1000); });
    EXPECT_TRUE(wait_until([&] { return out->stopping(); }));
    release_writer();
    closer.join();

    std::vector<std::string> want = {kOpen, kOpenWf, "first"};
    for (int i = 0; i < kLines; ++i) {
        want.push_back("line " + std::to_string(i));
    }
    EXPECT_EQ(want, messages());
}

TEST_F(AsyncFileTest, QueuedLinesAreWrittenInBatchesOf1024InTheirOrder) {
    // Every batch checks the file once before its write; with lines of more
    // than 1 KiB a batch of 1024 fills the 1 MiB limit, so each batch ends
    // up alone in a file of its own.
    _dev = make_device("AFILE", _dir.path(), "afile.log");
    _dev->splite_type = vexspace::VEXLOG_SPLIT_SIZECUT;
    _dev->log_size = 1;
    ASSERT_EQ(0, vex_openlog("afile", _dev.get(), 1, nullptr));
    AsyncFileAppender* out = dynamic_cast<AsyncFileAppender*>(AppenderFactory::tryAppender(*_dev));
    ASSERT_NE(nullptr, out);
    block_writer(out);
    // The file just under the limit: "first" is written without a cut, and
    // the batch after it starts a new file.
    long size = static_cast<long>(read_file(_dir.file("afile.log")).size());
    FILE* file = fopen(_dir.file("afile.log").c_str(), "a");
    ASSERT_NE(nullptr, file);
    fprintf(file, "%s\n", std::string(static_cast<size_t>((1L << 20) - size - 2), 'x').c_str());
    fclose(file);
    const int kLines = 3000;
    const std::string pad(1100, 'p');
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(0, vex_writelog(4, "%d %s", i, pad.c_str()));
    }
    release_writer();
    ASSERT_EQ(0, vex_closelog(1000));

    // The line numbers of each file, keyed by the first.
    std::map<int, std::vector<int>> files;
    for (const std::string& name : _dir.entries()) {
        std::vector<int> numbers;
        for (const std::string& message : messages_of(read_file(_dir.file(name)))) {
            int number;
            if (sscanf(message.c_str(), "%d p", &number) == 1) {
                numbers.push_back(number);
            }
        }
        if (!numbers.empty()) {
            files[numbers.front()] = numbers;
        }
    }
    std::map<int, std::vector<int>> want;
    for (int first : {0, 1024, 2048}) {
        for (int i = first; i < std::min(first + 1024, kLines); ++i) {
            want[first].push_back(i);
        }
    }
    EXPECT_EQ(want, files);
    std::vector<std::string> last = messages_of(read_file(_dir.file("afile.log")));
    ASSERT_EQ(952u, last.size());
    EXPECT_EQ("2048 " + pad, last.front());
}

TEST_F(AsyncFileTest, ABatchCutsTheFullFileAsTheFileOutputDoes) {
    std::string old_text(1048576, 'x');
    ASSERT_TRUE(vorlin_test::write_file(_dir.file("afile.log"), old_text));
    _dev = make_device("AFILE", _dir.path(), "afile.log");
    _dev->splite_type = vexspace::VEXLOG_SPLIT_SIZECUT;
    _dev->log_size = 1;
    ASSERT_EQ(0, vex_openlog("afile", _dev.get(), 1, nullptr));
    ASSERT_EQ(0, vex_writelog(4, "after the cut"));
    ASSERT_EQ(0, vex_closelog(1000));

    std::set<std::string> names = _dir.entries();
    ASSERT_EQ(2u, names.size());
    std::string backup;
    for (const std::string& name : names) {
        if (name != "afile.log") {
            backup = name;
        }
    }
    EXPECT_EQ(0u, backup.rfind("afile.log.", 0)) << backup;
    EXPECT_EQ(old_text, read_file(_dir.file(backup)).substr(0, old_text.size()));
    std::vector<std::string> got = messages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ("after the cut", got.back());
}

TEST_F(AsyncFileTest, FileAndAfileDevicesOfOneFileShareTheFirstOutputMade) {
    struct {
        const char* type;
        const char* file;
    } given[] = {{"FILE", "shared.log"},
                 {"AFILE", "shared.log"},
                 {"AFILE", "other.log"},
                 {"FILE", "other.log"}};
    const int kDevices = 4;
    std::unique_ptr<vex_device_t[]> devs(new vex_device_t[kDevices]);
    for (int i = 0; i < kDevices; ++i) {
        devs[i] = *make_device(given[i].type, _dir.path(), given[i].file);
    }
    ASSERT_EQ(0, vex_openlog("afile", devs.get(), kDevices, nullptr));
    vexspace::Appender* shared = AppenderFactory::tryAppender(devs[1]);
    EXPECT_EQ(AppenderFactory::tryAppender(devs[0]), shared);
    EXPECT_EQ(nullptr, dynamic_cast<AsyncFileAppender*>(shared));
    vexspace::Appender* other = AppenderFactory::tryAppender(devs[3]);
    EXPECT_EQ(AppenderFactory::tryAppender(devs[2]), other);
    EXPECT_NE(nullptr, dynamic_cast<AsyncFileAppender*>(other));
}

}  // namespace
