// A slave node (R/slavenode/<id>): a worker machine with its "idc", "group"
// and "safe_mode" attributes, and one empty link child per service instance
// placed on it. Objects are created in a caller's pool; one thread at a
// time.
#pragma once

#include <string>
#include <vector>

#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_object_factory.h"

namespace zkwrapper {

class zk_service_instance;

class zk_slavenode : public zk_object {
public:
    zk_slavenode(const std::string& id, zk_cluster_manager* context) : zk_object(id, context) {}

    // R/slavenode
    static std::string base_path(zk_cluster_manager* context);
    std::string get_zk_path() const override;
    // Refused (1) while an instance link remains below the node.
    int delete_from_cluster() override;

    // 0 with `*out` set when the node exists, else the existence answer.
    static int find_node_by_id(zk_cluster_manager* context, const std::string& id,
                               zk_slavenode** out, vask::ResourcePool& rp);
    // Every child looked up in listing order; the first failed look-up
    // empties `out` and answers 1.
    static int find_all_nodes(zk_cluster_manager* context, std::vector<zk_slavenode*>* out,
                              vask::ResourcePool& rp);
    // The nodes whose "idc" and "group" equal the given ones (an empty one
    // selects all); the IDC and the group must exist. `out` is emptied first
    // and again on failure.
    static int find_nodes_by_idc_group(zk_cluster_manager* context, std::vector<zk_slavenode*>* out,
                                       vask::ResourcePool& rp, std::string& idc,
                                       std::string& group);

    // Any instance of the cluster: the placement is not checked.
    int get_service_instance_by_id(const std::string& id, zk_service_instance** out,
                                   vask::ResourcePool& rp);
    // One instance per link, each constructed from its id (which reads its
    // node); the links are not tested.
    int get_all_service_instances(std::vector<zk_service_instance*>* out, vask::ResourcePool& rp);

    // "off" when the node has no "safe_mode"; a failed read answers its code.
    int get_safe_mode(std::string* on_off);
    // Sets the attribute, adding it the first time.
    int set_safe_mode(const std::string& on_off);
};

}  // namespace zkwrapper
