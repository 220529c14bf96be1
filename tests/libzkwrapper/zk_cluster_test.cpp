// test-labels: services
// The cluster tree's fixed skeleton: created in its order with its data and
// ACL by a repair, left untouched once there, checked without writing, the
// lock semaphores with their limits, and the cluster object on the root.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"

namespace {

using namespace zkwrapper;
using vorlin_test::stderr_capture;

// The thirteen skeleton paths relative to the cluster root, where "" is the root itself, in the
// order a repair creates them. Index 10 is "/job". With the two lock semaphores, a full tree has
// 15 nodes.
const char* const kSkeleton[] = {
    "",
    "/control_node",
    "/control_node/semaphore",
    "/index",
    "/index/index_collection",
    "/idc",
    "/group",
    "/slavenode",
    "/index/index_info",
    "/service",
    "/job",
    "/task",
    "/dyndata",
};

class ZkCluster : public zk_testing::ZkFixture {
protected:
    // A manager of its own on the cluster root `root`.
    std::unique_ptr<zk_search_cluster_manager> manager_on(const std::string& root) {
        // Uses EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns
        // a value.
        auto manager = std::make_unique<zk_search_cluster_manager>("cluster");
        EXPECT_EQ(0, manager->connect(hosts_, root, kUser, kPassword, false));
        return manager;
    }

    // Creates the first `count` skeleton nodes of `root`, but not the one
    // at index `skip`.
    void make_skeleton(const std::string& root, size_t count, size_t skip = SIZE_MAX) {
        // Each node is created with the data "{}". The first is the root when `count` is at least
        // 1.
        zk_testing::test_object node(root, &manager_);
        for (size_t i = 0; i < count; ++i) {
            // With `skip` = 10, all nodes but "/job" are made.
            if (i == skip) continue;
            ASSERT_EQ(0, node.zk_node_create(root + kSkeleton[i], "{}")) << i;
        }
    }
};

// Replaces only the first "<root>" (6 characters). Text without it is returned unchanged.
std::string with_root(std::string line, const std::string& root) {
    size_t at = line.find("<root>");
    if (at != std::string::npos) line.replace(at, 6, root);
    return line;
}

TEST_F(ZkCluster, RepairCreatesTheSkeletonInOrderThenTheLockSemaphoresAndLaterWritesNothing) {
    // The root's ACL is recorded before the root is removed, so the recreated nodes can be
    // compared against it.
    const std::vector<std::string> acl = admin_->acl(root_);
    ASSERT_EQ(1u, acl.size());
    ASSERT_EQ(ZOK, admin_->remove(root_));

    ASSERT_EQ(0, manager_.check_nodes(1));

    int64_t previous = 0;
    for (const char* relative : kSkeleton) {
        SCOPED_TRACE(relative);
        std::string data;
        Stat stat;
        ASSERT_EQ(ZOK, admin_->get(root_ + relative, &data, &stat));
        EXPECT_EQ("{}", data);
        EXPECT_EQ(acl, admin_->acl(root_ + relative));
        // czxid is the transaction id of a node's creation, so strictly increasing values show
        // that the nodes were created in kSkeleton order.
        EXPECT_LT(previous, stat.czxid) << "created out of order";
        previous = stat.czxid;
    }
    const struct {
        const char* key;
        const char* data;
    } semaphores[] = {{"bash_rlock", "{\"shared_num\":\"200\"}"},
                      {"bash_wlock", "{\"shared_num\":\"1\"}"}};
    for (const auto& semaphore : semaphores) {
        std::string path = root_ + "/control_node/semaphore/" + semaphore.key;
        std::string data;
        Stat stat;
        ASSERT_EQ(ZOK, admin_->get(path, &data, &stat)) << path;
        EXPECT_EQ(semaphore.data, data);
        EXPECT_EQ(acl, admin_->acl(path));
        // The semaphores are created after every skeleton node.
        EXPECT_LT(previous, stat.czxid) << semaphore.key;
        previous = stat.czxid;
    }
    EXPECT_EQ(15u, admin_->tree(root_).size());

    // Once the tree is complete, repeating the repair (1) or running a plain check (0) must leave
    // it unchanged.
    auto before = admin_->tree(root_);
    EXPECT_EQ(0, manager_.check_nodes(1));
    EXPECT_EQ(0, manager_.check_nodes(0));
    EXPECT_EQ(before, admin_->tree(root_));
}

TEST_F(ZkCluster, CheckWithoutRepairAnswersTheFirstMissingPieceAndWritesNothing) {
    const struct Case {
        const char* name;
        std::function<void(const std::string& root)> prepare;
        const char* line;  // with "<root>" for the cluster root
    } cases[] = {
        {"only the root", [&](const std::string& r) { make_skeleton(r, 1); },
         "check and create path <root>/control_node failed"},
        {"no job folder", [&](const std::string& r) { make_skeleton(r, 13, 10); },
         "check and create path <root>/job failed"},
        {"no root", [&](const std::string&) {}, "check and create path <root> failed"},
        {"skeleton without semaphores", [&](const std::string& r) { make_skeleton(r, 13); },
         "cluster has no semaphore. path=bash_rlock"},
        {"read lock only",
         [&](const std::string& r) {
             make_skeleton(r, 13);
             auto owner = manager_on(r);
             zk_cluster cluster(owner.get());
             ASSERT_EQ(0, cluster.create_semaphore("bash_rlock", 200));
         },
         "cluster has no semaphore. path=bash_wlock"},
    };
    // Each case gets its own fresh root, c1, c2 and so on.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = path("c" + std::to_string(++n));
        c.prepare(root);
        // Taken before the manager connects, so the comparison below also covers anything the
        // connect might write.
        auto before = admin_->tree(root);
        auto manager = manager_on(root);
        stderr_capture err;
        EXPECT_EQ(ZK_RET_ERROR, manager->check_nodes(0));
        EXPECT_TRUE(err.contains(with_root(c.line, root))) << err.text();
        // The check stops at the first missing piece, so exactly one such line is logged.
        EXPECT_EQ(1u, err.count("check and create path") + err.count("cluster has no semaphore"))
            << "stops at the first missing piece: " << err.text();
        EXPECT_EQ(before, admin_->tree(root));
    }
}

