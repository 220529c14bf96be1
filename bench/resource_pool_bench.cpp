// Creating 1,000 small objects and releasing them all at once: the
// resource pool against one new/delete per object and against a
// monotonic buffer resource.
#include <benchmark/benchmark.h>

#include <memory_resource>
#include <new>
#include <vector>

#include "vask/ResourcePool.h"

namespace {

struct small_object {
    explicit small_object(long v) : value(v), next(nullptr) {}
    virtual ~small_object() {}
    long value;
    small_object* next;
};

const int kObjects = 1000;

void BM_ResourcePool(benchmark::State& state) {
    vask::ResourcePool pool;
    for (auto _ : state) {
        for (long i = 0; i < kObjects; ++i) {
            benchmark::DoNotOptimize(&pool.create<small_object>(i));
        }
        pool.reset();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ResourcePool);

void BM_NewDelete(benchmark::State& state) {
    std::vector<small_object*> objects;
    objects.reserve(kObjects);
    for (auto _ : state) {
        for (long i = 0; i < kObjects; ++i) {
            objects.push_back(new small_object(i));
            benchmark::DoNotOptimize(objects.back());
        }
        for (size_t i = objects.size(); i > 0; --i) {
            delete objects[i - 1];
        }
        objects.clear();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_NewDelete);

// The monotonic resource releases memory but runs no destructors, so the
// objects are destroyed by hand, newest first, as the pool does.
void BM_MonotonicBufferResource(benchmark::State& state) {
    std::vector<small_object*> objects;
    objects.reserve(kObjects);
    std::pmr::monotonic_buffer_resource arena;
    for (auto _ : state) {
        for (long i = 0; i < kObjects; ++i) {
            void* p = arena.allocate(sizeof(small_object), alignof(small_object));
            objects.push_back(::new (p) small_object(i));
            benchmark::DoNotOptimize(objects.back());
        }
        for (size_t i = objects.size(); i > 0; --i) {
            objects[i - 1]->~small_object();
        }
        objects.clear();
        arena.release();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_MonotonicBufferResource);

}  // namespace

BENCHMARK_MAIN();
