// test-labels: services threads
// The command-line tool as a process, installed with its own configuration:
// local commands against the real ZooKeeper, the clusters it selects, its
// exit statuses and log, and the forwarding of whole command lines to a
// daemon (a protocol test server on loopback).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cli_test_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/vorlin_install.h"
#include "tests/support/zk_test_client.h"

namespace {

using vorlin_test::count_of;
using vorlin_test::program_outcome;
using vorlin_test::vorlin_install;

// One command line for the installed tool, with the exit status and the exact standard output and
// standard error it must give; an empty string expects the stream to stay empty.
struct step {
    std::vector<std::string> words;
    int status;
    std::string out, err;
};

// Runs the steps in order against one installation, so a step sees the ZooKeeper nodes the steps
// before it made. The checks are non-fatal, so one wrong step still lets the rest run, and the
// trace names the step by its words, each followed by a space.
void run_steps(const vorlin_install& vorlin, const std::vector<step>& steps) {
    for (const step& s : steps) {
        std::string line;
        for (const std::string& w : s.words) line += w + " ";
        SCOPED_TRACE(line);
        program_outcome got = vorlin.run(s.words);
        EXPECT_EQ(s.status, got.status);
        EXPECT_EQ(s.out, got.out);
        EXPECT_EQ(s.err, got.err);
    }
}

// admin_ is a ZooKeeper client of the test's own, with the credentials "u:p" that the
// configurations below give the tool, so a test can check nodes directly instead of through the
// tool.
class VorlinProgram : public ::testing::Test {
protected:
    void SetUp() override {
        admin_ = std::make_unique<vorlin_test::zk_test_client>(vorlin_test::zk_hosts(), "u:p");
    }
    // Any result other than ZOK gives "<missing>", so a node's absence is checked with one string
    // comparison.
    std::string data(const std::string& path) {
        std::string text;
        return admin_->get(path, &text) == ZOK ? text : "<missing>";
    }

