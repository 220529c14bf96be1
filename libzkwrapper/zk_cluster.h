// The object of a cluster's own node (the manager's root path) and the two
// building blocks of the cluster check and repair: one skeleton node, one
// lock semaphore. The cluster object is created in a caller's pool and used
// by one thread at a time; the helpers take the session handle from their
// caller, who holds it for the span of the call.
#pragma once

#include <zookeeper/zookeeper.h>

#include <string>

#include "libzkwrapper/zk_object.h"

namespace zkwrapper {

class zk_cluster : public zk_object {
public:
    // The id is always the manager's root path, whatever is given.
    explicit zk_cluster(zk_cluster_manager* manager);
    zk_cluster(const std::string& id, zk_cluster_manager* manager);

    // The id is the root path itself, never an outside one.
    bool valid() override { return true; }
    std::string get_zk_path() const override;
};

// One structural node of the cluster: 0 when it exists; without `repair` 1
// when it is missing; with `repair` a missing node is created persistent
// with the data "{}" under `acl`, and a node another process created in the
// meantime counts as made. 12 parent missing, 14 not authorised, else 1.
int check_and_create_path(zhandle_t* zh, const std::string& path, int repair,
                          const ACL_vector* acl);

// The semaphore `key` of `object`: 0 when it exists (its limit left as it
// is) or, with `repair`, once created with `resource_num` places, also by
// another process in the meantime; else 1.
int check_and_create_semaphore(zk_object& object, const std::string& key, unsigned resource_num,
                               int repair);

}  // namespace zkwrapper
