// test-labels: services
// The manager map built from the configuration, the run of one command over
// the clusters it selects, and the logged command line.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "vorlin/vorlin.h"
#include "vorlin/zkconf.h"

namespace {

using vorlin_test::stderr_capture;

// What one command run produced: its exit code and the text written to its own output and error
// streams.
struct outcome {
    int code;
    std::string out, err;
};

// Runs one command line as the tool would, with "vorlin" prepended as argv[0].
outcome invoke(zk_search_cluster_managers& managers, std::vector<std::string> words) {
    words.insert(words.begin(), "vorlin");
    std::vector<char*> argv = vorlin_test::argv_of(words);
    vorlin_test::memory_stream out, err;
    cli_request request;
    request.set_io(out.file(), err.file());
    int code = cli_parse_options(static_cast<int>(words.size()), argv.data(), request);
    // Every line given here must parse. A parse failure is reported as a test failure and returned
    // without invoking anything.
    EXPECT_EQ(0, code) << err.text();
    if (code == 0) code = cli_invoke(request, managers);
    return {code, out.text(), err.text()};
}

// Frees the manager map with free_managers when the scope ends, including when an ASSERT leaves
// the test early.
struct map_owner {
    zk_search_cluster_managers* map;
    explicit map_owner(zk_search_cluster_managers* m) : map(m) {}
    ~map_owner() { free_managers(map); }
};

// A cluster entry with fixed credentials. Only the id, hosts and root vary between tests.
vorlin_conf_cluster entry(const std::string& id, const std::string& hosts,
                          const std::string& root) {
    vorlin_conf_cluster c;
    c.id = id;
    c.zk_server = hosts;
    c.zk_root = root;
    c.zk_username = "u";
    c.zk_password = "p";
    return c;
}

TEST(Dispatch, AllRunsEveryClusterInIdOrderAndStopsAtTheFirstFailure) {
    vorlin_conf conf;
    conf.m_cluster_on = 1;
    // Listed out of order, so the id-ordered run below cannot just be following the configuration
    // order.
    const char* ids[] = {"a", "c", "b"};
    for (const char* id : ids)
        conf.m_clusters.push_back(
            entry(id, vorlin_test::zk_hosts(), vorlin_test::unique_root_path(id)));
    map_owner managers(create_managers(conf, true));
    ASSERT_NE(nullptr, managers.map);
    ASSERT_EQ(3u, managers.map->size());
    // Each manager is stored under its own id, and check_nodes(1) must succeed on every cluster
    // before any command runs.
    for (auto& m : *managers.map) {
        EXPECT_EQ(m.first, m.second->get_id());
        ASSERT_EQ(0, m.second->check_nodes(1));
    }
    zk_search_cluster_managers& map = *managers.map;

    outcome listed = invoke(map, {"cluster", "list", "--cluster-id=all"});
    EXPECT_EQ(0, listed.code);
    // --cluster-id=all lists the three clusters in the order a, b, c.
    EXPECT_EQ("a\nb\nc\n", listed.out);

    // x exists only on a and c, so the lookup on b will fail.
    ASSERT_EQ(
        0,
        invoke(map, {"idc", "add", "--idc-id=x", "--data={\"in\":\"a\"}", "--cluster-id=a"}).code);
    ASSERT_EQ(
        0,
        invoke(map, {"idc", "add", "--idc-id=x", "--data={\"in\":\"c\"}", "--cluster-id=c"}).code);
    // Run over all clusters, a prints its document, then b fails and ends the run with code 1, so
    // c's document never appears.
    outcome stopped = invoke(map, {"idc", "get-meta-all", "--idc-id=x", "--cluster-id=all"});
    EXPECT_EQ(1, stopped.code);
    EXPECT_EQ("{\"in\":\"a\"}\n", stopped.out) << "c runs after the failure of b";
    EXPECT_EQ(
        "idc x get-meta-all failed, can not find this\n"
        "error happened while handle cluster: b\n",
        stopped.err);

    // Naming one cluster runs only that cluster. An unknown id fails with a message of its own and
    // no output.
    struct Case {
        std::vector<std::string> words;
        int code;
        std::string out, err;
    } cases[] = {
        {{"idc", "get-meta-all", "--idc-id=x", "--cluster-id=c"}, 0, "{\"in\":\"c\"}\n", ""},
        {{"cluster", "list", "--cluster-id=zz"}, 1, "", "cluster \"zz\" is not found\n"},
        // Without --cluster-id the request names "beijing".
        {{"cluster", "list"}, 1, "", "cluster \"beijing\" is not found\n"},
    };
    for (const Case& c : cases) {
        outcome got = invoke(map, c.words);
        EXPECT_EQ(c.code, got.code) << c.words[0] << " " << c.words.back();
        EXPECT_EQ(c.out, got.out);
        EXPECT_EQ(c.err, got.err);
    }
}

TEST(Dispatch, ClusterModeWithoutClustersRunsNothing) {
    vorlin_conf conf;
    conf.m_cluster_on = 1;
    // zk_cluster is set, but in cluster mode it is not used, and with no entries the map is empty.
    conf.zk_cluster = vorlin_test::zk_hosts();
    conf.zk_root = "/unused";
    map_owner managers(create_managers(conf, true));
    ASSERT_NE(nullptr, managers.map);
    EXPECT_TRUE(managers.map->empty());
    // Running over all clusters of an empty map succeeds and prints nothing.
    outcome got = invoke(*managers.map, {"cluster", "list", "--cluster-id=all"});
    EXPECT_EQ(0, got.code);
    EXPECT_EQ("", got.out + got.err);
}

TEST(Dispatch, SingleClusterModeMakesTheDefaultManager) {
    vorlin_conf conf;
    conf.zk_cluster = vorlin_test::zk_hosts();
    conf.zk_root = vorlin_test::unique_root_path();
    // The single-cluster map ignores the cluster list, so this unreachable entry is never
    // contacted. The one manager is named default and uses zk_root.
    conf.m_clusters.push_back(entry("ignored", "nonexistent.invalid:2181", "/x"));
    map_owner managers(create_managers(conf, true));
    ASSERT_NE(nullptr, managers.map);
    ASSERT_EQ(1u, managers.map->size());
    ASSERT_EQ(1u, managers.map->count("default"));
    EXPECT_EQ(conf.zk_root, managers.map->at("default")->get_root_path());
}

TEST(Dispatch, AFailedConnectionLeavesNoMap) {
    struct Case {
        const char* name;
        unsigned cluster_on;
    } cases[] = {{"cluster mode, second entry", 1}, {"single-cluster mode", 0}};
    // Both modes meet the same unreachable host and root: cluster mode on its second entry after a
    // has connected, single mode on zk_cluster. Either way no map is returned, and exactly one
    // failure line names host@root.
    for (const Case& c : cases) {
        vorlin_conf conf;
        conf.m_cluster_on = c.cluster_on;
        conf.zk_cluster = "nonexistent.invalid:2181";
        conf.zk_root = "/r";
        conf.m_clusters.push_back(
            entry("a", vorlin_test::zk_hosts(), vorlin_test::unique_root_path()));
        conf.m_clusters.push_back(entry("b", "nonexistent.invalid:2181", "/r"));
        stderr_capture err;
        EXPECT_EQ(nullptr, create_managers(conf, true)) << c.name;
        EXPECT_EQ(1u, err.count("connect to zookeeper nonexistent.invalid:2181@/r failed error="))
            << c.name << ": " << err.text();
    }
}

TEST(Dispatch, ARepeatedClusterIdKeepsTheFirstManager) {
    vorlin_conf conf;
    conf.m_cluster_on = 1;
    std::string first = vorlin_test::unique_root_path("first");
    // Two entries share id a. The first keeps the id, and the second, with its own root, is
    // dropped with one warning.
    conf.m_clusters.push_back(entry("a", vorlin_test::zk_hosts(), first));
    conf.m_clusters.push_back(entry("a", vorlin_test::zk_hosts(), vorlin_test::unique_root_path()));
    stderr_capture err;
    map_owner managers(create_managers(conf, true));
    ASSERT_NE(nullptr, managers.map);
    ASSERT_EQ(1u, managers.map->size());
    EXPECT_EQ(first, managers.map->at("a")->get_root_path());
    EXPECT_EQ(1u, err.count("cluster id a is configured twice")) << err.text();
}

// The cache's complaint is printed only when the handler failed.
TEST(Dispatch, ACacheErrorIsShownBeforeTheClusterLineOfAFailure) {
    vorlin_conf conf;
    conf.zk_cluster = vorlin_test::zk_hosts();
    conf.zk_root = vorlin_test::unique_root_path();
    conf.m_cache.m_memcached_ip = "127.0.0.1";
    // A free loopback port is given as the cache address.
    conf.m_cache.m_memcached_port = vorlin_test::free_loopback_port();
    map_owner managers(create_managers(conf, true));
    ASSERT_NE(nullptr, managers.map);
    ASSERT_EQ(0, managers.map->at("default")->check_nodes(1));

    // A command with --cache that succeeds prints nothing about the cache.
    outcome listed = invoke(*managers.map, {"idc", "list", "--cache", "--cluster-id=default"});
    EXPECT_EQ(0, listed.code);
    EXPECT_EQ("", listed.out + listed.err);

    outcome failed = invoke(
        *managers.map, {"idc", "get-meta-all", "--idc-id=x", "--cache", "--cluster-id=default"});
    EXPECT_EQ(1, failed.code);
    std::vector<std::string> lines = vorlin_test::lines_of(failed.err);
    ASSERT_EQ(3u, lines.size()) << failed.err;
    EXPECT_EQ("idc x get-meta-all failed, can not find this", lines[0]);
    // The cache's line only has to be non-empty, and its wording is not fixed here.
    EXPECT_NE("", lines[1]);
    EXPECT_EQ("error happened while handle cluster: default", lines[2]);

    // Without --cache nothing is said about the cache.
    failed = invoke(*managers.map, {"idc", "get-meta-all", "--idc-id=x", "--cluster-id=default"});
    EXPECT_EQ(
        "idc x get-meta-all failed, can not find this\n"
        "error happened while handle cluster: default\n",
        failed.err);
}

TEST(Dispatch, TheLoggedCommandLineHidesEveryPassword) {
    // Each case gives argv and the text logged after "vorlin cmd: ". Every word is followed by one
    // space, and the value of any password option becomes ***.
    struct Case {
        std::vector<std::string> words;
        std::string logged;
    } cases[] = {
        {{"vorlin", "idc", "list"}, "vorlin idc list "},
        {{"vorlin", "cluster", "destroy", "--password=s3cret"},
         "vorlin cluster destroy --password=*** "},
        {{"vorlin", "cluster", "destroy", "--pass", "s3cret", "--cluster-id=a"},
         "vorlin cluster destroy --pass *** --cluster-id=a "},
        {{"vorlin", "--p=s3cret", "cluster", "destroy"}, "vorlin --p=*** cluster destroy "},
        {{"vorlin", "cluster", "destroy", "--password", "--password=s3cret"},
         "vorlin cluster destroy --password *** "},
        // Not an abbreviation of --password.
        {{"vorlin", "idc", "get-meta-all", "--pretty", "--passwords=x"},
         "vorlin idc get-meta-all --pretty --passwords=x "},
        // "--" taken as the value of --cluster-id: the password after it
        // is still parsed as one.
        {{"vorlin", "cluster", "destroy", "--cluster-id", "--", "--password=s3cret"},
         "vorlin cluster destroy --cluster-id -- --password=*** "},
    };
    // Across the cases, --pass and --p count as short forms. A following word is taken as the
    // value when no = is given, even a word that is itself --password=..., while --passwords is a
    // different option and left as is.
    for (const Case& c : cases) {
        std::vector<std::string> words = c.words;
        std::vector<char*> argv = vorlin_test::argv_of(words);
        stderr_capture err;
        log_vorlin_command(static_cast<int>(words.size()), argv.data());
        // Exactly one log line carries the masked text, and the secret appears nowhere in stderr.
        EXPECT_EQ(1u, err.count("vorlin cmd: " + c.logged + "\n")) << err.text();
        EXPECT_FALSE(err.contains("s3cret")) << err.text();
    }
}

}  // namespace
