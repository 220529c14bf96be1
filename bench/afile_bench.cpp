// Asynchronous file output against spdlog's asynchronous logger, both with
// a queue of 20,480 lines that drops rather than waits when full (AFILE
// refuses the new line, spdlog overruns the oldest). One run writes
// 1,000,000 lines from 1 or 4 threads to a file on tmpfs and ends when the
// output is closed, every accepted line written. Reported: lines that
// reached the file per second of the whole run, and lines dropped.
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

long long count_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    long long lines = 0;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            lines += chunk[static_cast<size_t>(i)] == '\n' ? 1 : 0;
        }
    }
    return lines;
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

void report(benchmark::State& state, double seconds, long long reached) {
    state.SetIterationTime(seconds);
    state.counters["lines_per_s"] = static_cast<double>(reached) / seconds;
    state.counters["dropped"] = static_cast<double>(kLines - reached);
}

void BM_AfileLines(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    int run = 0;
    for (auto _ : state) {
        std::string file = "afile" + std::to_string(run++) + ".log";
        std::unique_ptr<vex_device_t> dev(new vex_device_t());
        snprintf(dev->type, sizeof(dev->type), "AFILE");
        snprintf(dev->host, sizeof(dev->host), "%s", g_dir.c_str());
        snprintf(dev->file, sizeof(dev->file), "%s", file.c_str());
        dev->splite_type = 1;
        dev->log_mask = 1ULL << 4;  // the opening banner at level 2 stays out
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
        // The opening banner is one more line in the file.
        report(state, seconds, count_lines(g_dir + "/" + file) - 1);
    }
}

void BM_SpdlogAsyncLines(benchmark::State& state) {
    int threads = static_cast<int>(state.range(0));
    int run = 0;
    for (auto _ : state) {
        std::string path = g_dir + "/spdlog" + std::to_string(run++) + ".log";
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
        report(state, seconds, count_lines(path));
    }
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
