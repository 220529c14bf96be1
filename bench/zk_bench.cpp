// Metadata reads and writes of the cluster object model against the bare
// client calls they are made of, on a real ZooKeeper and memcached (the ones
// scripts/services.sh starts: VORLIN_TEST_ZK_HOSTS, VORLIN_TEST_MEMCACHED_HOST
// and VORLIN_TEST_MEMCACHED_PORT). The document is a 2 KB JSON object.
//
//   . scripts/services.sh; services_start; build/bench/zk_bench; services_stop
#include <benchmark/benchmark.h>
#include <libmemcached/memcached.h>
#include <unistd.h>
#include <zookeeper/zookeeper.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_semaphore.h"
#include "qvlib/src/qv_log.h"

namespace {

// Digest credentials shared by the wrapper's connect call and the bare handle's zoo_add_auth, so
// both clients authenticate as the same user.
const char kUser[] = "bench";
const char kPassword[] = "bench";

// An object of no particular kind over one node.
class bench_object : public zkwrapper::zk_object {
public:
    // The object uses the kind "doc" and keeps the given node path. get_zk_path returns that path,
    // so every wrapper call made through the object addresses that one node.
    bench_object(const std::string& path, zkwrapper::zk_cluster_manager* manager)
        : zk_object("doc", manager), path_(path) {}
    std::string get_zk_path() const override { return path_; }

private:
    std::string path_;
};

// An unset variable comes back as an empty string, so callers test for emptiness rather than for
// null.
std::string env(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// A JSON object of about 2 KB: 40 string attributes and the one edited.
std::string document() {
    // The document starts with "port", the attribute the get and set benchmarks read and rewrite.
    // Example: i = 0 adds ,"attr0":"aaa…" with 40 'a' characters, and i = 26 wraps back to 'a'.
    // Forty such entries of 51 or 52 bytes each give about 2 KB.
    std::string text = "{\"port\":\"8080\"";
    for (int i = 0; i < 40; ++i) {
        text += ",\"attr" + std::to_string(i) + "\":\"" +
                std::string(40, static_cast<char>('a' + i % 26)) + "\"";
    }
    return text + "}";
}

// Shared state for every benchmark: the wrapper's cluster manager, a second bare ZooKeeper handle
// on the same ensemble, and a memcached client. ready becomes true only after the constructor has
// finished every step, and a failed step returns early with it false.
struct setup {
    bool ready = false;
    std::string hosts, path;
    zkwrapper::zk_search_cluster_manager manager{"bench"};
    zhandle_t* bare = nullptr;
    memcached_st* mc = nullptr;

    // A mkdtemp template: the trailing XXXXXX is replaced in place, so the buffer must be
    // writable.
    char log_dir[32] = "/tmp/zk_bench.XXXXXX";

    setup() {
        // Log as a program does: notices and worse to a file, debug lines off.
        if (mkdtemp(log_dir) != nullptr) {
            qv_logstat_t levels{QV_LOG_NOTICE, 0, 0};
            qv_openlog(log_dir, "zk_bench", &levels, 0, nullptr);
        }
        hosts = env("VORLIN_TEST_ZK_HOSTS");
        // Both the ZooKeeper hosts and the memcached port are required. When either is missing,
        // ready stays false and every benchmark skips.
        if (hosts.empty() || env("VORLIN_TEST_MEMCACHED_PORT").empty()) return;
        // The process id makes the root node's name unique to this run.
        path = "/zk_bench_" + std::to_string(getpid());
        if (manager.connect(hosts, path, kUser, kPassword, true) != 0) return;
        bench_object root(path, &manager);
        // The root node holds the JSON document that get_meta_attr and set_meta_attr work on.
        if (root.zk_node_create(path, document()) != 0) return;

        // The bare handle has no watcher and a 30-second session timeout.
        bare = zookeeper_init(hosts.c_str(), nullptr, 30000, nullptr, nullptr, 0);
        // Polls up to 5000 times at 1 ms, about five seconds, for the session. If it never
        // connects, the loop simply ends, and the calls made later inside the benchmarks fail and
        // skip with an error.
        for (int i = 0; i < 5000 && zoo_state(bare) != ZOO_CONNECTED_STATE; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Digest credentials take the form "user:password". They are added with no completion
        // callback.
        std::string credentials = std::string(kUser) + ":" + kPassword;
        zoo_add_auth(bare, "digest", credentials.data(), static_cast<int>(credentials.size()),
                     nullptr, nullptr);

        // The manager's cache is pointed at the same memcached server the bare client uses.
        manager.m_cache.m_memcached_ip = env("VORLIN_TEST_MEMCACHED_HOST");
        manager.m_cache.m_memcached_port =
            static_cast<uint32_t>(std::stoul(env("VORLIN_TEST_MEMCACHED_PORT")));
        manager.m_cache.m_cache_timeout = 3600;
        // The bare memcached client is given a one-entry server list, which is pushed into mc and
        // then freed.
        mc = memcached_create(nullptr);
        memcached_return_t rc;
        memcached_server_st* servers = memcached_server_list_append(
            nullptr, manager.m_cache.m_memcached_ip.c_str(), manager.m_cache.m_memcached_port, &rc);
        memcached_server_push(mc, servers);
        memcached_server_list_free(servers);
        ready = true;
    }
    // Teardown closes the clients, then clears the manager only when setup completed. The two log
    // files are unlinked before rmdir, because rmdir fails on a directory that is not empty.
    ~setup() {
        if (mc != nullptr) memcached_free(mc);
        if (bare != nullptr) zookeeper_close(bare);
        if (ready) manager.clear();
        qv_closelog(0);
        for (const char* file : {"/zk_benchlog", "/zk_benchlog.wf"})
            unlink((std::string(log_dir) + file).c_str());
        rmdir(log_dir);
    }
};

// A function-local static: it is built on the first call and destroyed at program exit, after all
// benchmarks have run.
setup& fixture() {
    static setup s;
    return s;
}

// Returns true and marks the benchmark skipped when setup failed. Each benchmark then returns at
// once.
bool skip_without_servers(benchmark::State& state) {
    if (fixture().ready) return false;
    state.SkipWithError("no test servers: start them with `. scripts/services.sh; services_start`");
    return true;
}

void BM_BareGet(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    std::vector<char> buffer(1048576);
    for (auto _ : state) {
        // length is both input and output: zoo_get reads it as the buffer size and writes back the
        // number of bytes read. It is therefore reset on every iteration.
        int length = static_cast<int>(buffer.size());
        Stat stat;
        if (zoo_get(s.bare, s.path.c_str(), 0, buffer.data(), &length, &stat) != ZOK)
            state.SkipWithError("zoo_get");
    }
}

void BM_GetAttribute(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    for (auto _ : state) {
        // A fresh object is built on every iteration, so constructing it is part of the measured
        // cost.
        bench_object doc(s.path, &s.manager);
        std::string value;
        if (doc.get_meta_attr("port", &value) != 0) state.SkipWithError("get_meta_attr");
    }
}

void BM_BareGetSet(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    std::vector<char> buffer(1048576);
    for (auto _ : state) {
        int length = static_cast<int>(buffer.size());
        Stat stat;
        // Reads the node and writes the same bytes back, conditioned on the version just read.
        // This is the pair of calls a read-modify-write makes.
        if (zoo_get(s.bare, s.path.c_str(), 0, buffer.data(), &length, &stat) != ZOK ||
            zoo_set(s.bare, s.path.c_str(), buffer.data(), length, stat.version) != ZOK) {
            state.SkipWithError("zoo_get/zoo_set");
        }
    }
}

void BM_SetAttribute(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    // n cycles the port through 8000..8999: n = 1 gives "8001" and n = 1000 gives "8000", so
    // consecutive writes always change the value.
    int n = 0;
    for (auto _ : state) {
        bench_object doc(s.path, &s.manager);
        if (doc.set_meta_attr("port", std::to_string(8000 + (++n % 1000))) != 0)
            state.SkipWithError("set_meta_attr");
    }
}

void BM_BareMemcachedGet(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    std::string key = "bench_bare_" + std::to_string(getpid());
    std::string value(28 + document().size(), 'x');
    // The set's result is not checked. A failed set shows up as failed gets in the loop.
    memcached_set(s.mc, key.data(), key.size(), value.data(), value.size(), 0, 0);
    for (auto _ : state) {
        size_t length = 0;
        uint32_t flags = 0;
        memcached_return_t rc;
        // memcached_get returns a malloc'd copy that the caller frees, or null when nothing is
        // found. Calling free on null does nothing.
        char* got = memcached_get(s.mc, key.data(), key.size(), &length, &flags, &rc);
        if (rc != MEMCACHED_SUCCESS) state.SkipWithError("memcached_get");
        free(got);
    }
}

void BM_CachedGetAttribute(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    // The loop runs between m_cache.begin(true) and finish(). The same get_meta_attr call as in
    // BM_GetAttribute is therefore measured with the manager's cache in play.
    s.manager.m_cache.begin(true);
    for (auto _ : state) {
        bench_object doc(s.path, &s.manager);
        std::string value;
        if (doc.get_meta_attr("port", &value) != 0) state.SkipWithError("cached get_meta_attr");
    }
    s.manager.m_cache.finish();
}

// A limit-1 semaphore below the document's control node, created once.
std::string semaphore_path() {
    setup& s = fixture();
    // The path is cached for the process. If creation fails, it stays empty, "" is returned, and
    // the next call tries again.
    static std::string path;
    if (path.empty()) {
        bench_object doc(s.path, &s.manager);
        if (doc.zk_node_add_control_node(s.path) != 0 || doc.create_semaphore("bench", 1) != 0)
            return "";
        path = s.path + "/control_node/semaphore/bench";
    }
    return path;
}

// The client calls of one placement and one release, as the semaphore makes
// them: read the limit, list, read the ACL, create the holder, list; list,
// delete. Seven round trips.
void BM_BareSemaphoreCycle(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    // An empty path, left by a failed creation, makes the calls in the loop fail, and the
    // benchmark skips with an error.
    std::string path = semaphore_path();
    std::vector<char> buffer(102400);
    // ZOO_SEQUENCE appends a counter to this prefix, which gives a distinct ephemeral child on
    // every iteration. Its full name comes back in created and is deleted by that name.
    std::string holder = path + "/x-0000000000000000-";
    for (auto _ : state) {
        int length = static_cast<int>(buffer.size());
        Stat stat;
        String_vector children{};
        ACL_vector acl{};
        char created[256];
        // ok short-circuits: after the first failure the remaining calls are not sent. The
        // deallocate calls still run, on the zero-initialised vectors.
        bool ok = zoo_get(s.bare, path.c_str(), 0, buffer.data(), &length, &stat) == ZOK;
        ok = ok && zoo_get_children(s.bare, path.c_str(), 0, &children) == ZOK;
        deallocate_String_vector(&children);
        ok = ok && zoo_get_acl(s.bare, path.c_str(), &acl, &stat) == ZOK;
        // The holder is created with the ACL just read from the semaphore node.
        ok = ok && zoo_create(s.bare, holder.c_str(), "{}", 2, &acl, ZOO_EPHEMERAL | ZOO_SEQUENCE,
                              created, sizeof(created)) == ZOK;
        deallocate_ACL_vector(&acl);
        ok = ok && zoo_get_children(s.bare, path.c_str(), 0, &children) == ZOK;
        deallocate_String_vector(&children);
        ok = ok && zoo_get_children(s.bare, path.c_str(), 0, &children) == ZOK;
        deallocate_String_vector(&children);
        ok = ok && zoo_delete(s.bare, created, -1) == ZOK;
        if (!ok) state.SkipWithError("bare semaphore cycle");
    }
    state.counters["round_trips"] = 7;
}

// try_acquire and release of one record: the same seven round trips.
void BM_TryAcquireRelease(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    std::string path = semaphore_path();
    // The semaphore gets its own handle, connected and authenticated the same way as the bare one
    // in setup.
    zhandle_t* zh = zookeeper_init(s.hosts.c_str(), nullptr, 30000, nullptr, nullptr, 0);
    for (int i = 0; i < 5000 && zoo_state(zh) != ZOO_CONNECTED_STATE; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string credentials = std::string(kUser) + ":" + kPassword;
    zoo_add_auth(zh, "digest", credentials.data(), static_cast<int>(credentials.size()), nullptr,
                 nullptr);
    zk_safe_handle handle;
    handle.set_zk_handle_safe(zh);
    zkwrapper::zk_semaphore sem(path, &handle);
    for (auto _ : state) {
        if (sem.try_acquire() != 0 || sem.release() != 0) state.SkipWithError("try_acquire");
    }
    state.counters["round_trips"] = 7;
}

// The object-level forms add the semaphore's existence test to each: nine.
void BM_ObjectTryAcquireRelease(benchmark::State& state) {
    if (skip_without_servers(state)) return;
    setup& s = fixture();
    // Called only so that the semaphore exists; the object form then addresses it by name.
    semaphore_path();
    bench_object doc(s.path, &s.manager);
    for (auto _ : state) {
        if (doc.try_acquire_semaphore("bench") != 0 || doc.release_semaphore("bench") != 0)
            state.SkipWithError("try_acquire_semaphore");
    }
    state.counters["round_trips"] = 9;
}

// Real time is measured because each iteration mostly waits on network round trips.
BENCHMARK(BM_BareGet)->UseRealTime();
BENCHMARK(BM_GetAttribute)->UseRealTime();
BENCHMARK(BM_BareGetSet)->UseRealTime();
BENCHMARK(BM_SetAttribute)->UseRealTime();
BENCHMARK(BM_BareMemcachedGet)->UseRealTime();
BENCHMARK(BM_CachedGetAttribute)->UseRealTime();
BENCHMARK(BM_BareSemaphoreCycle)->UseRealTime();
BENCHMARK(BM_TryAcquireRelease)->UseRealTime();
BENCHMARK(BM_ObjectTryAcquireRelease)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
