// The network output against a log server written here: the server list,
// the open request's bytes, merged batches, failing over between servers,
// the backup file while no server is up, a refused open, and the lines
// still queued when the library closes.
// test-labels: threads timing
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/qv_net.h"
#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/appender/net_appender.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logcore.h"
#include "qvlib/src/vexlog/sendsvr/check_svr.h"
#include "qvlib/src/vexlog/sendsvr/net_appender_svr.h"
#include "qvlib/src/vexlog/sendsvr/sendsvr.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "tests/qvlib/fake_log_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/vexlog_devices.h"

using vexlog_test::event_with;
using vexlog_test::FakeLogServer;
using vexlog_test::make_device;
using vexspace::Appender;
using vexspace::AppenderFactory;
using vexspace::SendSvr;
using vorlin_test::le32;
using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::wait_until;

namespace {

TEST(ServerList, ReadsEntriesOrRejectsTheWholeList) {
    // Entries split on spaces or commas and leading spaces are skipped. A missing path leaves the
    // path empty, and max caps the count, so "a:1 b:2 c:3" with max 2 keeps two. One bad entry
    // rejects the whole list, giving count 0 and a single report; "a:x" reads as port 0 and is
    // refused like "a:0".
    struct Case {
        std::string text;
        int max;
        std::vector<std::string> want;  // "host port path" per server
        const char* report;             // when the list is rejected
    } cases[] = {
        {"10.0.0.1:8000/logs 10.0.0.2:8000", 32, {"10.0.0.1 8000 logs", "10.0.0.2 8000 "}, ""},
        {"  a:1   b:2/p", 32, {"a 1 ", "b 2 p"}, ""},
        {"a:1,b:2", 32, {"a 1 ", "b 2 "}, ""},
        {"a:1 b:2 c:3", 2, {"a 1 ", "b 2 "}, ""},
        {"", 32, {}, ""},
        {"10.0.0.1 10.0.0.2:8000", 32, {}, "parser port err\n"},
        {"10.0.0.1:8000 10.0.0.2", 32, {}, "parser port err\n"},
        {"a:0", 32, {}, "invalid port[0]\n"},
        {"a:x", 32, {}, "invalid port[0]\n"},
        {std::string(1024, 'h') + ":1", 32, {}, "host len is too long[1024]\n"},
        {"a:1/" + std::string(256, 'p'), 32, {}, "path lenth is too long[256]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // 32 slots are enough for every case's max.
        std::vector<SendSvr::server_t> servers(32);
        stderr_capture err;
        int count = vexspace::xparserSvrConf(c.text.c_str(), servers.data(), c.max);
        std::vector<std::string> got;
        for (int i = 0; i < count; ++i) {
            got.push_back(std::string(servers[i].host) + " " + std::to_string(servers[i].port) +
                          " " + servers[i].path);
        }
        EXPECT_EQ(c.want, got);
        std::string text = err.text();
        // The report's "[pid][thread][unit:line]" prefix is cut at the first ']' after the first
        // ':', which sits inside the last bracket. An empty capture stands for no report.
        EXPECT_EQ(c.report, text.empty() ? "" : text.substr(text.find(']', text.find(':')) + 1));
    }
}

// Copies the two bytes of v as they sit in memory, the same way the expected open request below is
// assembled.
std::string le16(uint16_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 2);
}
// Pads text with NULs to a fixed field width, such as the open request's 32-byte fields.
std::string padded(const std::string& text, size_t size) {
    return text + std::string(size - text.size(), '\0');
}

class NetAppenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, vexspace::init_log());
        // With "%R" each line reaches the server as its message followed by a newline, so "hello"
        // arrives as "hello\n".
        _layout.setPattern("%R");
    }
    // Closes the library after each test; closing it also closes the sender's socket, as the
    // descriptor-zero test checks.
    void TearDown() override { vexspace::close_log(0); }

    // A NET device for app.log on the given servers, each with the test's
    // directory as its path.
    std::unique_ptr<vex_device_t> device(const std::vector<unsigned>& ports,
                                         const char* file = "app.log") {
        std::string list;
        for (unsigned port : ports) {
            list += "127.0.0.1:" + std::to_string(port) + "/" + _dir.path() + " ";
        }
        std::unique_ptr<vex_device_t> dev = make_device("NET", list, file);
        // The layout is a member of the fixture, so the device must not be used after the fixture
        // ends.
        dev->layout = &_layout;
        return dev;
    }

    vorlin_test::temp_dir _dir;
    vexspace::Layout _layout;
};

