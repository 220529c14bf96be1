/*
 * Looks up commands in a caller-given folder and builds job and task paths below the cluster root.
 * Listing walks the folder's children through the manager and looks each one up by id.
 */
#include "libzkwrapper/zk_command.h"

namespace zkwrapper {

int zk_command::find_command_by_id(zk_cluster_manager* context, const std::string& id,
                                   const std::string& base_path, zk_command** out,
                                   vask::ResourcePool& rp) {
    zk_command& command = rp.create<zk_command>(id, base_path, context);
    // The command is already in the pool when its id is refused, and this answer comes without any
    // ZooKeeper call.
    if (!command.valid()) return ZK_RET_ERROR;
    int ret = zk_node_exists(context, command.get_zk_path());
    // Any existence answer but NODE_EXIST is passed back with *out untouched.
    if (ret != ZK_RET_NODE_EXIST) return ret;
    *out = &command;
    return ZK_RET_OK;
}

int zk_command::find_all_commands(zk_cluster_manager* context, const std::string& base_path,
                                  std::vector<zk_command*>* out, vask::ResourcePool& rp) {
    return context->collect_children(base_path, out, [&](const std::string& name) {
        zk_command* command = nullptr;
        // A child whose look-up fails yields null, which makes collect_children empty out and
        // answer 1.
        return find_command_by_id(context, name, base_path, &command, rp) == ZK_RET_OK ? command
                                                                                       : nullptr;
    });
}

std::string zk_job::base_path(zk_cluster_manager* context) {
    return context->get_root_path() + "/job";
}

std::string zk_job::get_zk_path() const {
    return base_path(context_) + "/" + id_;
}

std::string zk_task::base_path(zk_cluster_manager* context) {
    return context->get_root_path() + "/task";
}

std::string zk_task::get_zk_path() const {
    return base_path(context_) + "/" + id_;
}

}  // namespace zkwrapper
