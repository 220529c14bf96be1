// Service instances: the numbered node and its three children, the link
// under the slave node, the attribute getters with their defaults, the
// planned and current state documents and the instance's commands.
#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#include "libzkwrapper/zk_buffers.h"
#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_service.h"
#include "vask/var/String.h"

namespace zkwrapper {

namespace {

// "-" and the ten digits ZooKeeper appends to a sequential node's name.
const size_t kSequenceSuffixLength = 11;

// Whole seconds since the epoch from gettimeofday; the microseconds are dropped.
time_t system_clock() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return now.tv_sec;
}

// The JSON text of one state or metadata document (at most 1 MiB).
int document_text(const vask::var::Dict* doc, std::string* text) {
    // Serializes into the buffer from json_text_buffer, limited to kNodeDataSize, and copies the
    // result into text only on success, so a failure leaves the caller's earlier text as it was.
    char* buffer = json_text_buffer();
    int ret = zk_object::serialize_ivar_to_json(doc, buffer, kNodeDataSize);
    if (ret == ZK_RET_OK) text->assign(buffer);
    return ret;
}

}  // namespace

// Delegates with empty service and slave-node ids; a non-empty id fills them in through read_ids.
zk_service_instance::zk_service_instance(const std::string& id, zk_cluster_manager* context)
    : zk_service_instance(id, "", "", context) {}

// clock_ starts as system_clock until set_clock replaces it.
zk_service_instance::zk_service_instance(const std::string& id, const std::string& service_id,
                                         const std::string& slavenode_id,
                                         zk_cluster_manager* context)
    : zk_object(id, context),
      service_id_(service_id),
      slavenode_id_(slavenode_id),
      planned_state_(&rp_.create<vask::var::Dict>()),
      current_state_(&rp_.create<vask::var::Dict>()),
      clock_(system_clock) {
    // An id that names no node reads nothing; valid() refuses it.
    if (!id_.empty() && id_is_node_name(id_)) read_ids();
}

// Strips the 11-character suffix: "web-0000000042" (14 characters) gives "web"; an id shorter than
// 11 characters is taken whole as the service id.
void zk_service_instance::read_ids() {
    service_id_ = id_.size() < kSequenceSuffixLength
                      ? id_
                      : id_.substr(0, id_.size() - kSequenceSuffixLength);
    std::string stored;
    // Short-circuits: slavenode_id_ changes only when the attribute exists and is read, otherwise
    // it keeps the constructor's value, which is empty for the id constructor.
    if (has_meta_attr("slavenode_id") == ZK_RET_ATTR_EXIST &&
        get_meta_attr("slavenode_id", &stored) == ZK_RET_OK)
        slavenode_id_ = stored;
}

std::string zk_service_instance::get_zk_path() const {
    if (id_.empty()) return "";
    // Built from the cached service_id_, e.g. "/r/service/web/web-0000000042", so it is right only
    // once that id is set.
    return zk_service::base_path(context_) + "/" + service_id_ + "/" + id_;
}

std::string zk_service_instance::get_zk_path_under_slavenode() const {
    if (id_.empty()) return "";
    // Built from slavenode_id_ as currently cached, not read from the node.
    return zk_slavenode::base_path(context_) + "/" + slavenode_id_ + "/" + id_;
}

std::string zk_service_instance::get_zk_path_of_planned_state() const {
    if (id_.empty()) return "";
    return get_zk_path() + "/planned_state";
}

std::string zk_service_instance::get_zk_path_of_current_state() const {
    if (id_.empty()) return "";
    return get_zk_path() + "/current_state";
}

std::string zk_service_instance::get_zk_path_of_commands() const {
    // The folder whose children are this instance's commands.
    return get_zk_path() + "/command";
}

