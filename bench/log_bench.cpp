// One line per call to a file on tmpfs through a FILE device, at 1 and 4
// threads, against spdlog's basic_file_sink_mt flushed after every line, so
// that both make one write per line; plus the cost of a call whose level is
// filtered out. 1,000,000 lines per run whatever the thread count.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "qvlib/src/vexlog/vexlog.h"

namespace {

const int kLines = 1000000;

std::string g_dir;
std::shared_ptr<spdlog::logger> g_peer;

void BM_VexlogFileLine(benchmark::State& state) {
    // Each server thread opens its own handle before logging.
    thread_local bool opened = vex_openlog_r() == 0;
    benchmark::DoNotOptimize(opened);
    int i = 0;
    for (auto _ : state) {
        vex_writelog(4, "request %d served in %d us by %s", i, i % 977, "worker");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SpdlogFileLine(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        g_peer->info("request {} served in {} us by {}", i, i % 977, "worker");
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VexlogFilteredOut(benchmark::State& state) {
    thread_local bool opened = vex_openlog_r() == 0;
    benchmark::DoNotOptimize(opened);
    int i = 0;
    for (auto _ : state) {
        vex_writelog(16, "request %d served in %d us by %s", i, i % 977, "worker");
        ++i;
    }
}

void BM_SpdlogFilteredOut(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        g_peer->debug("request {} served in {} us by {}", i, i % 977, "worker");
        ++i;
    }
}

BENCHMARK(BM_VexlogFileLine)->Iterations(kLines)->Threads(1)->UseRealTime();
BENCHMARK(BM_SpdlogFileLine)->Iterations(kLines)->Threads(1)->UseRealTime();
BENCHMARK(BM_VexlogFileLine)->Iterations(kLines / 4)->Threads(4)->UseRealTime();
BENCHMARK(BM_SpdlogFileLine)->Iterations(kLines / 4)->Threads(4)->UseRealTime();
BENCHMARK(BM_VexlogFilteredOut);
BENCHMARK(BM_SpdlogFilteredOut);

}  // namespace

int main(int argc, char** argv) {
    char dir[] = "/dev/shm/log_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    g_dir = dir;

    // Levels 1, 2 and 4 accepted: debug lines are filtered out by the category.
    std::unique_ptr<vex_device_t> dev(new vex_device_t());
    snprintf(dev->type, sizeof(dev->type), "FILE");
    snprintf(dev->host, sizeof(dev->host), "%s", dir);
    snprintf(dev->file, sizeof(dev->file), "vexlog.log");
    dev->splite_type = 1;
    dev->log_mask = 0x10116ULL;
    vex_logstat_t stat;
    stat.sysevents = 4;
    if (vex_openlog("bench", dev.get(), 1, &stat) != 0) {
        return 1;
    }

    // The same line shape as the default layout.
    g_peer = spdlog::basic_logger_mt("bench", g_dir + "/spdlog.log");
    g_peer->set_pattern("%^%L%$: %m-%d %H:%M:%S:  %n * %t %v");
    g_peer->set_level(spdlog::level::info);
    g_peer->flush_on(spdlog::level::trace);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_peer.reset();
    spdlog::shutdown();
    std::string cleanup = "rm -rf " + g_dir;
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
