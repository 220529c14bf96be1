// test-labels: services
// Slave nodes, services and their instances on a real cluster tree: the
// nodes an instance add makes and a delete takes away, the deletions refused
// while something still depends on the object, look-ups of every object
// type, selections by IDC and group, and the getters with their defaults.
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"
#include "vask/var/String.h"

namespace {

using namespace zkwrapper;
using vorlin_test::stderr_capture;
using zk_testing::ids_of;

// Maps each node's path to its data; as an ordered map, two snapshots compare equal only when they
// hold the same paths with the same data, so one comparison catches nodes added, removed or
// rewritten.
typedef std::map<std::string, std::string> contents;

// Each test builds on the base fixture's session in `manager_` and the `admin_` helper, and keeps
// every object it creates in `rp_`, so pointers handed out by the helpers below stay usable until
// the test ends.
class ZkServices : public zk_testing::ZkFixture {
protected:
    void SetUp() override {
        ZkFixture::SetUp();
        // An ASSERT here stops the test before its body runs, so no test works on a cluster whose
        // node check did not answer 0.
        ASSERT_EQ(0, manager_.check_nodes(1));
    }

    // Path and data of every node below the root.
    contents tree_data() const {
        contents out;
        // Keys are full node paths, so the result can be diffed against an earlier call: a path
        // only in the later one is a node some call made.
        for (const auto& node : admin_->tree(root_)) out[node.first] = node.second.data;
        return out;
    }

    // Adds the object, then gives its node the data `meta`.
    template <class T>
    T* add(const std::string& id, const std::string& meta = "{}") {
        // The object comes from `rp_`, and the pointer returned is the address of that same
        // object.
        T& object = rp_.create<T>(id, &manager_);
        // EXPECT rather than ASSERT because the helper returns a value; the id tags the failure so
        // a table of adds shows which one went wrong.
        EXPECT_EQ(0, object.add_to_cluster()) << id;
        // Written after the add, so `meta` replaces whatever data the add itself stored on the
        // node, e.g. {"idc":"bj"} for a slave node that later look-ups read.
        EXPECT_EQ(ZOK, admin_->set(object.get_zk_path(), meta)) << id;
        return &object;
    }

    // A look-up of the manager's: the object's path when found, else the
    // answer.
    template <class M, class T>
    std::function<std::string(const std::string&)> found_by(int (M::*find)(const std::string&, T**,
                                                                           vask::ResourcePool&)) {
        // Turns a typed look-up into one string answer so a single table can hold every object
        // type: "bs" gives path("service/bs"), a missing id gives the text of
        // ZK_RET_NODE_NOTEXIST.
        return [this, find](const std::string& id) {
            T* out = nullptr;
            int ret = (manager_.*find)(id, &out, rp_);
            // `out` is read only when the call answered 0; on any other answer it may still be
            // null.
            return ret == 0 ? out->get_zk_path() : std::to_string(ret);
        };
    }

    // A listing of the manager's: its answer, the sorted ids in `ids`.
    template <class M, class T>
    std::function<int(std::vector<std::string>*)> listing(int (M::*list)(std::vector<T*>*,
                                                                         vask::ResourcePool&)) {
        // The ids are written back even when the call fails, so a test can check both the answer
        // and what was listed.
        return [this, list](std::vector<std::string>* ids) {
            std::vector<T*> out;
            // `out` starts empty here, so the ids reflect only what this one call appended.
            int ret = (manager_.*list)(&out, rp_);
            *ids = ids_of(out);
            return ret;
        };
    }

    // Adds a new instance of `service` on slave node `node`; the instance gets its id and path
    // only once `add_service_instance` succeeds.
    zk_service_instance* add_instance(zk_service* service, const std::string& node) {
        zk_service_instance* instance = nullptr;
        EXPECT_EQ(0, service->new_service_instance(&instance, node, rp_));
        EXPECT_EQ(0, service->add_service_instance(instance));
        return instance;
    }

