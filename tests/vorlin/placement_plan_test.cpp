// test-labels: services
// The placement-plan dump of seeded clusters on the real server, compared
// with documents written by hand, the zombie records' sixteen hours read at
// a fixed time of day, and the failures that print nothing.
#include <ctime>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"
#include "vorlin/vorlin_ex.h"

namespace {

using vorlin_test::kFail;
using vorlin_test::outcome;

std::string golden(const std::string& name) {
    std::string here = __FILE__;
    return vorlin_test::read_file(here.substr(0, here.rfind('/')) + "/data/" + name);
}

std::multiset<std::string> lines(const std::string& text) {
    std::vector<std::string> all = vorlin_test::lines_of(text);
    return {all.begin(), all.end()};
}

const time_t kNow = 1700000000;

// A failed dump prints nothing on its output, and exactly `err`.
void expect_failed_quietly(const outcome& got, const std::string& err) {
    EXPECT_EQ(1, got.code);
    EXPECT_EQ("", got.out);
    EXPECT_EQ(err, got.err);
}

class PlacementPlan : public vorlin_test::HandlerFixture {
protected:
    // Runs the dump as parsed from `words` with the time of day `now`.
    outcome dump(const std::vector<std::string>& words, time_t now = kNow) {
        vorlin_test::memory_stream out, err;
        cli_request request;
        if (parse(words, request, out, err) != 0) return {-1, out.text(), err.text()};
        int code = cli_placement_plan_dump_at(request, *manager_, [now] { return now; });
        return {code, out.text(), err.text()};
    }

    void add(const std::vector<std::string>& words) {
        outcome got = run(words);
        ASSERT_EQ(0, got.code) << got.err;
    }

    // Two IDCs and two groups; partitions web_0 to web_3 (web_3 without a
    // group) and img_0; slave nodes n1 (bj, g1), n2 (bj, g2), n3 (sh, g1),
    // n4 (sh, g2) and n5 (bj, g1); on them instances of the partitions'
    // services and of a service outside the plan; a zombie record per case
    // of the time rule.
    void seed() {
        add({"idc", "add", "--idc-id=bj", "--data={}"});
        add({"idc", "add", "--idc-id=sh", "--data={}"});
        add({"group", "add", "--group-id=g1", "--data={}"});
        add({"group", "add", "--group-id=g2", "--data={}"});
        add({"index-type", "add", "--index-type-id=web", "--data={}"});
        add({"index-type", "add", "--index-type-id=img", "--data={}"});
        const char* partitions[][2] = {
            {"web_0", R"({"group":"g1","replication_factor":{"bj":3,"sh":2}})"},
            {"web_1", R"({"group":"g2","replication_factor":{"sh":1}})"},
            {"web_2", R"({"group":"g1"})"},
            {"web_3", R"({"size":"1"})"},
            {"img_0", R"({"group":"g2","replication_factor":"4"})"},
        };
        for (auto& p : partitions)
            add({"index-partition", "add", std::string("--index-partition-id=") + p[0],
                 std::string("--data=") + p[1]});
        const char* nodes[][3] = {
            {"n1", "bj", "g1"}, {"n2", "bj", "g2"}, {"n3", "sh", "g1"},
            {"n4", "sh", "g2"}, {"n5", "bj", "g1"},
        };
        for (auto& n : nodes)
            add({"slavenode", "add", std::string("--slavenode-id=") + n[0],
                 std::string("--data={\"idc\":\"") + n[1] + "\",\"group\":\"" + n[2] + "\"}"});
        for (const char* service :
             {"bs_web_0", "bs_web_1", "bs_web_2", "bs_web_3", "bs_img_0", "front"})
            add({"service", "add", std::string("--service-id=") + service, "--data={}"});

        struct instance {
            const char *service, *node, *meta, *port;
        } instances[] = {
            {"bs_web_0", "n1", R"({"state":"RUNNING"})", "8000"},
            {"front", "n1", R"({"state":"RUNNING"})", "9000"},
            {"bs_web_1", "n2", R"({"state":"RUNNING"})", "8001"},
            {"bs_web_0", "n3", R"({"state":"NEW"})", nullptr},
            {"bs_img_0", "n4", R"({"state":"RUNNING"})", "8100"},
            {"bs_web_3", "n5", R"({"state":"RUNNING"})", "8003"},
            {"bs_web_2", "n5", "{}", "8002"},
        };
        for (const instance& i : instances) {
            std::string id = add_instance(i.service, i.node, i.meta);
            ASSERT_FALSE(id.empty());
            if (i.port != nullptr)
                add({"service-instance", "add-current-state-attr", "--service-instance-id=" + id,
                     "--key=service_port", std::string("--value=") + i.port});
            if (i.port == nullptr) without_port_ = id;
            if (std::string(i.meta) == "{}") without_state_ = id;
        }

        add({"job", "add", "--job-id=plan_zombie",
             "--data={"
             "\"1699999900web_1\":\"n2\","     // 100 s ago
             "\"1699999800img_0\":\"n2\","     // 200 s ago
             "\"1699942400web_0\":\"n1\","     // 57600 s ago: too old
             "\"1699942401web_2\":\"n1\","     // 57599 s ago
             "\"1700000050img_0\":\"n3\","     // to come
             "\"1699999990web_0\":\"n9\","     // a node not in the dump
             "\"  +1699999999web_1\":\"n4\","  // blanks and a sign before the time
             "\"web_2\":\"n5\""                // no time: read as 0
             "}"});
    }

