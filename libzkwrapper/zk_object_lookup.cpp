// The manager's typed accessors of the cluster, its slave nodes, services
// and instances: each creates in the caller's pool or forwards to the
// object class's finder, or to the object itself for add and delete.
#include "libzkwrapper/zk_cluster.h"
#include "libzkwrapper/zk_cluster_manager.h"
#include "libzkwrapper/zk_service.h"
#include "libzkwrapper/zk_slavenode.h"

namespace zkwrapper {

int zk_cluster_manager::new_slavenode(const std::string& id, zk_slavenode** node,
                                      vask::ResourcePool& rp) {
    // Creates the object in `rp` and checks only its id through valid(). No node is looked up or
    // created, so this is how an object is built before add_slavenode.
    return new_object<zk_slavenode>(id, node, rp);
}

int zk_cluster_manager::new_service(const std::string& id, zk_service** service,
                                    vask::ResourcePool& rp) {
    return new_object<zk_service>(id, service, rp);
}

int zk_cluster_manager::get_cluster(zk_cluster** cluster, vask::ResourcePool& rp) {
    *cluster = &rp.create<zk_cluster>(std::string(), this);
    return ZK_RET_OK;
}

int zk_cluster_manager::get_slavenode_by_id(const std::string& id, zk_slavenode** node,
                                            vask::ResourcePool& rp) {
    // The class's finder decides both validity and existence.
    return zk_slavenode::find_node_by_id(this, id, node, rp);
}

int zk_cluster_manager::get_all_slavenodes(std::vector<zk_slavenode*>* nodes,
                                           vask::ResourcePool& rp) {
    return zk_slavenode::find_all_nodes(this, nodes, rp);
}

int zk_cluster_manager::get_slavenodes_by_idc_group(std::vector<zk_slavenode*>* nodes,
                                                    vask::ResourcePool& rp, std::string& idc,
                                                    std::string& group) {
    return zk_slavenode::find_nodes_by_idc_group(this, nodes, rp, idc, group);
}

int zk_cluster_manager::get_service_by_id(const std::string& id, zk_service** service,
                                          vask::ResourcePool& rp) {
    return zk_service::find_service_by_id(this, id, service, rp);
}

int zk_cluster_manager::get_all_services(std::vector<zk_service*>* services,
                                         vask::ResourcePool& rp) {
    return zk_service::find_all_services(this, services, rp);
}

int zk_cluster_manager::get_service_instance_by_id(const std::string& id,
                                                   zk_service_instance** instance,
                                                   vask::ResourcePool& rp) {
    return zk_service_instance::find_service_instance_by_id(this, id, instance, rp);
}

int zk_cluster_manager::add_object(zk_object* object) {
    // Virtual dispatch to the object's own add_to_cluster; its codes, such as 11 for an existing
    // node, are passed through unchanged.
    return object->add_to_cluster();
}

int zk_cluster_manager::delete_object(zk_object* object) {
    return object->delete_from_cluster();
}

int zk_cluster_manager::add_service(zk_service& service) {
    return service.add_to_cluster();
}

int zk_cluster_manager::delete_service(zk_service& service) {
    return service.delete_from_cluster();
}

int zk_cluster_manager::add_slavenode(zk_slavenode& node) {
    return node.add_to_cluster();
}

int zk_cluster_manager::delete_slavenode(zk_slavenode& node) {
    return node.delete_from_cluster();
}

int zk_search_cluster_manager::get_all_slavenodes_by_idc(const std::string& idc_id,
                                                         std::vector<zk_slavenode*>* nodes,
                                                         vask::ResourcePool& rp) {
    std::vector<zk_slavenode*> all;
    // Nodes are created in the caller's pool, so the ones pushed into `nodes` outlive the scratch
    // pools below.
    int ret = get_all_slavenodes(&all, rp);
    if (ret != ZK_RET_OK) return ret;
    for (zk_slavenode* node : all) {
        // A fresh pool per node holds only that node's metadata document and frees it at the end
        // of each iteration, so memory does not grow with the number of nodes.
        vask::ResourcePool scratch;
        vask::var::Dict* meta = nullptr;
        ret = node->get_meta_all(&meta, scratch);
        // A metadata read failure ends the scan with its code; matches found before it stay in
        // `nodes`.
        if (ret != ZK_RET_OK) return ret;
        const vask::var::IVar& idc = meta->get(vask::string("idc"));
        // A node without an idc attribute is skipped, not treated as an error.
        if (idc.is_null()) continue;
        vask::string text = idc.to_string();
        // Compared by length and bytes: idc_id "bj" matches a node whose idc is "bj" but not one
        // whose idc is "bj1".
        if (idc_id == std::string(text.c_str(), text.size())) nodes->push_back(node);
    }
    return ZK_RET_OK;
}

}  // namespace zkwrapper
