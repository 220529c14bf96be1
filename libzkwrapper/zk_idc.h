// The two groupings of machines: data centres (R/idc/<id>) and groups
// (R/group/<id>). Any id without "/" is valid. Objects are created in a
// caller's pool; one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_object_factory.h"

namespace zkwrapper {

class zk_idc : public zk_object {
public:
    zk_idc(const std::string& id, zk_cluster_manager* context) : zk_object(id, context) {}

    // R/idc
    static std::string base_path(zk_cluster_manager* context);
    std::string get_zk_path() const override;

    // 0 with `*out` set when the node exists, else the existence answer.
    static int find_idc_by_id(zk_cluster_manager* context, const std::string& id, zk_idc** out,
                              vask::ResourcePool& rp);
    // One object per child, the nodes not tested.
    static int find_all_idcs(zk_cluster_manager* context, std::vector<zk_idc*>* out,
                             vask::ResourcePool& rp);
};

class zk_group : public zk_object {
public:
    zk_group(const std::string& id, zk_cluster_manager* context) : zk_object(id, context) {}

    // R/group
    static std::string base_path(zk_cluster_manager* context);
    std::string get_zk_path() const override;

    static int find_group_by_id(zk_cluster_manager* context, const std::string& id, zk_group** out,
                                vask::ResourcePool& rp);
    static int find_all_groups(zk_cluster_manager* context, std::vector<zk_group*>* out,
                               vask::ResourcePool& rp);
};

}  // namespace zkwrapper