    std::string without_port_, without_state_;
};

TEST_F(PlacementPlan, SeededClusterGivesTheDocumentsWrittenByHand) {
    seed();
    std::string no_group = "meta of web_3 has no group";
    std::string no_port = without_port_ + " get current_state \"service_port\" failed";
    std::string no_state = without_state_ + " get meta attr \"state\" failed";
    struct Case {
        std::vector<std::string> words;
        const char* golden;
        std::multiset<std::string> err;
    } cases[] = {
        {{"placement-plan", "dump"}, "placement_plan.golden", {no_group, no_port, no_state}},
        {{"placement-plan", "dump", "--group-id=g1"},
         "placement_plan_group_g1.golden",
         {no_group, no_port, no_state}},
        {{"placement-plan", "dump", "--idc-id=bj"},
         "placement_plan_idc_bj.golden",
         {no_group, no_state}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        outcome got = dump(c.words);
        EXPECT_EQ(0, got.code);
        EXPECT_EQ(golden(c.golden), got.out);
        EXPECT_EQ(c.err, lines(got.err));
    }
}

// A record counts while fewer than 57600 seconds have passed since its
// time, and always when its time is still to come.
TEST_F(PlacementPlan, ZombieRecordsOfTheLastSixteenHours) {
    add({"slavenode", "add", "--slavenode-id=node1", "--data={}"});
    const std::string kEmpty = "\"zombie\":{\n    }\n}\n";
    // Without the job the zombie section is empty; the dump still succeeds,
    // also when run by the tool.
    outcome without = run({"placement-plan", "dump"});
    EXPECT_EQ(0, without.code);
    EXPECT_EQ("get job plan_zombie failed\n", without.err);
    EXPECT_NE(std::string::npos,
              without.out.find("\"placement\":{\n        \"node1\":[\n        ]"))
        << without.out;
    EXPECT_NE(std::string::npos, without.out.find(kEmpty)) << without.out;

    add({"job", "add", "--job-id=plan_zombie", "--data={\"1700000000part1\":\"node1\"}"});
    const std::string kListed =
        "\"zombie\":{\n        \"node1\":[\n            \"part1\"\n        ]\n"
        "    }\n}\n";
    struct Case {
        time_t now;
        bool listed;
    } cases[] = {
        {kNow + 57599, true}, {kNow + 57600, false},  {kNow, true},
        {kNow - 1, true},     {kNow + 100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        outcome got = dump({"placement-plan", "dump"}, c.now);
        EXPECT_EQ(0, got.code);
        EXPECT_EQ("", got.err);
        EXPECT_NE(std::string::npos, got.out.find(c.listed ? kListed : kEmpty)) << got.out;
    }
}

TEST_F(PlacementPlan, FailuresPrintNothing) {
    add({"slavenode", "add", "--slavenode-id=n1", "--data={}"});
    add({"index-type", "add", "--index-type-id=web", "--data={}"});
    add({"index-partition", "add", "--index-partition-id=web_0", "--data={\"group\":\"g\"}"});
    add({"job", "add", "--job-id=plan_zombie", "--data={}"});
    ASSERT_EQ(0, dump({"placement-plan", "dump"}).code);

    struct Case {
        std::string node, data, err;
    } cases[] = {
        {"job/plan_zombie", "nope",
         "placement-plan  dump failed, get-meta-all of job plan_zombie error\n"},
        {"slavenode/n1", "nope", "placement-plan dump failed, get n1's meta failed\n"},
        {"index/index_info/web/web_0", "nope",
         "get meta of web_0 failed\nplacement-plan dump failed, get index partitions error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        ASSERT_EQ(ZOK, admin_->set(root_ + "/" + c.node, c.data));
        expect_failed_quietly(dump({"placement-plan", "dump"}), c.err);
    }
    ASSERT_EQ(ZOK, admin_->set(root_ + "/index/index_info/web/web_0", "{}"));
    expect_failed_quietly(
        dump({"placement-plan", "dump", "--idc-id=zz"}),
        "meta of web_0 has no group\n"
        "placement-plan \"\" dump failed, get slavenode error, may be idc or group invalid\n");
    // A slave node whose instances cannot be listed.
    ASSERT_EQ(ZOK, admin_->set(root_ + "/slavenode/n1", "{}"));
    ASSERT_EQ(ZOK, admin_->create_with_digest_acl(root_ + "/slavenode/locked", "other:x"));
    expect_failed_quietly(run({"placement-plan", "dump"}),
                          "meta of web_0 has no group\n"
                          "placement-plan dump failed, get locked's service instance failed\n" +
                              kFail);

    // Index types and partitions this cluster's user may not list.
    ASSERT_EQ(ZOK, admin_->set(root_ + "/index/index_info/web/web_0", "{\"group\":\"g\"}"));
    ASSERT_EQ(ZOK, admin_->create_with_digest_acl(root_ + "/index/index_info/shut", "other:x"));
    expect_failed_quietly(dump({"placement-plan", "dump"}),
                          "get index partitions of shut failed\n"
                          "placement-plan dump failed, get index partitions error\n");
    std::string other = "other:x";
    ACL entry{ZOO_PERM_ALL, {const_cast<char*>("digest"), &other[0]}};
    ACL_vector acl{1, &entry};
    ASSERT_EQ(ZOK, zoo_set_acl(admin_->handle(), (root_ + "/index/index_info").c_str(), -1, &acl));
    expect_failed_quietly(
        dump({"placement-plan", "dump"}),
        "get index types failed\nplacement-plan dump failed, get index partitions error\n");
}

}  // namespace
