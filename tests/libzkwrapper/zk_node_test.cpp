// test-labels: services
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zk_log.h"
#include "tests/libzkwrapper/zk_fixture.h"
#include "vask/var/String.h"

namespace {

using vorlin_test::stderr_capture;
using zk_testing::test_object;
using zkwrapper::zk_object;
using zkwrapper::ZK_RET_BUF_TOO_SMALL;
using zkwrapper::ZK_RET_ERROR;
using zkwrapper::ZK_RET_NOAUTH;
using zkwrapper::ZK_RET_NODE_EXIST;
using zkwrapper::ZK_RET_NODE_NOTEMPTY;
using zkwrapper::ZK_RET_NODE_NOTEXIST;
using zkwrapper::ZK_RET_OK;

// Adds nothing to ZkFixture; the tests below use its manager_, admin_, hosts_ and root_ members
// and its path() and data() helpers.
class ZkNode : public zk_testing::ZkFixture {};

// A node made through the fixture's manager must carry one ACL entry: the digest of zkuser:zkpw
// with permissions 31, which is ZooKeeper's five permission bits (1+2+4+8+16) added together.
TEST_F(ZkNode, CreatedNodesCarryExactlyTheManagersDigestAcl) {
    test_object node(path("a"), &manager_);
    ASSERT_EQ(ZK_RET_OK, node.zk_node_create(path("a"), "{}"));

    // Runs ZooKeeper's own DigestAuthenticationProvider on "zkuser:zkpw", so the expected id comes
    // from the server's tool and not from the wrapper's digest code.
    std::string out = vorlin_test::run_program(
        {"java", "-cp", vorlin_test::zk_classpath(),
         "org.apache.zookeeper.server.auth.DigestAuthenticationProvider", "zkuser:zkpw"});
    // The tool prints "zkuser:zkpw->zkuser:<digest>", so taking the text after the last "->" and
    // cutting it at the newline leaves "zkuser:<digest>".
    std::string id = out.substr(out.rfind("->") + 2);
    id = id.substr(0, id.find('\n'));
    EXPECT_EQ(std::vector<std::string>{"digest:" + id + ":31"}, admin_->acl(path("a")));

    // A client with no credentials is refused the read, so the node's ACL grants nothing to anyone
    // without the digest.
    vorlin_test::zk_test_client anonymous(hosts_);
    EXPECT_EQ(ZNOAUTH, anonymous.get(path("a")));
}

TEST_F(ZkNode, NodesCreatedAfterALoginUnderOtherCredentialsCarryTheNewDigest) {
    // The fixture's login has created a node, so its ACL is in use.
    ASSERT_EQ(0, manager_.disconnect());
    // After the reconnect, creations must use a digest of other:otherpw. If the digest cached for
    // zkuser were reused, the ACL read below would not match.
    ASSERT_EQ(0, manager_.connect(hosts_, root_, "other", "otherpw", true));
    std::string other_root = vorlin_test::unique_root_path();
    test_object node(other_root, &manager_);
    ASSERT_EQ(ZK_RET_OK, node.zk_node_create(other_root, "{}"));

    std::string credentials = "other:otherpw";
    // The expected id is built with the wrapper's own encoder on "user:password", which is the
    // string ZooKeeper's digest scheme hashes.
    std::string digest =
        zkwrapper::sha_base64_encode(credentials.data(), static_cast<unsigned>(credentials.size()));
    vorlin_test::zk_test_client other(hosts_, credentials);
    EXPECT_EQ(std::vector<std::string>{"digest:other:" + digest + ":31"}, other.acl(other_root));
}

// A plain TEST and not TEST_F, because the fixture's login has already made a digest, and the
// library is opened only by the process's first digest.
TEST(ZkDigestLibrary, WithoutItNoNodeIsCreatedAndTheReasonIsLogged) {
    // Before any digest of this process: the first one opens the library.
    zkwrapper::set_digest_library("libcrypto-missing.so.0");
    std::string hosts = vorlin_test::zk_hosts();
    std::string root = vorlin_test::unique_root_path();
    zkwrapper::zk_search_cluster_manager manager("c");
    // Connecting still succeeds, because the digest is needed only once a node is created.
    ASSERT_EQ(0, manager.connect(hosts, root, "zkuser", "zkpw", true));

    stderr_capture err;
    test_object node(root, &manager);
    // Creation fails as a whole. The logged reason ends with the loader's own message, so the
    // missing file and the cause can both be seen.
    EXPECT_EQ(ZK_RET_ERROR, node.zk_node_create(root, "{}"));
    EXPECT_TRUE(
        err.contains("no digest can be made: cannot load libcrypto-missing.so.0: "
                     "libcrypto-missing.so.0: cannot open shared object file"))
        << err.text();
    // A client without credentials sees no node at all, so the failed digest did not lead to a
    // node being made with some other ACL.
    EXPECT_EQ(ZNONODE, vorlin_test::zk_test_client(hosts).exists(root));
}

// A creation reads the list it was handed after the manager's lock is
// released, while another thread may build the list at last: the one handed
// out when the digest could not be made must stay as it was, empty.
TEST(ZkDigestLibrary, AListHandedOutIsNeverRewrittenByALaterBuild) {
    // Before any digest of this process: the first one opens the library.
    zkwrapper::set_digest_library("libcrypto-missing.so.0");
    zkwrapper::zk_search_cluster_manager manager("c");
    ASSERT_EQ(0, manager.connect(vorlin_test::zk_hosts(), vorlin_test::unique_root_path(), "zkuser",
                                 "zkpw", true));
    // While the library cannot be loaded, the manager hands out a non-null list with count 0 and
    // data null.
    const ACL_vector* failed = test_object::acl(&manager);
    ASSERT_NE(nullptr, failed);
    EXPECT_EQ(0, failed->count);
    EXPECT_EQ(nullptr, failed->data);

    // VORLIN_TEST_CRYPTO_FILE names a working library, so the next request can build the real
    // list.
    zkwrapper::set_digest_library(VORLIN_TEST_CRYPTO_FILE);
    // The build gives one entry, under the digest scheme, with every permission.
    const ACL_vector* built = test_object::acl(&manager);
    ASSERT_NE(nullptr, built);
    ASSERT_EQ(1, built->count);
    EXPECT_EQ(ZOO_PERM_ALL, built->data[0].perms);
    EXPECT_STREQ("digest", built->data[0].id.scheme);
    // The list handed out earlier must still read as empty. The build made a new list and did not
    // fill in the one a creation may still be reading.
    EXPECT_EQ(0, failed->count) << "the list handed out on failure was rewritten";
    EXPECT_EQ(nullptr, failed->data);
    // Once built, the same list serves every creation.
    EXPECT_EQ(built, test_object::acl(&manager));
}

// Each delete and attribute case reports zoo_get() because it reads the node first. "delete not
// empty" gets past that read and is refused by zoo_delete() itself.
TEST_F(ZkNode, MapsEachZooKeeperFailureToItsCodeAndLogLine) {
    test_object obj(root_, &manager_);
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_create(path("a"), "{}"));
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_create(path("a/c"), "{}"));
    // The node e is made by admin_ as an ephemeral node, so that creating below it hits
    // ZooKeeper's rule against children of ephemeral nodes.
    ASSERT_EQ(ZOK, zoo_create(admin_->handle(), path("e").c_str(), "", 0, &ZOO_OPEN_ACL_UNSAFE,
                              ZOO_EPHEMERAL, nullptr, 0));
    zkwrapper::zk_search_cluster_manager stranger("stranger");
    // A wrong password is accepted at connect and refused on the nodes.
    ASSERT_EQ(0, stranger.connect(hosts_, root_, kUser, "wrong", true));
    test_object alien(root_, &stranger);
    // The manager idle never connects. Every call through it has no session handle, and ZooKeeper
    // answers with bad arguments.
    zkwrapper::zk_search_cluster_manager idle("idle");
    test_object idle_obj(root_, &idle);
    // Output targets shared by the cases. They are checked after the loop to show that failing
    // calls fill in nothing.
    std::vector<std::string> names;
    int count = 0;

    // One row per failure: how to call it, the return code it must map to, and a piece of text
    // that must show up on stderr.
    const struct Case {
        const char* name;
        std::function<int()> op;
        int expected;
        std::string line;  // expected log text; "" expects no line of the call
    } cases[] = {
        {"exists", [&] { return zk_object::zk_node_exists(&manager_, path("a")); },
         ZK_RET_NODE_EXIST, ""},
        {"exists missing", [&] { return zk_object::zk_node_exists(&manager_, path("no")); },
         ZK_RET_NODE_NOTEXIST, ""},
        {"exists without session", [&] { return zk_object::zk_node_exists(&idle, path("a")); },
         ZK_RET_ERROR, "zoo_exists(): bad arguments. path=" + path("a")},
        {"create without session", [&] { return idle_obj.zk_node_create(path("z"), ""); },
         ZK_RET_ERROR, "zoo_create(): bad arguments. path=" + path("z")},
        {"delete without session", [&] { return idle_obj.zk_node_delete(path("a/c")); },
         ZK_RET_ERROR, "zoo_get(): bad arguments. path=" + path("a/c")},
        {"children without session",
         [&] { return zk_object::zk_node_children(&idle, path("a"), &names); }, ZK_RET_ERROR,
         "zoo_get_children(): bad arguments. path=" + path("a")},
        {"attribute without session", [&] { return idle_obj.set_meta_attr("k", "v"); },
         ZK_RET_ERROR, "zoo_get(): bad arguments. path=" + root_},
        {"clear without session", [&] { return idle.clear(); }, ZK_RET_ERROR,
         "zoo_get_children() error bad arguments"},
        {"create existing", [&] { return obj.zk_node_create(path("a"), ""); }, ZK_RET_NODE_EXIST,
         "zoo_create(): node already exist. path=" + path("a")},
        {"create without parent", [&] { return obj.zk_node_create(path("no/x"), ""); },
         ZK_RET_NODE_NOTEXIST, "zoo_create(): parent node not exist. path=" + path("no/x")},
        {"create below ephemeral", [&] { return obj.zk_node_create(path("e/x"), ""); },
         ZK_RET_ERROR, "zoo_create(): parent is ephemeral node. path=" + path("e/x")},
        {"create relative path", [&] { return obj.zk_node_create("a/b", ""); }, ZK_RET_ERROR,
         "zoo_create(): bad arguments. path=a/b"},
        {"create unauthorised", [&] { return alien.zk_node_create(path("a/d"), ""); },
         ZK_RET_NOAUTH, "zoo_create(): node not authorized. path=" + path("a/d")},
        {"delete missing", [&] { return obj.zk_node_delete(path("no")); }, ZK_RET_NODE_NOTEXIST,
         "zoo_get(): node not exist. path=" + path("no")},
        {"delete not empty", [&] { return obj.zk_node_delete(path("a")); }, ZK_RET_NODE_NOTEMPTY,
         "zoo_delete(): node not empty. path=" + path("a")},
        {"read unauthorised", [&] { return test_object(path("a"), &stranger).has_meta_attr("k"); },
         ZK_RET_NOAUTH, "zoo_get(): node not authorized. path=" + path("a")},
        {"delete unauthorised", [&] { return alien.zk_node_delete(path("a/c")); }, ZK_RET_NOAUTH,
         "zoo_get(): node not authorized. path=" + path("a/c")},
        {"children missing",
         [&] { return zk_object::zk_node_children(&manager_, path("no"), &names); },
         ZK_RET_NODE_NOTEXIST, "zoo_get_children(): node not exist. path=" + path("no")},
        {"children unauthorised",
         [&] { return zk_object::zk_node_children(&stranger, path("a"), &names); }, ZK_RET_NOAUTH,
         "zoo_get_children(): node not authorized. path=" + path("a")},
        {"count missing", [&] { return obj.zk_node_children_count(path("no"), &count); },
         ZK_RET_NODE_NOTEXIST, "zoo_get_children(): node not exist. path=" + path("no")},
    };
    // Each case gets its own stderr capture, so a line logged by an earlier case cannot satisfy a
    // later check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stderr_capture err;
        EXPECT_EQ(c.expected, c.op());
        if (c.line.empty()) {
            // An empty expected line only checks that no zoo_exists() line was logged. The two
            // exists cases report presence and absence through return codes and must stay quiet.
            EXPECT_FALSE(err.contains("zoo_exists()")) << err.text();
        } else {
            EXPECT_TRUE(err.contains(c.line)) << err.text();
        }
    }
    // None of the children calls failed partway after appending names, since every one of them was
    // a failure case.
    EXPECT_TRUE(names.empty());
    // The refused deletes of a/c, with no session and without authorisation, left its data as it
    // was.
    EXPECT_EQ("{}", data(path("a/c"))) << "refused operations change nothing";
}

