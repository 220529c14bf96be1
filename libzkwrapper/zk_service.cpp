// Services: the service node with its control node pair and default planned
// state document, the instances below it, and the look-ups.
#include "libzkwrapper/zk_service.h"

#include "libzkwrapper/zk_log.h"
#include "vask/var/Dict.h"

namespace zkwrapper {

namespace {

// Bounds the default planned state written when a service is added.
const int kDefaultPlannedStateSize = 10240;

}  // namespace

// The default planned state starts as an empty Dict; add_to_cluster serializes whatever it holds
// at that moment.
zk_service::zk_service(const std::string& id, zk_cluster_manager* context)
    : zk_object(id, context), default_planned_state_(&rp_.create<vask::var::Dict>()) {}

// With a root of "/r", services sit at "/r/service" and the service "web" at "/r/service/web".
std::string zk_service::base_path(zk_cluster_manager* context) {
    return context->get_root_path() + "/service";
}

std::string zk_service::get_zk_path() const {
    return base_path(context_) + "/" + id_;
}

std::string zk_service::get_zk_path_of_default_planned_state() const {
    // For "web" this gives "/r/service/web" + CONTROL_NODE_PATH + "/default_planned_state", below
    // the control node rather than directly under the service node.
    return get_zk_path() + CONTROL_NODE_PATH + "/default_planned_state";
}

// The document is written only after the base add succeeds; if serializing or creating it fails,
// the service node made by the base add stays in place.
int zk_service::add_to_cluster() {
    int ret = zk_object::add_to_cluster();
    if (ret != ZK_RET_OK) {
        zk_log(16, "add_to_cluster failed.");
        return ret;
    }
    char text[kDefaultPlannedStateSize];
    // Serialized into a stack buffer of kDefaultPlannedStateSize bytes; a non-OK answer is
    // returned unchanged after the service node already exists.
    ret = serialize_ivar_to_json(default_planned_state_, text, sizeof(text));
    if (ret != ZK_RET_OK) return ret;
    std::string path = get_zk_path_of_default_planned_state();
    ret = zk_node_create(path, text);
    if (ret != ZK_RET_OK) {
        zk_log(16, "zk_node_create() failed. service_id=%s, path=%s", id_.c_str(), path.c_str());
        return ret;
    }
    return ZK_RET_OK;
}

int zk_service::delete_from_cluster() {
    // Only an exact "exists" answer goes on, so an error from the existence check is also reported
    // as missing.
    if (zk_node_exists(context_, get_zk_path()) != ZK_RET_NODE_EXIST) return ZK_RET_NODE_NOTEXIST;
    // Starts false so that a check which answers without setting it reads as no holder.
    bool held = false;
    int ret = has_unreleased_semaphore(&held);
    // A service whose add stopped before its semaphore folder holds none;
    // answering "missing" would leave an existing node that no delete takes.
    if (ret != ZK_RET_OK && ret != ZK_RET_NODE_NOTEXIST) return ret;
    if (held) {
        zk_log(16, "Can't delete: still unreleased semaphore, %s", get_zk_path().c_str());
        return ZK_RET_ERROR;
    }
    std::vector<std::string> instances;
    // The plain, not raw, listing; any child of the service node counts as an instance here.
    ret = zk_node_children(context_, get_zk_path(), &instances);
    if (ret != ZK_RET_OK) return ret;
    // Remaining instances block the delete before any control node is touched.
    if (!instances.empty()) return ZK_RET_NODE_NOTEMPTY;
    // Semaphore nodes go as plain nodes: a place taken since the test above
    // refuses the delete instead of being taken from its holder.
    ret = zk_node_delete_control_tree(get_zk_path() + CONTROL_NODE_PATH);
    // A control tree that is already gone is accepted, so a delete retried after the last step
    // failed can still finish.
    if (ret != ZK_RET_OK && ret != ZK_RET_NODE_NOTEXIST) return ZK_RET_ERROR;
    // The service node goes last, once nothing below it remains; every failure becomes the generic
    // error.
    return zk_node_delete(get_zk_path()) == ZK_RET_OK ? ZK_RET_OK : ZK_RET_ERROR;
}

int zk_service::new_service_instance(zk_service_instance** out, const std::string& slavenode_id,
                                     vask::ResourcePool& rp) {
    // The slave-node id becomes a component of the link path, so it is checked here; the instance
    // id stays empty until add_to_cluster takes the server-given name.
    if (out == nullptr || !id_is_node_name(slavenode_id)) return ZK_RET_ERROR;
    *out = &rp.create<zk_service_instance>("", id_, slavenode_id, context_);
    return ZK_RET_OK;
}

int zk_service::add_service_instance(zk_service_instance* instance) {
    if (instance == nullptr) return ZK_RET_ERROR;
    // Nothing is written when the instance add fails; a later failure leaves the instance in
    // ZooKeeper without this service's defaults.
    int ret = instance->add_to_cluster();
    if (ret != ZK_RET_OK) return ret;
    // The defaults are read afresh from the document node into a pool that lives only for this
    // call, not taken from default_planned_state_.
    vask::ResourcePool scratch;
    vask::var::Dict* defaults = nullptr;
    ret = get_default_planned_state_all(&defaults, scratch);
    if (ret != ZK_RET_OK) return ret;
    return instance->set_planned_state_all(*defaults);
}

int zk_service::delete_service_instance(zk_service_instance* instance) {
    if (instance == nullptr) return ZK_RET_ERROR;
    return instance->delete_from_cluster();
}

int zk_service::get_service_instance_by_id(const std::string& id, zk_service_instance** out,
                                           vask::ResourcePool& rp) {
    return zk_service_instance::find_service_instance_by_id(context_, id, out, rp);
}

int zk_service::get_all_service_instances(std::vector<zk_service_instance*>* out,
                                          vask::ResourcePool& rp) {
    // Each child name goes through the id constructor, which derives the service id from the name
    // and reads the slave-node id from that child's metadata.
    return context_->collect_children(get_zk_path(), out, [&](const std::string& name) {
        return &rp.create<zk_service_instance>(name, context_);
    });
}

int zk_service::find_service_by_id(zk_cluster_manager* context, const std::string& id,
                                   zk_service** out, vask::ResourcePool& rp) {
    return context->get_object_by_id<zk_service>(id, out, rp);
}

int zk_service::find_all_services(zk_cluster_manager* context, std::vector<zk_service*>* out,
                                  vask::ResourcePool& rp) {
    return context->collect_children(base_path(context), out, [&](const std::string& name) {
        // A name whose look-up fails yields null instead of a partly built service; that is how
        // the failure reaches collect_children.
        zk_service* service = nullptr;
        return find_service_by_id(context, name, &service, rp) == ZK_RET_OK ? service : nullptr;
    });
}

int zk_service::has_default_planned_state_attr(const std::string& key) {
    return zk_node_has_meta_attr(key, get_zk_path_of_default_planned_state(),
                                 default_planned_state_);
}

int zk_service::add_default_planned_state_attr(const std::string& key, const std::string& value) {
    // The single-key forms wrap their key in a one-entry map or vector, so each family has one
    // code path.
    return add_default_planned_state_attr(std::map<std::string, std::string>{{key, value}});
}

int zk_service::add_default_planned_state_attr(
    const std::map<std::string, std::string>& key_values) {
    return zk_node_add_meta_attr(key_values, get_zk_path_of_default_planned_state(),
                                 default_planned_state_);
}

int zk_service::del_default_planned_state_attr(const std::string& key) {
    return del_default_planned_state_attr(std::vector<std::string>{key});
}

int zk_service::del_default_planned_state_attr(const std::vector<std::string>& keys) {
    return zk_node_del_meta_attr(keys, get_zk_path_of_default_planned_state(),
                                 default_planned_state_);
}

int zk_service::get_default_planned_state_attr(const std::string& key, std::string* value) {
    std::vector<std::string> values;
    int ret = get_default_planned_state_attr(std::vector<std::string>{key}, values);
    // values.front() is read only on success, when the one-key request has produced its value; a
    // null value pointer still gets the answer code.
    if (ret == ZK_RET_OK && value != nullptr) *value = values.front();
    return ret;
}

int zk_service::get_default_planned_state_attr(const std::vector<std::string>& keys,
                                               std::vector<std::string>& values) {
    return zk_node_get_meta_attr(keys, values, get_zk_path_of_default_planned_state(),
                                 default_planned_state_);
}

int zk_service::set_default_planned_state_attr(
    const std::map<std::string, std::string>& key_values) {
    return zk_node_set_meta_attr(key_values, get_zk_path_of_default_planned_state(),
                                 default_planned_state_);
}

int zk_service::get_default_planned_state_all(vask::var::Dict** out, vask::ResourcePool& rp) {
    // Reads the node itself into the caller's pool, not the cached default_planned_state_.
    return zk_node_get_meta_all(get_zk_path_of_default_planned_state(), out, rp);
}

int zk_service::set_default_planned_state_all(const vask::var::Dict& doc) {
    // Passes no merge map, unlike zk_service_instance::set_meta_all, which hands the base the
    // stored slavenode_id.
    return zk_node_set_meta_all(get_zk_path_of_default_planned_state(), doc, nullptr);
}

}  // namespace zkwrapper