int zk_service_instance::add_to_cluster() {
    // Both ids become node names of the paths made below.
    if (!id_is_node_name(service_id_) || !id_is_node_name(slavenode_id_)) {
        zk_log(16, "create service instance failed, invalid id. service_id=%s, slavenode_id=%s",
               service_id_.c_str(), slavenode_id_.c_str());
        return ZK_RET_ERROR;
    }
    // The three keys are put into meta_ before it is serialized, so the node is created already
    // carrying them, and read_ids or the getters can read them back later.
    meta_->set("service_id", rp_.create<vask::var::String>(service_id_.c_str()));
    meta_->set("state", rp_.create<vask::var::String>("NEW"));
    meta_->set("slavenode_id", rp_.create<vask::var::String>(slavenode_id_.c_str()));
    std::string text;
    int ret = document_text(meta_, &text);
    if (ret != ZK_RET_OK) return ret;

    // The server names the node: "<service>-" and its next ten digits.
    id_ = service_id_;
    // With id_ briefly set to the service id, the prefix is "/r/service/web/web-", and the server
    // appends ten digits, for example giving "web-0000000042".
    std::string prefix = get_zk_path() + "-";
    std::string created_path, created_name;
    ret = zk_node_create_sequential(prefix, &created_path, &created_name, text);
    // On failure id_ is left holding the service id, not a node name.
    if (ret != ZK_RET_OK) {
        zk_log(16, "create service instance node failed. service_instance_id=%s, path=%s",
               id_.c_str(), prefix.c_str());
        return ret;
    }
    // From here on, every path getter uses the server-given name.
    id_ = created_name;

    // Both state documents are created the same way from the Dicts made in the constructor,
    // planned state first.
    const struct {
        const vask::var::Dict* doc;
        std::string path;
        const char* what;
    } states[] = {
        {planned_state_, get_zk_path_of_planned_state(), "planned_state"},
        {current_state_, get_zk_path_of_current_state(), "current_state"},
    };
    // id_ already holds the new name, so after a failure here delete_from_cluster on this object
    // finds the partial nodes, since it passes over each one that is already missing.
    for (const auto& state : states) {
        ret = document_text(state.doc, &text);
        if (ret != ZK_RET_OK) return ret;
        ret = zk_node_create(state.path, text);
        if (ret != ZK_RET_OK) {
            zk_log(16, "create %s node failed. service_instance_id=%s, path=%s", state.what,
                   id_.c_str(), state.path.c_str());
            return ret;
        }
    }
    std::string commands = get_zk_path_of_commands();
    // Created empty; commands are added below it as children.
    ret = zk_node_create(commands, "");
    if (ret != ZK_RET_OK) {
        zk_log(16, "create command node failed. service_instance_id=%s, path=%s", id_.c_str(),
               commands.c_str());
        return ret;
    }
    // The link comes last, and its own failure code is replaced by the generic error.
    if (zk_node_create(get_zk_path_under_slavenode(), "") != ZK_RET_OK) {
        zk_log(16, "zk_node_create() failed. service_instance_id=%s, slavenode_id=%s", id_.c_str(),
               slavenode_id_.c_str());
        return ZK_RET_ERROR;
    }
    return ZK_RET_OK;
}

int zk_service_instance::delete_from_cluster() {
    // A cached slave-node id that is empty gets one more metadata read before the check.
    if (slavenode_id_.empty()) get_slavenode_id();
    // The link's path is made of the stored slave-node id: one that names no
    // node of its own would lead to some other node, never to this
    // instance's link.
    if (!id_is_node_name(slavenode_id_)) {
        zk_log(16,
               "invalid slavenode_id of service instance. service_instance_id=%s, slavenode_id=%s",
               id_.c_str(), slavenode_id_.c_str());
        return ZK_RET_ERROR;
    }

    // Commands are work still owed to the instance: refuse before anything
    // goes, so that a refused delete leaves the instance whole. Read past the
    // cache: a stale empty list must not let the delete start.
    std::string commands = get_zk_path_of_commands();
    std::vector<std::string> pending;
    int ret = zk_node_children_raw(context_, commands, &pending);
    // A missing command folder counts as no commands, so a partly created instance can still be
    // deleted.
    if (ret != ZK_RET_OK && ret != ZK_RET_NODE_NOTEXIST) {
        zk_log(16, "zk_node_children() failed. service_instance_id=%s, path=%s", id_.c_str(),
               commands.c_str());
        return ret;
    }
    if (!pending.empty()) {
        zk_log(16, "service instance still has commands. service_instance_id=%s, path=%s",
               id_.c_str(), commands.c_str());
        return ZK_RET_NODE_NOTEMPTY;
    }

    if (!slavenode_id_.empty()) {
        std::string link = get_zk_path_under_slavenode();
        // The link goes before the instance's own nodes, so a delete stopped part way leaves an
        // instance without a link rather than a link to a deleted instance.
        ret = zk_node_delete(link);
        if (ret != ZK_RET_OK && ret != ZK_RET_NODE_NOTEXIST) {
            zk_log(16, "zk_node_delete() failed. service_instance_id=%s, path=%s, ret=%d",
                   id_.c_str(), link.c_str(), ret);
            return ret;
        }
    }
    // Children come before the instance node itself, because ZooKeeper refuses to delete a node
    // that still has children.
    const std::string owned[] = {get_zk_path_of_planned_state(), get_zk_path_of_current_state(),
                                 commands, get_zk_path()};
    for (const std::string& path : owned) {
        ret = zk_node_delete(path);
        if (ret != ZK_RET_OK && ret != ZK_RET_NODE_NOTEXIST) {
            zk_log(16, "zk_node_delete() failed. service_instance_id=%s, path=%s", id_.c_str(),
                   path.c_str());
            return ret;
        }
    }
    return ZK_RET_OK;
}