TEST_F(NetAppenderTest, OpensItsFileWithTheExactRequestThenShipsItsLines) {
    FakeLogServer server;
    std::unique_ptr<vex_device_t> dev = device({server.port()});
    snprintf(dev->auth, sizeof(dev->auth), "secret");
    dev->compress = 3;
    Appender* out = AppenderFactory::getAppender(*dev);
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(0, out->print(event_with(4, "hello")));
    ASSERT_TRUE(wait_until([&] { return server.text_of("app.log") == "hello\n"; }));

    // The first 36 bytes are the header: two 16-bit zeros, log id 123, 16 zero bytes, the magic
    // number, a 1 and body length 112. The body is three 32-byte fields for path, file name and
    // auth, plus 4 + 4 + 8 more bytes, so 96 + 16 = 112.
    std::string want = le16(0) + le16(0) + le32(123) + std::string(16, '\0') + le32(0xFB709394) +
                       le32(1) + le32(112) + padded(_dir.path(), 32) + padded("app.log", 32) +
                       padded("secret", 32) + le32(0) + le32(1) + std::string(8, '\0');
    std::vector<FakeLogServer::Open> opens = server.opens();
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(want, opens[0].raw);
    std::vector<FakeLogServer::Batch> batches = server.batches();
    ASSERT_EQ(1u, batches.size());
    // One line gives one record, with handle 1 and size 6 for "hello\n".
    ASSERT_EQ(1u, batches[0].size());
    EXPECT_EQ(1u, batches[0][0].handle);
    EXPECT_EQ(6u, batches[0][0].size);
    EXPECT_NEAR(static_cast<double>(time(nullptr)), batches[0][0].time, 5.0);
}

TEST_F(NetAppenderTest, ABatchMergesTheLinesOfEachOutputIntoOneRecord) {
    FakeLogServer server;
    // Both outputs name the same server, and the merged batch below holds records for both, so one
    // sender carries both.
    Appender* a = AppenderFactory::getAppender(*device({server.port()}, "a.log"));
    Appender* b = AppenderFactory::getAppender(*device({server.port()}, "b.log"));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // The sender takes the first line, then waits for the open replies
    // while the next lines gather in the queue.
    server.hold_replies(true);
    ASSERT_EQ(0, a->print(event_with(4, "first")));
    // Waiting for an open request makes sure the sender has taken "first" before the other lines
    // are printed.
    ASSERT_TRUE(wait_until([&] { return !server.opens().empty(); }));
    for (const char* line : {"A1", "A2", "A3"}) {
        ASSERT_EQ(0, a->print(event_with(4, line)));
    }
    for (const char* line : {"B1", "B2"}) {
        ASSERT_EQ(0, b->print(event_with(4, line)));
    }
    server.hold_replies(false);
    // b.log's text arriving marks that the merged batch was received; the first batch holds only
    // "first".
    ASSERT_TRUE(wait_until([&] { return server.text_of("b.log") == "B1\nB2\n"; }));

    std::vector<FakeLogServer::Batch> batches = server.batches();
    ASSERT_EQ(2u, batches.size());
    FakeLogServer::Batch merged = batches[1];
    ASSERT_EQ(2u, merged.size());
    // Records within a batch come in no fixed order, so a.log is put first before checking.
    if (merged[0].file != "a.log") {
        std::swap(merged[0], merged[1]);
    }
    EXPECT_EQ("a.log", merged[0].file);
    EXPECT_EQ("A1\nA2\nA3\n", merged[0].text);
    // Size counts the merged text: three 3-byte lines give 9, and two give 6.
    EXPECT_EQ(9u, merged[0].size);
    EXPECT_EQ("b.log", merged[1].file);
    EXPECT_EQ("B1\nB2\n", merged[1].text);
    EXPECT_EQ(6u, merged[1].size);
}

