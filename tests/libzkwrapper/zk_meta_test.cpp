// test-labels: services
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zk_log.h"
#include "tests/libzkwrapper/zk_fixture.h"
#include "vask/var/String.h"

namespace {

using vorlin_test::stderr_capture;
using zk_testing::test_object;
using StringMap = std::map<std::string, std::string>;
using zkwrapper::ZK_RET_ATTR_EXIST;
using zkwrapper::ZK_RET_ATTR_NOTEXIST;
using zkwrapper::ZK_RET_BUF_TOO_SMALL;
using zkwrapper::ZK_RET_ERROR;
using zkwrapper::ZK_RET_META_NOTDICT;
using zkwrapper::ZK_RET_OK;
using zkwrapper::ZK_RET_PARENT_NOTEXIST;

// Nodes are created under the fixture's root through the admin client and wrapped in test_objects
// owned by objects_; unique_ptr keeps each returned reference valid while the vector grows.
class ZkMeta : public zk_testing::ZkFixture {
protected:
    // A fresh node holding `initial` (null data for "<null>").
    test_object& node(const std::string& name, const std::string& initial) {
        std::string p = path(name);
        if (initial == "<null>") {
            // With a null buffer and length -1 the ZooKeeper C client creates the node with no
            // data at all, which data() later reads as "".
            EXPECT_EQ(ZOK, zoo_create(admin_->handle(), p.c_str(), nullptr, -1,
                                      &ZOO_OPEN_ACL_UNSAFE, 0, nullptr, 0));
        } else {
            EXPECT_EQ(ZOK, admin_->create(p, initial));
        }
        objects_.emplace_back(new test_object(p, &manager_));
        return *objects_.back();
    }
    std::vector<std::unique_ptr<test_object>> objects_;
};

// Each case gets a node of its own, n1, n2 and so on, so no edit sees another case's result.
TEST_F(ZkMeta, EditsChangeTheNodeOrLeaveItAsItWas) {
    const std::string nested = "{\"a\":{\"b\":\"s\"},\"port\":\"1\"}";
    const struct Case {
        const char* name;
        std::string initial;
        std::function<int(test_object&)> edit;
        int expected;
        std::string after;  // "" expects the initial data unchanged
        std::string line;   // expected log text, "<path>" standing for the node's
    } cases[] = {
        {"set digits stays a string", nested,
         [](test_object& o) { return o.set_meta_attr("port", "8080"); }, ZK_RET_OK,
         "{\"a\":{\"b\":\"s\"},\"port\":\"8080\"}", ""},
        {"set quoted digits", nested,
         [](test_object& o) { return o.set_meta_attr("port", "\"8080\""); }, ZK_RET_OK,
         "{\"a\":{\"b\":\"s\"},\"port\":\"8080\"}", ""},
        {"set object text", nested,
         [](test_object& o) { return o.set_meta_attr("port", "{\"x\":1}"); }, ZK_RET_OK,
         "{\"a\":{\"b\":\"s\"},\"port\":{\"x\":1}}", ""},
        {"set inside nested", nested,
         [](test_object& o) { return o.set_meta_attr("a.b", "{\"c\":2}"); }, ZK_RET_OK,
         "{\"a\":{\"b\":{\"c\":2}},\"port\":\"1\"}", ""},
        {"add true stays text", "{}", [](test_object& o) { return o.add_meta_attr("t", "true"); },
         ZK_RET_OK, "{\"t\":\"true\"}", ""},
        {"set missing", nested, [](test_object& o) { return o.set_meta_attr("nope", "1"); },
         ZK_RET_ATTR_NOTEXIST, "", "field not exist. path=<path>, key=nope"},
        {"set below a string", nested,
         [](test_object& o) { return o.set_meta_attr("port.x", "1"); }, ZK_RET_PARENT_NOTEXIST, "",
         "parent field not exist. path=<path>, key=port.x"},
        {"set below missing parent", nested,
         [](test_object& o) { return o.set_meta_attr("q.x", "1"); }, ZK_RET_PARENT_NOTEXIST, "",
         "parent field not exist. path=<path>, key=q.x"},
        {"set malformed json", nested,
         [](test_object& o) { return o.set_meta_attr("port", "{\"x\":"); }, ZK_RET_ERROR, "",
         "invalid meta data. deserialze from json failed."},
        {"batch stops at a missing key", nested,
         [](test_object& o) {
             // The map iterates in key order, so "nope" fails before "port" is reached and nothing
             // is written.
             return o.set_meta_attr(StringMap{{"nope", "1"}, {"port", "2"}});
         },
         ZK_RET_ATTR_NOTEXIST, "", "field not exist. path=<path>, key=nope"},
        {"add existing", nested, [](test_object& o) { return o.add_meta_attr("port", "2"); },
         ZK_RET_ATTR_EXIST, "", "field already exist. path=<path>, key=port"},
        {"add below a string", nested,
         [](test_object& o) { return o.add_meta_attr("port.x", "2"); }, ZK_RET_PARENT_NOTEXIST, "",
         "parent field not exist. path=<path>, key=port.x"},
        {"add malformed json", nested,
         [](test_object& o) { return o.add_meta_attr("k", "{\"x\":"); }, ZK_RET_ERROR, "",
         "invalid json format. path=<path>, key=k"},
        {"add in nested", nested, [](test_object& o) { return o.add_meta_attr("a.c", "3"); },
         ZK_RET_OK, "{\"a\":{\"b\":\"s\",\"c\":\"3\"},\"port\":\"1\"}", ""},
        {"add over null", "{\"k\":null}", [](test_object& o) { return o.add_meta_attr("k", "v"); },
         ZK_RET_OK, "{\"k\":\"v\"}", ""},
        {"add batch all or nothing", nested,
         [](test_object& o) {
             // "new" comes first and would succeed, yet the node is left as it was: the batch is
             // written whole or not at all.
             return o.add_meta_attr(StringMap{{"new", "1"}, {"port", "2"}});
         },
         ZK_RET_ATTR_EXIST, "", "field already exist. path=<path>, key=port"},
        {"del nested", nested, [](test_object& o) { return o.del_meta_attr("a.b"); }, ZK_RET_OK,
         "{\"a\":{},\"port\":\"1\"}", ""},
        {"del second missing", nested,
         [](test_object& o) {
             // "port" is removed in memory first, then "nope" fails and the node keeps both keys.
             return o.del_meta_attr(std::vector<std::string>{"port", "nope"});
         },
         ZK_RET_ATTR_NOTEXIST, "", "field not exist. path=<path>, key=nope"},
        {"del below a string", nested, [](test_object& o) { return o.del_meta_attr("port.x"); },
         ZK_RET_PARENT_NOTEXIST, "", "parent field not exist. path=<path>, key=port.x"},
        {"plain letters", "plain", [](test_object& o) { return o.set_meta_attr("port", "1"); },
         ZK_RET_META_NOTDICT, "", "value is not dict type: plain"},
        {"array data", "[1]", [](test_object& o) { return o.add_meta_attr("k", "1"); },
         ZK_RET_META_NOTDICT, "", "value is not dict type: [1]"},
        {"null data", "<null>", [](test_object& o) { return o.add_meta_attr("k", "1"); },
         ZK_RET_META_NOTDICT, "", "value is not dict type: "},
        {"malformed data", "{\"a\":", [](test_object& o) { return o.add_meta_attr("k", "1"); },
         ZK_RET_ERROR, "", "invalid json data: {\"a\":"},
        {"replace all", nested,
         [](test_object& o) {
             // The pool owns the dict for the length of the lambda.
             vask::ResourcePool rp;
             vask::var::Dict& doc = rp.create<vask::var::Dict>();
             vask::var::String v("z");
             doc.set("only", v);
             StringMap extra{{"added", "{\"n\":1}"}};
             // set_meta_all replaces the whole document with doc and adds each extra entry parsed
             // as JSON; the stored keys come out sorted, "added" before "only".
             return o.set_meta_all(doc, &extra);
         },
         ZK_RET_OK, "{\"added\":{\"n\":1},\"only\":\"z\"}", ""},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "n" + std::to_string(++serial);
        test_object& obj = node(name, c.initial);
        stderr_capture err;
        EXPECT_EQ(c.expected, c.edit(obj));
        // A node made with null data reads back as "", so that is its unchanged text.
        std::string unchanged = c.initial == "<null>" ? "" : c.initial;
        EXPECT_EQ(c.after.empty() ? unchanged : c.after, data(path(name)));
        std::string line = c.line;
        size_t at = line.find("<path>");
        // "<path>" is six characters long and is replaced by the node's full path.
        if (at != std::string::npos) line.replace(at, 6, path(name));
        if (!line.empty()) {
            EXPECT_TRUE(err.contains(line)) << line << "\n" << err.text();
        }
    }
}

TEST_F(ZkMeta, ReadsStringsBareAndEverythingElseAsCompactJson) {
    // The stored text has spaces inside "d" and an escaped quote inside "q", so the reads show
    // compact JSON and unescaped strings.
    test_object& obj = node(
        "r", "{\"s\":\"8080\",\"n\":2,\"d\":{\"x\" : [1, \"y\"]},\"z\":null,\"q\":\"a\\\"b\"}");
    const struct {
        std::string key;
        int expected;
        std::string text;  // the value read, or the log line of the failure
    } cases[] = {
        {"s", ZK_RET_OK, "8080"},
        {"n", ZK_RET_OK, "2"},
        {"d", ZK_RET_OK, "{\"x\":[1,\"y\"]}"},
        {"q", ZK_RET_OK, "a\"b"},
        {"d.x", ZK_RET_OK, "[1,\"y\"]"},
        {"z", ZK_RET_ATTR_NOTEXIST, "field not exist. key=z"},
        {"nope", ZK_RET_ATTR_NOTEXIST, "field not exist. key=nope"},
        {"s.x", ZK_RET_PARENT_NOTEXIST, "parent field not exist. key=s.x"},
        {"nope.x", ZK_RET_PARENT_NOTEXIST, "parent field not exist. key=nope.x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // "untouched" shows that a failing read leaves the output string alone.
        std::string value = "untouched";
        stderr_capture err;
        EXPECT_EQ(c.expected, obj.get_meta_attr(c.key, &value));
        if (c.expected == ZK_RET_OK) {
            EXPECT_EQ(c.text, value);
        } else {
            EXPECT_EQ("untouched", value);
            EXPECT_TRUE(err.contains(c.text)) << err.text();
        }
        // has_meta_attr answers with ZK_RET_ATTR_EXIST or ZK_RET_ATTR_NOTEXIST, and the null at
        // "z" counts as absent.
        EXPECT_EQ(c.expected == ZK_RET_OK ? ZK_RET_ATTR_EXIST : ZK_RET_ATTR_NOTEXIST,
                  obj.has_meta_attr(c.key));
    }
    std::vector<std::string> values;
    // The batch read stops at "nope", so "d" is never read.
    EXPECT_EQ(ZK_RET_ATTR_NOTEXIST,
              obj.get_meta_attr(std::vector<std::string>{"s", "n", "nope", "d"}, values));
    EXPECT_EQ((std::vector<std::string>{"8080", "2"}), values)
        << "texts read before the failure stay";
}

TEST_F(ZkMeta, ListsKeysInOrderAndFindsStringValues) {
    test_object& obj = node("k", "{\"b\":\"2\",\"a\":2,\"c\":\"2\"}");
    vask::ResourcePool rp;
    std::vector<std::string> keys;
    ASSERT_EQ(ZK_RET_OK, obj.get_meta_keys(keys, rp));
    // Keys come back sorted, not in the stored order b, a, c.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), keys);
    keys.clear();
    std::string two = "2";
    // Only string values match: "a" holds the number 2 and is left out.
    ASSERT_EQ(ZK_RET_OK, obj.find_meta_keys(keys, two, rp));
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), keys);
    test_object& plain = node("p", "plain");
    stderr_capture err;
    EXPECT_EQ(ZK_RET_META_NOTDICT, plain.get_meta_keys(keys, rp));
    EXPECT_TRUE(err.contains("value is not dict type: plain")) << err.text();
}