    vorlin_install vorlin_;
    std::unique_ptr<vorlin_test::zk_test_client> admin_;
};

TEST_F(VorlinProgram, RunsTheTourAgainstZooKeeper) {
    std::string root = vorlin_test::unique_root_path();
    vorlin_.configure_single(root);
    run_steps(
        vorlin_,
        {
            {{"cluster", "create"}, 0, "", ""},
            {{"idc", "add", "--idc-id=bj", "--data={\"region\":{\"city\":\"bj\"}}"}, 0, "", ""},
            {{"idc", "list"}, 0, "bj\n", ""},
            {{"idc", "get-meta-all", "--idc-id=bj"}, 0, "{\"region\":{\"city\":\"bj\"}}\n", ""},
            {{"idc", "get-meta-all", "--idc-id=bj", "--pretty"},
             0,
             "{\n    \"region\":{\n        \"city\":\"bj\"\n    }\n}\n",
             ""},
            {{"idc", "set-meta-attr", "--idc-id=bj", "--key=region.city", "--value=beijing"},
             0,
             "",
             ""},
            {{"idc", "get-meta-attr", "--idc-id=bj", "--key=region.city"}, 0, "beijing\n", ""},
            {{"service", "add", "--service-id=bs_web", "--data={}"}, 0, "", ""},
            {{"slavenode", "add", "--slavenode-id=node1", "--data={\"idc\":\"bj\"}"}, 0, "", ""},
        });
    // The empty path checks the root itself; the rest is the tree that cluster create must leave
    // under it.
    for (const char* path : {"", "/control_node/semaphore/bash_rlock",
                             "/control_node/semaphore/bash_wlock", "/idc", "/group", "/slavenode",
                             "/service", "/job", "/task", "/dyndata", "/index/index_collection"})
        EXPECT_EQ(ZOK, admin_->exists(root + path)) << path;

    // The tool prints the new instance's id, which begins with the service id and a dash; the
    // whole output is then the expected listing of node1.
    program_outcome added = vorlin_.run(
        {"service-instance", "add", "--service-id=bs_web", "--slavenode-id=node1", "--data={}"});
    EXPECT_EQ(0, added.status);
    EXPECT_EQ("", added.err);
    ASSERT_EQ(0u, added.out.find("bs_web-")) << added.out;
    run_steps(
        vorlin_,
        {
            {{"slavenode", "list-service-instance", "--slavenode-id=node1"}, 0, added.out, ""},
            {{"cluster", "destroy", "--password=guess"},
             1,
             "",
             "invalid password, HAHA\n"
             "error happened while handle cluster: default\n"},
        });
    // The refused destroy left the cluster's data in place.
    EXPECT_EQ("{\"idc\":\"bj\"}", data(root + "/slavenode/node1"));

    // Every command is logged with its result; the password never is.
    std::string log = vorlin_.log();
    // The logged command is the tool's path and each word followed by a space, hence the space
    // before the newline.
    EXPECT_NE(std::string::npos, log.find("vorlin cmd: " + vorlin_.bin() + " cluster create \n"))
        << log;
    EXPECT_NE(std::string::npos,
              log.find("vorlin cmd: " + vorlin_.bin() + " cluster destroy --password=*** \n"));
    // The password was given as --password=guess; the log masks it, so the word must not appear
    // anywhere.
    EXPECT_EQ(std::string::npos, log.find("guess"));
    EXPECT_NE(std::string::npos, log.find("vorlin command return code 1"));
}

TEST_F(VorlinProgram, SelectsClustersAsConfigured) {
    std::string roots[] = {vorlin_test::unique_root_path("a"), vorlin_test::unique_root_path("b"),
                           vorlin_test::unique_root_path("c")};
    std::string conf =
        "[zookeeper]\ncluster_on : 1\nhosts : " + vorlin_test::zk_hosts() + "\nroot : /unused\n";
    // The ids are declared out of order, yet cluster list prints them sorted. Only roots[2], the
    // root of "b", receives idc x, and roots[0], the root of "c", stays empty. Without
    // --cluster-id the tool looks for a cluster named "beijing", which this configuration lacks,
    // so it fails with status 1.
    const char* ids[] = {"c", "a", "b"};  // roots[i] is the root of ids[i]
    for (int i = 0; i < 3; ++i) {
        conf += std::string("[@cluster]\nid : ") + ids[i] + "\nhosts : " + vorlin_test::zk_hosts() +
                "\nroot : " + roots[i] + "\nusername : u\npassword : p\n";
    }
    vorlin_.configure(conf);
    run_steps(vorlin_, {
                           {{"cluster", "create", "--cluster-id=all"}, 0, "", ""},
                           {{"cluster", "list", "--cluster-id=all"}, 0, "a\nb\nc\n", ""},
                           {{"idc", "add", "--idc-id=x", "--data={}", "--cluster-id=b"}, 0, "", ""},
                           {{"cluster", "list"}, 1, "", "cluster \"beijing\" is not found\n"},
                           {{"idc", "list", "--cluster-id=all"}, 0, "x\n", ""},
                       });
    EXPECT_EQ("{}", data(roots[2] + "/idc/x"));
    EXPECT_EQ("<missing>", data(roots[0] + "/idc/x"));

    // Outside cluster mode every command runs on the one cluster, whatever
    // --cluster-id says.
    vorlin_.configure_single(roots[0]);
    run_steps(vorlin_, {
                           {{"cluster", "list", "--cluster-id=x"}, 0, "default\n", ""},
                           {{"idc", "add", "--idc-id=y", "--data={}", "--cluster-id=b"}, 0, "", ""},
                       });
    EXPECT_EQ("{}", data(roots[0] + "/idc/y"));
}

// The string given as the password first is refused once a destroy_password is configured; only
// the configured value removes the whole root, and the log never shows that value.
TEST_F(VorlinProgram, AConfiguredDestroyPasswordReplacesTheBuiltInOne) {
    std::string root = vorlin_test::unique_root_path();
    vorlin_.configure_single(root, "destroy_password : local-confirmation\n");
    const std::string fail =
        "invalid password, HAHA\nerror happened while handle cluster: default\n";
    run_steps(vorlin_,
              {
                  {{"cluster", "create"}, 0, "", ""},
                  {{"cluster", "destroy", "--password=tolverd@rim_hx#KQ728&PZ064"}, 1, "", fail},
              });
    EXPECT_EQ(ZOK, admin_->exists(root + "/idc"));
    run_steps(vorlin_, {{{"cluster", "destroy", "--password=local-confirmation"}, 0, "", ""}});
    EXPECT_EQ(ZNONODE, admin_->exists(root));
    EXPECT_EQ(std::string::npos, vorlin_.log().find("local-confirmation"));
}

// The shared libraries the dynamic loader opened during one run of
// `vorlin <words...>`, at start or later, as its own trace names them.
std::string libraries_loaded_by(const vorlin_install& vorlin,
                                const std::vector<std::string>& words) {
    // LD_DEBUG=files makes the glibc loader report every shared object it opens, and
    // LD_DEBUG_OUTPUT sends the report to files under this prefix, one per process, so every entry
    // of the directory is read and joined.
    vorlin_test::temp_dir trace;
    std::vector<std::string> args = {"env", "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + trace.file("ld"),
                                     vorlin.bin()};
    args.insert(args.end(), words.begin(), words.end());
    program_outcome got = vorlin_test::run_program_streams(args);
    EXPECT_EQ(0, got.status) << got.err;
    std::string text;
    for (const std::string& name : trace.entries())
        text += vorlin_test::read_file(trace.file(name));
    return text;
}

// A plain read loads neither the digest nor the cache library; creating a node loads the digest
// library, and --cache loads the cache's client.
TEST_F(VorlinProgram, LoadsTheCacheAndDigestLibrariesOnlyOnThePathsThatUseThem) {
    std::string root = vorlin_test::unique_root_path();
    vorlin_.configure_single(
        root, "[cache]\nmemcached_ip : " + vorlin_test::memcached_host() +
                  "\nmemcached_port : " + std::to_string(vorlin_test::memcached_port()) + "\n");
    ASSERT_EQ(0, vorlin_.run({"cluster", "create"}).status);
    ASSERT_EQ(0, vorlin_.run({"idc", "add", "--idc-id=bj", "--data={\"owner\":\"ops\"}"}).status);
    const struct {
        std::vector<std::string> words;
        bool crypto;     // the digest library (a node is created)
        bool memcached;  // the cache's client library
    } cases[] = {
        {{"idc", "list"}, false, false},
        {{"idc", "get-meta-attr", "--idc-id=bj", "--key=owner"}, false, false},
        {{"idc", "set-meta-attr", "--idc-id=bj", "--key=owner", "--value=dev"}, false, false},
        {{"idc", "add", "--idc-id=sh", "--data={}"}, true, false},
        {{"idc", "list", "--cache"}, false, true},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& w : c.words) line += w + " ";
        SCOPED_TRACE(line);
        std::string trace = libraries_loaded_by(vorlin_, c.words);
        auto loaded = [&trace](const char* library) {
            return trace.find(std::string("file=") + library) != std::string::npos;
        };
        // The ZooKeeper client is loaded on every path, so its absence means the trace was never
        // written, not that a library was skipped.
        ASSERT_TRUE(loaded("libzookeeper_mt.so")) << "no trace of the loader:\n" << trace;
        EXPECT_EQ(c.memcached, loaded("libmemcached.so"));
        // The cache's client may bring the digest library along as a
        // dependency of its own.
        if (!c.memcached) {
            EXPECT_EQ(c.crypto, loaded("libcrypto.so"));
        }
    }
}