    // Owns every object made by the helpers and tests.
    vask::ResourcePool rp_;
};

TEST_F(ZkServices, InstanceAddMakesItsSubtreeAndLinkAndDeleteTakesExactlyThoseAway) {
    zk_slavenode* node = add<zk_slavenode>("host7", "{\"idc\":\"bj\"}");
    zk_service* bs = nullptr;
    ASSERT_EQ(0, manager_.new_service("bs", &bs, rp_));
    ASSERT_EQ(0, manager_.add_service(*bs));
    EXPECT_EQ("{}", data(path("service/bs/control_node/default_planned_state")));
    ASSERT_EQ(0, bs->add_default_planned_state_attr("version", "3"));
    // Taken after the service and its default planned state exist, so the diff below shows only
    // the nodes the instance add made.
    const contents before = tree_data();

    zk_service_instance* instance = nullptr;
    ASSERT_EQ(0, bs->new_service_instance(&instance, "host7", rp_));
    EXPECT_EQ("", instance->get_zk_path()) << "no path before the node is made";
    ASSERT_EQ(0, bs->add_service_instance(instance));
    const std::string id = instance->get_id();
    // The id is the service id, a dash and ten digits, such as "bs-0000000007".
    ASSERT_TRUE(std::regex_match(id, std::regex("bs-[0-9]{10}"))) << id;
    const std::string node_path = path("service/bs/" + id);
    EXPECT_EQ(node_path, instance->get_zk_path());

    // Only paths absent from the snapshot are collected; data changes on older nodes are caught by
    // the final tree comparison instead.
    contents made;
    for (const auto& entry : tree_data()) {
        if (before.count(entry.first) == 0) made.insert(entry);
    }
    // The instance node, its three children and one link node under the slave node: five nodes in
    // all. The planned state is a copy of the service's default ({"version":"3"}), and the link
    // and command nodes carry empty data.
    const contents expected = {
        {node_path, "{\"service_id\":\"bs\",\"slavenode_id\":\"host7\",\"state\":\"NEW\"}"},
        {node_path + "/planned_state", "{\"version\":\"3\"}"},
        {node_path + "/current_state", "{}"},
        {node_path + "/command", ""},
        {path("slavenode/host7/" + id), ""},
    };
    EXPECT_EQ(expected, made);
    // Every node the add made carries the same ACL as the cluster root.
    for (const auto& entry : expected) EXPECT_EQ(admin_->acl(root_), admin_->acl(entry.first));

    zk_service_instance* found = nullptr;
    ASSERT_EQ(0, manager_.get_service_instance_by_id(id, &found, rp_));
    EXPECT_EQ("bs", found->get_service_id());
    EXPECT_EQ("host7", found->get_slavenode_id());
    // The IDC is not stored on the instance; it comes from the slave node's metadata written by
    // `add`.
    EXPECT_EQ("bj", found->get_idc_id());
    std::vector<zk_service_instance*> listed;
    // Both calls write into the same vector; the expected {id, id} means the service's call
    // appends to the slave node's result instead of clearing it.
    ASSERT_EQ(0, node->get_all_service_instances(&listed, rp_));
    ASSERT_EQ(0, bs->get_all_service_instances(&listed, rp_));
    EXPECT_EQ((std::vector<std::string>{id, id}), ids_of(listed));

    ASSERT_EQ(0, bs->delete_service_instance(found));
    // Deleting the instance removes exactly the five nodes and leaves every other node's data as
    // it was.
    EXPECT_EQ(before, tree_data());
}

TEST_F(ZkServices, DeletionsAreRefusedWhileSomethingDependsOnTheObject) {
    zk_slavenode* node = add<zk_slavenode>("host7");
    zk_service* bs = add<zk_service>("bs");
    zk_service_instance* instance = add_instance(bs, "host7");
    zk_command* command = nullptr;
    ASSERT_EQ(0, instance->new_command("c1", &command, rp_));
    // Snapshot with the instance and its command in place, so each refused delete below can be
    // checked for side effects.
    const auto before = admin_->tree(root_);

    // Captures error output for the rest of the test; later checks look for lines from both the
    // slave-node and the semaphore refusals.
    stderr_capture err;
    // The slave node still carries an instance, so its delete is refused with the generic error
    // and a log line naming the node.
    EXPECT_EQ(ZK_RET_ERROR, manager_.delete_slavenode(*node));
    EXPECT_TRUE(err.contains("host7 has unreleased service instance")) << err.text();
    // The service still has an instance under it.
    EXPECT_EQ(ZK_RET_NODE_NOTEMPTY, manager_.delete_service(*bs));
    // The instance still has command `c1` under it.
    EXPECT_EQ(ZK_RET_NODE_NOTEMPTY, bs->delete_service_instance(instance));
    EXPECT_EQ(before, admin_->tree(root_)) << "a refused delete leaves every node in place";

    ASSERT_EQ(0, instance->delete_command(command));
    ASSERT_EQ(0, bs->delete_service_instance(instance));

    // Once the instance is gone, a held semaphore is the only thing left blocking the service
    // delete.
    ASSERT_EQ(0, bs->create_semaphore("deploy", 1));
    ASSERT_EQ(0, bs->try_acquire_semaphore("deploy"));
    EXPECT_EQ(ZK_RET_ERROR, manager_.delete_object(bs));
    EXPECT_TRUE(err.contains("Can't delete: still unreleased semaphore, " + path("service/bs")));
    // The refused delete leaves the service's control nodes in place.
    EXPECT_NE("<missing>", data(path("service/bs/control_node/default_planned_state")));
    ASSERT_EQ(0, bs->release_semaphore("deploy"));

    EXPECT_EQ(0, manager_.delete_service(*bs));
    // A second delete of the same service answers that the node does not exist.
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, manager_.delete_service(*bs));
    EXPECT_EQ(0, manager_.delete_slavenode(*node));
    // After both deletes neither folder has any children left.
    EXPECT_EQ(std::vector<std::string>{}, admin_->children(path("service")));
    EXPECT_EQ(std::vector<std::string>{}, admin_->children(path("slavenode")));
}