TEST_F(ZkNode, SequentialCreateAppendsTenDigits) {
    test_object obj(root_, &manager_);
    // The long name leaves no room for the digits in 1,024 bytes.
    for (const std::string& prefix : {std::string("bs_1-"), std::string(1100, 'x') + "-"}) {
        SCOPED_TRACE(prefix.size());
        std::string actual, last;
        // The call returns two things: actual is the full path, and last is only the final name
        // with ZooKeeper's sequence suffix.
        ASSERT_EQ(ZK_RET_OK, obj.zk_node_create_sequential(path(prefix), &actual, &last, "{}"));
        // For "bs_1-" (5 characters), last must be 15 characters long: the prefix followed by
        // exactly ten digits.
        ASSERT_EQ(prefix.size() + 10, last.size()) << last;
        EXPECT_EQ(prefix, last.substr(0, prefix.size()));
        EXPECT_EQ(std::string::npos, last.find_first_not_of("0123456789", prefix.size())) << last;
        EXPECT_EQ(path(last), actual);
        EXPECT_EQ("{}", data(actual));
    }
}

// zk_node_children hides control_node from the listing, while zk_node_children_count counts it.
TEST_F(ZkNode, ListingHidesTheControlNodeWhileTheCountIncludesIt) {
    test_object obj(path("svc"), &manager_);
    ASSERT_EQ(ZK_RET_OK, obj.add_to_cluster());
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_create(path("svc/b"), ""));
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_create(path("svc/a"), ""));
    // Starting with "kept" shows that the listing appends to the vector and does not replace what
    // is already there.
    std::vector<std::string> children{"kept"};
    ASSERT_EQ(ZK_RET_OK, zk_object::zk_node_children(&manager_, path("svc"), &children));
    // ZooKeeper returns children in no fixed order, so only the appended part is sorted before the
    // compare.
    std::sort(children.begin() + 1, children.end());
    EXPECT_EQ((std::vector<std::string>{"kept", "a", "b"}), children);
    int count = 0;
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_children_count(path("svc"), &count));
    // 3 counts a, b and the control_node that add_to_cluster made.
    EXPECT_EQ(3, count);
}

