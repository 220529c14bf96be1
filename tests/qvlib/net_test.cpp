// The socket functions without waits on the clock: wrapper failure lines,
// small utilities, grant-list matching and accepting real loopback peers,
// line readers, exact-count transfers on data already sent, Unix-domain
// sockets and look-ups.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "qvlib/src/qv_net.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"

using vorlin_test::listening_port;
using vorlin_test::stderr_capture;
using vorlin_test::stream_pair;
using vorlin_test::temp_dir;

namespace {

// Sends `text` from the pair's second end, for the first to read.
void send_text(stream_pair& pair, const std::string& text) {
    // ASSERT_EQ in a void helper ends only this helper on a short write; the calling test goes on.
    ASSERT_EQ(write(pair.fd[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool fd_open(int fd) {
    // F_GETFD fails with -1 on a descriptor that is not open, which tells a closed socket from an
    // open one.
    return fcntl(fd, F_GETFD) != -1;
}

std::string error_tail(int err) {
    // Builds the tail the wrappers print after a failed call; for EBADF this is "call
    // failed.error[9] info is Bad file descriptor." on Linux.
    return "call failed.error[" + std::to_string(err) + "] info is " + strerror(err) + ".";
}

// A client socket bound to a loopback source address and connected to port.
int client_from(const char* source, int port) {
    // Source port 0 lets the system choose the port, so only the source address is fixed; on Linux
    // any 127.x.y.z address is local and can be bound.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    qv_fillsa4(&from, source, 0);
    sockaddr_in to{};
    qv_fillsa4(&to, "127.0.0.1", port);
    // On a failed bind or connect the socket is closed and -1 returned, so callers have nothing to
    // close.
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(NetWrappers, FailuresLogTheCallWithItsArgumentsAndKeepTheAnswerAndErrno) {
    sockaddr_in addr;
    qv_fillsa4(&addr, "127.0.0.1", 80);
    // The address is printed as stored: family 2 (AF_INET), then port and address in network byte
    // order read as integers, then length 16, the size of sockaddr_in. On a little-endian host,
    // port 80 prints as 20480.
    const std::string stored =
        "<2," + std::to_string(htons(80)) + "," + std::to_string(htonl(INADDR_LOOPBACK)) + ">,16";
    // This socket is never connected, so getpeername fails with ENOTCONN and send with EPIPE;
    // send's flags print as 16384, the value of MSG_NOSIGNAL.
    int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    char byte[16];
    struct Case {
        const char* what;
        std::function<long()> call;
        int err;
        std::string line;
    } cases[] = {
        {"socket", [] { return qv_socket(-1, SOCK_STREAM, 0); }, EAFNOSUPPORT,
         "socket(-1,1,0) " + error_tail(EAFNOSUPPORT)},
        {"connect",
         [&] { return qv_connect(-1, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)); }, EBADF,
         "connect(-1," + stored + ") " + error_tail(EBADF)},
        {"bind", [&] { return qv_bind(-1, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)); },
         EBADF, "bind(-1," + stored + ") " + error_tail(EBADF)},
        {"listen", [] { return qv_listen(-1, 7); }, EBADF, "listen(-1,7) " + error_tail(EBADF)},
        {"getpeername",
         [&] {
             // Only this wrapper's expected line includes the trailing newline; the others are
             // matched without one.
             sockaddr_in peer;
             socklen_t len = sizeof(peer);
             return qv_getpeername(unconnected, reinterpret_cast<sockaddr*>(&peer), &len);
         },
         ENOTCONN,
         "getpeername(" + std::to_string(unconnected) + ") " + error_tail(ENOTCONN) + "\n"},
        {"setsockopt",
         [] {
             int on = 1;
             // Printed as setsockopt(-1,1,9), the values of SOL_SOCKET and SO_KEEPALIVE on Linux.
             return qv_setsockopt(-1, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
         },
         EBADF, "setsockopt(-1,1,9) " + error_tail(EBADF)},
        {"recv", [&] { return qv_recv(-1, byte, sizeof(byte), 0); }, EBADF,
         "recv(-1,16,0) " + error_tail(EBADF)},
        {"send", [&] { return qv_send(unconnected, byte, 4, MSG_NOSIGNAL); }, EPIPE,
         "send(" + std::to_string(unconnected) + ",4,16384) " + error_tail(EPIPE)},
        {"shutdown", [] { return qv_shutdown(-1, SHUT_RDWR); }, EBADF,
         "shutdown(-1,2) " + error_tail(EBADF)},
        {"fcntl", [] { return qv_getsockflag(-1); }, EBADF,
         "fcntl(-1,F_GETFL) " + error_tail(EBADF)},
        {"accept", [] { return qv_accept(-1, nullptr, nullptr); }, EBADF,
         "accept(-1) " + error_tail(EBADF)},
        {"getservbyname_r",
         [] {
             servent entry;
             servent* found;
             char tiny[1];
             // A 1-byte buffer cannot hold the entry, so the call fails with ERANGE; its nonzero
             // answer is mapped to -1 to fit the table.
             return qv_getservbyname_r("http", "tcp", &entry, tiny, sizeof(tiny), &found) != 0 ? -1
                                                                                               : 0;
         },
         ERANGE, "getservbyname_r(http,tcp) " + error_tail(ERANGE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stderr_capture captured;
        // errno is cleared first so the check sees what this call set, not a value left over from
        // before.
        errno = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(errno, c.err);
        // Checks containment rather than equality, since the captured text may carry more than the
        // expected line.
        EXPECT_TRUE(captured.contains(c.line)) << captured.text();
    }
    close(unconnected);
}

TEST(NetUtilities, ConversionsAddressesAndFlags) {
    timeval tv{};
    // 2345 ms splits into 2 s and 345000 µs, and converts back to 2345.
    cnvt_ms_timeval(2345, &tv);
    EXPECT_EQ(tv.tv_sec, 2);
    EXPECT_EQ(tv.tv_usec, 345000);
    EXPECT_EQ(cnvt_timeval_ms(&tv), 2345);
    EXPECT_EQ(cnvt_timeval_ms(nullptr), -1);
    timeval huge{5000000, 0};
    // 5,000,000 s is 5e9 ms, above INT_MAX, so the answer is held at INT_MAX.
    EXPECT_EQ(cnvt_timeval_ms(&huge), INT_MAX);
    // 1234 names a little-endian host.
    EXPECT_EQ(qv_gethostbyteorder(), 1234);

    struct Case {
        const char* ip;
        int answer;
        in_addr_t address;
    } cases[] = {
        {nullptr, 0, htonl(INADDR_ANY)},
        {"10.1.2.3", 0, htonl(0x0A010203)},
        {"255.255.255.255", -1, 0},
        {"not-an-address", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip != nullptr ? c.ip : "null");
        sockaddr_in sa;
        // Filled with 0x5a so fields the call left untouched could not pass as correct. A null IP
        // gives INADDR_ANY, and the all-ones address is refused just like text that is not an
        // address.
        memset(&sa, 0x5a, sizeof(sa));
        ASSERT_EQ(qv_fillsa4(&sa, c.ip, 8080), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(sa.sin_family, AF_INET);
            EXPECT_EQ(sa.sin_port, htons(8080));
            EXPECT_EQ(sa.sin_addr.s_addr, c.address);
        }
    }

    stream_pair pair;
    // qv_issocket answers 1 for a socket, 0 for another kind of file, and -1 once the descriptor
    // is closed.
    EXPECT_EQ(qv_issocket(pair.fd[0]), 1);
    temp_dir dir;
    int file = open(dir.write("f", "x").c_str(), O_RDONLY);
    EXPECT_EQ(qv_issocket(file), 0);
    close(file);
    EXPECT_EQ(qv_issocket(file), -1);

    ASSERT_EQ(qv_setsocktonoblock(pair.fd[0]), 0);
    EXPECT_NE(qv_getsockflag(pair.fd[0]) & O_NONBLOCK, 0);
    // Setting non-blocking twice is not an error.
    EXPECT_EQ(qv_setsocktonoblock(pair.fd[0]), 0);
    ASSERT_EQ(qv_setsocktoblock(pair.fd[0]), 0);
    EXPECT_EQ(qv_getsockflag(pair.fd[0]) & O_NONBLOCK, 0);

    // Answers -1 with nothing queued, then 5 for the 5 bytes; the peek leaves them unread.
    EXPECT_EQ(qv_getrecvqueuesize(pair.fd[0]), -1);
    send_text(pair, "12345");
    EXPECT_EQ(qv_getrecvqueuesize(pair.fd[0]), 5);
    EXPECT_EQ(qv_getrecvqueuesize(pair.fd[0]), 5) << "a peek leaves the bytes waiting";
}

TEST(NetUtilities, SocketOptionHelpersSetAndGetAndRefuseBadArguments) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    int got = 0;
    // The last argument picks the direction: 0 sets the option and 1 reads it back. 2 is refused
    // with -1, as are socket -1 and a null value.
    EXPECT_EQ(qv_opsockopt_keepalive(fd, &on, 0), 0);
    EXPECT_EQ(qv_opsockopt_keepalive(fd, &got, 1), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(qv_opsockopt_ruseaddr(fd, &on, 0), 0);
    got = 0;
    EXPECT_EQ(qv_opsockopt_ruseaddr(fd, &got, 1), 0);
    EXPECT_EQ(got, 1);
    timeval limit{3, 0};
    timeval read_back{};
    EXPECT_EQ(qv_opsockopt_rcvtimeo(fd, &limit, 0), 0);
    EXPECT_EQ(qv_opsockopt_rcvtimeo(fd, &read_back, 1), 0);
    EXPECT_EQ(read_back.tv_sec, 3);
    int size = 0;
    EXPECT_EQ(qv_opsockopt_sndbuf(fd, &size, 1), 0);
    EXPECT_GT(size, 0);
    EXPECT_EQ(qv_opsockopt_rcvbuf(fd, &size, 2), -1);
    EXPECT_EQ(qv_opsockopt_rcvbuf(-1, &size, 1), -1);
    EXPECT_EQ(qv_opsockopt_sndtimeo(fd, nullptr, 1), -1);
    close(fd);
}

TEST(NetUtilities, IovecOffsetDropsSpentEntriesAndAdvancesThePartlySpentOne) {
    // Entries of 3, 4 and 5 bytes, 12 in all. Offset 5 drops a (3 bytes) and leaves b with 4 - 2 =
    // 2 bytes, its base moved 2 ahead so its end stays put. Offset 12 or more spends everything,
    // giving count 0 and a null answer.
    char a[3], b[4], c[5];
    struct Case {
        size_t offset;
        int count_after;
        int first_index;  // -1: null answer
        size_t first_len;
    } cases[] = {
        {0, 3, 0, 3}, {2, 3, 0, 1},  {3, 2, 1, 4},   {5, 2, 1, 2},
        {7, 1, 2, 5}, {11, 1, 2, 1}, {12, 0, -1, 0}, {50, 0, -1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.offset);
        // vec is rebuilt for each case because iovec_offset changes both the entries and the
        // count.
        iovec vec[] = {{a, sizeof(a)}, {b, sizeof(b)}, {c, sizeof(c)}};
        int count = 3;
        iovec* first = iovec_offset(vec, &count, k.offset);
        EXPECT_EQ(count, k.count_after);
        if (k.first_index < 0) {
            EXPECT_EQ(first, nullptr);
            continue;
        }
        ASSERT_EQ(first, &vec[k.first_index]);
        EXPECT_EQ(first->iov_len, k.first_len);
        char* end[] = {a + sizeof(a), b + sizeof(b), c + sizeof(c)};
        EXPECT_EQ(static_cast<char*>(first->iov_base) + first->iov_len, end[k.first_index])
            << "the entry keeps its end";
    }
}

TEST(GrantList, PatternsOfNumbersRangesAndStars) {
    // A 300-character first entry must not stop the match on the entry after it.
    const std::string long_entry_first = std::string(300, '1') + ";10.0.0.5";
    // Entries are split by ';' and each of their four parts is a number, an inclusive range a-b or
    // '*'. A three-part pattern and a malformed, open or reversed range never match, while an
    // empty or null list admits every address.
    struct Case {
        const char* ip;
        const char* pattern;
        int allowed;
    } cases[] = {
        {"192.168.1.77", "127.0.0.1;192.168.1.*", 1},
        {"10.0.0.1", "127.0.0.1;192.168.1.*", 0},
        {"127.0.0.1", "127.0.0.1;192.168.1.*", 1},
        {"10.0.0.15", "10.0.0.1-20", 1},
        {"10.0.0.20", "10.0.0.1-20", 1},
        {"10.0.0.21", "10.0.0.1-20", 0},
        {"10.0.0.1", "10.0.0", 0},            // three parts never match
        {"10.0.0.1", "10.0.0.;10.0.0.1", 1},  // a malformed entry is passed over
        {"10.0.0.1", "10.0.0.1-", 0},
        {"10.0.0.1", "10.0.0.x", 0},
        {"10.0.0.5", "10.0.0.9-3", 0},
        {"10.0.0.5", "*.*.*.*", 1},
        {"10.0.0", "10.0.0.*", 0},
        {"1.2.3.4", "", 1},
        {"1.2.3.4", nullptr, 1},
        {"10.0.0.5", long_entry_first.c_str(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " against " + (c.pattern ? c.pattern : "null"));
        EXPECT_EQ(is_ip_allowed(c.ip, c.pattern), c.allowed);
    }
    // is_in_subnet answers 1 for a match, 0 for a mismatch and 2 for a three-part pattern.
    // is_onepart_fit answers 1 when the part fits and 2 when it does not, including a range
    // followed by extra text.
    EXPECT_EQ(is_in_subnet("10.0.0.1", "10.0.0"), 2);
    EXPECT_EQ(is_in_subnet("10.0.0.1", "10.0.1.1"), 0);
    EXPECT_EQ(is_in_subnet("10.0.0.1", "10.0.0.1"), 1);
    EXPECT_EQ(is_onepart_fit("x", "*"), 1);
    EXPECT_EQ(is_onepart_fit("x", "7"), 2);
    EXPECT_EQ(is_onepart_fit("7", "5-9x"), 2);
    EXPECT_EQ(is_onepart_fit("7", "5-9"), 1);
}

TEST(GrantList, KeepsAtMost256Characters) {
    std::string long_list(300, '1');
    // Setting succeeds even when the list is cut; reading it back gives 256 characters, the first
    // 256 of the list.
    EXPECT_EQ(qv_set_ipaccess_grant(long_list.c_str()), 0);
    char read_back[400];
    EXPECT_EQ(qv_get_ipaccess_grant(read_back, sizeof(read_back)), 256u);
    EXPECT_EQ(std::string(read_back), long_list.substr(0, 256));
}

TEST(Accept, GrantListAdmitsMatchingPeersAndClosesAndLogsOthers) {
    // Port 0 lets the system pick a free port, which listening_port then reads back.
    int listener = qv_tcplisten(0, 16);
    ASSERT_GE(listener, 0);
    int port = listening_port(listener);
    struct Case {
        const char* grant;
        const char* source;
        bool admitted;
    } cases[] = {
        {"", "127.0.0.9", true},
        {"127.0.0.1;127.0.1.*", "127.0.1.77", true},
        {"127.0.0.1;127.0.1.*", "127.0.0.9", false},
        {"127.0.0.1-20", "127.0.0.15", true},
        {"127.0.0.1-20", "127.0.0.21", false},
        {"127.0.0", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.grant) + " / " + c.source);
        // The grant list belongs to no socket; it is set before each client connects and cleared
        // at the end, so later tests accept anyone.
        qv_set_ipaccess_grant(c.grant);
        int client = client_from(c.source, port);
        ASSERT_GE(client, 0);
        stderr_capture captured;
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        // The client is already connected, so accept does not wait. A refused peer is closed
        // inside qv_accept, which logs the refusal line and returns -1.
        int conn = qv_accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
        std::string refusal = "When server listened on port " + std::to_string(port) +
                              " a client from ip " + c.source + " try to connect.";
        if (c.admitted) {
            ASSERT_GE(conn, 0);
            // A byte round trip proves the admitted descriptor is this client's connection.
            EXPECT_EQ(write(conn, "hi", 2), 2);
            char got[2];
            EXPECT_EQ(read(client, got, 2), 2);
            close(conn);
            EXPECT_FALSE(captured.contains("a client from ip"));
        } else {
            EXPECT_EQ(conn, -1);
            EXPECT_TRUE(captured.contains(refusal)) << captured.text();
            char got;
            EXPECT_LE(read(client, &got, 1), 0) << "the refused peer is closed";
        }
        close(client);
    }
    qv_set_ipaccess_grant("");
    close(listener);
}

TEST(Connect, RefusedConnectClosesOnlyWhenAsked) {
    // Listening on a free port and closing it leaves a port where a connect is refused rather than
    // timed out.
    int listener = qv_tcplisten(0, 0);
    int port = listening_port(listener);
    close(listener);  // nothing listens there now
    sockaddr_in addr;
    qv_fillsa4(&addr, "127.0.0.1", port);
    const sockaddr* sa = reinterpret_cast<sockaddr*>(&addr);

    int keep = socket(AF_INET, SOCK_STREAM, 0);
    errno = 0;
    // The _ex form leaves the socket to the caller on failure, while sclose closes it; with no
    // address, qv_xconnecto_tv closes it too.
    EXPECT_EQ(qv_connecto_ms_ex(keep, sa, sizeof(addr), 1000), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_TRUE(fd_open(keep)) << "the caller still owns the socket";
    close(keep);

    int owned = socket(AF_INET, SOCK_STREAM, 0);
    errno = 0;
    EXPECT_EQ(qv_connecto_sclose_ms(owned, sa, sizeof(addr), 1000), -1);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_FALSE(fd_open(owned));

    EXPECT_EQ(qv_tcpconnecto_ms("127.0.0.1", port, 1000), -1);
    int bad = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(qv_xconnecto_tv(bad, nullptr, 0, nullptr, 0), -1);
    EXPECT_FALSE(fd_open(bad)) << "a call without an address closes the socket";
}

TEST(Connect, DescriptorZeroIsASocketLikeAnyOther) {
    int listener = qv_tcplisten(0, 0);
    ASSERT_GE(listener, 0);
    int port = listening_port(listener);
    sockaddr_in addr;
    qv_fillsa4(&addr, "127.0.0.1", port);
    {
        // A process started without standard input gets 0 for its first
        // socket.
        vorlin_test::stdin_closed no_input;
        // Standard input is closed, so the first socket the call opens takes descriptor 0, and 0
        // is its answer here, not a failure.
        ASSERT_EQ(qv_tcpconnecto_ms("127.0.0.1", port, 2000), 0);
        int peer = accept(listener, nullptr, nullptr);
        EXPECT_GE(peer, 0);
        int size = 0;
        EXPECT_EQ(qv_opsockopt_rcvbuf(0, &size, 1), 0);
        EXPECT_GT(size, 0);
        close(peer);
        close(0);

        // Closing and opening again gives 0 back, since it is the lowest free descriptor.
        ASSERT_EQ(socket(AF_INET, SOCK_STREAM, 0), 0);
        EXPECT_EQ(qv_connecto_ms_ex(0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr), 2000), 0);
        close(0);

        ASSERT_EQ(socket(AF_INET, SOCK_STREAM, 0), 0);
        EXPECT_EQ(qv_xconnecto_tv(0, nullptr, 0, nullptr, 0), -1);
        EXPECT_FALSE(fd_open(0)) << "a call without an address closes socket 0 too";
    }
    close(listener);
}

TEST(Listen, ABusyPortFailsWithoutLeakingTheSocket) {
    int listener = qv_tcplisten(0, 0);
    ASSERT_GE(listener, 0);
    stderr_capture captured;
    // Opening and closing a probe learns the number the next socket will get. That number repeats
    // after the failed listen only if the listen closed its own socket.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    close(probe);
    errno = 0;
    // This is the same port as a live listener, so bind fails with EADDRINUSE and the failure is
    // logged.
    EXPECT_EQ(qv_tcplisten(listening_port(listener), 5), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_TRUE(captured.contains("bind(")) << captured.text();
    int next = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(next, probe) << "the failed listener's socket was closed";
    close(next);
    close(listener);
}

TEST(Connect, ConnectsAndRestoresTheBlockingMode) {
    int listener = qv_tcplisten(0, 0);
    int port = listening_port(listener);
    // A host name, not only a dotted address, is looked up, and after the timed connect the socket
    // is blocking again.
    int by_name = qv_tcpconnecto_ms("localhost", port, 2000);
    ASSERT_GE(by_name, 0);
    EXPECT_EQ(qv_getsockflag(by_name) & O_NONBLOCK, 0);
    close(by_name);

    sockaddr_in addr;
    qv_fillsa4(&addr, "127.0.0.1", port);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{2, 0};
    EXPECT_EQ(qv_xconnecto_tv(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr), &limit, 1), 0);
    EXPECT_EQ(qv_getsockflag(fd) & O_NONBLOCK, 0);
    close(fd);
    int plain = qv_tcpconnect2(&addr);
    EXPECT_GE(plain, 0);
    close(plain);
    close(listener);
}

TEST(UnixDomain, ListenReplacesAStaleFileAndConnects) {
    temp_dir dir;
    // A regular file sits at the path; listening removes it and puts a socket there.
    std::string path = dir.write("sock", "stale file");
    int listener = qv_tcpdomainlisten(path.c_str(), 0);
    ASSERT_GE(listener, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    int client = qv_tcpdomainconnect(path.c_str());
    ASSERT_GE(client, 0);
    int conn = qv_accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    EXPECT_EQ(write(client, "x", 1), 1);
    char got = 0;
    EXPECT_EQ(read(conn, &got, 1), 1);
    EXPECT_EQ(got, 'x');
    close(conn);
    close(client);
    close(listener);
    // An empty path cannot be listened on, and a path with no socket cannot be connected to.
    EXPECT_EQ(qv_tcpdomainlisten("", 5), -1);
    EXPECT_EQ(qv_tcpdomainconnect(dir.file("missing").c_str()), -1);
}

TEST(TimedIo, ExactCountsReadWhatIsThereAndStopAtEndOfStream) {
    stream_pair pair;
    send_text(pair, "abcdefgh");
    char buf[16] = {};
    // Exactly 5 of the 8 queued bytes are read.
    EXPECT_EQ(qv_sreado_ms_ex(pair.fd[0], buf, 5, 1000), 5);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    pair.close_end(1);
    EXPECT_EQ(qv_sreado_ms_ex(pair.fd[0], buf, 8, 1000), 3) << "3 of 8, then end of stream";
    EXPECT_EQ(std::string(buf, 3), "fgh");
    // Once the stream has ended, the answer is 0.
    EXPECT_EQ(qv_sreado_ms_ex(pair.fd[0], buf, 8, -1), 0);

    stream_pair ex2;
    send_text(ex2, "0123456789");
    EXPECT_EQ(qv_sreado_ms_ex2(ex2.fd[0], buf, 4, 0), 4) << "already waiting: no wait needed";
    EXPECT_EQ(qv_sreado_ms_ex2(ex2.fd[0], buf, 4, 1000), 4);
    ex2.close_end(1);
    // 4 + 4 bytes were already read, so 2 remain before the end of the stream.
    EXPECT_EQ(qv_sreado_ms_ex2(ex2.fd[0], buf, 8, 1000), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
}

TEST(TimedIo, VectorsGatherAndScatterAndCheckTheirArguments) {
    stream_pair pair;
    char a[] = "ab", b[] = "cde", c[] = "f";
    iovec out[] = {{a, 2}, {b, 3}, {c, 1}};
    // 2 + 3 + 1 = 6 bytes are gathered, then scattered back into buffers of 4 and 2.
    EXPECT_EQ(qv_swritev_ms(pair.fd[1], out, 3, 1000), 6);
    char x[4] = {}, y[2] = {};
    iovec in[] = {{x, 4}, {y, 2}};
    EXPECT_EQ(qv_sreadv_ms(pair.fd[0], in, 2, 1000), 6);
    EXPECT_EQ(std::string(x, 4) + std::string(y, 2), "abcdef");

    // 1024 one-byte entries: counts of 1024 or 0 fail with EINVAL and a limit of 0 with ETIMEDOUT,
    // for reads and writes alike.
    std::vector<iovec> many(1024, iovec{a, 1});
    struct Case {
        int count;
        int ms;
        int err;
    } cases[] = {{1024, 1000, EINVAL}, {0, 1000, EINVAL}, {3, 0, ETIMEDOUT}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.count);
        errno = 0;
        EXPECT_EQ(qv_swritev_ms(pair.fd[1], many.data(), k.count, k.ms), -1);
        EXPECT_EQ(errno, k.err);
        errno = 0;
        EXPECT_EQ(qv_sreadv_ms(pair.fd[0], many.data(), k.count, k.ms), -1);
        EXPECT_EQ(errno, k.err);
    }
    EXPECT_EQ(qv_getrecvqueuesize(pair.fd[0]), -1) << "nothing was sent by the refused calls";
}

TEST(TimedIo, WritesToAGonePeerFailWithoutRaisingSigpipe) {
    // SIGPIPE keeps its default disposition here: raising it would end the
    // test program.
    stream_pair pair;
    // Closing the reading end makes every write below meet a peer that has gone.
    pair.close_end(0);
    const char text[] = "lost";
    errno = 0;
    // The failure shows as EPIPE, not a signal; all four writers fail this way.
    EXPECT_EQ(qv_swriteo_ms_ex(pair.fd[1], text, 4, 1000), -1);
    EXPECT_EQ(errno, EPIPE);
    timeval limit{1, 0};
    EXPECT_EQ(qv_writeo_tv(pair.fd[1], text, 4, &limit), -1);
    EXPECT_EQ(qv_swriteo_ms_ex2(pair.fd[1], text, 4, 1000), -1);
    iovec one{const_cast<char*>(text), 4};
    EXPECT_EQ(qv_swritev_ms(pair.fd[1], &one, 1, 1000), -1);
    EXPECT_EQ(qv_getsockflag(pair.fd[1]) & O_NONBLOCK, 0) << "blocking again afterwards";
}

TEST(LineReaders, LinesEndAtNewlineEndOfStreamOrAFullBuffer) {
    struct Case {
        const char* input;
        size_t maxlen;
        const char* stored;
        int answer;
    } cases[] = {
        {"abcdef", 4, "abc", 4}, {"a\nrest", 10, "a\n", 2}, {"xy", 10, "xy", 3},
        {"", 10, "", 0},         {"\n", 10, "\n", 1},       {"abc", 1, "", 1},
    };
    // The table's rule: a full buffer stores maxlen - 1 bytes and answers maxlen; a newline ends
    // the line and is kept; an end of stream after some bytes answers one more than was stored
    // ("xy" gives 3); nothing at all gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " maxlen " + std::to_string(c.maxlen));
        for (int reader = 0; reader < 2; ++reader) {
            stream_pair pair;
            send_text(pair, c.input);
            pair.close_end(1);
            char buf[16];
            // The '#' fill makes STREQ also check that a terminating NUL was written.
            memset(buf, '#', sizeof(buf));
            // Each read gets a fresh Rline, so bytes one reader buffered cannot reach another
            // case.
            Rline rl{};
            int got = reader == 0 ? qv_readlineo_ms(pair.fd[0], buf, c.maxlen, 1000)
                                  : qv_readline_speedo_ms_ex(pair.fd[0], buf, c.maxlen, &rl, 1000);
            EXPECT_EQ(got, c.answer) << "reader " << reader;
            EXPECT_STREQ(buf, c.stored) << "reader " << reader;
        }
    }
}

TEST(LineReaders, BufferedReaderKeepsBytesBetweenLines) {
    stream_pair pair;
    send_text(pair, "one\ntwo\nthree");
    pair.close_end(1);
    // One Rline is kept across calls so bytes read past one line serve the next. A limit of 0
    // works because every byte was sent and the end closed beforehand.
    Rline rl{};
    char buf[32];
    EXPECT_EQ(qv_readline_speedo_ms_ex(pair.fd[0], buf, sizeof(buf), &rl, 0), 4);
    EXPECT_STREQ(buf, "one\n");
    EXPECT_EQ(qv_readline_speedo_ms_ex(pair.fd[0], buf, sizeof(buf), &rl, 0), 4);
    EXPECT_STREQ(buf, "two\n");
    // "three" ends at the end of the stream: 5 bytes stored and an answer of 6, like "xy" above;
    // the next call gives 0.
    EXPECT_EQ(qv_readline_speedo_ms_ex(pair.fd[0], buf, sizeof(buf), &rl, 0), 6);
    EXPECT_STREQ(buf, "three");
    EXPECT_EQ(qv_readline_speedo_ms_ex(pair.fd[0], buf, sizeof(buf), &rl, 0), 0);
}

TEST(Lookups, HostsAndServices) {
    char text[INET6_ADDRSTRLEN] = {};
    // The test relies on localhost resolving to 127.0.0.1.
    ASSERT_EQ(qv_gethostipbyname_r("localhost", nullptr, 0, text), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    sockaddr_in sa;
    memset(&sa, 0x5a, sizeof(sa));
    sip_group group;
    ASSERT_EQ(qv_gethostallipbyname_r("localhost", &sa, 1, nullptr, &group), 0);
    // Family and port come back as 0 over the 0x5a fill, so the call zeroes them and sets only the
    // address.
    EXPECT_EQ(sa.sin_family, 0);
    EXPECT_EQ(sa.sin_port, 0);
    EXPECT_EQ(sa.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(group.addrtype, AF_INET);
    EXPECT_EQ(group.ip[0], htonl(INADDR_LOOPBACK));

    EXPECT_EQ(qv_gethostipbyname_r("", nullptr, 0, text), -1);
    // A name longer than DNS allows fails without asking any server.
    std::string unknown = std::string(300, 'a') + ".invalid";
    stderr_capture captured;
    // A name that long answers -2, sets h_errno and logs the failed lookup; an empty name gives -1
    // instead.
    EXPECT_EQ(qv_gethostipbyname_r(unknown.c_str(), nullptr, 0, text), -2);
    EXPECT_NE(h_errno, 0);
    EXPECT_TRUE(captured.contains("gethostbyname_r(" + unknown + ") call failed.return value is"));

    int port = 0;
    // The port is both returned and stored in network byte order; an unknown service or an empty
    // protocol gives -1.
    EXPECT_EQ(qv_getportbyserv("http", "tcp", &port), htons(80));
    EXPECT_EQ(port, htons(80));
    EXPECT_EQ(qv_getportbyserv("no-such-service", "tcp", &port), -1);
    EXPECT_EQ(qv_getportbyserv("http", "", &port), -1);
}