TEST_F(ZkServices, AServiceWhoseAddStoppedEarlyCanStillBeDeleted) {
    // What a service add leaves when it fails before its control nodes.
    const struct Case {
        const char* name;
        std::vector<std::string> made;
    } cases[] = {
        {"node only", {"service/bs"}},
        {"no semaphore folder", {"service/bs", "service/bs/control_node"}},
    };
    // Each case creates only its listed nodes, deletes the service, then removes anything left, so
    // the next case starts from an empty service folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& relative : c.made)
            ASSERT_EQ(ZOK, admin_->create(path(relative), ""));
        zk_service* bs = nullptr;
        ASSERT_EQ(0, manager_.new_service("bs", &bs, rp_));
        // Deleting must succeed even though the control node or its semaphore folder is missing.
        EXPECT_EQ(0, manager_.delete_service(*bs));
        EXPECT_EQ(ZNONODE, admin_->exists(path("service/bs")));
        // Cleanup ignores the answers: after a successful delete these nodes are already gone. The
        // child is removed before its parent.
        admin_->remove(path("service/bs/control_node"));
        admin_->remove(path("service/bs"));
    }
}

TEST_F(ZkServices, InstanceDeleteGoesOnPastNodesAlreadyGone) {
    add<zk_slavenode>("host7");
    zk_service* bs = add<zk_service>("bs");
    const std::string id = add_instance(bs, "host7")->get_id();
    // Removes the slave node's link and one child of the instance, so the delete meets two nodes
    // that are already gone.
    ASSERT_EQ(ZOK, admin_->remove(path("slavenode/host7/" + id)));
    ASSERT_EQ(ZOK, admin_->remove(path("service/bs/" + id + "/current_state")));

    zk_service_instance* instance = nullptr;
    ASSERT_EQ(0, bs->get_service_instance_by_id(id, &instance, rp_));
    // The delete goes on past the missing nodes and still answers 0, leaving only the service's
    // control node.
    EXPECT_EQ(0, instance->delete_from_cluster());
    EXPECT_EQ(std::vector<std::string>{"control_node"}, admin_->children(path("service/bs")));
    EXPECT_EQ(ZK_RET_NODE_NOTEXIST, instance->exists_in_cluster());
    // With the instance node gone, a repeat delete also answers 0.
    EXPECT_EQ(0, instance->delete_from_cluster()) << "nothing left to delete";
}

