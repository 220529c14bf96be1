// test-labels: services
// Service-instance listings and the slave-node and service-instance dumps
// against the real server: selection by slave node, group and id list (a
// missing id included), the printed documents, and failures that print
// nothing.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"

namespace {

using vorlin_test::kFail;
using vorlin_test::outcome;

// Each search resumes just past the inserted text, so a replacement that itself contains `from` is
// not matched again and the loop ends.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Slave nodes n1 (bj, g1), n2 (bj, g2) and n3 (sh, g1); instance i1 of bs_1
// on n1, i2 of web on n2 and i3 of bs_1 on n3.
class DumpHandlers : public vorlin_test::HandlerFixture {
protected:
    // Builds the cluster in an order where each later step names ids made by an earlier one: idcs
    // and groups in the slave-node metadata, then services and slave nodes in the instances.
    void seed() {
        for (const char* idc : {"bj", "sh"})
            ASSERT_EQ(0, run({"idc", "add", std::string("--idc-id=") + idc, "--data={}"}).code);
        for (const char* group : {"g1", "g2"})
            ASSERT_EQ(0,
                      run({"group", "add", std::string("--group-id=") + group, "--data={}"}).code);
        const char* nodes[][3] = {{"n1", "bj", "g1"}, {"n2", "bj", "g2"}, {"n3", "sh", "g1"}};
        for (auto& n : nodes) {
            std::string meta =
                std::string("--data={\"idc\":\"") + n[1] + "\",\"group\":\"" + n[2] + "\"}";
            ASSERT_EQ(0,
                      run({"slavenode", "add", std::string("--slavenode-id=") + n[0], meta}).code);
        }
        for (const char* service : {"bs_1", "web"})
            ASSERT_EQ(
                0,
                run({"service", "add", std::string("--service-id=") + service, "--data={}"}).code);
        // Instance ids come from the server, so they are kept for building the expected output; an
        // empty id means the add failed.
        i1_ = add_instance("bs_1", "n1", "{\"state\":\"RUNNING\"}");
        i2_ = add_instance("web", "n2", "{\"state\":\"NEW\"}");
        i3_ = add_instance("bs_1", "n3", "{\"state\":\"RUNNING\"}");
        ASSERT_FALSE(i1_.empty() || i2_.empty() || i3_.empty());
        // Only i1 gets a current state, which is why entry 1 alone carries a service_port.
        ASSERT_EQ(0, run({"service-instance", "set-current-state-all",
                          "--service-instance-id=" + i1_, "--data={\"service_port\":\"8001\"}"})
                         .code);
    }
    // The dump entry of each seeded instance at nesting depth 1, its id
    // included.
    std::string entry(int which) {
        // Indexed by which - 1, so which must be 1, 2 or 3; each entry is indented as a member of
        // the top-level dump object and has no trailing comma, which the tests add between
        // entries.
        const char* text[] = {
            R"(    "I1":{
        "current-state-all":{
            "service_port":"8001"
        },
        "meta-all":{
            "slavenode_id":"n1",
            "state":"RUNNING"
        },
        "planned-state-all":{
        }
    })",
            R"(    "I2":{
        "current-state-all":{
        },
        "meta-all":{
            "slavenode_id":"n2",
            "state":"NEW"
        },
        "planned-state-all":{
        }
    })",
            R"(    "I3":{
        "current-state-all":{
        },
        "meta-all":{
            "slavenode_id":"n3",
            "state":"RUNNING"
        },
        "planned-state-all":{
        }
    })"};
        // Each text holds only its own key, so just one of the three replacements changes it;
        // entry(2) turns its "I2" into i2_.
        return replace_all(replace_all(replace_all(text[which - 1], "I1", i1_), "I2", i2_), "I3",
                           i3_);
    }
    // Empty until seed() runs, and entry() needs them set.
    std::string i1_, i2_, i3_;
};

// With nothing seeded the list prints no line at all, while both dumps still print an empty
// object.
TEST_F(DumpHandlers, AnEmptyClusterListsNothingAndDumpsAnEmptyDocument) {
    run_steps({
        {{"service-instance", "list"}, 0, "", ""},
        {{"service-instance", "dump"}, 0, "{\n}\n", ""},
        {{"slavenode", "dump"}, 0, "{\n}\n", ""},
    });
}

// The whole-cluster listing is compared as a multiset, so its order does not matter; an unknown
// slave node fails with exit code 1 and prints nothing on standard output.
TEST_F(DumpHandlers, ServiceInstanceListOfTheClusterOrOfOneSlaveNode) {
    seed();
    EXPECT_EQ((std::multiset<std::string>{i1_, i2_, i3_}), listing({"service-instance", "list"}));
    run_steps({
        {{"service-instance", "list", "--slavenode-id=n2"}, 0, i2_ + "\n", ""},
        {{"service-instance", "list", "--slavenode-id=n9"},
         1,
         "",
         "service-instance list failed, can't get slavenode n9\n" + kFail},
    });
}

