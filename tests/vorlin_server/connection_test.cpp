// test-labels: threads timing
// The command server's connections as its pool thread reads them: slow
// requests and unread replies that hold no worker, requests sent back to
// back, a peer's end of input seen however it came, the handshake mode's
// openings judged as their bytes arrive, a reply still leaving when the
// server stops, and the bound on the request bytes all connections hold.
// Work hooks of the test's own.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "configure/Configure.h"
#include "tests/support/cli_test_client.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "vorlin/server/netcli_server.h"

namespace {

using vorlin_test::cli_exchange;
using vorlin_test::cli_reply;
using vorlin_test::cli_test_client;
using vorlin_test::closed_by_peer;
using vorlin_test::le32;
using vorlin_test::open_and_quiet;
using vorlin_test::recv_within;
using vorlin_test::send_all;
using vorlin_test::stderr_capture;
using vorlin_test::wait_until;

typedef std::chrono::steady_clock clock_type;

long long ms_since(clock_type::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

// The text "big <n>" answers: n bytes running through the alphabet.
std::string alphabet(size_t n) {
    std::string text(n, 'a');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// argv[1] says what to do: "big <n>", "len <text>", else the words back.
int scripted(int argc, char** argv, FILE* out, FILE*, void*) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "big" && argc > 2) {
        std::string text = alphabet(std::stoul(argv[2]));
        fwrite(text.data(), 1, text.size(), out);
    } else if (what == "len" && argc > 2) {
        fprintf(out, "%zu", strlen(argv[2]));
    } else {
        for (int i = 1; i < argc; ++i) fprintf(out, "%s%s", i > 1 ? " " : "", argv[i]);
    }
    return 0;
}

// The bytes of one request, as the clients send it.
std::string request_bytes(const std::vector<std::string>& words) {
    std::string area;
    for (const std::string& w : words) area += w + std::string(1, '\0');
    return le32(0) + le32(static_cast<uint32_t>(8 + area.size())) +
           le32(static_cast<uint32_t>(words.size())) + le32(static_cast<uint32_t>(area.size())) +
           area;
}

// A running server with one hook and `workers` workers on a port of its
// own; its pool on the stepped clock when asked.
struct running_server {
    cli_server server;
    unsigned port;
    explicit running_server(int workers, bool stepped_clock = false)
        : port(vorlin_test::start_on_free_port([&](unsigned chosen) {
              if (stepped_clock) vorlin_test::use_step_clock(*server.get_pool());
              return server.init(chosen, static_cast<uint32_t>(workers), scripted, nullptr,
                                 nullptr) == 0 &&
                     server.start() == 0;
          })) {}
    int load(const std::string& text) {
        vorlin_test::temp_dir dir;
        dir.write("vorlin.conf", text);
        vexcfg::Configure conf;
        if (conf.load(dir.path().c_str(), "vorlin.conf") != 0) return -99;
        return server.loadconf(conf);
    }
};

// A connection whose receive buffer is small and fixed, so that a large
// reply cannot leave at once while it does not read.
int connect_small_window(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int window = 64 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof(window));
    sockaddr_in to{};
    qv_fillsa4(&to, "127.0.0.1", static_cast<int>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Open, whatever it holds unread: nothing of it is taken.
bool still_open(int fd) {
    char c;
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && errno == EAGAIN);
}

// Reads one whole reply from fd within ms: its output text ("" on failure).
std::string read_reply(int fd, int ms = 20000) {
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return vorlin_test::read_cli_reply(fd).out;
}

TEST(CliServerConnections, ASlowRequestOrAnUnreadReplyHoldsNoWorkerAndTheReplyLeavesAtTheStop) {
    const size_t kBig = 16u << 20;
    running_server running(1);
    // A large reply nobody reads.
    int unread = connect_small_window(running.port);
    ASSERT_GE(unread, 0);
    std::string big = request_bytes({"p", "big", std::to_string(kBig)});
    ASSERT_TRUE(send_all(unread, big.data(), big.size()));
    // Its first bytes have come: the worker made the reply and sent what
    // the socket took.
    pollfd first_bytes{unread, POLLIN, 0};
    ASSERT_EQ(1, poll(&first_bytes, 1, 20000));
    // Seven bytes of a head, then nothing (for less than its 5 s limit).
    cli_test_client slow(static_cast<int>(running.port));
    ASSERT_TRUE(slow.send_raw(request_bytes({"p", "x"}).substr(0, 7)));

    // The one worker is free for everybody else: answered while the slow
    // request and the unread reply are still there (a worker they held
    // would be freed only by their time-outs, which close them).
    for (int i = 0; i < 3; ++i) {
        cli_reply got = cli_exchange(static_cast<int>(running.port), {"p", "echo", "now"});
        EXPECT_TRUE(got.answered);
        EXPECT_EQ("echo now", got.out);
    }
    EXPECT_TRUE(open_and_quiet(slow.fd()));
    EXPECT_TRUE(still_open(unread));

    // Stopped while the reply is still leaving: the stop waits for it.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        running.server.stop();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped.load());
    std::string reply = read_reply(unread);
    stopper.join();
    EXPECT_EQ(kBig, reply.size());
    EXPECT_TRUE(reply == alphabet(kBig));
    close(unread);
}

TEST(CliServerConnections, RequestsSentBackToBackAreAnsweredInOrder) {
    const size_t kBig = 8u << 20;
    running_server running(2);
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> requests;
        std::vector<std::string> replies;
        int read_after_ms;  // the client waits before reading
    } cases[] = {
        {"three small ones in one write",
         {{"p", "one"}, {"p", "two"}, {"p", "three"}},
         {"one", "two", "three"},
         0},
        // The first reply leaves through the pool thread; the second request
        // was read with the first.
        {"a small one behind a large reply",
         {{"p", "big", std::to_string(kBig)}, {"p", "after"}},
         {alphabet(kBig), "after"},
         300},
        {"the second one cut in two",
         {{"p", "first"}, {"p", "second", "half"}},
         {"first", "second half"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connect_small_window(running.port);
        ASSERT_GE(fd, 0);
        std::string bytes;
        for (const auto& words : c.requests) bytes += request_bytes(words);
        size_t split =
            std::string(c.what).find("cut") != std::string::npos ? bytes.size() - 5 : bytes.size();
        ASSERT_TRUE(send_all(fd, bytes.data(), split));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.read_after_ms));
        if (split < bytes.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_TRUE(send_all(fd, bytes.data() + split, bytes.size() - split));
        }
        for (const std::string& expected : c.replies) {
            std::string got = read_reply(fd);
            EXPECT_EQ(expected.size(), got.size());
            EXPECT_TRUE(expected == got) << got.substr(0, 40);
        }
        // Nothing but the answers.
        char extra;
        EXPECT_GT(1, recv(fd, &extra, 1, MSG_DONTWAIT));
        close(fd);
    }
}