TEST_F(ZkServices, InstanceIdsNameTheirServiceAndTheStoredSlaveNode) {
    // Stores a numbered instance whose data names slave node host7 but no service, so the service
    // id has to come from the id itself.
    ASSERT_EQ(0, admin_->create(path("service/bs"), "{}"));
    ASSERT_EQ(0, admin_->create(path("service/bs/bs-0000000007"), "{\"slavenode_id\":\"host7\"}"));
    const struct Case {
        const char* name;
        std::function<zk_service_instance&()> make;
        const char* service;
        const char* slavenode;
        std::string path;
    } cases[] = {
        {"numbered id of a stored instance",
         [&]() -> zk_service_instance& {
             return rp_.create<zk_service_instance>("bs-0000000007", &manager_);
         },
         "bs", "host7", path("service/bs/bs-0000000007")},
        {"the stored slave node wins over a given one",
         [&]() -> zk_service_instance& {
             // The service and slave node passed here lose to what the id and the stored node say.
             return rp_.create<zk_service_instance>("bs-0000000007", "other", "host9", &manager_);
         },
         "bs", "host7", path("service/bs/bs-0000000007")},
        {"numbered id without a node",
         [&]() -> zk_service_instance& {
             // No node exists for this number, so the slave-node id stays empty while the service
             // still comes from the id.
             return rp_.create<zk_service_instance>("bs-0000000008", &manager_);
         },
         "bs", "", path("service/bs/bs-0000000008")},
        {"id shorter than a number",
         [&]() -> zk_service_instance& {
             // "x_1" has no ten-digit suffix, so the whole id serves as the service id, giving
             // path service/x_1/x_1.
             return rp_.create<zk_service_instance>("x_1", &manager_);
         },
         "x_1", "", path("service/x_1/x_1")},
        {"new instance",
         [&]() -> zk_service_instance& {
             // An empty id means a new instance: it keeps the given service and slave node and has
             // no path yet.
             return rp_.create<zk_service_instance>("", "bs", "host1", &manager_);
         },
         "bs", "host1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zk_service_instance& instance = c.make();
        EXPECT_EQ(c.path, instance.get_zk_path());
        // With an empty path the planned-state path is empty too, while the commands path becomes
        // just "/command".
        EXPECT_EQ(c.path.empty() ? "" : c.path + "/planned_state",
                  instance.get_zk_path_of_planned_state());
        EXPECT_EQ(c.path + "/command", instance.get_zk_path_of_commands());
        // The getters read the node: without one the fields stay.
        EXPECT_EQ(c.service, instance.get_service_id());
        EXPECT_EQ(c.slavenode, instance.get_slavenode_id());
    }
}

TEST_F(ZkServices, LookupByTypeFindsMissesRefusesBadIdsAndLists) {
    add<zk_idc>("bj");
    add<zk_group>("g1");
    add<zk_slavenode>("host7");
    zk_service* bs = add<zk_service>("bs");
    const std::string instance = add_instance(bs, "host7")->get_id();
    add<zk_job>("j1");
    add<zk_task>("t1");
    add<zk_dyndata_meta>("news");
    add<zk_dyndata>("news_1");
    add<zk_index_type>("web");
    add<zk_index_partition>("web_1");
    add<zk_index>("web_1_20120101");

    // The object's path when found, else the answer.
    typedef std::function<std::string(const std::string&)> finder;
    // The pointer argument only selects T: passing `(zk_idc*)nullptr` builds a finder that calls
    // get_object_by_id<zk_idc>.
    auto by_template = [this](auto* typed) {
        typedef std::remove_pointer_t<decltype(typed)> T;
        return finder([this](const std::string& id) -> std::string {
            // A sentinel that is never dereferenced; it shows whether a failing call wrote to
            // `out`.
            T* const untouched = reinterpret_cast<T*>(0x1);
            T* out = untouched;
            int ret = manager_.get_object_by_id<T>(id, &out, rp_);
            // A failure that changed `out` gets "touched " in front, so it cannot equal `bad` or
            // `missing`, and each failing check below also demands that `out` was left alone.
            if (ret != 0) return (out == untouched ? "" : "touched ") + std::to_string(ret);
            return out->get_zk_path();
        });
    };
    // The expected answers as text, to compare with the finders' string results.
    const std::string bad = std::to_string(ZK_RET_ERROR);
    // The answer a well-formed id of an absent object must give.
    const std::string missing = std::to_string(ZK_RET_NODE_NOTEXIST);
    const struct Case {
        const char* type;
        finder find;
        // `inside` holds a "/", which no node name can: mostly it leads to a
        // node inside the found object. Invalid like `invalid`.
        std::string found, found_path, absent, invalid, inside;
    } cases[] = {
        {"cluster", by_template((zk_cluster*)nullptr), "any", root_, "", "", ""},
        {"idc", by_template((zk_idc*)nullptr), "bj", path("idc/bj"), "sh", "", "bj/control_node"},
        {"group", by_template((zk_group*)nullptr), "g1", path("group/g1"), "g2", "",
         "g1/control_node"},
        {"slave node", found_by(&zk_cluster_manager::get_slavenode_by_id), "host7",
         path("slavenode/host7"), "host8", "", "host7/" + instance},
        {"service", found_by(&zk_cluster_manager::get_service_by_id), "bs", path("service/bs"),
         "as", "", "bs/" + instance},
        {"service instance", found_by(&zk_cluster_manager::get_service_instance_by_id), instance,
         path("service/bs/" + instance), "bs-0000009999", "", instance + "/command"},
        {"job", by_template((zk_job*)nullptr), "j1", path("job/j1"), "j2", "", "j1/control_node"},
        {"task", by_template((zk_task*)nullptr), "t1", path("task/t1"), "t2", "",
         "t1/control_node"},
        {"dyndata definition", by_template((zk_dyndata_meta*)nullptr), "news", path("dyndata/news"),
         "sport", "", "news/news_1"},
        {"dyndata item", by_template((zk_dyndata*)nullptr), "news_1", path("dyndata/news/news_1"),
         "news_2", "sport_1", "news_1/control_node"},
        {"index type", by_template((zk_index_type*)nullptr), "web", path("index/index_info/web"),
         "img", "", "web/web_1"},
        {"index partition", by_template((zk_index_partition*)nullptr), "web_1",
         path("index/index_info/web/web_1"), "web_2", "web", "web_1/web_1_20120101"},
        {"index", by_template((zk_index*)nullptr), "web_1_20120101",
         path("index/index_info/web/web_1/web_1_20120101"), "web_1_1", "web",
         "web_1_20120101/control_node"},
    };
    // Each row is checked for a found id, then for each non-empty case: an absent id, an invalid
    // one and one with a "/".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.found_path, c.find(c.found));
        // Empty strings skip a check; the cluster row, for example, has only the found case.
        if (!c.absent.empty()) {
            EXPECT_EQ(missing, c.find(c.absent));
        }
        if (!c.invalid.empty()) {
            EXPECT_EQ(bad, c.find(c.invalid));
        }
        if (!c.inside.empty()) {
            EXPECT_EQ(bad, c.find(c.inside));
        }
    }
    zk_service_instance* none = nullptr;
    // An empty instance id is refused, not reported as missing.
    EXPECT_EQ(ZK_RET_ERROR, manager_.get_service_instance_by_id("", &none, rp_));

    const struct Listing {
        const char* type;
        std::function<int(std::vector<std::string>*)> list;
        std::vector<std::string> ids;
    } listings[] = {
        {"slave nodes", listing(&zk_cluster_manager::get_all_slavenodes), {"host7"}},
        {"services", listing(&zk_cluster_manager::get_all_services), {"bs"}},
        {"services by template", listing(&zk_cluster_manager::get_all_objects<zk_service>), {"bs"}},
        {"dyndata definitions",
         listing(&zk_cluster_manager::get_all_objects<zk_dyndata_meta>),
         {"news"}},
        {"index types", listing(&zk_search_cluster_manager::get_all_index_types), {"web"}},
    };
    // Each listing must answer 0 and give exactly the ids added above.
    for (const Listing& l : listings) {
        SCOPED_TRACE(l.type);
        std::vector<std::string> ids;
        EXPECT_EQ(0, l.list(&ids));
        EXPECT_EQ(l.ids, ids);
    }

    // Creating an object reads nothing; adding an existing one is refused.
    zk_search_cluster_manager idle("idle");
    zk_service* again = nullptr;
    // `idle` was never connected, yet creation answers 0, showing it reads nothing from the
    // cluster.
    ASSERT_EQ(0, idle.new_service("bs", &again, rp_));
    zk_slavenode* node = nullptr;
    ASSERT_EQ(0, idle.new_slavenode("host7", &node, rp_));
    // A fresh object for "bs", which is already in the cluster.
    ASSERT_EQ(0, manager_.new_object<zk_service>("bs", &again, rp_));
    stderr_capture err;
    // The add is refused because the node exists, and a log line reports the failed
    // add_to_cluster.
    EXPECT_EQ(ZK_RET_NODE_EXIST, manager_.add_service(*again));
    EXPECT_TRUE(err.contains("add_to_cluster failed.")) << err.text();
    ASSERT_EQ(0, manager_.new_slavenode("host7", &node, rp_));
    // A slave node that already exists is refused the same way.
    EXPECT_EQ(ZK_RET_NODE_EXIST, manager_.add_slavenode(*node));
}