TEST_F(ZkMeta, DocumentsUpToTheNodeLimitRoundTripAndLargerOnesAreRefused) {
    test_object& obj = node("big", "{\"k\":\"v\"}");
    // {"k":"<text>"} is the text plus 8 characters: 1,048,576 do not fit.
    EXPECT_EQ(ZK_RET_BUF_TOO_SMALL, obj.set_meta_attr("k", std::string(1048576 - 8, 'x')));
    EXPECT_EQ("{\"k\":\"v\"}", data(path("big")));

    // The server's own packet limit is a little below 1 MiB of data.
    std::string large(1000000, 'y');
    // One million characters stays under both limits and must read back unchanged.
    ASSERT_EQ(ZK_RET_OK, obj.set_meta_attr("k", large));
    std::string value;
    ASSERT_EQ(ZK_RET_OK, obj.get_meta_attr("k", &value));
    EXPECT_EQ(large, value);
}

TEST_F(ZkMeta, SecondWriterOfTheSameVersionLosesAndChangesNothing) {
    node("shared", "{\"owner\":\"none\"}");
    zkwrapper::zk_search_cluster_manager other("other");
    ASSERT_EQ(0, other.connect(hosts_, root_, kUser, kPassword, true));
    // Two managers with separate sessions act as two writers of the same node.
    test_object first(path("shared"), &manager_), second(path("shared"), &other);
    vask::var::Dict *doc1, *doc2;
    Stat stat1, stat2;
    ASSERT_EQ(ZK_RET_OK, first.zk_node_load_meta(path("shared"), &doc1, &stat1));
    // Both loads see version 0 in their Stat.
    ASSERT_EQ(ZK_RET_OK, second.zk_node_load_meta(path("shared"), &doc2, &stat2));
    vask::var::String one("first"), two("second");
    doc1->set("owner", one);
    doc2->set("owner", two);
    // The first save passes version 0 and moves the node to version 1.
    ASSERT_EQ(ZK_RET_OK, first.zk_node_save_meta(path("shared"), doc1, &stat1));
    stderr_capture err;
    // The second save still carries version 0 and is rejected, so "second" never reaches the node.
    EXPECT_EQ(ZK_RET_ERROR, second.zk_node_save_meta(path("shared"), doc2, &stat2));
    EXPECT_TRUE(err.contains("zoo_set(): node version not match. path=" + path("shared") +
                             ", server_side_version=0"))
        << err.text();
    EXPECT_EQ("{\"owner\":\"first\"}", data(path("shared")));
}

