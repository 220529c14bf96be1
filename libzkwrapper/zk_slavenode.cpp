/*
 * Implements slave-node look-ups and upkeep on top of the cluster manager: paths are the manager's
 * root plus "/slavenode/<id>", look-ups go through the manager's get_object_by_id and
 * collect_children, and filtering reads each node's "idc" and "group" metadata attributes. Safe
 * mode lives in the "safe_mode" attribute, whose existence is checked before it is read or
 * written. Deletion first lists the node's children and refuses while any remain, then hands over
 * to the base class. Found objects are created in the caller's pool `rp`, while existence checks
 * use a local scratch pool.
 */
#include "libzkwrapper/zk_slavenode.h"

#include "libzkwrapper/zk_idc.h"
#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_service.h"

namespace zkwrapper {

namespace {

// Whether `node`'s attribute `key` reads `wanted`: 0 with `*match` set, or
// the failed read's code after its log line.
int attribute_matches(zk_slavenode* node, const char* key, const std::string& wanted, bool* match) {
    std::string value;
    // A failed read returns before `*match` is written, and the caller stops at that code anyway.
    int ret = node->get_meta_attr(key, &value);
    if (ret != ZK_RET_OK) {
        zk_log(16, "slavenode %s has no \"%s\" attr", node->get_id().c_str(), key);
        return ret;
    }
    *match = value == wanted;
    return ZK_RET_OK;
}

}  // namespace

std::string zk_slavenode::base_path(zk_cluster_manager* context) {
    return context->get_root_path() + "/slavenode";
}

std::string zk_slavenode::get_zk_path() const {
    return base_path(context_) + "/" + id_;
}

int zk_slavenode::find_node_by_id(zk_cluster_manager* context, const std::string& id,
                                  zk_slavenode** out, vask::ResourcePool& rp) {
    return context->get_object_by_id<zk_slavenode>(id, out, rp);
}

int zk_slavenode::find_all_nodes(zk_cluster_manager* context, std::vector<zk_slavenode*>* out,
                                 vask::ResourcePool& rp) {
    // Each child name becomes an object through find_node_by_id; a failed look-up hands null back
    // to collect_children.
    return context->collect_children(base_path(context), out, [&](const std::string& name) {
        zk_slavenode* node = nullptr;
        return find_node_by_id(context, name, &node, rp) == ZK_RET_OK ? node : nullptr;
    });
}

int zk_slavenode::find_nodes_by_idc_group(zk_cluster_manager* context,
                                          std::vector<zk_slavenode*>* out, vask::ResourcePool& rp,
                                          std::string& idc, std::string& group) {
    out->clear();
    // The IDC and group objects are only needed to prove that they exist, so they go into a pool
    // freed on return rather than into the caller's `rp`.
    vask::ResourcePool scratch;
    // An empty IDC skips both this check and the per-node "idc" test below, so it matches every
    // node.
    if (!idc.empty()) {
        zk_idc* found = nullptr;
        if (zk_idc::find_idc_by_id(context, idc, &found, scratch) != ZK_RET_OK) {
            zk_log(16, "invaid idc, [%s] doesn't exists", idc.c_str());
            return ZK_RET_ERROR;
        }
    }
    if (!group.empty()) {
        zk_group* found = nullptr;
        if (zk_group::find_group_by_id(context, group, &found, scratch) != ZK_RET_OK) {
            zk_log(16, "invaid group, [%s] doesn't exists", group.c_str());
            return ZK_RET_ERROR;
        }
    }
    std::vector<zk_slavenode*> all;
    int ret = find_all_nodes(context, &all, rp);
    if (ret != ZK_RET_OK) {
        zk_log(16, "find all nodes failed");
        return ret;
    }
    // When `idc` is empty, `ret` still holds the ZK_RET_OK from find_all_nodes. The "group" read
    // is skipped once "idc" already mismatches. For example, with idc "bj" and group "g1", a node
    // whose "idc" reads "sh" is dropped without reading "group", so a missing "group" there does
    // not fail the call.
    for (zk_slavenode* node : all) {
        bool match = true;
        if (!idc.empty()) ret = attribute_matches(node, "idc", idc, &match);
        if (ret == ZK_RET_OK && match && !group.empty())
            ret = attribute_matches(node, "group", group, &match);
        // Nodes matched so far are discarded, so a failed read leaves `out` empty, as the
        // existence checks do.
        if (ret != ZK_RET_OK) {
            out->clear();
            return ret;
        }
        if (match) out->push_back(node);
    }
    return ZK_RET_OK;
}

int zk_slavenode::get_service_instance_by_id(const std::string& id, zk_service_instance** out,
                                             vask::ResourcePool& rp) {
    // Delegates to the service-instance look-up with no test that the instance is linked under
    // this node.
    return zk_service_instance::find_service_instance_by_id(context_, id, out, rp);
}

int zk_slavenode::get_all_service_instances(std::vector<zk_service_instance*>* out,
                                            vask::ResourcePool& rp) {
    // Each child name under this node's own path becomes an instance built directly in `rp`,
    // without any existence check.
    return context_->collect_children(get_zk_path(), out, [&](const std::string& name) {
        return &rp.create<zk_service_instance>(name, context_);
    });
}

int zk_slavenode::get_safe_mode(std::string* on_off) {
    // There are three outcomes: the attribute exists and is read; it is absent and "off" is
    // reported; any other code is returned unchanged.
    int ret = has_meta_attr("safe_mode");
    if (ret == ZK_RET_ATTR_EXIST) return get_meta_attr("safe_mode", on_off);
    // Only a node without the attribute is off: a failed read says nothing
    // about the mode, and reporting "off" for it could send work to a node
    // an operator took out.
    if (ret != ZK_RET_ATTR_NOTEXIST) return ret;
    *on_off = "off";
    return ZK_RET_OK;
}

int zk_slavenode::set_safe_mode(const std::string& on_off) {
    // Any answer other than ZK_RET_ATTR_EXIST, including a failed check, leads to add_meta_attr.
    if (has_meta_attr("safe_mode") == ZK_RET_ATTR_EXIST) return set_meta_attr("safe_mode", on_off);
    return add_meta_attr("safe_mode", on_off);
}

int zk_slavenode::delete_from_cluster() {
    // The links name the instances; nothing of them needs reading here.
    std::vector<std::string> instances;
    // Only the child names are needed, so the bare listing call is used instead of building
    // instance objects.
    int ret = zk_node_children(context_, get_zk_path(), &instances);
    if (ret != ZK_RET_OK) {
        zk_log(16, "%s get service instance failed", id_.c_str());
        return ret;
    }
    // The refusal is reported as ZK_RET_ERROR and the node is left in place.
    if (!instances.empty()) {
        zk_log(16, "%s has unreleased service instance", id_.c_str());
        return ZK_RET_ERROR;
    }
    return zk_object::delete_from_cluster();
}

}  // namespace zkwrapper
