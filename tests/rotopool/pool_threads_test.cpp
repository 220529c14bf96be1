// test-labels: threads timing
// The pool with its own thread and echoing workers: many concurrent
// clients, a full connection table that refuses the 501st connection at
// once and recovers when the others go, a stop that wakes every worker, and
// insertion from several threads at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rotopool/rotopool.h"
#include "tests/support/pool_echo_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"

using vorlin_test::closed_by_peer;
using vorlin_test::connect_loopback;
using vorlin_test::echo_once;
using vorlin_test::open_and_quiet;
using vorlin_test::pool_echo_server;
using vorlin_test::stderr_capture;
using vorlin_test::wait_until;

namespace {

std::atomic<int> g_inserted{0};
std::atomic<int> g_refused{0};
std::atomic<int> g_cleared{0};

int count_insert(int, void**) {
    g_inserted.fetch_add(1);
    return 0;
}
int count_refused(int, void**) {
    g_refused.fetch_add(1);
    return 0;
}
int count_clear(int, void**) {
    g_cleared.fetch_add(1);
    return 0;
}

// The clock read inside an insertion: the first read after g_hold_first is
// set stops there until g_second_done (at most 300 ms), so another thread
// can insert meanwhile.
std::atomic<bool> g_hold_first{false};
std::atomic<bool> g_first_inside{false};
std::atomic<bool> g_second_done{false};
long long holding_clock() {
    if (g_hold_first.exchange(false)) {
        g_first_inside = true;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!g_second_done && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return vorlin_test::step_clock_now();
}

}  // namespace

TEST(PoolThreads, ConcurrentClientsAreAllServed) {
    rotopool pool;
    vorlin_test::use_step_clock(pool);
    pool_echo_server server(pool, 8);
    const int kClients = 40, kRounds = 50, kFresh = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            int fd = connect_loopback(server.port());
            for (int r = 0; r < kRounds; ++r) {
                if (!echo_once(fd, "client " + std::to_string(c) + " round " + std::to_string(r)))
                    failures.fetch_add(1);
            }
            close(fd);
            // One request per connection, as the command clients do.
            for (int r = 0; r < kFresh; ++r) {
                int once = connect_loopback(server.port());
                if (!echo_once(once, "fresh " + std::to_string(r))) failures.fetch_add(1);
                close(once);
            }
        });
    }
    for (std::thread& t : clients) t.join();
    // A worker counts a request after its reply: joining the workers lets
    // the last counts land.
    server.stop();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(kClients * (kRounds + kFresh), server.served());
}

