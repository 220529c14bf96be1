/*
 * Locates data-centre and group nodes under the cluster root. Each class joins the manager's root
 * path, a fixed segment and its id. Its finders hand lookup by id, or listing of every child, to
 * the manager's generic templates, passing the caller's pool for the new objects. The two classes
 * differ only in the segment, "idc" or "group".
 */
#include "libzkwrapper/zk_idc.h"

namespace zkwrapper {

std::string zk_idc::base_path(zk_cluster_manager* context) {
    return context->get_root_path() + "/idc";
}

std::string zk_idc::get_zk_path() const {
    return base_path(context_) + "/" + id_;
}

int zk_idc::find_idc_by_id(zk_cluster_manager* context, const std::string& id, zk_idc** out,
                           vask::ResourcePool& rp) {
    return context->get_object_by_id<zk_idc>(id, out, rp);
}

int zk_idc::find_all_idcs(zk_cluster_manager* context, std::vector<zk_idc*>* out,
                          vask::ResourcePool& rp) {
    return context->get_all_objects<zk_idc>(out, rp);
}

std::string zk_group::base_path(zk_cluster_manager* context) {
    return context->get_root_path() + "/group";
}

std::string zk_group::get_zk_path() const {
    return base_path(context_) + "/" + id_;
}

int zk_group::find_group_by_id(zk_cluster_manager* context, const std::string& id, zk_group** out,
                               vask::ResourcePool& rp) {
    return context->get_object_by_id<zk_group>(id, out, rp);
}

int zk_group::find_all_groups(zk_cluster_manager* context, std::vector<zk_group*>* out,
                              vask::ResourcePool& rp) {
    return context->get_all_objects<zk_group>(out, rp);
}

}  // namespace zkwrapper