// The look-ups, creations and semaphore keys beside the factory templates:
// an id or a key holding "/" would lead inside an object (its control node,
// a holder of its semaphore, a command's children, a slave node's link). Each
// is refused and no node is made, changed or removed.
TEST_F(ZkServices, IdsAndKeysHoldingASlashReachNoNode) {
    add<zk_idc>("bj");
    add<zk_slavenode>("host7");
    zk_service* bs = add<zk_service>("bs");
    zk_service_instance* instance = add_instance(bs, "host7");
    zk_command* command = nullptr;
    ASSERT_EQ(0, instance->new_command("c1", &command, rp_));
    zk_index_type* web = add<zk_index_type>("web");
    zk_index_partition* web_1 = add<zk_index_partition>("web_1");
    add<zk_index>("web_1_20120101");
    zk_idc* bj = nullptr;
    ASSERT_EQ(0, manager_.get_object_by_id<zk_idc>("bj", &bj, rp_));
    ASSERT_EQ(0, bj->create_semaphore("k", 2));
    ASSERT_EQ(0, bj->try_acquire_semaphore("k"));
    // Holds the name of the one holder node the acquire just made under key "k".
    const std::vector<std::string> holders =
        admin_->children(path("idc/bj/control_node/semaphore/k"));
    ASSERT_EQ(1u, holders.size());
    // A semaphore key that leads to the holder node inside the semaphore rather than to a
    // semaphore.
    const std::string holder = "k/" + holders[0];
    // An instance whose stored slave-node id leads to a semaphore of another
    // slave node named like the instance: its delete must not reach it.
    add<zk_slavenode>("host9");
    zk_service_instance* moved = add_instance(bs, "host7");
    // Link paths are slavenode/<slave node id>/<instance id>, so this stored id makes the link
    // path slavenode/host9/control_node/semaphore/<instance id>.
    ASSERT_EQ(0, moved->set_meta_attr("slavenode_id", "host9/control_node/semaphore"));
    zk_slavenode* host9 = nullptr;
    ASSERT_EQ(0, manager_.get_slavenode_by_id("host9", &host9, rp_));
    // That link path is now host9's semaphore named after the instance, the node the delete must
    // leave alone.
    ASSERT_EQ(0, host9->create_semaphore(moved->get_id(), 1));
    // Every case below is checked against this one snapshot.
    const auto before = admin_->tree(root_);

    zk_idc* idc = nullptr;
    zk_group* group = nullptr;
    zk_slavenode* node = nullptr;
    zk_service* service = nullptr;
    zk_index_type* type = nullptr;
    zk_index_partition* partition = nullptr;
    zk_index* index = nullptr;
    zk_service_instance* placed = nullptr;
    std::vector<std::string> names;
    // Receives the limit read; the test only checks the answer and the tree.
    int number = 0;
    const struct Case {
        const char* what;
        std::function<int()> call;
        int answer;
    } cases[] = {
        {"new idc", [&] { return manager_.new_idc("bj/x", &idc, rp_); }, ZK_RET_ERROR},
        {"new group", [&] { return manager_.new_group("g/x", &group, rp_); }, ZK_RET_ERROR},
        {"new slave node", [&] { return manager_.new_slavenode("host7/x", &node, rp_); },
         ZK_RET_ERROR},
        {"new service", [&] { return manager_.new_service("bs/x", &service, rp_); }, ZK_RET_ERROR},
        {"new index type", [&] { return manager_.new_index_type("web/x", &type, rp_); },
         ZK_RET_ERROR},
        {"partition of a type",
         [&] { return web->get_index_partition_by_id("web_1/web_1_20120101", &partition, rp_); },
         ZK_RET_ERROR},
        {"index of a partition",
         [&] { return web_1->get_index_by_id("web_1_20120101/control_node", &index, rp_); },
         ZK_RET_ERROR},
        {"command of an instance",
         [&] { return instance->get_command_by_id("c1/control_node", &command, rp_); },
         ZK_RET_ERROR},
        {"new command", [&] { return instance->new_command("c1/x", &command, rp_); }, ZK_RET_ERROR},
        {"new instance on a slave node",
         [&] { return bs->new_service_instance(&placed, "host7/x", rp_); }, ZK_RET_ERROR},
        {"instance added with its slave node",
         [&] {
             return rp_.create<zk_service_instance>("", "bs", "host7/x", &manager_)
                 .add_to_cluster();
         },
         ZK_RET_ERROR},
        {"instance delete by its stored slave node",
         [&] {
             zk_service_instance* found = nullptr;
             int ret = manager_.get_service_instance_by_id(moved->get_id(), &found, rp_);
             return ret != 0 ? ret : bs->delete_service_instance(found);
         },
         ZK_RET_ERROR},
        {"semaphore create", [&] { return bj->create_semaphore("k/x", 1); }, ZK_RET_ERROR},
        {"semaphore test", [&] { return bj->has_semaphore(holder); }, ZK_RET_ERROR},
        {"semaphore destroy", [&] { return bj->destroy_semaphore(holder); }, ZK_RET_SEM_NOTEXIST},
        {"semaphore limit read", [&] { return bj->get_semaphore_resource_num(holder, &number); },
         ZK_RET_ERROR},
        {"semaphore limit write", [&] { return bj->set_semaphore_resource_num(holder, 5); },
         ZK_RET_ERROR},
        {"semaphore holders", [&] { return bj->get_semaphore_holders(holder, &names); },
         ZK_RET_ERROR},
        {"semaphore try", [&] { return bj->try_acquire_semaphore(holder); }, ZK_RET_SEM_NOTEXIST},
        {"semaphore release", [&] { return bj->release_semaphore(holder); }, ZK_RET_SEM_NOTEXIST},
    };
    // Cases run in order against the same snapshot, so any node a case makes, changes or removes
    // is reported at that case and at every later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.answer, c.call());
        // Compared with EXPECT_TRUE so a failure does not print both whole trees.
        EXPECT_TRUE(before == admin_->tree(root_)) << "the cluster tree changed";
    }
    // The holders listing was refused before it wrote any names.
    EXPECT_TRUE(names.empty());
}