TEST_F(ZkMeta, EveryWriteAttemptIsAuditedBeforeAndAfter) {
    vorlin_test::temp_dir dir;
    // Auditing is turned on by pointing the global at this test's file and setting the switch to
    // 1.
    g_log_node = fopen(dir.file("node.log").c_str(), "a");
    g_log_level_node = 1;
    test_object& obj = node("audited", "{\"a\":\"1\"}");
    // len=9 is the length of {"a":"2"}, and version=0 is the version read before the write.
    ASSERT_EQ(ZK_RET_OK, obj.set_meta_attr("a", "2"));
    vask::ResourcePool rp;
    vask::var::Dict& doc = rp.create<vask::var::Dict>();
    // set_meta_all logs version=-1, which zoo_set takes as any version, so this write makes no
    // version check.
    ASSERT_EQ(ZK_RET_OK, obj.set_meta_all(doc, nullptr));
    std::string text = vorlin_test::read_file(dir.file("node.log"));
    // Closed and cleared so later tests find no audit file.
    fclose(g_log_node);
    g_log_node = nullptr;
    const std::string p = path("audited");
    for (const std::string& line :
         {"] edit begin: path=" + p + " version=0 len=9 data={\"a\":\"2\"}\n",
          "] edit end: path=" + p + " version=0 len=9 data={\"a\":\"2\"}\n",
          "] edit begin: path=" + p + " version=-1 len=2 data={}\n",
          "] edit end: path=" + p + " version=-1 len=2 data={}\n"}) {
        EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
    }
}

