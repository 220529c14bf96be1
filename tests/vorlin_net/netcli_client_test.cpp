// The client side over real sockets: the bounded connect in all its ways to
// succeed and fail, and every failure line of one exchange.
// test-labels: threads timing
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cli_test_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "vorlin/net/netcli_client.h"
#include "vorlin/net/netcli_msg.h"

namespace {

using vorlin_test::cli_test_server;
using vorlin_test::le32;
using vorlin_test::stderr_capture;

// Runs one request over a connected socket and answers the reply's code.
int exchange_code(int sock) {
    char* argv[] = {const_cast<char*>("vorlin"), const_cast<char*>("idc"),
                    const_cast<char*>("list")};
    cli_msg_req* req = nullptr;
    if (pack_req(3, argv, &req) != 0) return -100;
    std::unique_ptr<cli_msg_req, cli_msg_free> owner(req);
    cli_msg_head* reply = nullptr;
    if (send_msg(sock, &req->head) != 0 || recv_msg(sock, &reply) != 0) return -100;
    std::unique_ptr<cli_msg_head, cli_msg_free> reply_owner(reply);
    int code = -100;
    char* out = nullptr;
    char* err = nullptr;
    unpack_res(reinterpret_cast<cli_msg_res*>(reply), code, &out, &err);
    return code;
}

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// connect to it stays in progress until its time limit.
class full_listener {
public:
    full_listener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(fd_, 0) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        for (int i = 0; i < 16; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
            pollfd done{fd, POLLOUT, 0};
            if (poll(&done, 1, 200) == 0) {
                close(fd);
                return;
            }
            fillers_.push_back(fd);
        }
        throw std::runtime_error("the accept queue never filled");
    }
    ~full_listener() {
        for (int fd : fillers_) close(fd);
        close(fd_);
    }
    unsigned port() const { return port_; }

private:
    int fd_;
    unsigned port_;
    std::vector<int> fillers_;
};

// The time a bounded connect to the full listener takes, and its errno.
std::pair<long long, int> timed_out_connect(unsigned port, int limit_ms) {
    auto start = std::chrono::steady_clock::now();
    int sock = my_tcpconnecto_ms("127.0.0.1", port, limit_ms);
    int err = errno;
    long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    if (sock >= 0) close(sock);
    return {sock >= 0 ? -1 : took, err};
}

TEST(CliConnect, ReachesTheServerByAddressNameAndWrappedPort) {
    cli_test_server server;
    server.answer(7, "", "");
    struct Case {
        const char* host;
        unsigned port;
    } cases[] = {
        {"127.0.0.1", server.port()},
        {"localhost", server.port()},
        {"127.0.0.1", server.port() + 65536},
        {"127.0.0.1", server.port() + 3 * 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        int sock = my_tcpconnecto_ms(c.host, c.port, 1000);
        ASSERT_GE(sock, 0);
        // Blocking again, as every later send and receive expects, and
        // never handed on to a program the client starts.
        EXPECT_EQ(0, fcntl(sock, F_GETFL) & O_NONBLOCK);
        EXPECT_EQ(FD_CLOEXEC, fcntl(sock, F_GETFD) & FD_CLOEXEC);
        EXPECT_EQ(7, exchange_code(sock));
        close(sock);
    }
    EXPECT_EQ(4u, server.requests().size());
}

TEST(CliConnect, FailuresAnswerMinusOneWithTheirReason) {
    vorlin_test::enter_private_network();
    unsigned closed_port = vorlin_test::free_loopback_port();
    struct Case {
        const char* host;
        unsigned port;
        int err;              // errno after the failure; 0: not checked
        const char* printed;  // the connect's own line
    } cases[] = {
        // An unknown name: no line from the connect itself.
        {"no-such-host.invalid", 80, 0, ""},
        // Only the loopback interface exists here: no route, refused at once.
        {"10.1.2.3", 80, ENETUNREACH,
         "connect to 10.1.2.3:80 failed with Network is unreachable\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        stderr_capture err;
        errno = 0;
        EXPECT_EQ(-1, my_tcpconnecto_ms(c.host, c.port, 1000));
        if (c.err != 0) {
            EXPECT_EQ(c.err, errno);
        }
        EXPECT_EQ(c.printed, err.text());
    }

    // A closed port on loopback: the refusal may come at once or only after
    // the wait, depending on the kernel; errno tells it either way.
    stderr_capture err;
    EXPECT_EQ(-1, my_tcpconnecto_ms("127.0.0.1", closed_port, 1000));
    EXPECT_EQ(ECONNREFUSED, errno);
    std::string refused_at_once =
        "connect to 127.0.0.1:" + std::to_string(closed_port) + " failed with Connection refused\n";
    EXPECT_TRUE(err.text().empty() || err.text() == refused_at_once) << err.text();
}

TEST(CliConnect, AConnectInProgressEndsAtItsLimit) {
    full_listener listener;
    stderr_capture err;
    auto [took, error] = timed_out_connect(listener.port(), 300);
    EXPECT_EQ(ETIMEDOUT, error);
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 3000);
    EXPECT_EQ("", err.text());

    // A negative limit waits not at all; it must never mean "for ever".
    auto [at_once, at_once_error] = timed_out_connect(listener.port(), -1);
    EXPECT_EQ(ETIMEDOUT, at_once_error);
    EXPECT_LT(at_once, 1000);
}

// A process with many files open gets descriptors beyond what an fd_set can
// hold; the connect must wait on them as well.
TEST(CliConnect, DescriptorsAbove1024AreWaitedOn) {
    rlimit files{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &files));
    if (files.rlim_cur < 2048 && files.rlim_max >= 2048) {
        files.rlim_cur = 2048;
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &files));
    }
    ASSERT_GE(files.rlim_cur, 2048u) << "the test needs 2048 open files";
    cli_test_server server;
    server.answer(5, "", "");
    full_listener listener;
    std::vector<int> low;
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
        low.push_back(fd);
        if (fd >= 1100) break;
    }
    ASSERT_GE(low.size(), 1000u);

    int sock = my_tcpconnecto_ms("127.0.0.1", server.port(), 1000);
    EXPECT_GE(sock, 1100);
    EXPECT_EQ(5, exchange_code(sock));
    if (sock >= 0) close(sock);

    auto [took, error] = timed_out_connect(listener.port(), 200);
    EXPECT_EQ(ETIMEDOUT, error);
    EXPECT_GE(took, 190);
    for (int fd : low) close(fd);
}