TEST_F(ZkNode, AddToClusterWritesMetadataAndTheControlNodePair) {
    test_object obj(path("idc1"), &manager_);
    vask::var::String location("bj");
    // Metadata set before add_to_cluster becomes the node's data, serialised as JSON.
    obj.meta().set("location", location);
    // exists_in_cluster answers with the ZK_RET_NODE_* codes, not with a bool.
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, obj.exists_in_cluster());
    ASSERT_EQ(ZK_RET_OK, obj.add_to_cluster());
    EXPECT_EQ(ZK_RET_NODE_EXIST, obj.exists_in_cluster());
    EXPECT_EQ("{\"location\":\"bj\"}", data(path("idc1")));
    EXPECT_EQ("", data(path("idc1/control_node")));
    EXPECT_EQ("", data(path("idc1/control_node/semaphore")));
    // A second add of the same object is refused with NODE_EXIST and does not write over anything.
    EXPECT_EQ(ZK_RET_NODE_EXIST, obj.add_to_cluster());

    // 10,240 characters of JSON do not fit the initial-data buffer.
    test_object big(path("big"), &manager_);
    // The JSON {"k":"…"} adds 8 characters around the value, so 10,232 x's make exactly 10,240
    // characters.
    vask::var::String filler(std::string(10240 - 8, 'x').c_str());
    big.meta().set("k", filler);
    EXPECT_EQ(ZK_RET_BUF_TOO_SMALL, big.add_to_cluster());
    // The size check fails before anything is written, so not even the node itself is left behind.
    EXPECT_EQ("<missing>", data(path("big")));
}

