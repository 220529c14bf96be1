// The fixed-bucket hash map against std::unordered_map with text keys, at
// the 256 buckets the configuration library creates its maps with.
// Filling counts a full create/fill/destroy cycle; lookups hit every key.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "vask/containers/hash/vask_hashmap.h"

namespace {

// The bucket count stays at 256 whatever the key count, so at 4096 keys an even spread puts 16
// keys in each bucket, while std::unordered_map gets no bucket hint and grows on its own.
const size_t kBuckets = 256;

// Each index is multiplied by 7919, so index 2 gives "section.key_15838". Because the products
// strictly increase, all n keys are distinct.
std::vector<std::string> make_keys(size_t n) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) {
        keys.push_back("section.key_" + std::to_string(i * 7919));
    }
    return keys;
}

void BM_HashMapFill(benchmark::State& state) {
    // The keys are built before the timed loop, so string construction is not part of the measured
    // cost.
    std::vector<std::string> keys = make_keys(state.range(0));
    for (auto _ : state) {
        vask::hashmap<std::string, int> map;
        map.create(kBuckets);
        for (size_t i = 0; i < keys.size(); ++i) {
            map.set(keys[i], static_cast<int>(i), 1);
        }
        // Passing the final size to DoNotOptimize keeps the compiler from dropping the fill loop
        // as dead work.
        benchmark::DoNotOptimize(map.size());
    }
    // The item count is iterations times keys, so the reported rate is per key inserted, not per
    // whole map.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedMapFill(benchmark::State& state) {
    std::vector<std::string> keys = make_keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<std::string, int> map;
        for (size_t i = 0; i < keys.size(); ++i) {
            map[keys[i]] = static_cast<int>(i);
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashMapLookup(benchmark::State& state) {
    std::vector<std::string> keys = make_keys(state.range(0));
    // The map is created and filled once outside the timed loop, so only the get calls are
    // measured.
    vask::hashmap<std::string, int> map;
    map.create(kBuckets);
    for (size_t i = 0; i < keys.size(); ++i) {
        map.set(keys[i], static_cast<int>(i), 1);
    }
    for (auto _ : state) {
        long sum = 0;
        for (const std::string& key : keys) {
            // value starts at 0 so that sum never adds an uninitialised int if get leaves it
            // unwritten.
            int value = 0;
            map.get(key, &value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    std::vector<std::string> keys = make_keys(state.range(0));
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < keys.size(); ++i) {
        map[keys[i]] = static_cast<int>(i);
    }
    for (auto _ : state) {
        long sum = 0;
        for (const std::string& key : keys) {
            // Every key in keys was inserted above, so find never returns end() and it->second is
            // always valid.
            auto it = map.find(key);
            sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The key counts are 16 (fewer than the buckets), 256 (one per bucket on average) and 4096
// (sixteen per bucket).
BENCHMARK(BM_HashMapFill)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_UnorderedMapFill)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_HashMapLookup)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_UnorderedMapLookup)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
