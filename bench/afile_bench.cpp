// Asynchronous file output against spdlog's asynchronous logger, both with
// a queue of 20,480 lines that drops rather than waits when full (AFILE
// refuses the new line, spdlog overruns the oldest). One run writes
// 1,000,000 lines from 1 or 4 threads to a file on tmpfs and ends when the
// output is closed, every accepted line written. Reported: lines that
// reached the file per second of the whole runs, and lines dropped per run.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/appender/async_file_appender.h"
#include "qvlib/src/vexlog/vexlog.h"

namespace {

const int kLines = 1000000;
const int kQueue = 20480;

std::string g_dir;

// Lines of the benchmark's message in the file (banners and the like are
// not counted).
long long count_lines(const std::string& path) {
    std::ifstream in(path);
    long long lines = 0;
    for (std::string line; std::getline(in, line);) {
        lines += line.find(" served in ") != std::string::npos ? 1 : 0;
    }
    return lines;
}

// Every run writes a file of its own.
std::string next_file(const char* kind) {
    static int run = 0;
    return g_dir + "/" + kind + std::to_string(run++) + ".log";
}

// Runs body(thread index, lines) on `threads` threads sharing kLines.
template <typename Body>
void run_threads(int threads, Body body) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(body, t, kLines / threads);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

// Totals over a benchmark's runs.
struct Totals {
    double seconds = 0;
    long long reached = 0;
    int runs = 0;

    void add(benchmark::State& state, double run_seconds, long long run_reached) {
        state.SetIterationTime(run_seconds);
        seconds += run_seconds;
        reached += run_reached;
        ++runs;
    }
    void report(benchmark::State& state) const {
        if (runs == 0) {
            return;
        }
        state.counters["lines_per_s"] = static_cast<double>(reached) / seconds;
        state.counters["dropped"] =
            static_cast<double>(static_cast<long long>(kLines) * runs - reached) / runs;
    }
};

void BM_AfileLines(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    Totals totals;
    for (auto _ : state) {
        std::string path = next_file("afile");
        std::unique_ptr<vex_device_t> dev(new vex_device_t());
        snprintf(dev->type, sizeof(dev->type), "AFILE");
        snprintf(dev->host, sizeof(dev->host), "%s", g_dir.c_str());
        snprintf(dev->file, sizeof(dev->file), "%s", path.c_str() + g_dir.size() + 1);
        dev->splite_type = 1;
        dev->log_mask = 1ULL << 4;
        vex_logstat_t stat;
        stat.sysevents = 4;
        if (vex_openlog("bench", dev.get(), 1, &stat) != 0) {
            state.SkipWithError("vex_openlog failed");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        run_threads(threads, [](int, int lines) {
            vex_openlog_r();
            for (int i = 0; i < lines; ++i) {
                vex_writelog(4, "request %d served in %d us by %s", i, i % 977, "worker");
            }
            vex_closelog_r();
        });
        vex_closelog(-1);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        totals.add(state, seconds, count_lines(path));
    }
    totals.report(state);
}

void BM_SpdlogAsyncLines(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    Totals totals;
    for (auto _ : state) {
        std::string path = next_file("spdlog");
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
        auto pool = std::make_shared<spdlog::details::thread_pool>(kQueue, 1);
        auto logger = std::make_shared<spdlog::async_logger>(
            "bench", sink, pool, spdlog::async_overflow_policy::overrun_oldest);
        // The same line shape as the default layout.
        logger->set_pattern("%^%L%$: %m-%d %H:%M:%S:  %n * %t %v");
        auto start = std::chrono::steady_clock::now();
        run_threads(threads, [&logger](int, int lines) {
            for (int i = 0; i < lines; ++i) {
                logger->info("request {} served in {} us by {}", i, i % 977, "worker");
            }
        });
        // The pool's thread writes everything queued before it ends.
        logger.reset();
        pool.reset();
        sink.reset();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        totals.add(state, seconds, count_lines(path));
    }
    totals.report(state);
}

BENCHMARK(BM_AfileLines)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpdlogAsyncLines)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char dir[] = "/dev/shm/afile_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    g_dir = dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string cleanup = "rm -rf " + g_dir;
    return system(cleanup.c_str()) == 0 ? 0 : 1;
}
