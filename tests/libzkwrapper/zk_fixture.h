// A manager connected with digest credentials to the test run's ZooKeeper,
// under a root node of the test's own, and a plain object type over any path.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zk_object.h"
#include "tests/support/test_services.h"
#include "tests/support/zk_test_client.h"

namespace zk_testing {

// An object of no particular kind: its node is the path it is given.
class test_object : public zkwrapper::zk_object {
public:
    test_object(const std::string& path, zkwrapper::zk_cluster_manager* manager)
        : zk_object(path.substr(path.rfind('/') + 1), manager), path_(path) {}
    std::string get_zk_path() const override { return path_; }

    vask::var::Dict& meta() { return *meta_; }
    using zk_object::acl;
    using zk_object::zk_node_load_meta;
    using zk_object::zk_node_save_meta;

private:
    std::string path_;
};

// The ids of a listing of objects, sorted: listings come in the server's
// order.
template <class T>
std::vector<std::string> ids_of(const std::vector<T*>& objects) {
    std::vector<std::string> ids;
    for (const T* o : objects) ids.push_back(o->get_id());
    std::sort(ids.begin(), ids.end());
    return ids;
}

class ZkFixture : public ::testing::Test {
protected:
    static constexpr const char* kUser = "zkuser";
    static constexpr const char* kPassword = "zkpw";

    void SetUp() override {
        hosts_ = vorlin_test::zk_hosts();
        root_ = vorlin_test::unique_root_path();
        ASSERT_EQ(0, manager_.connect(hosts_, root_, kUser, kPassword, true));
        ASSERT_EQ(0, test_object(root_, &manager_).zk_node_create(root_, "{}"));
        admin_ = std::make_unique<vorlin_test::zk_test_client>(
            hosts_, std::string(kUser) + ":" + kPassword);
    }

    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // The node's data as the server holds it ("<missing>" when it is not there).
    std::string data(const std::string& node_path) const {
        std::string out;
        return admin_->get(node_path, &out) == ZOK ? out : "<missing>";
    }

    std::string hosts_;
    std::string root_;
    zkwrapper::zk_search_cluster_manager manager_{"test"};
    std::unique_ptr<vorlin_test::zk_test_client> admin_;
};

}  // namespace zk_testing