TEST_F(ZkMeta, CachedReadsServeOldDataButEditsReadTheNodeItself) {
    // Reads go through memcached, with entries kept for 60 seconds.
    manager_.m_cache.m_memcached_ip = vorlin_test::memcached_host();
    manager_.m_cache.m_memcached_port = vorlin_test::memcached_port();
    manager_.m_cache.m_cache_timeout = 60;
    manager_.m_cache.begin(true);
    test_object& obj = node("c", "{\"a\":\"1\",\"b\":\"1\"}");
    std::string value;
    // The first read fills the cache with "a":"1".
    ASSERT_EQ(ZK_RET_OK, obj.get_meta_attr("a", &value));
    // The admin write changes the node behind the cache and moves it to version 1.
    ASSERT_EQ(ZOK, admin_->set(path("c"), "{\"a\":\"2\",\"b\":\"1\"}"));
    {
        stderr_capture err;
        ASSERT_EQ(ZK_RET_OK, obj.get_meta_attr("a", &value));
        EXPECT_EQ("1", value) << "the cached copy answers";
        // The cache key is the manager's name "test", a $, then the node's path.
        EXPECT_TRUE(err.contains("cache hit path=test$" + path("c"))) << err.text();
    }
    // The edit must see version 1 and the other writer's "a", not the cache.
    ASSERT_EQ(ZK_RET_OK, obj.set_meta_attr("b", "3"));
    // The result keeps the admin's "a":"2", so the edit read the node itself rather than the
    // cached copy.
    EXPECT_EQ("{\"a\":\"2\",\"b\":\"3\"}", data(path("c")));
}

}  // namespace
