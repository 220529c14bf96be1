// An echo service over a connection pool, for the pool tests and the pool
// benchmark: a listening socket on a port the kernel picks, one pool thread
// and a number of workers that send back whatever a connection brings and
// hand it back kept. A stepped whole-second clock for the pool's time-outs,
// a listening socket of the same kind for a pool a test drives itself, and
// loopback client helpers. The pool (and so the connections it holds)
// belongs to the caller; stop() or destruction stops it and joins the threads.
// Header-only; the server's threads are its own, the rest is for one thread.
#pragma once

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/qv_net.h"
#include "rotopool/rotopool.h"
#include "tests/support/test_util.h"

namespace vorlin_test {

// The pool's clock in tests: whole seconds that move only when told to,
// handed to the pool in its milliseconds.
inline std::atomic<int> g_step_clock{1000000};
inline long long step_clock_now() {
    return g_step_clock.load() * 1000LL;
}
// Winds the stepped clock back to its start and gives it to `pool`: idle
// limits then strike only when a test steps the clock, however slow the
// machine.
inline void use_step_clock(rotopool& pool) {
    g_step_clock = 1000000;
    pool.set_clock(step_clock_now);
}

// Sends all of text; false on any failure.
inline bool send_all(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A socket listening on every address at a port the kernel picks, that
// port in *port; -1 when it cannot be made.
inline int listen_any_port(int backlog, int* port) {
    int fd = qv_tcplisten(0, backlog);
    *port = fd >= 0 ? static_cast<int>(listening_port(fd)) : 0;
    if (fd >= 0 && *port == 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

class pool_echo_server {
public:
    // Serves one connection that has input; answers whether to keep it.
    typedef std::function<bool(int sock)> work_hook;

    pool_echo_server(rotopool& pool, int workers, work_hook hook = echo) : m_pool(pool) {
        m_hook = hook;
        m_listen_fd = listen_any_port(1024, &m_port);
        if (m_listen_fd < 0 || m_pool.set_listen_fd(m_listen_fd) != 0) {
            throw std::runtime_error("cannot listen for the pool");
        }
        m_pool.restart_run();
        for (int i = 0; i < workers; ++i) m_threads.emplace_back([this] { serve(); });
        m_threads.emplace_back([this] {
            while (m_pool.is_run()) {
                m_pool.check_item();
                m_passes.fetch_add(1);
            }
        });
    }
    ~pool_echo_server() { stop(); }
    pool_echo_server(const pool_echo_server&) = delete;
    pool_echo_server& operator=(const pool_echo_server&) = delete;

    void stop() {
        m_pool.stop();
        for (std::thread& t : m_threads) {
            if (t.joinable()) t.join();
        }
        if (m_listen_fd >= 0) close(m_listen_fd);
        m_listen_fd = -1;
    }

    int port() const { return m_port; }
    // Passes of the pool thread so far: a test waits for a few more to know
    // the pool has looked at a change.
    long passes() const { return m_passes.load(); }
    long served() const { return m_served.load(); }

    static bool echo(int sock) {
        char buf[4096];
        ssize_t n;
        do {
            n = recv(sock, buf, sizeof(buf), 0);
        } while (n < 0 && errno == EINTR);
        return n > 0 && send_all(sock, buf, static_cast<size_t>(n));
    }

private:
    void serve() {
        while (m_pool.is_run()) {
            int handle, sock;
            if (m_pool.fetch_item(&handle, &sock) != 0) continue;
            bool keep = m_hook(sock);
            if (keep) m_served.fetch_add(1);
            m_pool.reset_item(handle, keep);
        }
    }

    rotopool& m_pool;
    work_hook m_hook;
    int m_listen_fd = -1;
    int m_port = 0;
    std::atomic<long> m_passes{0};
    std::atomic<long> m_served{0};
    std::vector<std::thread> m_threads;
};

// A TCP connection to 127.0.0.1:port from the loopback address `source`
// (any 127.x.y.z works without set-up); -1 on failure.
inline int connect_loopback(int port, const char* source = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    qv_fillsa4(&from, source, 0);
    sockaddr_in to{};
    qv_fillsa4(&to, "127.0.0.1", port);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // The port is picked at connect, per destination: thousands of short
    // connections in TIME_WAIT would otherwise use up the ports a bind
    // may pick.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one));
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Waits up to ms for bytes or the end of the stream: the bytes read (up
// to size), 0 at the end of the stream or a reset, -1 when nothing came.
inline ssize_t recv_within(int fd, void* buf, size_t size, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    ssize_t n = recv(fd, buf, size, MSG_DONTWAIT);
    if (n < 0 && errno == ECONNRESET) return 0;
    return n;
}

// Sends text and reads the same number of bytes back within 5 s.
inline bool echo_once(int fd, const std::string& text) {
    if (!send_all(fd, text.data(), text.size())) return false;
    std::string back;
    char buf[4096];
    while (back.size() < text.size()) {
        ssize_t n = recv_within(fd, buf, sizeof(buf), 5000);
        if (n <= 0) return false;
        back.append(buf, static_cast<size_t>(n));
    }
    return back == text;
}

// True when the peer has closed (end of stream or reset) within ms.
inline bool closed_by_peer(int fd, int ms = 5000) {
    char buf[64];
    return recv_within(fd, buf, sizeof(buf), ms) == 0;
}

// True while the connection is open and nothing waits to be read.
inline bool open_and_quiet(int fd) {
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

// The soft limit of open descriptors raised to at least n (up to the hard
// limit); false when that is not enough.
inline bool raise_fd_limit(rlim_t n) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= n) return true;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= n ? n : limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= n;
}

}  // namespace vorlin_test