int zk_service_instance::exists_in_cluster() {
    // Answers with the existence code itself, not with OK.
    return zk_node_exists(context_, get_zk_path());
}

int zk_service_instance::find_service_instance_by_id(zk_cluster_manager* context,
                                                     const std::string& id,
                                                     zk_service_instance** out,
                                                     vask::ResourcePool& rp) {
    // The id is checked before any path is built from it.
    if (context == nullptr || out == nullptr || id.empty() || !id_is_node_name(id))
        return ZK_RET_ERROR;
    // A non-empty id, so the constructor runs read_ids and reads the slave-node id before
    // existence is tested.
    zk_service_instance& instance = rp.create<zk_service_instance>(id, "", "", context);
    int ret = instance.exists_in_cluster();
    if (ret != ZK_RET_NODE_EXIST) {
        *out = nullptr;
        return ret;
    }
    *out = &instance;
    return ZK_RET_OK;
}

int zk_service_instance::set_meta_all(const vask::var::Dict& meta,
                                      std::map<std::string, std::string>* merge) {
    std::map<std::string, std::string> own;
    // own stands in when the caller passes no map, so keys always refers to a live map.
    std::map<std::string, std::string>& keys = merge != nullptr ? *merge : own;
    // Starts from the cached id, and both the entry and the cache switch to the stored value when
    // that read succeeds.
    keys["slavenode_id"] = slavenode_id_;
    std::string stored;
    if (get_meta_attr("slavenode_id", &stored) == ZK_RET_OK) {
        slavenode_id_ = stored;
        keys["slavenode_id"] = stored;
    }
    return zk_object::set_meta_all(meta, &keys);
}

const std::string& zk_service_instance::get_service_id() {
    std::string value;
    if (get_meta_attr("service_id", &value) == ZK_RET_OK) service_id_ = value;
    return service_id_;
}

const std::string& zk_service_instance::get_slavenode_id() {
    std::string value;
    if (get_meta_attr("slavenode_id", &value) == ZK_RET_OK) slavenode_id_ = value;
    return slavenode_id_;
}

const std::string& zk_service_instance::get_idc_id() {
    // Cleared first so that every failure path returns empty rather than an earlier IDC.
    idc_id_.clear();
    // The slave node is built in a pool local to this call; only the string copied into idc_id_
    // outlives it.
    vask::ResourcePool scratch;
    zk_slavenode* node = nullptr;
    if (get_slavenode(&node, scratch) != ZK_RET_OK) return idc_id_;
    if (node->get_meta_attr("idc", &idc_id_) != ZK_RET_OK) {
        zk_log(16, "Error while get meta key=idc from slavenode %s", node->get_id().c_str());
        // get_meta_attr writes straight into idc_id_, so it is cleared again to leave nothing from
        // a failed read.
        idc_id_.clear();
    }
    return idc_id_;
}

int zk_service_instance::get_service(zk_service** out, vask::ResourcePool& rp) {
    // get_service_id re-reads the metadata first, so the look-up uses the stored id; *out is
    // nulled on any failure.
    int ret = context_->get_service_by_id(get_service_id(), out, rp);
    if (ret != ZK_RET_OK) *out = nullptr;
    return ret;
}

int zk_service_instance::get_slavenode(zk_slavenode** out, vask::ResourcePool& rp) {
    int ret = context_->get_slavenode_by_id(get_slavenode_id(), out, rp);
    if (ret != ZK_RET_OK) *out = nullptr;
    return ret;
}