TEST_F(ZkNode, DeleteFromClusterRefusesHeldSemaphoresAndForeignChildren) {
    test_object obj(path("job1"), &manager_);
    ASSERT_EQ(ZK_RET_OK, obj.add_to_cluster());
    // has starts as true, so the call must actively write false.
    bool has = true;
    EXPECT_EQ(ZK_RET_OK, obj.has_unreleased_semaphore(&has));
    EXPECT_FALSE(has);

    std::string semaphores = path("job1/control_node/semaphore");
    // Semaphore nodes that have no children count as free, whatever their shared_num data says.
    ASSERT_EQ(ZOK, admin_->create(semaphores + "/idle", "{\"shared_num\":\"1\"}"));
    ASSERT_EQ(ZOK, admin_->create(semaphores + "/lock", "{\"shared_num\":\"1\"}"));
    EXPECT_EQ(ZK_RET_OK, obj.has_unreleased_semaphore(&has));
    EXPECT_FALSE(has) << "semaphores without holders are not held";
    // An ephemeral child under lock counts as a holder. The 2 is the length of "{}".
    ASSERT_EQ(ZOK, zoo_create(admin_->handle(), (semaphores + "/lock/x-1").c_str(), "{}", 2,
                              &ZOO_OPEN_ACL_UNSAFE, ZOO_EPHEMERAL, nullptr, 0));
    EXPECT_EQ(ZK_RET_OK, obj.has_unreleased_semaphore(&has));
    EXPECT_TRUE(has);
    {
        stderr_capture err;
        EXPECT_EQ(ZK_RET_ERROR, obj.delete_from_cluster());
        EXPECT_TRUE(err.contains("Can't delete: still unreleased semaphore, " + path("job1")))
            << err.text();
    }
    // The refused delete left the holder's node in place.
    EXPECT_NE("<missing>", data(semaphores + "/lock/x-1"));

    ASSERT_EQ(ZOK, zoo_delete(admin_->handle(), (semaphores + "/lock/x-1").c_str(), -1));
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_create(path("job1/task"), ""));
    // The control pair is removed before the parent delete is tried. A foreign child therefore
    // leaves job1 in place but without its control node, as the next line shows.
    EXPECT_EQ(ZK_RET_ERROR, obj.delete_from_cluster())
        << "a child other than the control node stays in the way";
    EXPECT_EQ("<missing>", data(path("job1/control_node")));
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_delete(path("job1/task")));
    EXPECT_EQ(ZK_RET_OK, obj.delete_from_cluster());
    EXPECT_EQ("<missing>", data(path("job1")));
    // Once the node is gone, both the repeated delete and the semaphore check report NODE_NOTEXIST
    // instead of a generic error.
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, obj.delete_from_cluster());
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, obj.has_unreleased_semaphore(&has));
}

