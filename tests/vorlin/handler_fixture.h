// Command handlers run as the tool runs them, against the real ZooKeeper:
// a manager connected under a root node of the test's own (with the cluster
// skeleton in place), command lines parsed and dispatched to it, and a bare
// session to read the nodes they leave.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/zk_test_client.h"
#include "vorlin/vorlin.h"

namespace vorlin_test {

struct outcome {
    int code;
    std::string out, err;
};

// The message cli_invoke adds to every failure on the one cluster.
const std::string kFail = "error happened while handle cluster: default\n";

class HandlerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, manager_->connect(zk_hosts(), root_, "u", "p", true));
        ASSERT_EQ(0, manager_->check_nodes(1));
        managers_["default"] = manager_;
        admin_ = std::make_unique<zk_test_client>(zk_hosts(), "u:p");
    }
    void TearDown() override { delete manager_; }

    // Parses one command line into `request`, whose streams are `out` and
    // `err`: the parse's answer.
    static int parse(std::vector<std::string> words, cli_request& request, const memory_stream& out,
                     const memory_stream& err) {
        words.insert(words.begin(), "vorlin");
        std::vector<char*> argv = argv_of(words);
        request.set_io(out.file(), err.file());
        int code = cli_parse_options(static_cast<int>(words.size()), argv.data(), request);
        EXPECT_EQ(0, code) << err.text();
        return code;
    }

    // Parses and runs one command line on the one cluster, as the tool
    // does outside cluster mode.
    outcome run(const std::vector<std::string>& words) {
        memory_stream out, err;
        cli_request request;
        int code = parse(words, request, out, err);
        if (code == 0) {
            request.cluster_id = "all";
            code = cli_invoke(request, managers_);
        }
        return {code, out.text(), err.text()};
    }

    struct step {
        std::vector<std::string> words;
        int code;
        std::string out, err;
    };
    void run_steps(const std::vector<step>& steps) {
        for (const step& s : steps) {
            std::string line;
            for (const std::string& w : s.words) line += w + " ";
            SCOPED_TRACE(line);
            outcome got = run(s.words);
            EXPECT_EQ(s.code, got.code);
            EXPECT_EQ(s.out, got.out);
            EXPECT_EQ(s.err, got.err);
        }
    }

    // The lines of a listing that succeeds quietly, as a set: ZooKeeper
    // lists children in no particular order.
    std::multiset<std::string> listing(const std::vector<std::string>& words) {
        outcome got = run(words);
        EXPECT_EQ(0, got.code) << got.err;
        EXPECT_EQ("", got.err);
        std::vector<std::string> lines = lines_of(got.out);
        return {lines.begin(), lines.end()};
    }

    // The node's data below the root ("" for the root itself), or
    // "<missing>".
    std::string data(const std::string& relative) {
        std::string text;
        std::string path = relative.empty() ? root_ : root_ + "/" + relative;
        return admin_->get(path, &text) == ZOK ? text : "<missing>";
    }

    // The service "bs_1" and the slave node "n1", both with empty documents:
    // what an instance needs before it can be added.
    void add_service_and_node() {
        ASSERT_EQ(0, run({"service", "add", "--service-id=bs_1", "--data={}"}).code);
        ASSERT_EQ(0, run({"slavenode", "add", "--slavenode-id=n1", "--data={}"}).code);
    }

    // Adds a service instance of `service` on `node` (both must exist) and
    // answers its id.
    std::string add_instance(const std::string& service, const std::string& node,
                             const std::string& meta = "{}") {
        outcome added = run({"service-instance", "add", "--service-id=" + service,
                             "--slavenode-id=" + node, "--data=" + meta});
        EXPECT_EQ(0, added.code) << added.err;
        if (added.code != 0 || added.out.empty()) return "";
        return added.out.substr(0, added.out.size() - 1);
    }

    // The service and slave node above with one instance of the service on
    // the node, whose id goes to `id`.
    void add_instance_on_node(std::string* id) {
        ASSERT_NO_FATAL_FAILURE(add_service_and_node());
        *id = add_instance("bs_1", "n1");
        ASSERT_FALSE(id->empty());
    }

    // Named when the fixture is made, so that a test can hand it to a
    // process it forks before SetUp opens any session.
    std::string root_ = unique_root_path();
    zkwrapper::zk_search_cluster_manager* manager_ =
        new zkwrapper::zk_search_cluster_manager("default");
    zk_search_cluster_managers managers_;
    std::unique_ptr<zk_test_client> admin_;
};

}  // namespace vorlin_test