// Sends bytes and ends the input in one segment (the bytes wait for the
// end): the server finds both in the socket at the one input event they
// raise.
bool send_and_end(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_MORE | MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size()) &&
           shutdown(fd, SHUT_WR) == 0;
}

// A client that reads to the end of the stream (as scripts do) waits for
// the close after its last reply: the idle time-out of 2 s is what it
// would wait for if the end of its input went unseen.
TEST(CliServerConnections, APeerThatEndsItsInputIsClosedOnceItsLastReplyIsOut) {
    const size_t kBig = 8u << 20;
    running_server running(2);
    stderr_capture err;
    const std::string first = request_bytes({"p", "first"});
    const std::string second = request_bytes({"p", "second", "half"});
    struct Case {
        const char* what;
        std::string before;  // sent alone, 50 ms before the rest
        std::string last;    // sent with the end of input
        int end_after_ms;    // -1: the end comes in the same segment
        std::vector<std::string> replies;
    } cases[] = {
        {"the request and the end in one segment", "", first, -1, {"first"}},
        {"the end 100 ms after the request", "", first, 100, {"first"}},
        {"the request in two parts, the end with the second",
         second.substr(0, 11),
         second.substr(11),
         -1,
         {"second half"}},
        {"two requests and the end in one segment",
         "",
         first + second,
         -1,
         {"first", "second half"}},
        // The reply leaves through the pool thread.
        {"a large reply",
         "",
         request_bytes({"p", "big", std::to_string(kBig)}),
         -1,
         {alphabet(kBig)}},
    };
    clock_type::time_point first_answered = clock_type::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = connect_small_window(running.port);
        ASSERT_GE(fd, 0);
        if (!c.before.empty()) {
            ASSERT_TRUE(send_all(fd, c.before.data(), c.before.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (c.end_after_ms < 0) {
            ASSERT_TRUE(send_and_end(fd, c.last));
        } else {
            ASSERT_TRUE(send_all(fd, c.last.data(), c.last.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.end_after_ms));
            ASSERT_EQ(0, shutdown(fd, SHUT_WR));
        }
        for (const std::string& expected : c.replies) {
            std::string got = read_reply(fd);
            EXPECT_EQ(expected.size(), got.size());
            EXPECT_TRUE(expected == got) << got.substr(0, 40);
        }
        auto answered = clock_type::now();
        if (&c == &cases[0]) first_answered = answered;
        EXPECT_TRUE(closed_by_peer(fd, 500))
            << "still open " << ms_since(answered) << " ms after the reply";
        close(fd);
    }
    // An orderly end: neither a time-out nor a failure was logged. A
    // connection left open would time out once idle for 2 s, silently:
    // its peer's end came long ago, and closing this side tells nothing.
    std::this_thread::sleep_until(first_answered + std::chrono::milliseconds(2500));
    EXPECT_EQ(0u, err.count("time out")) << err.text();
    EXPECT_EQ(0u, err.count("failed")) << err.text();
}

TEST(CliServerConnections, TheHandshakeModeJudgesOpeningsAsTheirBytesArrive) {
    running_server running(2);
    ASSERT_EQ(0, running.load("[auth_server]\nmode : 2\n@white_ip : 127.0.0.1\n@token : t0ken\n"));
    const std::string handshake = le32(kAuthMagic) + le32(1) + le32(5) + "t0ken";
    const std::string request = request_bytes({"p", "served"});
    struct Case {
        const char* what;
        const char* source;
        std::vector<std::string> pieces;  // sent 30 ms apart
        bool shut_after;
        int reply;  // -1: none
        bool served;
        long long closed_within_ms;  // when not served; 0: not closed
    } cases[] = {
        {"listed, no handshake", "127.0.0.1", {request}, false, -1, true, 0},
        {"not listed, no handshake", "127.0.0.2", {request}, false, -1, false, 1000},
        {"handshake and request in one write",
         "127.0.0.2",
         {handshake + request},
         false,
         0,
         true,
         0},
        {"handshake in pieces",
         "127.0.0.2",
         {handshake.substr(0, 3), handshake.substr(3, 10), handshake.substr(13) + request},
         false,
         0,
         true,
         0},
        {"unknown token",
         "127.0.0.2",
         {le32(kAuthMagic) + le32(1) + le32(5) + "t0kem"},
         false,
         2,
         false,
         1000},
        {"token cut by a close", "127.0.0.2", {handshake.substr(0, 14)}, true, 1, false, 1000},
        {"token cut by silence", "127.0.0.2", {handshake.substr(0, 14)}, false, 1, false, 1000},
        {"silent, listed", "127.0.0.1", {}, false, -1, false, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Before the connect: the server's limit counts from its accept.
        auto begun = clock_type::now();
        cli_test_client client(static_cast<int>(running.port), c.source);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ASSERT_TRUE(client.send_raw(c.pieces[i]));
        }
        if (c.shut_after) shutdown(client.fd(), SHUT_WR);
        if (c.reply >= 0) {
            char reply[4] = {};
            EXPECT_EQ(4, recv_within(client.fd(), reply, sizeof(reply), 5000));
            EXPECT_EQ(le32(static_cast<uint32_t>(c.reply)), std::string(reply, 4));
        }
        if (c.served) {
            cli_reply got = client.reply(5000);
            EXPECT_TRUE(got.answered);
            EXPECT_EQ("served", got.out);
            // The connection goes on without another handshake.
            EXPECT_EQ("again", client.request({"p", "again"}, 5000).out);
        } else {
            EXPECT_TRUE(closed_by_peer(client.fd(), static_cast<int>(c.closed_within_ms)));
            // A silent opening is given its tenth of a second, no less.
            if (c.pieces.empty()) {
                EXPECT_GE(ms_since(begun), 90);
            }
        }
    }
}

TEST(CliServerConnections, TheStartOfTheNextRequestGetsTheRequestLimitNotTheIdleOne) {
    // One worker: a reply on another connection shows it has handed this
    // one back.
    running_server running(1, true);
    stderr_capture err;
    cli_test_client client(static_cast<int>(running.port));
    std::string next = request_bytes({"p", "next"});
    ASSERT_TRUE(client.send_raw(request_bytes({"p", "first"}) + next.substr(0, 7)));
    EXPECT_EQ("first", client.reply(5000).out);
    EXPECT_EQ("served", cli_exchange(static_cast<int>(running.port), {"p", "served"}).out);
    // Each exchange on a fresh connection is read by a pass that began
    // after the step, and so scanned the time-outs at the stepped clock.
    struct Step {
        int seconds;
        bool open;
    } steps[] = {{2, true}, {3, false}};
    for (const Step& step : steps) {
        vorlin_test::g_step_clock += step.seconds;
        EXPECT_EQ("after", cli_exchange(static_cast<int>(running.port), {"p", "after"}).out);
        if (step.open) {
            EXPECT_TRUE(open_and_quiet(client.fd())) << "closed as idle";
        } else {
            EXPECT_TRUE(closed_by_peer(client.fd(), 5000));
        }
    }
    EXPECT_TRUE(
        err.contains("recv request from 127.0.0.1 timed out after 5000 ms, 7 of 8 bytes came"))
        << err.text();
}

// The bound on what all connections hold, with a small limit in place of
// the server's 64 MiB: a request's bytes count once its block outgrows the
// first 4 KiB, and go back when it is served or its connection goes.
TEST(CliConnectionBytes, RequestsBeyondTheFirstBlockShareOneLimit) {
    const size_t kLimit = 256 * 1024;
    stderr_capture err;
    cli_connection_totals totals(kLimit);
    struct peer_pair {
        vorlin_test::stream_pair ends;
        std::unique_ptr<cli_connection> conn;
        explicit peer_pair(cli_connection_totals* totals)
            : conn(new cli_connection(sockaddr_in{}, totals)) {
            fcntl(ends.fd[0], F_SETFL, O_NONBLOCK);
        }
        // Sends bytes from the peer, a piece at a time (the socket holds
        // only so much), and lets the connection read each.
        cli_connection::input deliver(const std::string& bytes) {
            cli_connection::input got = cli_connection::MORE_TO_COME;
            for (size_t at = 0; at < bytes.size() && got == cli_connection::MORE_TO_COME;
                 at += 16384) {
                size_t piece = std::min<size_t>(16384, bytes.size() - at);
                EXPECT_TRUE(send_all(ends.fd[1], bytes.data() + at, piece));
                do {
                    got = conn->receive(ends.fd[0]);
                } while (got == cli_connection::MORE_TO_COME && !conn->drained());
            }
            return got;
        }
    };
    std::string large = request_bytes({"p", "len", std::string(200 * 1024, 'x')});
    std::string medium = request_bytes({"p", "len", std::string(100 * 1024, 'y')});
    std::string small = request_bytes({"p", "small"});

    peer_pair a(&totals);
    EXPECT_EQ(cli_connection::MORE_TO_COME, a.deliver(large.substr(0, large.size() - 1)));
    size_t held_by_a = totals.request_bytes();
    EXPECT_GT(held_by_a, 200u * 1024 - 4096);
    // Too much beside a: refused; nothing of it stays counted.
    peer_pair b(&totals);
    EXPECT_EQ(cli_connection::BROKEN, b.deliver(medium));
    EXPECT_EQ(1u, err.count("request of " + std::to_string(medium.size() - 8) +
                            " bytes from unknown refused, the requests buffered would pass " +
                            std::to_string(kLimit)))
        << err.text();
    EXPECT_EQ(held_by_a, totals.request_bytes());
    // A small request fits its first block: never refused.
    peer_pair c(&totals);
    EXPECT_EQ(cli_connection::REQUEST_WHOLE, c.deliver(small));

    // a's request served: its bytes go back, and b's size fits again.
    EXPECT_EQ(cli_connection::REQUEST_WHOLE, a.deliver(large.substr(large.size() - 1)));
    a.conn->finish_request();
    EXPECT_EQ(0u, totals.request_bytes());
    peer_pair d(&totals);
    EXPECT_EQ(cli_connection::MORE_TO_COME, d.deliver(medium.substr(0, medium.size() - 1)));
    EXPECT_LT(0u, totals.request_bytes());
    // A connection that goes mid-request gives its bytes back too.
    d.conn.reset();
    EXPECT_EQ(0u, totals.request_bytes());
}

// One fast sender must not keep the pool thread from the other connections:
// a receive takes at most 1 MiB, whatever the socket holds and whatever
// came before.
TEST(CliConnectionBytes, OneReceiveReadsAtMostAMebibyte) {
    const size_t kPerCall = 1u << 20;
    vorlin_test::stream_pair ends;
    // The socket must hold more than two calls' worth at once.
    int wanted = 8 << 20;
    if (setsockopt(ends.fd[1], SOL_SOCKET, SO_SNDBUFFORCE, &wanted, sizeof(wanted)) != 0) {
        setsockopt(ends.fd[1], SOL_SOCKET, SO_SNDBUF, &wanted, sizeof(wanted));
    }
    int got_size = 0;
    socklen_t len = sizeof(got_size);
    getsockopt(ends.fd[1], SOL_SOCKET, SO_SNDBUF, &got_size, &len);
    if (got_size < (6 << 20)) GTEST_SKIP() << "a socket here holds only " << got_size << " bytes";
    fcntl(ends.fd[0], F_SETFL, O_NONBLOCK);
    cli_connection_totals totals(CLI_SERVER_MAX_BUFFERED);
    cli_connection conn(sockaddr_in{}, &totals);

    // A small request and the first bytes of a large one: the large one's
    // bytes start in the middle of the block.
    std::string large = request_bytes({"p", "len", std::string(3u << 20, 'x')});
    std::string first = request_bytes({"p", "small"}) + large.substr(0, 100);
    ASSERT_TRUE(send_all(ends.fd[1], first.data(), first.size()));
    ASSERT_EQ(cli_connection::REQUEST_WHOLE, conn.receive(ends.fd[0]));
    conn.finish_request();
    ASSERT_EQ(100u, conn.buffered());
    ASSERT_TRUE(send_all(ends.fd[1], large.data() + 100, (5u << 20) / 2));
    EXPECT_EQ(cli_connection::MORE_TO_COME, conn.receive(ends.fd[0]));
    EXPECT_EQ(100 + kPerCall, conn.buffered());
    EXPECT_FALSE(conn.drained());
}

}  // namespace
