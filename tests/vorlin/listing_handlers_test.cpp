// test-labels: services
// The listings of objects found through their parent, against the real
// server: index partitions and versions, dynamic-data items and service
// instances, the walks over every parent, the partition dump, and the
// request's id fields, which every handler hands back as it found them.
// ZooKeeper lists children in an order of its own; the expected listings
// follow the order a bare session reads from the server.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vorlin/handler_fixture.h"
#include "vask/ResourcePool.h"
#include "vorlin/vorlin_ex.h"

namespace {

using vorlin_test::kFail;
using vorlin_test::memory_stream;
using vorlin_test::outcome;

class ListingHandlers : public vorlin_test::HandlerFixture {
protected:
    void add(const std::string& type, const std::string& option, const std::string& meta = "{}") {
        outcome added = run({type, "add", option, "--data=" + meta});
        ASSERT_EQ(0, added.code) << type << " " << option << ": " << added.err;
    }

    // Types t1 (partitions t1_0 with indexes t1_0_100 and t1_0_200, t1_1
    // with t1_1_300), t2 (partition t2_0 without indexes) and t3 (no
    // partitions); definitions m1 (items m1_a, m1_b) and m2 (none).
    void seed() {
        for (const char* type : {"t1", "t2", "t3"})
            add("index-type", std::string("--index-type-id=") + type);
        add("index-partition", "--index-partition-id=t1_0", "{\"group\":\"g1\"}");
        add("index-partition", "--index-partition-id=t1_1", "{\"group\":\"g2\"}");
        add("index-partition", "--index-partition-id=t2_0");
        for (const char* index : {"t1_0_100", "t1_0_200", "t1_1_300"})
            add("index", std::string("--index-id=") + index);
        add("dyndata-meta", "--dyndata-meta-id=m1");
        add("dyndata-meta", "--dyndata-meta-id=m2");
        for (const char* item : {"m1_a", "m1_b"})
            add("dyndata", std::string("--dyndata-id=") + item);
    }

    // The children the object model lists: every one but the control node
    // an object keeps its semaphores under.
    std::vector<std::string> children(const std::string& relative) {
        std::vector<std::string> names;
        for (const std::string& name : admin_->children(root_ + "/" + relative))
            if (name != "control_node") names.push_back(name);
        return names;
    }
    // The ids below the node, one per line, in the server's order.
    std::string listed(const std::string& relative) {
        std::string text;
        for (const std::string& child : children(relative)) text += child + "\n";
        return text;
    }
    // The indexes of every partition of `type`, partition after partition.
    std::string indexes_of_type(const std::string& type) {
        std::string text;
        for (const std::string& partition : children("index/index_info/" + type))
            text += listed("index/index_info/" + type + "/" + partition);
        return text;
    }

    // Runs one command line as the tool does and checks, besides the
    // answer and both streams, that the id fields the walks borrow hold
    // their parsed values again afterwards.
    void check(const std::vector<std::string>& words, int code, const std::string& out,
               const std::string& err) {
        std::string line;
        for (const std::string& w : words) line += w + " ";
        SCOPED_TRACE(line);
        memory_stream out_stream, err_stream;
        cli_request request;
        ASSERT_EQ(0, parse(words, request, out_stream, err_stream));
        const std::string fields[] = {request.index_type_id, request.index_partition_id,
                                      request.dyndata_meta_id, request.service_id};
        request.cluster_id = "all";
        EXPECT_EQ(code, cli_invoke(request, managers_));
        EXPECT_EQ(out, out_stream.text());
        EXPECT_EQ(err, err_stream.text());
        EXPECT_EQ(fields[0], request.index_type_id);
        EXPECT_EQ(fields[1], request.index_partition_id);
        EXPECT_EQ(fields[2], request.dyndata_meta_id);
        EXPECT_EQ(fields[3], request.service_id);
    }