TEST_F(NetAppenderTest, FailsOverToTheSecondServerAndReturnsToTheFirst) {
    // Sets the server checker's period to 1, so a restarted server is picked up within the test's
    // waits.
    SendSvr::vexlog_get_gcheckSvr()->setPeriod(1);
    // The first server lives in a unique_ptr so it can be destroyed mid-test and then restarted on
    // the same port.
    std::unique_ptr<FakeLogServer> first(new FakeLogServer());
    FakeLogServer second;
    unsigned first_port = first->port();
    Appender* out = AppenderFactory::getAppender(*device({first_port, second.port()}));
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(0, out->print(event_with(4, "one")));
    ASSERT_TRUE(wait_until([&] { return first->text_of("app.log") == "one\n"; }));

    // With the first server gone, the next line fails over to the second.
    first.reset();
    ASSERT_EQ(0, out->print(event_with(4, "two")));
    ASSERT_TRUE(wait_until([&] { return second.text_of("app.log") == "two\n"; }));

    // Back up: the watchdog reconnects it, and the next batch moves there.
    FakeLogServer again(first_port);
    // The test waits until the checker has connected to the restarted server before "three" is
    // printed.
    ASSERT_TRUE(wait_until([&] { return again.connections_seen() > 0; }));
    ASSERT_EQ(0, out->print(event_with(4, "three")));
    ASSERT_TRUE(wait_until([&] { return again.text_of("app.log") == "three\n"; }));
    EXPECT_EQ("two\n", second.text_of("app.log"));
    EXPECT_EQ("", read_file(_dir.file("app.log")));  // the backup took nothing
}

TEST_F(NetAppenderTest, WritesTheBackupFileWhileNoServerIsUpAndRecovers) {
    // Nothing listens on this port, so no server is up when the output is made.
    unsigned port = vorlin_test::free_loopback_port();
    Appender* out;
    {
        stderr_capture err;
        out = AppenderFactory::getAppender(*device({port}));
        EXPECT_TRUE(err.contains("can't find valid server\n"));
    }
    // getAppender still returns an output after reporting that no server could be found.
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(0, out->print(event_with(4, "down")));
    // The backup is app.log in the directory given as the path in the server list.
    ASSERT_TRUE(wait_until([&] { return read_file(_dir.file("app.log")) == "down\n"; }));

    FakeLogServer server(port);
    // There is no explicit wait for a reconnect: the next line reaches the new server on its own,
    // and the backup keeps only "down".
    ASSERT_EQ(0, out->print(event_with(4, "up")));
    ASSERT_TRUE(wait_until([&] { return server.text_of("app.log") == "up\n"; }));
    EXPECT_EQ("down\n", read_file(_dir.file("app.log")));
}

TEST_F(NetAppenderTest, ASenderConnectedOnDescriptorZeroShipsOnItAndClosesIt) {
    FakeLogServer server;
    std::unique_ptr<vex_device_t> dev = device({server.port()});
    // Capture spans the closed-input scope, so any connect failure inside it is seen by the check
    // below.
    stderr_capture err;
    {
        // A process started without standard input: the sender's first
        // socket is 0.
        vorlin_test::stdin_closed no_input;
        Appender* out = AppenderFactory::getAppender(*dev);
        ASSERT_NE(nullptr, out);
        // Standard input is closed, so the lowest free descriptor, 0, went to the sender's socket.
        ASSERT_EQ(1, qv_issocket(0));
        ASSERT_EQ(0, out->print(event_with(4, "on zero")));
        ASSERT_TRUE(wait_until([&] { return server.text_of("app.log") == "on zero\n"; }));
        EXPECT_EQ(1, server.connections_seen());
        vexspace::close_log(0);
        // F_GETFD failing shows that close_log closed descriptor 0 itself.
        EXPECT_EQ(-1, fcntl(0, F_GETFD)) << "the sender's socket outlived the library";
    }
    EXPECT_FALSE(err.contains("connect[")) << err.text();
    EXPECT_EQ("", read_file(_dir.file("app.log")));  // the backup took nothing
}

// Reaches a sender's lock and queue, as the sender thread sees them.
struct SenderInside : vexspace::SendSvr {
    // &SenderInside::_lock names a member declared in SendSvr, so it is a pointer to a SendSvr
    // member and can be applied to any SendSvr*, not only to a SenderInside. The derived class is
    // needed only as the place where that name may be formed.
    static xmutex_t* lock_of(SendSvr* sender) { return &(sender->*&SenderInside::_lock); }
    // Forms a member pointer to the queue in the same way; size() counts the lines the sender has
    // not yet taken.
    static int queued(SendSvr* sender) { return (sender->*&SenderInside::_queue).size(); }
};