TEST(PoolThreads, The501stConnectionIsClosedAtOnceAndThePoolRecovers) {
    ASSERT_TRUE(vorlin_test::raise_fd_limit(2048));
    g_inserted = 0;
    g_refused = 0;
    g_cleared = 0;
    rotopool pool;
    vorlin_test::use_step_clock(pool);
    pool.set_event_callback(SOCK_INIT, count_insert);
    pool.set_event_callback(SOCK_INSERTFAIL, count_refused);
    pool.set_event_callback(SOCK_CLEAR, count_clear);
    stderr_capture err;
    pool_echo_server server(pool, 4);

    std::vector<int> idle;
    for (int i = 0; i < 600; ++i) {
        int fd = connect_loopback(server.port());
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    ASSERT_TRUE(wait_until([&] { return g_inserted + g_refused == 600; }));
    EXPECT_EQ(500, g_inserted.load());
    EXPECT_EQ(100, g_refused.load());
    EXPECT_EQ(100u, err.count("fail, socket array[max_size:500] overflow."));
    for (int i = 500; i < 600; ++i) EXPECT_TRUE(closed_by_peer(idle[i], 2000)) << i;
    for (int i = 0; i < 500; ++i) EXPECT_TRUE(open_and_quiet(idle[i])) << i;
    for (int i = 0; i < 500; i += 50) EXPECT_TRUE(echo_once(idle[i], "still here")) << i;

    for (int fd : idle) close(fd);
    ASSERT_TRUE(wait_until([&] { return g_cleared == 500; }));
    std::vector<int> fresh;
    for (int i = 0; i < 500; ++i) {
        fresh.push_back(connect_loopback(server.port()));
        ASSERT_TRUE(echo_once(fresh.back(), "again " + std::to_string(i))) << i;
    }
    EXPECT_EQ(100, g_refused.load());
    server.stop();
    for (int fd : fresh) close(fd);
}

TEST(PoolThreads, AcceptedSocketsAreNonBlockingAndNoDescriptorOutlivesAnExec) {
    rotopool pool;
    std::atomic<int> fd_flags{-1}, status_flags{-1};
    pool_echo_server server(pool, 1, [&](int sock) {
        fd_flags = fcntl(sock, F_GETFD);
        status_flags = fcntl(sock, F_GETFL);
        return pool_echo_server::echo(sock);
    });
    int fd = connect_loopback(server.port());
    ASSERT_TRUE(echo_once(fd, "flags"));
    EXPECT_TRUE(fd_flags & FD_CLOEXEC);
    EXPECT_TRUE(status_flags & O_NONBLOCK);
    close(fd);
    int epolls = 0;
    for (const auto& open_fd : vorlin_test::open_descriptors()) {
        if (open_fd.second == "anon_inode:[eventpoll]") {
            ++epolls;
            EXPECT_TRUE(fcntl(open_fd.first, F_GETFD) & FD_CLOEXEC);
        }
    }
    EXPECT_EQ(1, epolls);
}

TEST(PoolThreads, OutOfDescriptorsTheListenerRestsAndTheWarningComesOnceASecond) {
    rotopool pool;
    stderr_capture err;
    pool_echo_server server(pool, 1);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    // Every descriptor the limit allows is taken; the connection then
    // waits in the backlog for an accept that fails.
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(client + 16);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
    std::vector<int> fillers;
    for (int fd; (fd = dup(client)) >= 0;) fillers.push_back(fd);
    ASSERT_EQ(EMFILE, errno);
    sockaddr_in to{};
    qv_fillsa4(&to, "127.0.0.1", server.port());
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to)));

    long passes_before = server.passes();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long passes = server.passes() - passes_before;
    for (int fd : fillers) close(fd);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
    // Read once descriptors are free again: reading the capture opens it.
    size_t warnings = err.count("accept failed");
    // Waits of 10 ms while the listener rests: a few hundred passes, where a
    // socket watched throughout wakes the pool tens of thousands of times.
    EXPECT_LT(passes, 2000);
    EXPECT_GE(warnings, 1u) << err.text();
    EXPECT_LE(warnings, 3u) << err.text();
    EXPECT_TRUE(
        err.contains("accept failed, out of descriptors [24]: Too many open files; not "
                     "accepting for 100 ms"))
        << err.text();
    EXPECT_FALSE(err.contains("accept error"));
    // With descriptors to spare again the connection is taken and served.
    EXPECT_TRUE(echo_once(client, "served at last"));
    close(client);
}

TEST(PoolThreads, StopWakesEveryWaitingWorkerAtOnce) {
    rotopool pool;
    const int kWorkers = 4;
    std::atomic<int> answered{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&] {
            int handle = 0, sock = 0;
            if (pool.fetch_item(&handle, &sock) == -1 && handle == -1 && sock == -1)
                answered.fetch_add(1);
        });
    }
    ASSERT_TRUE(wait_until([&] { return pool.get_free_thread() == kWorkers; }));
    auto start = std::chrono::steady_clock::now();
    pool.stop();
    for (std::thread& t : workers) t.join();
    // A missed wake-up would leave them in their five-second wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(kWorkers, answered.load());
    EXPECT_EQ(0, pool.get_free_thread());
}

TEST(PoolThreads, InsertionFromSeveralThreadsGivesEachConnectionItsOwnEntry) {
    int first[2], second[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, first));
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, second));
    {
        rotopool pool;
        ASSERT_EQ(0, pool.set_insert_item_sock_thrsafe(1));
        pool.set_clock(holding_clock);
        g_first_inside = false;
        g_second_done = false;
        g_hold_first = true;
        // The first insertion is held half-way; the second comes meanwhile.
        std::thread inserter([&] { EXPECT_EQ(0, pool.insert_item_sock(first[0], nullptr, 0)); });
        EXPECT_TRUE(wait_until([] { return g_first_inside.load(); }));
        EXPECT_EQ(0, pool.insert_item_sock(second[0], nullptr, 0));
        g_second_done = true;
        inserter.join();
    }
    // The pool closes every connection it holds when it goes: one that
    // shared an entry with another would be lost and stay open.
    EXPECT_TRUE(closed_by_peer(first[1], 0));
    EXPECT_TRUE(closed_by_peer(second[1], 0));
    close(first[1]);
    close(second[1]);
}
