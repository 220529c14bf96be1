// The placement-plan dump of seeded clusters of 100, 400 and 1600 slave
// nodes (one search-service instance on each, four nodes per partition),
// straight from ZooKeeper and through a warm memcached read cache, on the
// servers scripts/services.sh starts (VORLIN_TEST_ZK_HOSTS,
// VORLIN_TEST_MEMCACHED_HOST, VORLIN_TEST_MEMCACHED_PORT). Besides the time
// it reports the requests one dump sends to ZooKeeper per instance, read
// from the server's own count ("srvr") around one untimed dump.
//
//   . scripts/services.sh; services_start; build/bench/placement_plan_bench; services_stop
//
// Seeding takes a while (every node is written as the tool writes it); the
// clusters are removed at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "qvlib/src/qv_log.h"
#include "tests/support/test_util.h"
#include "vorlin/vorlin.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/vorlin_json.h"

namespace {

const int kIdcs = 4;
const int kGroups = 8;
const int kNodesPerPartition = 4;

std::string env(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

// The server's count of requests received, or -1.
long long received(const std::string& hosts) {
    std::string first = hosts.substr(0, hosts.find(','));
    size_t colon = first.rfind(':');
    if (colon == std::string::npos) return -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(first.substr(colon + 1))));
    inet_pton(AF_INET, first.substr(0, colon).c_str(), &addr.sin_addr);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        write(fd, "srvr", 4) == 4) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof(chunk))) > 0) answer.append(chunk, n);
    }
    close(fd);
    size_t at = answer.find("Received: ");
    return at == std::string::npos ? -1 : atoll(answer.c_str() + at + 10);
}

// One seeded cluster under a root of its own, with a manager whose read
// cache points at the test memcached.
struct cluster {
    bool ready = false;
    int nodes;
    zkwrapper::zk_search_cluster_manager manager{"bench"};

    explicit cluster(int size) : nodes(size) {
        std::string hosts = env("VORLIN_TEST_ZK_HOSTS");
        if (hosts.empty() || env("VORLIN_TEST_MEMCACHED_PORT").empty()) return;
        std::string root =
            "/placement_bench_" + std::to_string(getpid()) + "_" + std::to_string(size);
        if (manager.connect(hosts, root, "bench", "bench", true) != 0) return;
        manager.m_cache.m_memcached_ip = env("VORLIN_TEST_MEMCACHED_HOST");
        manager.m_cache.m_memcached_port =
            static_cast<uint32_t>(std::stoul(env("VORLIN_TEST_MEMCACHED_PORT")));
        manager.m_cache.m_cache_timeout = 3600;
        ready = manager.check_nodes(1) == 0 && seed();
    }
    ~cluster() {
        if (ready) manager.clear();
    }

    template <class T>
    bool add(const std::string& id, const std::string& meta, vask::ResourcePool& rp) {
        T* object = nullptr;
        if (manager.new_object<T>(id, &object, rp) != 0 || manager.add_object(object) != 0)
            return false;
        return meta.empty() || set_meta(object, meta, rp);
    }
    template <class T>
    bool set_meta(T* object, const std::string& meta, vask::ResourcePool& rp) {
        vask::var::Dict* doc = cli_parse_json_object(meta, rp);
        return doc != nullptr && object->set_meta_all(*doc, nullptr) == 0;
    }