TEST_F(NetAppenderTest, ALineThatFindsTheQueueFullGoesToTheBackupAtOnce) {
    FakeLogServer server;
    std::unique_ptr<vex_device_t> dev = device({server.port()});
    Appender* out = AppenderFactory::getAppender(*dev);
    ASSERT_NE(nullptr, out);
    SendSvr* sender = vexspace::NetAppenderSvr::getServer(dev->host);
    ASSERT_NE(nullptr, sender);
    std::string want;
    {
        // The sender takes "first" and then waits for its lock while the
        // queue fills up.
        xAutoLock hold(SenderInside::lock_of(sender));
        ASSERT_EQ(0, out->print(event_with(4, "first")));
        // An empty queue means the sender has taken "first"; it then blocks on the held lock.
        ASSERT_TRUE(wait_until([&] { return SenderInside::queued(sender) == 0; }));
        want = "first\n";
        // QUEUESIZE lines fill the queue exactly, and each is accepted and kept in order.
        for (int i = 0; i < SendSvr::QUEUESIZE; ++i) {
            std::string line = "queued " + std::to_string(i);
            ASSERT_EQ(0, out->print(event_with(4, line.c_str())));
            want += line + "\n";
        }
        ASSERT_EQ(0, out->print(event_with(4, "spilled")));
        // This is checked while the lock is still held, so the backup write happened inside print
        // itself and not through the sender.
        EXPECT_EQ("spilled\n", read_file(_dir.file("app.log")));
    }
    // After the lock is released, the first line and the QUEUESIZE queued lines reach the server
    // in order; "spilled" is never sent.
    ASSERT_TRUE(wait_until([&] { return server.text_of("app.log").size() >= want.size(); }));
    EXPECT_EQ(want, server.text_of("app.log"));
    EXPECT_EQ("spilled\n", read_file(_dir.file("app.log")));
}

TEST_F(NetAppenderTest, ARefusedOpenIsReportedWithoutTheSecretAndTheLineIsKept) {
    FakeLogServer server;
    // The server answers the open of app.log with errno 5.
    server.refuse("app.log", 5);
    std::unique_ptr<vex_device_t> dev = device({server.port()});
    snprintf(dev->auth, sizeof(dev->auth), "s3cret-token");
    Appender* out = AppenderFactory::getAppender(*dev);
    ASSERT_NE(nullptr, out);
    stderr_capture err;
    ASSERT_EQ(0, out->print(event_with(4, "kept")));
    // The line whose open the server refused ends up in the backup file.
    ASSERT_TRUE(wait_until([&] { return read_file(_dir.file("app.log")) == "kept\n"; }));
    EXPECT_TRUE(err.contains("open log err[app.log] errno[5]\n")) << err.text();
    EXPECT_FALSE(err.contains("s3cret-token"));
    EXPECT_EQ("", server.text_of("app.log"));
}

TEST_F(NetAppenderTest, ClosingTheLibraryShipsTheLinesStillQueued) {
    // Closes the library SetUp opened, so that vex_openlog below opens it afresh from the thread.
    vexspace::close_log(0);
    FakeLogServer server;
    std::unique_ptr<vex_device_t> dev = device({server.port()});
    // Bit 4 lets level 4 through, the level at which every line here is written.
    dev->log_mask = 1ULL << 4;
    const int kLines = 2000;
    // The library is opened, written and closed by threads of their own, as
    // a program's would be, so that none of it outlives the test.
    std::thread program([&] {
        // Hold the sender at its first batch while the rest queues up.
        server.hold_replies(true);
        ASSERT_EQ(0, vex_openlog("net", dev.get(), 1, nullptr));
        // Once an open request arrives, the sender waits on its first batch for replies, so all
        // 2000 lines queue behind it.
        ASSERT_TRUE(wait_until([&] { return !server.opens().empty(); }));
        for (int i = 0; i < kLines; ++i) {
            vex_writelog(4, "line %d", i);
        }
        // vex_closelog waits for the sender, which cannot finish while replies are held. So it
        // runs on its own thread, and replies are released only once that thread exists, letting
        // the close begin while lines are still queued.
        std::thread closer([] { vex_closelog(10000); });
        server.hold_replies(false);
        closer.join();
    });
    program.join();

    // The expected text is kOpen's line and then the 2000 lines in order: the close loses or
    // reorders none of them.
    std::string want = vexlog_test::kOpen + "\n";
    for (int i = 0; i < kLines; ++i) {
        want += "line " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(want, server.text_of("app.log"));
}

}  // namespace