class CliInvoke : public ::testing::Test {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_DFL); }
    std::string where() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    int invoke(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        return net_invoke("127.0.0.1", server_.port(), 1000, static_cast<int>(argv.size()),
                          argv.data());
    }
    cli_test_server server_;
};

TEST_F(CliInvoke, EveryBrokenExchangeHasItsLineAndMinusOne) {
    const std::string version_1 = le32(1) + le32(16) + le32(0) + le32(1) + le32(1) + le32(0);
    struct Case {
        const char* name;
        std::string raw;  // the reply's bytes; empty: the server closes at once
        std::string printed;
    } cases[] = {
        {"closed without an answer", "", "recv response from %s failed\n"},
        {"reply cut short", le32(0) + le32(16) + le32(0), "recv response from %s failed\n"},
        {"reply of version 1", version_1, "recv invalid response from %s\n"},
        {"output without its NUL",
         le32(0) + le32(16) + le32(0) + le32(1) + le32(1) + std::string("xy\0\0", 4),
         "recv invalid response from %s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.raw.empty()) {
            server_.close_at_once();
        } else {
            server_.answer_raw(c.raw);
        }
        std::string expected = c.printed;
        expected.replace(expected.find("%s"), 2, where());
        stderr_capture err;
        EXPECT_EQ(-1, invoke({"vorlin_tiny", "idc", "list"}));
        EXPECT_EQ(expected, err.text());
    }
    // Every reply that came was sent after the whole request arrived.
    std::vector<std::string> request = {"vorlin_tiny", "idc", "list"};
    EXPECT_EQ(std::vector<std::vector<std::string>>(3, request), server_.requests());
}

TEST_F(CliInvoke, ARequestThePeerResetsIsASendFailure) {
    server_.close_at_once();
    // Far more than the sockets hold: the reset arrives while sending.
    std::vector<std::string> args = {"vorlin"};
    for (int i = 0; i < 256; ++i) args.push_back(std::string(64 << 10, 'a'));
    stderr_capture err;
    EXPECT_EQ(-1, invoke(args));
    EXPECT_EQ("send requst to " + where() + " failed\n", err.text());
}

TEST(CliInvokeConnect, NoServerListeningIsAConnectFailure) {
    unsigned port = vorlin_test::free_loopback_port();
    char* argv[] = {const_cast<char*>("vorlin_tiny")};
    stderr_capture err;
    EXPECT_EQ(-1, net_invoke("127.0.0.1", port, 1000, 1, argv));
    std::string where = "127.0.0.1:" + std::to_string(port);
    std::string last = "connect to " + where + " failed\n";
    std::string refused_at_once = "connect to " + where + " failed with Connection refused\n";
    EXPECT_TRUE(err.text() == last || err.text() == refused_at_once + last) << err.text();
}

}  // namespace
