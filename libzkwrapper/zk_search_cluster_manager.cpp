// The search cluster manager's accessors of the index tree, IDCs and groups:
// each forwards to the object class's look-up or to the object itself.
#include "libzkwrapper/zk_cluster_manager.h"
#include "libzkwrapper/zk_idc.h"
#include "libzkwrapper/zk_index.h"
#include "libzkwrapper/zk_object_factory.h"

namespace zkwrapper {

// Builds the object through new_object in the caller's pool; putting it into the cluster is a
// separate call, add_index_type.
int zk_search_cluster_manager::new_index_type(const std::string& id, zk_index_type** type,
                                              vask::ResourcePool& rp) {
    return new_object<zk_index_type>(id, type, rp);
}

// type is dereferenced directly, so it must not be null; the same holds for every add_ and delete_
// member below.
int zk_search_cluster_manager::add_index_type(zk_index_type* type) {
    return type->add_to_cluster();
}

int zk_search_cluster_manager::delete_index_type(zk_index_type* type) {
    return type->delete_from_cluster();
}

// Look-ups go to the class's static finder, passing this manager and the caller's pool.
int zk_search_cluster_manager::get_index_type_by_id(const std::string& id, zk_index_type** type,
                                                    vask::ResourcePool& rp) {
    return zk_index_type::find_index_type_by_id(this, id, type, rp);
}

int zk_search_cluster_manager::get_all_index_types(std::vector<zk_index_type*>* types,
                                                   vask::ResourcePool& rp) {
    return zk_index_type::find_all_index_types(this, types, rp);
}

int zk_search_cluster_manager::new_index_partition(const std::string& id,
                                                   zk_index_partition** partition,
                                                   vask::ResourcePool& rp) {
    return new_object<zk_index_partition>(id, partition, rp);
}

int zk_search_cluster_manager::add_index_partition(zk_index_partition* partition) {
    return partition->add_to_cluster();
}

int zk_search_cluster_manager::delete_index_partition(zk_index_partition* partition) {
    return partition->delete_from_cluster();
}

int zk_search_cluster_manager::get_index_partition_by_id(const std::string& id,
                                                         zk_index_partition** partition,
                                                         vask::ResourcePool& rp) {
    return zk_index_partition::find_index_partition_by_id(this, id, partition, rp);
}

// The type is looked up in a local pool that is freed on return; only the partitions land in rp,
// so no pointer to the type may outlive this call.
int zk_search_cluster_manager::get_index_partitions_by_index_type_id(
    const std::string& type_id, std::vector<zk_index_partition*>* partitions,
    vask::ResourcePool& rp) {
    vask::ResourcePool scratch;
    zk_index_type* type = nullptr;
    int ret = get_index_type_by_id(type_id, &type, scratch);
    if (ret != ZK_RET_OK) return ret;
    return type->get_all_index_partitions(partitions, rp);
}

int zk_search_cluster_manager::new_index(const std::string& id, zk_index** index,
                                         vask::ResourcePool& rp) {
    return new_object<zk_index>(id, index, rp);
}

// The index's type is fetched first, so an index whose type cannot be found fails with that code
// before anything is added. The metadata is merged only after the add succeeds; if the merge
// fails, its code is returned with the index already in the cluster.
int zk_search_cluster_manager::add_index(zk_index* index, vask::var::Dict& meta) {
    vask::ResourcePool scratch;
    zk_index_type* type = nullptr;
    int ret = index->get_index_type(&type, scratch);
    if (ret != ZK_RET_OK) return ret;
    ret = index->add_to_cluster();
    if (ret != ZK_RET_OK) return ret;
    return index->merge_meta(meta);
}

int zk_search_cluster_manager::delete_index(zk_index* index) {
    return index->delete_from_cluster();
}

int zk_search_cluster_manager::get_index_by_id(const std::string& id, zk_index** index,
                                               vask::ResourcePool& rp) {
    return zk_index::find_index_by_id(this, id, index, rp);
}

// This uses the same two steps as the partition look-up by type: the partition lives in a local
// pool, the indices in rp.
int zk_search_cluster_manager::get_indices_by_index_partition_id(const std::string& partition_id,
                                                                 std::vector<zk_index*>* indices,
                                                                 vask::ResourcePool& rp) {
    vask::ResourcePool scratch;
    zk_index_partition* partition = nullptr;
    int ret = get_index_partition_by_id(partition_id, &partition, scratch);
    if (ret != ZK_RET_OK) return ret;
    return partition->get_all_indices(indices, rp);
}

// IDCs and groups follow the same pattern as index types: build with new_object, add or delete
// through the object itself, and find through the class's static look-ups with the caller's pool.
int zk_search_cluster_manager::new_idc(const std::string& id, zk_idc** idc,
                                       vask::ResourcePool& rp) {
    return new_object<zk_idc>(id, idc, rp);
}

int zk_search_cluster_manager::add_idc(zk_idc* idc) {
    return idc->add_to_cluster();
}

int zk_search_cluster_manager::delete_idc(zk_idc* idc) {
    return idc->delete_from_cluster();
}

int zk_search_cluster_manager::get_idc_by_id(const std::string& id, zk_idc** idc,
                                             vask::ResourcePool& rp) {
    return zk_idc::find_idc_by_id(this, id, idc, rp);
}

int zk_search_cluster_manager::get_all_idcs(std::vector<zk_idc*>* idcs, vask::ResourcePool& rp) {
    return zk_idc::find_all_idcs(this, idcs, rp);
}

int zk_search_cluster_manager::new_group(const std::string& id, zk_group** group,
                                         vask::ResourcePool& rp) {
    return new_object<zk_group>(id, group, rp);
}

int zk_search_cluster_manager::add_group(zk_group* group) {
    return group->add_to_cluster();
}

int zk_search_cluster_manager::delete_group(zk_group* group) {
    return group->delete_from_cluster();
}

int zk_search_cluster_manager::get_group_by_id(const std::string& id, zk_group** group,
                                               vask::ResourcePool& rp) {
    return zk_group::find_group_by_id(this, id, group, rp);
}

int zk_search_cluster_manager::get_all_groups(std::vector<zk_group*>* groups,
                                              vask::ResourcePool& rp) {
    return zk_group::find_all_groups(this, groups, rp);
}

}  // namespace zkwrapper
