// Loading a large configuration file and reading every key typed, against
// inih's INIReader reading the same data written as INI.
#include <benchmark/benchmark.h>

#include <INIReader.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "configure/Configure.h"

namespace {

// 5,000 sections of 10 keys make 50,000 values, with section i key j holding i * 10 + j, so every
// value is distinct.
const int kSections = 5000;
const int kKeys = 10;

// Both files hold the same sections, keys and numbers.
struct Files {
    std::string dir;
    std::vector<std::string> sections;
    std::vector<std::string> keys;

    // Builds both texts in memory, the same data in two syntaxes ("key : value" and "key =
    // value"), then writes each file once.
    Files() {
        char tmpl[] = "/tmp/config_bench.XXXXXX";
        dir = mkdtemp(tmpl);
        std::string conf, ini;
        for (int j = 0; j < kKeys; ++j) keys.push_back("key_" + std::to_string(j));
        for (int i = 0; i < kSections; ++i) {
            sections.push_back("section_" + std::to_string(i));
            conf += "[" + sections.back() + "]\n";
            ini += "[" + sections.back() + "]\n";
            for (int j = 0; j < kKeys; ++j) {
                std::string value = std::to_string(i * kKeys + j);
                conf += keys[j] + " : " + value + "\n";
                ini += keys[j] + " = " + value + "\n";
            }
        }
        write("bench.conf", conf);
        write("bench.ini", ini);
    }
    // The files are removed before the directory, since rmdir removes only an empty one.
    ~Files() {
        unlink((dir + "/bench.conf").c_str());
        unlink((dir + "/bench.ini").c_str());
        rmdir(dir.c_str());
    }
    void write(const char* name, const std::string& text) {
        FILE* f = fopen((dir + "/" + name).c_str(), "wb");
        if (f == NULL) abort();
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
};

// As a function-local static, the files are written on first use, shared by both benchmarks, and
// removed at exit.
Files& files() {
    static Files f;
    return f;
}

void BM_ConfigureLoadAndReadAll(benchmark::State& state) {
    Files& f = files();
    long long expected = 0;
    // The sum of 0 through 49,999 is 1,249,975,000, which reading every value must add up to.
    for (int n = 0; n < kSections * kKeys; ++n) expected += n;
    for (auto _ : state) {
        // The load is inside the timed loop, so each iteration measures parsing plus 50,000 typed
        // reads.
        vexcfg::Configure conf;
        if (conf.load(f.dir.c_str(), "bench.conf") != 0) state.SkipWithError("load failed");
        long long sum = 0;
        int err = 0;
        for (const std::string& s : f.sections) {
            // Each section is looked up once, then each of its ten keys by name.
            const vexcfg::ConfigUnit& section = conf[s.c_str()];
            for (const std::string& k : f.keys) sum += section[k.c_str()].to_int32(&err);
        }
        if (sum != expected || err != 0) state.SkipWithError("wrong values");
        benchmark::DoNotOptimize(sum);
    }
    // Items are keys read, 50,000 per iteration, so both benchmarks report the same kind of rate.
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(BM_ConfigureLoadAndReadAll)->Unit(benchmark::kMillisecond);

void BM_InihLoadAndReadAll(benchmark::State& state) {
    Files& f = files();
    std::string path = f.dir + "/bench.ini";
    long long expected = 0;
    for (int n = 0; n < kSections * kKeys; ++n) expected += n;
    for (auto _ : state) {
        INIReader reader(path);
        if (reader.ParseError() != 0) state.SkipWithError("parse failed");
        long long sum = 0;
        for (const std::string& s : f.sections) {
            // A missing key reads as -1, which leaves the sum off the expected total.
            for (const std::string& k : f.keys) sum += reader.GetInteger(s, k, -1);
        }
        if (sum != expected) state.SkipWithError("wrong values");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(BM_InihLoadAndReadAll)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's own main runs both benchmarks, and the static Files is cleaned up when the program
// exits.
BENCHMARK_MAIN();