TEST_F(ZkCluster, RepairAnswersTheCodeOfACreationItCannotMake) {
    // The root's parent is missing.
    auto orphan = manager_on(path("no/such/parent"));
    stderr_capture err;
    // The repair answers the creation's own code, not a generic error.
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, orphan->check_nodes(1));
    EXPECT_TRUE(err.contains("zoo_create(): parent node not exist. path=" + path("no")))
        << err.text();
    EXPECT_TRUE(err.contains("check and create path " + path("no/such/parent") + " failed"));

    // A root that only another identity may write below.
    ASSERT_EQ(ZOK, admin_->create_with_digest_acl(path("foreign"), "other:x"));
    auto foreign = manager_on(path("foreign"));
    EXPECT_EQ(ZK_RET_NOAUTH, foreign->check_nodes(1));
    EXPECT_TRUE(err.contains("zoo_create(): node not authorized. path=" + path("foreign") +
                             "/control_node"))
        << err.text();
}

TEST_F(ZkCluster, OneSkeletonNodeIsAnsweredWithoutRepairAndCreatedWithIt) {
    stderr_capture err;
    // With no repair flag and no ACL, a missing node is answered with ZK_RET_ERROR, and nothing is
    // created.
    EXPECT_EQ(ZK_RET_ERROR, check_and_create_path(admin_->handle(), path("x"), 0, nullptr));
    EXPECT_FALSE(err.contains(path("x")))
        << "a missing node is answered, not logged: " << err.text();
    EXPECT_EQ(ZNONODE, admin_->exists(path("x")));

    // With the flag and an ACL, the node is created with the data "{}".
    EXPECT_EQ(0, check_and_create_path(admin_->handle(), path("x"), 1, &ZOO_OPEN_ACL_UNSAFE));
    EXPECT_EQ("{}", data(path("x")));
    EXPECT_EQ(0, check_and_create_path(admin_->handle(), path("x"), 0, nullptr));
    // Its parent "y" is missing, so the creation fails with ZK_RET_NODE_NOTEXIST.
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST,
              check_and_create_path(admin_->handle(), path("y/z"), 1, &ZOO_OPEN_ACL_UNSAFE));
}

TEST_F(ZkCluster, RepairKeepsTheLimitOfAnExistingSemaphore) {
    zk_testing::test_object node(root_, &manager_);
    ASSERT_EQ(0, node.zk_node_create(path("control_node"), "{}"));
    ASSERT_EQ(0, node.zk_node_create(path("control_node/semaphore"), "{}"));
    zk_cluster cluster(&manager_);
    // Limit 5, not the 200 a repair would give "bash_rlock".
    ASSERT_EQ(0, cluster.create_semaphore("bash_rlock", 5));

    ASSERT_EQ(0, manager_.check_nodes(1));
    int limit = 0;
    // The existing limit 5 is kept.
    EXPECT_EQ(0, cluster.get_semaphore_resource_num("bash_rlock", &limit));
    EXPECT_EQ(5, limit);
    // The missing write-lock semaphore was created with its default limit of 1.
    EXPECT_EQ(0, cluster.get_semaphore_resource_num("bash_wlock", &limit));
    EXPECT_EQ(1, limit);
}

TEST_F(ZkCluster, TheClusterObjectIsTheRootWhateverIdItIsGiven) {
    vask::ResourcePool rp;
    zk_cluster* cluster = nullptr;
    ASSERT_EQ(0, manager_.get_cluster(&cluster, rp));
    // The id "x" is not used as a path: the object still resolves to the root.
    zk_cluster named("x", &manager_);
    for (zk_object* object : {static_cast<zk_object*>(cluster), static_cast<zk_object*>(&named)}) {
        EXPECT_EQ(root_, object->get_id());
        EXPECT_EQ(root_, object->get_zk_path());
    }
    zk_cluster* found = nullptr;
    ASSERT_EQ(0, manager_.get_object_by_id<zk_cluster>("ignored", &found, rp));
    EXPECT_EQ(root_, found->get_zk_path());

    ASSERT_EQ(0, manager_.check_nodes(1));
    std::vector<std::string> keys;
    ASSERT_EQ(0, cluster->get_all_semaphores(&keys, rp));
    // Sorted so the comparison does not depend on the listing order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ((std::vector<std::string>{"bash_rlock", "bash_wlock"}), keys);
}

}  // namespace