int zk_service_instance::get_state(std::string* state) {
    return get_meta_attr("state", state);
}

int zk_service_instance::set_state(const std::string& state) {
    return set_meta_attr("state", state);
}

int zk_service_instance::get_updown_state(std::string* state) {
    int ret = get_current_state_attr("up_down_state", state);
    // Only a missing attribute turns into "down"; any other failure code is returned as is.
    if (ret != ZK_RET_ATTR_NOTEXIST) return ret;
    *state = "down";
    return ZK_RET_OK;
}

int zk_service_instance::set_updown_state(const std::string& state) {
    // Set first, and add only when the key is absent, so the first call creates the attribute and
    // later calls overwrite it.
    int ret = set_current_state_attr({{"up_down_state", state}});
    if (ret != ZK_RET_ATTR_NOTEXIST) return ret;
    return add_current_state_attr("up_down_state", state);
}

int zk_service_instance::get_transdb_timeout() {
    std::string value;
    // atoi stops at the first non-digit, so "30s" gives 30 and text with no leading digits gives
    // 0; -1 only ever means the read failed.
    return get_meta_attr("trans_db_timeout", &value) == ZK_RET_OK ? atoi(value.c_str()) : -1;
}

int zk_service_instance::get_transdb_priority() {
    std::string value;
    return get_meta_attr("trans_db_priority", &value) == ZK_RET_OK ? atoi(value.c_str()) : -1;
}

std::string zk_service_instance::get_category() {
    std::string value;
    if (get_meta_attr("category", &value) != ZK_RET_OK) {
        zk_log(16, "get %s category failed", id_.c_str());
        return "";
    }
    return value;
}

namespace {

int copy_attribute(zk_service_instance& instance, const char* key, char* out, int size) {
    // A negative size is refused before the cast to size_t would turn it into a huge length.
    if (out == nullptr || size < 0) return -1;
    std::string value;
    if (instance.get_meta_attr(key, &value) != ZK_RET_OK) return -1;
    // strncpy pads with zeros up to size: "8080" into size 10 writes 4 bytes and then 6 zeros;
    // size 0 writes nothing and still answers 0.
    strncpy(out, value.c_str(), static_cast<size_t>(size));
    return 0;
}

}  // namespace

int zk_service_instance::get_work_path(char* value, int valueMaxLen) {
    return copy_attribute(*this, "work_path", value, valueMaxLen);
}

int zk_service_instance::get_serv_port(char* value, int valueMaxLen) {
    return copy_attribute(*this, "serv_port", value, valueMaxLen);
}

int zk_service_instance::has_planned_state_attr(const std::string& key) {
    // The planned and current state families use the same zk_node_* helpers as the default planned
    // state, each with its own node path and cached Dict.
    return zk_node_has_meta_attr(key, get_zk_path_of_planned_state(), planned_state_);
}

int zk_service_instance::add_planned_state_attr(const std::string& key, const std::string& value) {
    return add_planned_state_attr(std::map<std::string, std::string>{{key, value}});
}

int zk_service_instance::add_planned_state_attr(
    const std::map<std::string, std::string>& key_values) {
    return zk_node_add_meta_attr(key_values, get_zk_path_of_planned_state(), planned_state_);
}

int zk_service_instance::del_planned_state_attr(const std::string& key) {
    return del_planned_state_attr(std::vector<std::string>{key});
}

int zk_service_instance::del_planned_state_attr(const std::vector<std::string>& keys) {
    return zk_node_del_meta_attr(keys, get_zk_path_of_planned_state(), planned_state_);
}

int zk_service_instance::get_planned_state_attr(const std::string& key, std::string* value) {
    std::vector<std::string> values;
    int ret = get_planned_state_attr(std::vector<std::string>{key}, values);
    if (ret == ZK_RET_OK && value != nullptr) *value = values.front();
    return ret;
}

int zk_service_instance::get_planned_state_attr(const std::vector<std::string>& keys,
                                                std::vector<std::string>& values) {
    return zk_node_get_meta_attr(keys, values, get_zk_path_of_planned_state(), planned_state_);
}

int zk_service_instance::set_planned_state_attr(
    const std::map<std::string, std::string>& key_values) {
    return zk_node_set_meta_attr(key_values, get_zk_path_of_planned_state(), planned_state_);
}