// Nodes this cluster's user may not read: a service and a slave node whose
// instances cannot be listed, then the service folder itself.
TEST_F(DumpHandlers, ListingsThatCannotBeMadeFailBeforeAnythingIsPrinted) {
    seed();
    // The admin client makes both nodes readable only by the digest identity other:x, so the
    // fixture's own client is refused when a listing walks into them.
    ASSERT_EQ(ZOK, admin_->create_with_digest_acl(root_ + "/slavenode/locked", "other:x"));
    ASSERT_EQ(ZOK, admin_->create_with_digest_acl(root_ + "/service/locked", "other:x"));
    run_steps({
        {{"service-instance", "list", "--slavenode-id=locked"},
         1,
         "",
         "service-instance list of locked failed\n" + kFail},
        {{"service-instance", "list"},
         1,
         "",
         "service-instance list failed, get locked's instance failed\n" + kFail},
        {{"service-instance", "dump"},
         1,
         "",
         "service-instance dump failed, get locked's instance failed\n" + kFail},
    });
    // The ZooKeeper ACL struct takes non-const char pointers, hence the mutable string and the
    // cast.
    std::string id = "other:x";
    ACL entry{ZOO_PERM_ALL, {const_cast<char*>("digest"), &id[0]}};
    ACL_vector acl{1, &entry};
    // Version -1 sets the ACL whatever the node's version; after this the service folder itself
    // cannot be listed, so the dump fails one step earlier than before.
    ASSERT_EQ(ZOK, zoo_set_acl(admin_->handle(), (root_ + "/service").c_str(), -1, &acl));
    run_steps(
        {{{"service-instance", "dump"},
          1,
          "",
          "service-instance dump failed, list service failed, refer log for detail\n" + kFail}});
}

// The full dump is keyed by slave-node id with each node's metadata fields as members; the group
// filter keeps only n2 for g2.
TEST_F(DumpHandlers, SlavenodeDumpOfAllOrOfOneGroup) {
    seed();
    run_steps({
        {{"slavenode", "dump"},
         0,
         R"({
    "n1":{
        "group":"g1",
        "idc":"bj"
    },
    "n2":{
        "group":"g2",
        "idc":"bj"
    },
    "n3":{
        "group":"g1",
        "idc":"sh"
    }
}
)",
         ""},
        {{"slavenode", "dump", "--group-id=g2"},
         0,
         "{\n    \"n2\":{\n        \"group\":\"g2\",\n        \"idc\":\"bj\"\n    }\n}\n",
         ""},
        {{"slavenode", "dump", "--group-id=g9"},
         1,
         "",
         "list slavenode failed, group g9 not exist\n" + kFail},
    });
    // Storing text that is not a valid document under n3 makes its metadata unreadable, and the
    // whole dump then fails with no partial document printed.
    ASSERT_EQ(ZOK, admin_->set(root_ + "/slavenode/n3", "nope"));
    run_steps({{{"slavenode", "dump"},
                1,
                "",
                "slavenode dump failed, slavenode n3 get-meta-all failed\n" + kFail}});
}

TEST_F(DumpHandlers, ServiceInstanceDumpByIdListGroupOrAll) {
    // The unfiltered dump below expects i1 and i3, both of bs_1, before i2 of web.
    seed();
    run_steps({
        // A missing id gets its line and an entry of its own; the dump
        // succeeds.
        {{"service-instance", "dump", "--service-instance-id=" + i1_ + ",zz"},
         0,
         "{\n" + entry(1) + ",\n    \"zz\":{\n        \"is_exists\":\"not_exist\"\n    }\n}\n",
         "service-instance dump failed, instance zz not exists\n"},
        // Every comma ends an id: a leading one gives the empty id, a
        // trailing one none.
        {{"service-instance", "dump", "--service-instance-id=," + i2_ + ","},
         0,
         "{\n    \"\":{\n        \"is_exists\":\"not_exist\"\n    },\n" + entry(2) + "\n}\n",
         "service-instance dump failed, instance  not exists\n"},
        // A group wins over the id list.
        {{"service-instance", "dump", "--group-id=g1", "--service-instance-id=" + i2_},
         0,
         "{\n" + entry(1) + ",\n" + entry(3) + "\n}\n",
         ""},
        {{"service-instance", "dump"},
         0,
         "{\n" + entry(1) + ",\n" + entry(3) + ",\n" + entry(2) + "\n}\n",
         ""},
        {{"service-instance", "dump", "--group-id=g9"},
         1,
         "",
         "service-instance dump failed, group g9 not exist\n" + kFail},
    });
}

// Group g1 holds n1 and n3, so the dump covers i1 and i3, and each case breaks one document of i3.
TEST_F(DumpHandlers, ADocumentThatCannotBeReadFailsTheDumpBeforeAnythingIsPrinted) {
    seed();
    std::string i3 = root_ + "/service/bs_1/" + i3_;
    struct Case {
        std::string node, message;
    } cases[] = {
        {i3 + "/current_state", " get-current failed\n"},
        {i3 + "/planned_state", " get-plan-state faild\n"},
        {i3, " get-meta-all failed\n"},
    };
    // Nothing is restored between cases, so each expected message holds only if the dump reads the
    // newly broken document before those broken in earlier cases: meta-all first, then the planned
    // state, then the current state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        ASSERT_EQ(ZOK, admin_->set(c.node, "nope"));
        // Each failure exits with code 1 and prints nothing on standard output, even though i1
        // alone would have dumped without error.
        run_steps({{{"service-instance", "dump", "--group-id=g1"},
                    1,
                    "",
                    "service-instance dump failed, instance " + i3_ + c.message + kFail}});
    }
}

}  // namespace
