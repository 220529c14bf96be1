// Commands through a running daemon, as its clients send them: the port
// comes from VORLIN_BENCH_DAEMON_PORT (scripts/daemon_bench starts the
// daemon against ZooKeeper and runs this). "idc list" reads ZooKeeper;
// "cluster list" reads nothing, so it measures the protocol, the pool and
// the worker hand-over. Each request goes on a connection of its own (as
// the command-line clients send them) or on one kept connection per
// client thread. Beside them, the floor: the call "idc list" makes, made
// bare on a ZooKeeper session per client thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <zookeeper/zookeeper.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_test_client.h"

namespace {

int daemon_port() {
    const char* port = getenv("VORLIN_BENCH_DAEMON_PORT");
    return port != nullptr ? atoi(port) : 0;
}

void requests(benchmark::State& state, const std::vector<std::string>& words) {
    int port = daemon_port();
    if (port == 0) {
        state.SkipWithError("VORLIN_BENCH_DAEMON_PORT is not set: run scripts/daemon_bench");
        return;
    }
    std::unique_ptr<vorlin_test::cli_test_client> kept;
    if (state.range(0) != 0) kept.reset(new vorlin_test::cli_test_client(port));
    for (auto _ : state) {
        vorlin_test::cli_reply reply;
        if (kept) {
            reply = kept->request(words);
        } else {
            reply = vorlin_test::cli_exchange(port, words);
        }
        if (!reply.answered || reply.code != 0) {
            state.SkipWithError(("request failed: " + reply.err).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_IdcList(benchmark::State& state) {
    requests(state, {"vorlin", "idc", "list"});
}

void ignore_events(zhandle_t*, int, int, const char*, void*) {}

// The children of the cluster's IDC folder, read on a session of this
// thread's own: VORLIN_BENCH_ZK_HOSTS, VORLIN_BENCH_ZK_ROOT and
// VORLIN_BENCH_ZK_AUTH ("user:password") name the cluster the daemon
// serves.
void BM_BareIdcList(benchmark::State& state) {
    const char* hosts = getenv("VORLIN_BENCH_ZK_HOSTS");
    const char* root = getenv("VORLIN_BENCH_ZK_ROOT");
    const char* auth = getenv("VORLIN_BENCH_ZK_AUTH");
    if (hosts == nullptr || root == nullptr || auth == nullptr) {
        state.SkipWithError(
            "VORLIN_BENCH_ZK_HOSTS, _ROOT or _AUTH is not set: run "
            "scripts/daemon_bench");
        return;
    }
    zoo_set_debug_level(ZOO_LOG_LEVEL_ERROR);
    zhandle_t* zh = zookeeper_init(hosts, ignore_events, 10000, nullptr, nullptr, 0);
    for (int i = 0; zh != nullptr && zoo_state(zh) != ZOO_CONNECTED_STATE && i < 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (zh == nullptr || zoo_state(zh) != ZOO_CONNECTED_STATE) {
        state.SkipWithError("no ZooKeeper session");
        if (zh != nullptr) zookeeper_close(zh);
        return;
    }
    // As the programs' sessions do: the host names are looked up again at
    // most every ten seconds, not before every request.
    zoo_set_servers_resolution_delay(zh, 10000);
    zoo_add_auth(zh, "digest", auth, static_cast<int>(strlen(auth)), nullptr, nullptr);
    std::string path = std::string(root) + "/idc";
    for (auto _ : state) {
        String_vector children;
        if (zoo_get_children(zh, path.c_str(), 0, &children) != ZOK) {
            state.SkipWithError("get children failed");
            break;
        }
        deallocate_String_vector(&children);
    }
    zookeeper_close(zh);
    state.SetItemsProcessed(state.iterations());
}

void BM_ClusterList(benchmark::State& state) {
    requests(state, {"vorlin", "cluster", "list"});
}

// Arg 0: a connection per request; 1: one kept connection per thread.
BENCHMARK(BM_IdcList)->Arg(0)->Arg(1)->UseRealTime();
// Eight kept connections against eight sessions, for eight workers.
BENCHMARK(BM_IdcList)->Arg(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_BareIdcList)->Threads(8)->UseRealTime();
BENCHMARK(BM_ClusterList)->Arg(0)->Arg(1)->Threads(1)->Threads(32)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
