// test-labels: services slow
// Semaphores shared by processes: a limit held under contention, and the
// place of a killed holder freed with its session. The processes are forked
// before this process opens any session, so that each child starts with a
// single thread.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/zk_test_client.h"

namespace {

using namespace zkwrapper;
using vorlin_test::wait_until;
using vorlin_test::zk_test_client;

const char kUser[] = "sem";
const char kPassword[] = "pw";
const int kLimit = 2;

// Runs `body` in a forked child, which exits with its answer.
pid_t fork_child(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int code = 3;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    return pid;
}

// A connected manager and the object at `root` once its semaphore exists.
bool join(zk_search_cluster_manager& manager, const std::string& hosts, const std::string& root,
          const std::string& key) {
    if (manager.connect(hosts, root, kUser, kPassword, true) != 0) return false;
    zk_testing::test_object obj(root, &manager);
    return wait_until([&] { return obj.has_semaphore(key) == ZK_RET_SEM_EXIST; });
}

void make_tree(zk_search_cluster_manager& manager, const std::string& root, int limit) {
    zk_testing::test_object obj(root, &manager);
    ASSERT_EQ(0, obj.zk_node_create(root, "{}"));
    ASSERT_EQ(0, obj.zk_node_add_control_node(root));
    ASSERT_EQ(0, obj.zk_node_create(root + "/probes", ""));
    ASSERT_EQ(0, obj.create_semaphore("k", limit));
}

TEST(ZkSemaphoreProcesses, EightProcessesNeverHoldMoreThanTheLimit) {
    std::string hosts = vorlin_test::zk_hosts();
    std::string root = vorlin_test::unique_root_path();
    vorlin_test::temp_dir counts;
    std::vector<pid_t> children;
    for (int i = 0; i < 8; ++i) {
        children.push_back(fork_child([&, i] {
            zk_search_cluster_manager manager("contender");
            if (!join(manager, hosts, root, "k")) return 3;
            zk_testing::test_object obj(root, &manager);
            zk_test_client prober(hosts, std::string(kUser) + ":" + kPassword);
            std::string probes = root + "/probes";
            int acquired = 0;
            bool exceeded = false;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < deadline) {
                int ret = obj.try_acquire_semaphore("k");
                if (ret == ZK_RET_SEM_BUSY) continue;
                if (ret != 0) return 3;
                ++acquired;
                char probe[256];
                if (zoo_create(prober.handle(), (probes + "/p-").c_str(), "", 0,
                               &ZOO_OPEN_ACL_UNSAFE, ZOO_EPHEMERAL | ZOO_SEQUENCE, probe,
                               sizeof(probe)) != ZOK)
                    return 3;
                if (prober.children(probes).size() > static_cast<size_t>(kLimit)) exceeded = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (zoo_delete(prober.handle(), probe, -1) != ZOK) return 3;
                if (obj.release_semaphore("k") != 0) return 3;
            }
            vorlin_test::write_file(counts.file(std::to_string(i)), std::to_string(acquired));
            return exceeded ? 2 : 0;
        }));
    }

    zk_search_cluster_manager manager("watcher");
    ASSERT_EQ(0, manager.connect(hosts, root, kUser, kPassword, true));
    make_tree(manager, root, kLimit);
    zk_test_client watcher(hosts, std::string(kUser) + ":" + kPassword);
    size_t most = 0;
    int left = static_cast<int>(children.size());
    std::vector<int> codes;
    while (left > 0) {
        most = std::max(most, watcher.children(root + "/probes").size());
        int status = 0;
        pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0) {
            codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            --left;
        }
    }
    EXPECT_EQ(std::vector<int>(children.size(), 0), codes) << "2: a child saw more owners";
    EXPECT_LE(most, static_cast<size_t>(kLimit));
    int total = 0;
    for (size_t i = 0; i < children.size(); ++i)
        total += std::stoi(vorlin_test::read_file(counts.file(std::to_string(i))));
    EXPECT_GE(total, 8) << "the processes took turns";
    EXPECT_TRUE(watcher.children(root + "/control_node/semaphore/k").empty())
        << "no holder left behind";
    EXPECT_EQ(0, manager.clear());
}

TEST(ZkSemaphoreProcesses, AKilledHoldersPlaceFreesWithItsSession) {
    // The holder is forked before the private server starts its relay
    // thread: a child forked beside a running thread may inherit a lock that
    // thread held and never get going. It learns where the server is
    // through a pipe (closed on exec, so that only this process holds its
    // writing end and the holder sees its end).
    int hosts_pipe[2];
    ASSERT_EQ(0, pipe2(hosts_pipe, O_CLOEXEC));
    std::string root = vorlin_test::unique_root_path();
    vorlin_test::temp_dir dir;
    std::string held = dir.file("held");
    pid_t holder = fork_child([&] {
        close(hosts_pipe[1]);
        std::string hosts;
        char c;
        while (read(hosts_pipe[0], &c, 1) == 1) hosts += c;
        if (hosts.empty()) return 3;
        zk_search_cluster_manager manager("holder");
        if (!join(manager, hosts, root, "k")) return 3;
        zk_testing::test_object obj(root, &manager);
        if (obj.acquire_semaphore("k") != 0) return 3;
        vorlin_test::write_file(held, "1");
        for (;;) pause();
    });
    close(hosts_pipe[0]);
    ASSERT_GT(holder, 0);
    // Whatever ends the test, the holder ends with it: a child left behind
    // would keep the test's output open and its run from ending.
    struct reaper {
        pid_t pid;
        ~reaper() {
            if (pid <= 0) return;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } reap{holder};

    // tickTime 200: sessions last at most 4 s.
    vorlin_test::private_zk_server server(200);
    std::string hosts = server.hosts();
    ASSERT_EQ(static_cast<ssize_t>(hosts.size()), write(hosts_pipe[1], hosts.data(), hosts.size()));
    close(hosts_pipe[1]);

    zk_search_cluster_manager manager("waiter");
    ASSERT_EQ(0, manager.connect(hosts, root, kUser, kPassword, true));
    make_tree(manager, root, 1);
    ASSERT_TRUE(wait_until([&] { return vorlin_test::file_exists(held); }));
    zk_testing::test_object obj(root, &manager);
    EXPECT_EQ(ZK_RET_SEM_BUSY, obj.try_acquire_semaphore("k"));

    ASSERT_EQ(0, kill(holder, SIGKILL));
    waitpid(holder, nullptr, 0);
    reap.pid = -1;
    auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(ZK_RET_SEM_BUSY, obj.try_acquire_semaphore("k")) << "held until the session ends";
    zk_semaphore::set_retry_interval_ms(200);
    EXPECT_EQ(0, obj.acquire_semaphore("k"));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(30));
    zk_test_client admin(hosts, std::string(kUser) + ":" + kPassword);
    EXPECT_EQ(1u, admin.children(root + "/control_node/semaphore/k").size());
    EXPECT_EQ(0, obj.release_semaphore("k"));
}

}  // namespace
