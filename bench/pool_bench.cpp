// Round trips of a small request through the connection pool with a
// trivial work hook (echo) beside the same round trips through a bare
// single-threaded epoll echo loop: what the pool thread, the hand-over to a
// worker and the re-arming cost. Each benchmark thread is one client with
// one connection on loopback.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_net.h"
#include "rotopool/rotopool.h"
#include "tests/support/pool_echo_server.h"

namespace {

const std::string kRequest(64, 'r');

// The pool's tracing lines must not be what is measured.
void quiet_log() {
    static bool done = [] {
        char dir[] = "/tmp/pool_bench.XXXXXX";
        qv_logstat_t stat = {QV_LOG_WARNING, 0, 0};
        return mkdtemp(dir) != nullptr && qv_openlog(dir, "bench", &stat, 0, nullptr) == 0;
    }();
    (void)done;
}

// One thread, level-triggered epoll, every ready connection read and
// answered at once.
class bare_epoll_echo {
public:
    bare_epoll_echo() {
        m_listen = qv_tcplisten(0, 1024);
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        qv_setsocktonoblock(m_listen);
        m_epfd = epoll_create(500);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = m_listen;
        epoll_ctl(m_epfd, EPOLL_CTL_ADD, m_listen, &ev);
        m_thread = std::thread([this] { loop(); });
    }
    int port() const { return m_port; }

private:
    void loop() {
        epoll_event events[500];
        for (;;) {
            int n = epoll_wait(m_epfd, events, 500, 10);
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                if (fd == m_listen) {
                    int sock = accept(m_listen, nullptr, nullptr);
                    if (sock < 0) continue;
                    epoll_event ev{};
                    ev.events = EPOLLIN;
                    ev.data.fd = sock;
                    epoll_ctl(m_epfd, EPOLL_CTL_ADD, sock, &ev);
                } else if (!vorlin_test::pool_echo_server::echo(fd)) {
                    close(fd);
                }
            }
        }
    }
    int m_listen;
    int m_port;
    int m_epfd;
    std::thread m_thread;
};

int bare_port() {
    static bare_epoll_echo* server = new bare_epoll_echo();
    return server->port();
}

int pool_port() {
    static rotopool* pool = new rotopool();
    static vorlin_test::pool_echo_server* server = new vorlin_test::pool_echo_server(*pool, 8);
    return server->port();
}

void round_trips(benchmark::State& state, int port) {
    int fd = vorlin_test::connect_loopback(port);
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) {
        if (!vorlin_test::echo_once(fd, kRequest)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}

void BM_BareEpollEcho(benchmark::State& state) {
    quiet_log();
    round_trips(state, bare_port());
}

void BM_PoolEcho(benchmark::State& state) {
    quiet_log();
    round_trips(state, pool_port());
}

BENCHMARK(BM_BareEpollEcho)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();
BENCHMARK(BM_PoolEcho)->Threads(1)->Threads(8)->Threads(32)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