TEST_F(ZkNode, DeleteLeavesAnAuditLineWithTheDataItRead) {
    vorlin_test::temp_dir dir;
    std::string audit = dir.file("audit.log");
    // g_log_node and g_log_level_node are process-wide. Setting level 1 turns on the audit lines,
    // and both are reset at the end so that later tests do not write into this temporary file.
    g_log_node = fopen(audit.c_str(), "a");
    g_log_level_node = 1;
    test_object obj(root_, &manager_);
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_create(path("d"), "{\"a\":1}"));
    // The null buffer with length -1 makes a node that holds no data at all.
    ASSERT_EQ(ZOK, zoo_create(admin_->handle(), path("null").c_str(), nullptr, -1,
                              &ZOO_OPEN_ACL_UNSAFE, 0, nullptr, 0));
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_delete(path("d")));
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_delete(path("null")));
    std::string text = vorlin_test::read_file(audit);
    // The audit line is written before the delete and records the version and data it read: len=7
    // is the length of {"a":1}.
    EXPECT_NE(std::string::npos,
              text.find("] delete begin: path=" + path("d") + " version=0 len=7 data={\"a\":1}\n"))
        << text;
    // A node with no data logs len=0 and an empty data= field.
    EXPECT_NE(std::string::npos,
              text.find("] delete begin: path=" + path("null") + " version=0 len=0 data=\n"))
        << text;
    fclose(g_log_node);
    g_log_node = nullptr;
}