int zk_service_instance::get_planned_state_all(vask::var::Dict** out, vask::ResourcePool& rp) {
    return zk_node_get_meta_all(get_zk_path_of_planned_state(), out, rp);
}

int zk_service_instance::set_planned_state_all(const vask::var::Dict& doc) {
    return zk_node_set_meta_all(get_zk_path_of_planned_state(), doc, nullptr);
}

int zk_service_instance::has_current_state_attr(const std::string& key) {
    return zk_node_has_meta_attr(key, get_zk_path_of_current_state(), current_state_);
}

int zk_service_instance::add_current_state_attr(const std::string& key, const std::string& value) {
    return add_current_state_attr(std::map<std::string, std::string>{{key, value}});
}

int zk_service_instance::add_current_state_attr(
    const std::map<std::string, std::string>& key_values) {
    return zk_node_add_meta_attr(key_values, get_zk_path_of_current_state(), current_state_);
}

int zk_service_instance::del_current_state_attr(const std::string& key) {
    return del_current_state_attr(std::vector<std::string>{key});
}

int zk_service_instance::del_current_state_attr(const std::vector<std::string>& keys) {
    return zk_node_del_meta_attr(keys, get_zk_path_of_current_state(), current_state_);
}

int zk_service_instance::get_current_state_attr(const std::string& key, std::string* value) {
    std::vector<std::string> values;
    int ret = get_current_state_attr(std::vector<std::string>{key}, values);
    if (ret == ZK_RET_OK && value != nullptr) *value = values.front();
    return ret;
}

int zk_service_instance::get_current_state_attr(const std::vector<std::string>& keys,
                                                std::vector<std::string>& values) {
    return zk_node_get_meta_attr(keys, values, get_zk_path_of_current_state(), current_state_);
}

int zk_service_instance::set_current_state_attr(
    const std::map<std::string, std::string>& key_values) {
    return zk_node_set_meta_attr(key_values, get_zk_path_of_current_state(), current_state_);
}

int zk_service_instance::get_current_state_all(vask::var::Dict** out, vask::ResourcePool& rp) {
    return zk_node_get_meta_all(get_zk_path_of_current_state(), out, rp);
}

int zk_service_instance::set_current_state_all(const vask::var::Dict& doc) {
    return zk_node_set_meta_all(get_zk_path_of_current_state(), doc, nullptr);
}

int zk_service_instance::new_command(const std::string& id, zk_command** out,
                                     vask::ResourcePool& rp) {
    // Built under this instance's command folder and checked with valid() before anything is
    // written; *out is null after either failure.
    zk_command& command = rp.create<zk_command>(id, get_zk_path_of_commands(), context_);
    if (!command.valid()) {
        *out = nullptr;
        return ZK_RET_ERROR;
    }
    int ret = command.add_to_cluster();
    if (ret != ZK_RET_OK) {
        *out = nullptr;
        return ret;
    }
    *out = &command;
    return ZK_RET_OK;
}

int zk_service_instance::delete_command(zk_command* command) {
    if (command == nullptr) return ZK_RET_ERROR;
    return command->delete_from_cluster();
}

int zk_service_instance::get_command_by_id(const std::string& id, zk_command** out,
                                           vask::ResourcePool& rp) {
    return zk_command::find_command_by_id(context_, id, get_zk_path_of_commands(), out, rp);
}

int zk_service_instance::get_all_commands(std::vector<zk_command*>* out, vask::ResourcePool& rp) {
    return zk_command::find_all_commands(context_, get_zk_path_of_commands(), out, rp);
}

int zk_service_instance::get_incomplete_command(zk_command** out, vask::ResourcePool& rp) {
    std::vector<zk_command*> commands;
    int ret = get_all_commands(&commands, rp);
    if (ret != ZK_RET_OK) return ret;
    *out = nullptr;
    for (zk_command* command : commands) {
        std::string completed;
        // A command whose is_completed cannot be read is skipped rather than treated as
        // incomplete; listing order decides which of several incomplete ones is returned.
        if (command->get_meta_attr("is_completed", &completed) == ZK_RET_OK && completed == "no") {
            *out = command;
            break;
        }
    }
    return ZK_RET_OK;
}

void zk_service_instance::set_clock(zk_clock clock) {
    // Affects only this instance; the constructor's default is system_clock.
    clock_ = clock;
}

}  // namespace zkwrapper