    // A node below the root that this cluster's user may see but not read.
    void lock(const std::string& relative) {
        ASSERT_EQ(ZOK, admin_->create_with_digest_acl(root_ + "/" + relative, "other:x"));
    }
};

TEST_F(ListingHandlers, AnEmptyClusterListsNothingAndDumpsAnEmptyDocument) {
    check({"index", "list"}, 0, "", "");
    check({"index-partition", "list"}, 0, "", "");
    check({"dyndata", "list"}, 0, "", "");
    check({"index-partition", "dump"}, 0, "{\n}\n", "");
}

TEST_F(ListingHandlers, IndexTreeByParentAndByWalkingEveryParent) {
    seed();
    std::string all_indexes, all_partitions;
    for (const std::string& type : children("index/index_info")) {
        all_indexes += indexes_of_type(type);
        all_partitions += listed("index/index_info/" + type);
    }
    ASSERT_EQ(3u, vorlin_test::lines_of(all_indexes).size());
    const std::string kT1 = "index/index_info/t1";
    struct Case {
        std::vector<std::string> words;
        int code;
        std::string out, err;
    } cases[] = {
        {{"index-type", "list-index-partition", "--index-type-id=t1"}, 0, listed(kT1), ""},
        {{"index-type", "list-index-partition", "--index-type-id=t3"}, 0, "", ""},
        {{"index-type", "list-index-partition", "--index-type-id=t9"},
         1,
         "",
         "index_type list index_partition failed, index_type \"t9\" not exists\n" + kFail},
        {{"index-partition", "list-index", "--index-partition-id=t1_0"},
         0,
         listed(kT1 + "/t1_0"),
         ""},
        {{"index-partition", "list-index", "--index-partition-id=t2_0"}, 0, "", ""},
        {{"index-partition", "list-index", "--index-partition-id=t1_9"},
         1,
         "",
         "index partition \"t1_9\" list index failed, refer log for detail\n" + kFail},
        {{"index-partition", "list"}, 0, all_partitions, ""},
        {{"index-partition", "list", "--index-type-id=t1"}, 0, listed(kT1), ""},
        {{"index-partition", "list", "--index-type-id=t9"},
         1,
         "",
         "index_type list index_partition failed, index_type \"t9\" not exists\n" + kFail},
        {{"index", "list"}, 0, all_indexes, ""},
        {{"index", "list", "--index-type-id=t1"}, 0, indexes_of_type("t1"), ""},
        {{"index", "list", "--index-type-id=t3"}, 0, "", ""},
        {{"index", "list", "--index-partition-id=t1_1"}, 0, "t1_1_300\n", ""},
        // The partition decides alone, even one of another type.
        {{"index", "list", "--index-type-id=t2", "--index-partition-id=t1_1"}, 0, "t1_1_300\n", ""},
        {{"index", "list", "--index-type-id=t9"},
         1,
         "",
         "index_type list index_partition failed, index_type \"t9\" not exists\n" + kFail},
    };
    for (const Case& c : cases) check(c.words, c.code, c.out, c.err);
}

TEST_F(ListingHandlers, DumpPrintsEveryPartitionDocumentUnderItsId) {
    seed();
    check({"index-partition", "dump"}, 0,
          "{\n"
          "    \"t1_0\":{\n"
          "        \"group\":\"g1\"\n"
          "    },\n"
          "    \"t1_1\":{\n"
          "        \"group\":\"g2\"\n"
          "    },\n"
          "    \"t2_0\":{\n"
          "    }\n"
          "}\n",
          "");
}

TEST_F(ListingHandlers, DynamicDataByDefinitionAndOfEveryDefinition) {
    seed();
    std::string all;
    for (const std::string& definition : children("dyndata"))
        all += listed("dyndata/" + definition);
    ASSERT_EQ(2u, vorlin_test::lines_of(all).size());
    struct Case {
        std::vector<std::string> words;
        int code;
        std::string out, err;
    } cases[] = {
        {{"dyndata-meta", "list-dyndata", "--dyndata-meta-id=m1"}, 0, listed("dyndata/m1"), ""},
        {{"dyndata-meta", "list-dyndata", "--dyndata-meta-id=m2"}, 0, "", ""},
        {{"dyndata-meta", "list-dyndata", "--dyndata-meta-id=m9"},
         1,
         "",
         "dyndata-meta \"m9\" list-dyndata failed, can't find its dyndata-meta\n" + kFail},
        {{"dyndata", "list"}, 0, all, ""},
        {{"dyndata", "list", "--dyndata-meta-id=m1"}, 0, listed("dyndata/m1"), ""},
        {{"dyndata", "list", "--dyndata-meta-id=m9"},
         1,
         "",
         "dyndata \"m9\" list failed, can't find its dyndata-meta\n" + kFail},
    };
    for (const Case& c : cases) check(c.words, c.code, c.out, c.err);
}

// A parent whose children cannot be read ends a walk there: what came
// before it stays printed, the dump prints nothing, and each walk adds its
// own line only where it names the parent.
TEST_F(ListingHandlers, WalksStopAtTheFirstParentThatCannotBeRead) {
    seed();
    // The output of a walk over `parents` (server order) up to `stop`.
    auto before = [&](const std::string& folder, const std::string& stop,
                      const std::function<std::string(const std::string&)>& of) {
        std::string text;
        for (const std::string& parent : children(folder)) {
            if (parent == stop) return text;
            text += of(parent);
        }
        ADD_FAILURE() << stop << " not listed in " << folder;
        return text;
    };
    // Output before the stop shows that the walk keeps what it printed.
    auto nonempty = [](const std::string& text) {
        EXPECT_NE("", text);
        return text;
    };
    const std::string kInfo = "index/index_info";
    auto partitions_of = [&](const std::string& type) { return listed(kInfo + "/" + type); };

    lock(kInfo + "/tz");
    const std::string kTypeUnread =
        "index_type \"tz\" list index_partition failed, refer log for detail\n";
    check({"index", "list"}, 1,
          nonempty(before(kInfo, "tz", [&](const std::string& t) { return indexes_of_type(t); })),
          kTypeUnread + kFail);
    check({"index-partition", "list"}, 1, nonempty(before(kInfo, "tz", partitions_of)),
          kTypeUnread + "failed to list index-type tz\n" + kFail);
    check({"index-partition", "dump"}, 1, "",
          kTypeUnread + "failed to list index-type tz\n" + kFail);
    ASSERT_EQ(ZOK, admin_->remove(root_ + "/" + kInfo + "/tz"));

    lock(kInfo + "/t1/t1_9");
    check({"index", "list", "--index-type-id=t1"}, 1,
          nonempty(before(kInfo + "/t1", "t1_9",
                          [&](const std::string& p) { return listed(kInfo + "/t1/" + p); })),
          "index partition \"t1_9\" list index failed, refer log for detail\n" + kFail);
    check({"index-partition", "dump"}, 1, "", "failed to get index-partition t1_9\n" + kFail);
    ASSERT_EQ(ZOK, admin_->remove(root_ + "/" + kInfo + "/t1/t1_9"));

    lock("dyndata/mz");
    check(
        {"dyndata", "list"}, 1,
        nonempty(
            before("dyndata", "mz", [&](const std::string& m) { return listed("dyndata/" + m); })),
        "dyndata \"\" list failed, refer log for detail\nfailed to list dyndata-meta mz\n" + kFail);
    ASSERT_EQ(ZOK, admin_->remove(root_ + "/dyndata/mz"));

    // The folders themselves.
    std::string id = "other:x";
    ACL entry{ZOO_PERM_ALL, {const_cast<char*>("digest"), &id[0]}};
    ACL_vector acl{1, &entry};
    ASSERT_EQ(ZOK, zoo_set_acl(admin_->handle(), (root_ + "/" + kInfo).c_str(), -1, &acl));
    ASSERT_EQ(ZOK, zoo_set_acl(admin_->handle(), (root_ + "/dyndata").c_str(), -1, &acl));
    check({"index", "list"}, 1, "", "failed to list index-types, try cluster repair\n" + kFail);
    check({"index-partition", "list"}, 1, "",
          "failed to list index-types, try cluster repair\n" + kFail);
    check({"index-partition", "dump"}, 1, "",
          "failed to list index-type, try cluster repair\n" + kFail);
    check({"dyndata", "list"}, 1, "", "failed to list dyndata-meta, try cluster repair\n" + kFail);
}

TEST_F(ListingHandlers, ServiceInstancesOfOneService) {
    add("service", "--service-id=bs_1");
    add("service", "--service-id=web");
    add("slavenode", "--slavenode-id=n1");
    std::string a = add_instance("bs_1", "n1");
    std::string b = add_instance("bs_1", "n1");
    std::string c = add_instance("web", "n1");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    lock("service/locked");
    const std::string kMissing =
        "service list service-instance failed, service \"nope\" not found\n";
    const std::string kUnread = "service \"locked\" list instance error, refer log for detail\n";
    struct Case {
        std::string service;
        int code;
        std::set<std::string> ids;
        std::string err;
    } cases[] = {
        {"bs_1", 0, {a, b}, ""},
        {"web", 0, {c}, ""},
        {"nope", 1, {}, kMissing},
        {"locked", 1, {}, kUnread},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.service);
        memory_stream out, err;
        cli_request request;
        request.set_io(out.file(), err.file());
        vask::ResourcePool rp;
        std::vector<zkwrapper::zk_service_instance*> instances;
        EXPECT_EQ(k.code,
                  service_list_service_instance(request, *manager_, k.service, instances, rp));
        std::set<std::string> ids;
        for (auto* instance : instances) ids.insert(instance->get_id());
        EXPECT_EQ(k.ids, ids);
        EXPECT_EQ(k.err, err.text());
        EXPECT_EQ("", out.text());
    }
    check({"service", "list-service-instance", "--service-id=bs_1"}, 0, listed("service/bs_1"), "");
    check({"service", "list-service-instance", "--service-id=nope"}, 1, "", kMissing + kFail);
    check({"service", "list-service-instance", "--service-id=locked"}, 1, "", kUnread + kFail);
}

}  // namespace