TEST_F(ZkNode, DeepTreesAreDeletedWithoutExhaustingTheStack) {
    // 1 MiB of node data per level on the stack would need far more than a
    // thread's 8 MiB here.
    std::string deep = path("deep");
    // 40 levels at 1 MiB each would need about 40 MiB of stack, five times the 8 MiB a thread has.
    for (int level = 0; level < 40; ++level) {
        ASSERT_EQ(ZOK, admin_->create(deep, "{}"));
        deep += "/n";
    }
    test_object obj(path("deep"), &manager_);
    EXPECT_EQ(ZK_RET_OK, obj.zk_node_delete_recursive(path("deep")));
    EXPECT_EQ("<missing>", data(path("deep")));

    deep = path("deep2");
    for (int level = 0; level < 40; ++level) {
        ASSERT_EQ(ZOK, admin_->create(deep, "{}"));
        deep += "/n";
    }
    // clear() also gets through a 40-level tree and removes root_ itself.
    EXPECT_EQ(ZK_RET_OK, manager_.clear());
    EXPECT_EQ("<missing>", data(root_));
}

TEST_F(ZkNode, CachedExistenceAndListingsOutliveTheNodesUntilMemcachedGoesDown) {
    // A memcached of the test's own on a local port. It can be stopped partway through to test the
    // down path.
    vorlin_test::private_memcached memcached;
    manager_.m_cache.m_memcached_ip = "127.0.0.1";
    manager_.m_cache.m_memcached_port = memcached.port();
    manager_.m_cache.m_cache_timeout = 60;
    // The cache is started only after its address, port and a 60-second timeout are set, so
    // entries do not expire while the test runs.
    manager_.m_cache.begin(true);
    test_object obj(root_, &manager_);
    ASSERT_EQ(ZK_RET_OK, obj.zk_node_create(path("a"), ""));
    std::vector<std::string> names;
    // These two calls fill the cache with a's existence and with root_'s listing.
    ASSERT_EQ(ZK_RET_NODE_EXIST, zk_object::zk_node_exists(&manager_, path("a")));
    ASSERT_EQ(ZK_RET_OK, zk_object::zk_node_children(&manager_, root_, &names));
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, zk_object::zk_node_exists(&manager_, path("b")))
        << "missing nodes are not cached";

    // The nodes are changed through admin_, behind the cache's back.
    ASSERT_EQ(ZOK, zoo_delete(admin_->handle(), path("a").c_str(), -1));
    ASSERT_EQ(ZOK, admin_->create(path("b")));
    {
        stderr_capture err;
        // The cached answers win over ZooKeeper: a still exists and the listing is still {"a"}.
        EXPECT_EQ(ZK_RET_NODE_EXIST, zk_object::zk_node_exists(&manager_, path("a")));
        names.clear();
        EXPECT_EQ(ZK_RET_OK, zk_object::zk_node_children(&manager_, root_, &names));
        EXPECT_EQ(std::vector<std::string>{"a"}, names);
        // Exactly two hits are logged, one for the existence check and one for the listing.
        EXPECT_EQ(2u, err.count("cache hit path=test")) << err.text();
        // b is found because it was never cached, so ZooKeeper is asked.
        EXPECT_EQ(ZK_RET_NODE_EXIST, zk_object::zk_node_exists(&manager_, path("b")));
    }

    memcached.stop();
    stderr_capture err;
    EXPECT_EQ(ZK_RET_NODE_EXIST, zk_object::zk_node_exists(&manager_, path("b")))
        << "the first failure is a miss";
    int answer = ZK_RET_NODE_EXIST;
    // The calls are retried, up to five times, until the cache declares itself down and calls fail
    // instead of falling back to ZooKeeper.
    for (int i = 0; i < 5 && answer == ZK_RET_NODE_EXIST; ++i)
        answer = zk_object::zk_node_exists(&manager_, path("b"));
    EXPECT_EQ(ZK_RET_ERROR, answer);
    EXPECT_TRUE(err.contains("cache  127.0.0.1 is down")) << err.text();
    names.clear();
    EXPECT_EQ(ZK_RET_ERROR, zk_object::zk_node_children(&manager_, root_, &names));
    // finish() reports the down state as text.
    EXPECT_EQ("memcached is down, please check it", manager_.m_cache.finish());
}

}  // namespace
