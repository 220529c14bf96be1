/*
 * Builds the paths of dynamic-data definitions below the cluster root, and lists and guards the
 * deletion of a definition's items.
 */
#include "libzkwrapper/zk_dyndata.h"

namespace zkwrapper {

std::string zk_dyndata_meta::base_path(zk_cluster_manager* context) {
    return context->get_root_path() + "/dyndata";
}

std::string zk_dyndata_meta::get_zk_path() const {
    return base_path(context_) + "/" + id_;
}

int zk_dyndata_meta::get_dyndata(std::vector<zk_son<zk_dyndata_meta>*>* out,
                                 vask::ResourcePool& rp) {
    return get_sons(out, rp);
}

int zk_dyndata_meta::delete_from_cluster() {
    // The items go into a local pool that ends with this call; only whether any were found is
    // used.
    vask::ResourcePool rp;
    std::vector<zk_dyndata*> items;
    int ret = get_dyndata(&items, rp);
    if (ret != ZK_RET_OK) {
        zk_log(16, "get dyndata failed");
        return ret;
    }
    if (!items.empty()) {
        zk_log(16, "dyndata_meta %s has sons,delete failed", id_.c_str());
        return ZK_RET_ERROR;
    }
    // Reached only when the listing succeeded and found no item.
    return zk_object::delete_from_cluster();
}

}  // namespace zkwrapper