TEST_F(VorlinProgram, ExitStatusesOfItsFailures) {
    // No configuration is installed yet.
    program_outcome no_conf = vorlin_.run({"idc", "list"});
    EXPECT_EQ(1, no_conf.status);
    EXPECT_NE(std::string::npos, no_conf.err.find("vorlin.conf not found\n")) << no_conf.err;

    // The .invalid domain never resolves, so any step that needs ZooKeeper fails to connect.
    vorlin_.configure("[zookeeper]\nhosts : nonexistent.invalid:2181\nroot : /r\n");
    run_steps(vorlin_,
              {
                  {{"idc"},
                   1,
                   "",
                   "Usage: vorlin.bin <OBJECT> <ACTIONS> [options]\n\n"
                   "Attention: use vorlin instead of vorlin.bin\n"},
                  {{"idc", "add", "--data={}"},
                   1,
                   "",
                   "missing option \"--idc-id\"\n"
                   "Usage: vorlin idc add --idc-id='' --data='{}'\n"},
                  // No cluster can be reached: nothing runs.
                  {{"idc", "list"}, 1, "", "connect to zookeeper failed, refer log for detail\n"},
              });
    // Of the three steps only the last parses and reaches a cluster, so exactly one result line is
    // logged.
    std::string log = vorlin_.log();
    EXPECT_NE(std::string::npos,
              log.find("connect to zookeeper nonexistent.invalid:2181@/r failed error="))
        << log;
    // A command line that does not parse ends before its result is logged.
    EXPECT_EQ(1u, count_of(log, "vorlin command return code ")) << log;
}