    bool seed() {
        vask::ResourcePool rp;
        for (int i = 0; i < kIdcs; ++i)
            if (!add<zkwrapper::zk_idc>("idc" + std::to_string(i), "", rp)) return false;
        for (int i = 0; i < kGroups; ++i)
            if (!add<zkwrapper::zk_group>("g" + std::to_string(i), "", rp)) return false;
        if (!add<zkwrapper::zk_index_type>("web", "", rp)) return false;
        int partitions = nodes / kNodesPerPartition;
        for (int p = 0; p < partitions; ++p) {
            std::string meta = "{\"group\":\"g" + std::to_string(p % kGroups) +
                               "\",\"replication_factor\":{\"idc0\":2,\"idc1\":2}}";
            vask::ResourcePool item;
            if (!add<zkwrapper::zk_index_partition>("web_" + std::to_string(p), meta, item) ||
                !add<zkwrapper::zk_service>("bs_web_" + std::to_string(p), "", item))
                return false;
        }
        std::string zombies = "{";
        time_t now = time(nullptr);
        for (int i = 0; i < nodes; ++i) {
            vask::ResourcePool item;
            std::string node = "n" + std::to_string(i);
            std::string meta = "{\"idc\":\"idc" + std::to_string(i % kIdcs) + "\",\"group\":\"g" +
                               std::to_string(i % kGroups) + "\"}";
            if (!add<zkwrapper::zk_slavenode>(node, meta, item)) return false;
            zkwrapper::zk_service* service = nullptr;
            zkwrapper::zk_service_instance* instance = nullptr;
            std::string partition = std::to_string(i % partitions);
            if (manager.get_object_by_id<zkwrapper::zk_service>("bs_web_" + partition, &service,
                                                                item) != 0 ||
                service->new_service_instance(&instance, node, item) != 0 ||
                manager.add_object(instance) != 0 ||
                !set_meta(instance, "{\"state\":\"RUNNING\"}", item) ||
                instance->add_current_state_attr("service_port", std::to_string(8000 + i)) != 0)
                return false;
            if (i % 10 == 0) {
                zombies += std::string(zombies.size() > 1 ? "," : "") + "\"" +
                           std::to_string(now - i) + "web_" + partition + "\":\"" + node + "\"";
            }
        }
        return add<zkwrapper::zk_job>("plan_zombie", zombies + "}", rp);
    }
};

cluster& cluster_of(int size) {
    static std::map<int, std::unique_ptr<cluster>> clusters;
    std::unique_ptr<cluster>& c = clusters[size];
    if (!c) c.reset(new cluster(size));
    return *c;
}

struct log_setup {
    vorlin_test::temp_dir dir;
    log_setup() {
        // As a program logs: notices and worse to a file, debug lines off.
        qv_logstat_t levels{QV_LOG_NOTICE, 0, 0};
        qv_openlog(dir.path().c_str(), "placement_bench", &levels, 0, nullptr);
    }
    ~log_setup() { qv_closelog(0); }
};

// One dump, its output dropped: true when it succeeded.
bool dump(cluster& c, bool cached, FILE* sink) {
    std::string words[] = {"placement_bench", "placement-plan", "dump"};
    char* argv[] = {&words[0][0], &words[1][0], &words[2][0]};
    cli_request request;
    request.set_io(sink, sink);
    if (cli_parse_options(3, argv, request) != 0) return false;
    c.manager.m_cache.begin(cached);
    int code = cli_placement_plan_dump(request, c.manager);
    // Its message also tells of mere misses: only the dump's answer counts.
    c.manager.m_cache.finish();
    return code == 0;
}

void BM_PlacementPlanDump(benchmark::State& state) {
    static log_setup log;
    int size = static_cast<int>(state.range(0));
    bool cached = state.range(1) != 0;
    cluster& c = cluster_of(size);
    if (!c.ready) {
        state.SkipWithError(
            "no test servers or seeding failed: start them with "
            "`. scripts/services.sh; services_start`");
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> sink(fopen("/dev/null", "w"), fclose);
    // Untimed: one dump fills the cache, the next is counted.
    std::string hosts = env("VORLIN_TEST_ZK_HOSTS");
    if (!dump(c, cached, sink.get())) {
        state.SkipWithError("dump failed");
        return;
    }
    long long first = received(hosts);
    long long asking = received(hosts) - first;
    long long before = received(hosts);
    bool counted = dump(c, cached, sink.get());
    long long requests = received(hosts) - before - asking;
    for (auto _ : state) {
        if (!dump(c, cached, sink.get())) state.SkipWithError("dump failed");
    }
    state.counters["instances"] = size;
    if (counted && before >= 0)
        state.counters["zk_requests_per_instance"] = static_cast<double>(requests) / size;
}

BENCHMARK(BM_PlacementPlanDump)
    ->ArgNames({"nodes", "cache"})
    ->ArgsProduct({{100, 400, 1600}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
