// Commands through a running daemon, as its clients send them: the port
// comes from VORLIN_BENCH_DAEMON_PORT (scripts/daemon_bench starts the
// daemon against ZooKeeper and runs this). "idc list" reads ZooKeeper;
// "cluster list" reads nothing, so it measures the protocol, the pool and
// the worker hand-over. Each request goes on a connection of its own (as
// the command-line clients send them) or on one kept connection per
// client thread.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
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

void BM_ClusterList(benchmark::State& state) {
    requests(state, {"vorlin", "cluster", "list"});
}

// Arg 0: a connection per request; 1: one kept connection per thread.
BENCHMARK(BM_IdcList)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_ClusterList)->Arg(0)->Arg(1)->Threads(1)->Threads(32)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