TEST_F(ZkServices, SlaveNodesAreSelectedByIdcAndGroup) {
    add<zk_idc>("bj");
    add<zk_idc>("sh");
    add<zk_group>("g1");
    add<zk_slavenode>("host1", "{\"idc\":\"bj\",\"group\":\"g1\"}");
    add<zk_slavenode>("host2", "{\"idc\":\"sh\",\"group\":\"g1\"}");
    // host3 holds its IDC as a number, and host4 has no attributes at all.
    add<zk_slavenode>("host3", "{\"idc\":7}");
    add<zk_slavenode>("host4", "{}");

    const struct Case {
        std::string idc, group;
        int answer;
        std::vector<std::string> ids;
        const char* line;  // a log line the call must write, or ""
    } cases[] = {
        {"", "", 0, {"host1", "host2", "host3", "host4"}, ""},
        // A node without the attribute fails the whole selection.
        {"bj", "", ZK_RET_ATTR_NOTEXIST, {}, "slavenode host4 has no \"idc\" attr"},
        {"nosuch", "", ZK_RET_ERROR, {}, "invaid idc, [nosuch] doesn't exists"},
        {"", "nog", ZK_RET_ERROR, {}, "invaid group, [nog] doesn't exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idc + "/" + c.group);
        std::string idc = c.idc, group = c.group;
        std::vector<zk_slavenode*> out;
        stderr_capture err;
        EXPECT_EQ(c.answer, manager_.get_slavenodes_by_idc_group(&out, rp_, idc, group));
        EXPECT_EQ(c.ids, ids_of(out));
        // An empty line means no log line is checked.
        if (*c.line != '\0') {
            EXPECT_TRUE(err.contains(c.line)) << err.text();
        }
    }

    // The text form of the attribute counts; nodes without one are passed.
    std::vector<zk_slavenode*> by_idc;
    // The number 7 matches the text "7", so host3 is selected; host4, without the attribute, is
    // passed over instead of failing this call.
    ASSERT_EQ(0, manager_.get_all_slavenodes_by_idc("7", &by_idc, rp_));
    EXPECT_EQ(std::vector<std::string>{"host3"}, ids_of(by_idc));
    by_idc.clear();
    ASSERT_EQ(0, manager_.get_all_slavenodes_by_idc("bj", &by_idc, rp_));
    EXPECT_EQ(std::vector<std::string>{"host1"}, ids_of(by_idc));

    // host3 and host4 now match IDC "sh" but have no group, so the filter by group meets a node
    // without the attribute.
    ASSERT_EQ(ZOK, admin_->set(path("slavenode/host4"), "{\"idc\":\"sh\"}"));
    ASSERT_EQ(ZOK, admin_->set(path("slavenode/host3"), "{\"idc\":\"sh\"}"));
    std::string idc = "sh", group = "g1";
    std::vector<zk_slavenode*> out;
    stderr_capture err;
    // host3 and host4 lack "group", so the call fails even though host2 matches.
    EXPECT_EQ(ZK_RET_ATTR_NOTEXIST, manager_.get_slavenodes_by_idc_group(&out, rp_, idc, group));
    EXPECT_TRUE(err.contains(" has no \"group\" attr")) << err.text();
    // A failed selection leaves the output empty.
    EXPECT_TRUE(out.empty());
    // Now every "sh" node has a group; host3's is "g2", so only host2 and host4 are selected.
    ASSERT_EQ(ZOK, admin_->set(path("slavenode/host3"), "{\"idc\":\"sh\",\"group\":\"g2\"}"));
    ASSERT_EQ(ZOK, admin_->set(path("slavenode/host4"), "{\"idc\":\"sh\",\"group\":\"g1\"}"));
    EXPECT_EQ(0, manager_.get_slavenodes_by_idc_group(&out, rp_, idc, group));
    EXPECT_EQ((std::vector<std::string>{"host2", "host4"}), ids_of(out));
}

TEST_F(ZkServices, SafeModeIsOffOnlyWhereTheAttributeIsMissing) {
    zk_slavenode* node = add<zk_slavenode>("host7");
    std::string mode = "unset";
    // A node with no safe_mode attribute reads as "off".
    ASSERT_EQ(0, node->get_safe_mode(&mode));
    EXPECT_EQ("off", mode);
    ASSERT_EQ(0, node->set_safe_mode("on"));
    ASSERT_EQ(0, node->get_safe_mode(&mode));
    EXPECT_EQ("on", mode);
    ASSERT_EQ(0, node->set_safe_mode("off"));
    // Switching off stores "off" explicitly instead of removing the attribute.
    EXPECT_EQ("{\"safe_mode\":\"off\"}", data(node->get_zk_path()));

    // A node that cannot be read says nothing about its mode.
    const struct Case {
        const char* name;
        const char* data;  // null: no node at all
        int answer;
    } cases[] = {
        {"missing node", nullptr, ZK_RET_NODE_NOTEXIST},
        {"data not an object", "[1]", ZK_RET_META_NOTDICT},
        {"data not JSON", "{oops", ZK_RET_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made in the pool only, not added, so its node exists only when a case creates it below.
        zk_slavenode* other = &rp_.create<zk_slavenode>("odd", &manager_);
        if (c.data != nullptr) {
            // Raw data written straight to the node, bypassing the object's own writers.
            ASSERT_EQ(ZOK, admin_->create(other->get_zk_path(), c.data));
        }
        mode = "unset";
        EXPECT_EQ(c.answer, other->get_safe_mode(&mode));
        // A failed read leaves the caller's string as it was.
        EXPECT_EQ("unset", mode);
        // Removed so the next case starts with no node; for the missing-node case the answer is
        // ignored.
        admin_->remove(other->get_zk_path());
    }
}

TEST_F(ZkServices, InstanceGettersAnswerTheirDefaults) {
    add<zk_slavenode>("host7", "{\"idc\":\"bj\"}");
    add<zk_slavenode>("host8");
    zk_service* bs = add<zk_service>("bs");
    zk_service_instance* instance = add_instance(bs, "host7");
    zk_service_instance* elsewhere = add_instance(bs, "host8");

    std::string value;
    // With no stored value the up/down state reads as "down".
    ASSERT_EQ(0, instance->get_updown_state(&value));
    EXPECT_EQ("down", value);
    ASSERT_EQ(0, instance->set_updown_state("up"));
    ASSERT_EQ(0, instance->get_updown_state(&value));
    EXPECT_EQ("up", value);
    ASSERT_EQ(0, instance->set_updown_state("down"));
    // The up/down state is kept in the current_state node, not in the instance node.
    EXPECT_EQ("{\"up_down_state\":\"down\"}", data(instance->get_zk_path_of_current_state()));

    ASSERT_EQ(0, instance->get_state(&value));
    // The state written when the instance was added.
    EXPECT_EQ("NEW", value);
    ASSERT_EQ(0, instance->set_state("RUNNING"));
    ASSERT_EQ(0, instance->get_state(&value));
    EXPECT_EQ("RUNNING", value);

    // Both numeric getters give -1 when the attribute is missing.
    EXPECT_EQ(-1, instance->get_transdb_timeout());
    EXPECT_EQ(-1, instance->get_transdb_priority());
    char buffer[16];
    memset(buffer, 'Z', sizeof(buffer));
    // A missing work path answers -1 and leaves the buffer untouched.
    EXPECT_EQ(-1, instance->get_work_path(buffer, sizeof(buffer) - 1));
    EXPECT_EQ('Z', buffer[0]);
    {
        stderr_capture err;
        // A missing category reads as empty and writes a log line with the instance id.
        EXPECT_EQ("", instance->get_category());
        EXPECT_TRUE(err.contains("get " + instance->get_id() + " category failed")) << err.text();
    }
    // All five attributes are added in one call.
    ASSERT_EQ(0, instance->add_meta_attr({{"trans_db_timeout", "30"},
                                          {"trans_db_priority", "x"},
                                          {"category", "web"},
                                          {"work_path", "/home/w"},
                                          {"serv_port", "8080"}}));
    EXPECT_EQ(30, instance->get_transdb_timeout());
    // The priority "x" is not a number and reads as 0, not as the -1 for a missing one.
    EXPECT_EQ(0, instance->get_transdb_priority());
    EXPECT_EQ("web", instance->get_category());
    // "/home/w" is seven characters, inside the fifteen allowed.
    ASSERT_EQ(0, instance->get_work_path(buffer, sizeof(buffer) - 1));
    EXPECT_STREQ("/home/w", buffer);
    // With length 3, "8080" is cut to "808"; only those three bytes are compared.
    ASSERT_EQ(0, instance->get_serv_port(buffer, 3));
    EXPECT_EQ("808", std::string(buffer, 3)) << "cut at the length given";
    // A negative length is refused with -1.
    EXPECT_EQ(-1, instance->get_serv_port(buffer, -1));

    EXPECT_EQ("bj", instance->get_idc_id());
    stderr_capture err;
    // host8 has no "idc", so the instance gets an empty IDC and a log line naming the slave node.
    EXPECT_EQ("", elsewhere->get_idc_id());
    EXPECT_TRUE(err.contains("Error while get meta key=idc from slavenode host8")) << err.text();
    zk_service* service = nullptr;
    ASSERT_EQ(0, instance->get_service(&service, rp_));
    EXPECT_EQ("bs", service->get_id());
    zk_slavenode* node = nullptr;
    ASSERT_EQ(0, instance->get_slavenode(&node, rp_));
    EXPECT_EQ("host7", node->get_id());
}

TEST_F(ZkServices, ReplacingInstanceMetadataKeepsItsSlaveNode) {
    add<zk_slavenode>("host7");
    zk_service_instance* instance = add_instance(add<zk_service>("bs"), "host7");
    vask::var::Dict& doc = rp_.create<vask::var::Dict>();
    doc.set("state", rp_.create<vask::var::String>("RUNNING"));
    doc.set("slavenode_id", rp_.create<vask::var::String>("host9"));
    std::map<std::string, std::string> merge;
    // `merge` receives the keys whose stored values were kept over the new document.
    ASSERT_EQ(0, instance->set_meta_all(doc, &merge));
    // The new state is written, but the slave node stays host7 instead of host9.
    EXPECT_EQ("{\"slavenode_id\":\"host7\",\"state\":\"RUNNING\"}", data(instance->get_zk_path()));
    EXPECT_EQ((std::map<std::string, std::string>{{"slavenode_id", "host7"}}), merge);
}

TEST_F(ZkServices, TheFirstIncompleteCommandInListingOrderIsAnswered) {
    add<zk_slavenode>("host7");
    zk_service_instance* instance = add_instance(add<zk_service>("bs"), "host7");
    // A sentinel that must be replaced: with no commands, the call answers 0 and sets null.
    zk_command* command = reinterpret_cast<zk_command*>(0x1);
    ASSERT_EQ(0, instance->get_incomplete_command(&command, rp_));
    EXPECT_EQ(nullptr, command);

    // c4 gets no is_completed attribute at all, so only c2 and c3 count as incomplete.
    const std::map<std::string, std::string> completed = {
        {"c1", "yes"}, {"c2", "no"}, {"c3", "no"}, {"c4", ""}};
    for (const auto& entry : completed) {
        ASSERT_EQ(0, instance->new_command(entry.first, &command, rp_));
        if (!entry.second.empty()) {
            ASSERT_EQ(0, command->add_meta_attr("is_completed", entry.second));
        }
    }
    std::string first;
    // Finds the first "no" command in the order the cluster lists children, which is the order the
    // call is expected to follow.
    for (const std::string& id : admin_->children(instance->get_zk_path_of_commands())) {
        if (first.empty() && completed.at(id) == "no") first = id;
    }
    ASSERT_EQ(0, instance->get_incomplete_command(&command, rp_));
    ASSERT_NE(nullptr, command);
    EXPECT_EQ(first, command->get_id());

    std::vector<zk_command*> commands;
    ASSERT_EQ(0, instance->get_all_commands(&commands, rp_));
    // The listing holds all four commands, whatever their completion state.
    EXPECT_EQ((std::vector<std::string>{"c1", "c2", "c3", "c4"}), ids_of(commands));
    ASSERT_EQ(0, instance->get_command_by_id("c2", &command, rp_));
    // Adding an existing command id is refused, and the output pointer is set to null.
    EXPECT_EQ(ZK_RET_NODE_EXIST, instance->new_command("c2", &command, rp_));
    EXPECT_EQ(nullptr, command);
}

}  // namespace