// The server answers every request with the reply set by answer(). The host is unreachable, so a
// reply can only come from the forwarding.
TEST_F(VorlinProgram, ForwardsTheWholeCommandLineToTheConfiguredDaemon) {
    vorlin_test::cli_test_server daemon;
    vorlin_.configure(
        "[zookeeper]\nhosts : nonexistent.invalid:2181\nroot : /r\n[daemon]\nip : "
        "127.0.0.1\nport : " +
        std::to_string(daemon.port()) + "\n");
    // code is what the server answers; status is what the tool exits with. An answer of -1 gives
    // 255, the low eight bits of the process's exit status.
    struct Case {
        const char* name;
        int code;
        std::string out, err;
        int status;
    } cases[] = {
        {"success", 0, "bj\nsh\n", "", 0},
        {"handler failure", 1, "", "cluster \"beijing\" is not found\n", 1},
        {"options the daemon could not parse", -1, "", "unkonw option \"--idcs\"\n", 255},
    };
    // Not parsed here: the daemon answers even for an object the tool
    // does not know.
    std::vector<std::string> words = {"idcs", "list", "--password=s3cret"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.answer(c.code, c.out, c.err);
        program_outcome got = vorlin_.run(words);
        EXPECT_EQ(c.status, got.status);
        EXPECT_EQ(c.out, got.out);
        EXPECT_EQ(c.err, got.err);
    }
    // Each request carries the tool's own path as the first word and then the words exactly as
    // typed, password included, once per case.
    std::vector<std::string> sent = {vorlin_.bin(), "idcs", "list", "--password=s3cret"};
    EXPECT_EQ(std::vector<std::vector<std::string>>(3, sent), daemon.requests());
    std::string log = vorlin_.log();
    EXPECT_NE(std::string::npos, log.find("invoke command at 127.0.0.1")) << log;
    EXPECT_NE(std::string::npos, log.find("vorlin command return code -1"));
    // The password travels to the daemon verbatim, yet the local log must not contain it.
    EXPECT_EQ(std::string::npos, log.find("s3cret"));

    // The server now closes each connection without answering, so the tool exits with 255 and
    // names the address it lost.
    daemon.close_at_once();
    program_outcome dropped = vorlin_.run({"idc", "list"});
    EXPECT_EQ(255, dropped.status);
    EXPECT_EQ("recv response from 127.0.0.1:" + std::to_string(daemon.port()) + " failed\n",
              dropped.err);
}

}  // namespace
