// The three factory templates of the cluster manager, one body each for every
// object type: an object is created in the caller's pool from its id and the
// manager, asked whether its id is valid (which for a dynamic-data item reads
// ZooKeeper), and for a look-up its node is tested. Include wherever a
// template is instantiated; the chief header includes it.
#pragma once

#include <string>
#include <vector>

#include "libzkwrapper/zk_error.h"
#include "libzkwrapper/zk_object.h"

namespace zkwrapper {

template <class T>
int zk_cluster_manager::new_object(const std::string& id, T** object, vask::ResourcePool& rp) {
    T& created = rp.create<T>(id, this);
    if (!created.valid()) return ZK_RET_ERROR;
    *object = &created;
    return ZK_RET_OK;
}

template <class T>
int zk_cluster_manager::get_object_by_id(const std::string& id, T** object,
                                         vask::ResourcePool& rp) {
    T& created = rp.create<T>(id, this);
    if (!created.valid()) return ZK_RET_ERROR;
    // The node path itself, not the class's own existence test.
    int ret = zk_object::zk_node_exists(this, created.get_zk_path());
    if (ret != ZK_RET_NODE_EXIST) return ret;
    *object = &created;
    return ZK_RET_OK;
}

template <class T, class Make>
int zk_cluster_manager::collect_children(const std::string& folder, std::vector<T*>* objects,
                                         Make make) {
    std::vector<std::string> names;
    int ret = zk_object::zk_node_children(this, folder, &names);
    if (ret != ZK_RET_OK) return ret;
    for (const std::string& name : names) {
        T* object = make(name);
        if (object == nullptr) {
            objects->clear();
            return ZK_RET_ERROR;
        }
        objects->push_back(object);
    }
    return ZK_RET_OK;
}

template <class T>
int zk_cluster_manager::get_all_objects(std::vector<T*>* objects, vask::ResourcePool& rp) {
    return collect_children(T::base_path(this), objects,
                            [&](const std::string& name) { return &rp.create<T>(name, this); });
}

}  // namespace zkwrapper
