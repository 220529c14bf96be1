/*
 * Builds the index tree's objects and paths from their ids alone: a partition takes its type id
 * from the text before its last "_", an index splits at its first two "_" into partition id and
 * timestamp, and every path is assembled from those pieces under the type base path. Lookups by id
 * test the node's existence before creating the object in the caller's pool; listings go through
 * the manager's collect_children with a factory that rejects children whose ids do not parse.
 */
#include "libzkwrapper/zk_index.h"

#include "libzkwrapper/zk_log.h"
#include "vask/var/String.h"

namespace zkwrapper {

namespace {

// One T per child of `path`, each of which must be valid; the first that is
// not is logged with `invalid` and fails the listing.
template <class T>
int valid_children(zk_cluster_manager* context, const std::string& path, const char* invalid,
                   std::vector<T*>* out, vask::ResourcePool& rp) {
    // The object is created in `rp` before its validity is known, so a rejected child still stays
    // in the caller's pool.
    return context->collect_children(path, out, [&](const std::string& name) -> T* {
        T& child = rp.create<T>(name, context);
        if (!child.valid()) {
            zk_log(16, "%s", invalid);
            return nullptr;
        }
        return &child;
    });
}

}  // namespace

zk_index_type::zk_index_type(const std::string& id, zk_cluster_manager* context)
    : zk_object(id, context) {}

std::string zk_index_type::base_path(zk_cluster_manager* context) {
    return context->get_root_path() + "/index/index_info";
}

std::string zk_index_type::get_zk_path() const {
    return base_path(context_) + "/" + id_;
}

int zk_index_type::find_index_type_by_id(zk_cluster_manager* context, const std::string& id,
                                         zk_index_type** out, vask::ResourcePool& rp) {
    return context->get_object_by_id<zk_index_type>(id, out, rp);
}

int zk_index_type::find_all_index_types(zk_cluster_manager* context,
                                        std::vector<zk_index_type*>* out, vask::ResourcePool& rp) {
    return context->get_all_objects<zk_index_type>(out, rp);
}

int zk_index_type::get_index_partition_by_id(const std::string& partition_id,
                                             zk_index_partition** out, vask::ResourcePool& rp) {
    // Before the node is tested: with a "/" the test would reach below it.
    if (!id_is_node_name(partition_id)) {
        zk_log(16, "new zk_index_partition error");
        return ZK_RET_ERROR;
    }
    // Only ZK_RET_NODE_EXIST goes on; any other answer of the test is returned unchanged and
    // `*out` is left as it was.
    int ret = zk_node_exists(context_, get_zk_path() + "/" + partition_id);
    if (ret != ZK_RET_NODE_EXIST) return ret;
    // The partition's path comes from its own id, not from this type: "a_1" found under type "b"
    // yields an object whose path is R/index/index_info/a/a_1.
    zk_index_partition& partition = rp.create<zk_index_partition>(partition_id, context_);
    if (!partition.valid()) {
        zk_log(16, "new zk_index_partition error");
        return ZK_RET_ERROR;
    }
    *out = &partition;
    return ZK_RET_OK;
}

int zk_index_type::get_all_index_partitions(std::vector<zk_index_partition*>* out,
                                            vask::ResourcePool& rp) {
    return valid_children(context_, get_zk_path(), "new zk_index_partition error", out, rp);
}

int zk_index_type::delete_from_cluster() {
    // A local pool: the listed partitions are only counted and are freed on return.
    vask::ResourcePool rp;
    std::vector<zk_index_partition*> partitions;
    if (get_all_index_partitions(&partitions, rp) != ZK_RET_OK) {
        zk_log(16, "get index partitions failed");
        return ZK_RET_ERROR;
    }
    // Any partition blocks the delete; a child whose id does not parse already failed the listing
    // above, also giving 1.
    if (!partitions.empty()) {
        zk_log(16, "index-type to be delete has index partitions");
        return ZK_RET_ERROR;
    }
    return zk_object::delete_from_cluster();
}

zk_index_partition::zk_index_partition(const std::string& id, zk_cluster_manager* context)
    : zk_object(id, context), m_valid(false) {
    m_valid = parse_id() == 0;
}

int zk_index_partition::parse_id() {
    // E.g. "web_search_3" gives type "web_search"; an id with no "_" is invalid and leaves the
    // type id empty.
    size_t last = id_.rfind('_');
    if (last == std::string::npos) {
        zk_log(16, "id_ of zk_index_partition is invalid %s", id_.c_str());
        return 1;
    }
    index_type_id_ = id_.substr(0, last);
    meta_->set("index_type_id", rp_.create<vask::var::String>(index_type_id_.c_str()));
    return 0;
}

std::string zk_index_partition::get_zk_path() const {
    return zk_index_type::base_path(context_) + "/" + index_type_id_ + "/" + id_;
}

int zk_index_partition::get_index_type(zk_index_type** out, vask::ResourcePool& rp) {
    return zk_index_type::find_index_type_by_id(context_, index_type_id_, out, rp);
}

int zk_index_partition::get_index_by_id(const std::string& index_id, zk_index** out,
                                        vask::ResourcePool& rp) {
    *out = nullptr;
    if (!id_is_node_name(index_id)) {
        zk_log(16, "new zk_index failed");
        return ZK_RET_ERROR;
    }
    int ret = zk_node_exists(context_, get_zk_path() + "/" + index_id);
    if (ret != ZK_RET_NODE_EXIST) return ret;
    zk_index& index = rp.create<zk_index>(index_id, context_);
    if (!index.valid()) {
        zk_log(16, "new zk_index failed");
        return ZK_RET_ERROR;
    }
    *out = &index;
    return ZK_RET_OK;
}

int zk_index_partition::get_all_indices(std::vector<zk_index*>* out, vask::ResourcePool& rp) {
    return valid_children(context_, get_zk_path(), "new zk_index error", out, rp);
}

int zk_index_partition::find_index_partition_by_id(zk_cluster_manager* context,
                                                   const std::string& id, zk_index_partition** out,
                                                   vask::ResourcePool& rp) {
    return context->get_object_by_id<zk_index_partition>(id, out, rp);
}

zk_index::zk_index(const std::string& id, zk_cluster_manager* context)
    : zk_object(id, context), m_valid(false) {
    m_valid = parse_id() == 0;
}

int zk_index::parse_id() {
    // E.g. "web_3_123" gives type "web", partition "web_3" and timestamp "123", while
    // "web_search_3_123" gives type "web", partition "web_search" and timestamp "3_123".
    size_t first = id_.find('_');
    if (first != std::string::npos) index_type_id_ = id_.substr(0, first);
    // npos + 1 would wrap to 0, so the second search is skipped when there is no first "_".
    size_t second = first == std::string::npos ? first : id_.find('_', first + 1);
    if (second == std::string::npos) {
        zk_log(16, "id_ of zk_index is invalid %s", id_.c_str());
        return 1;
    }
    index_partition_id_ = id_.substr(0, second);
    timestamp_ = id_.substr(second + 1);
    meta_->set("index_partition_id", rp_.create<vask::var::String>(index_partition_id_.c_str()));
    meta_->set("timestamp", rp_.create<vask::var::String>(timestamp_.c_str()));
    return 0;
}

std::string zk_index::get_zk_path() const {
    return zk_index_type::base_path(context_) + "/" + index_type_id_ + "/" + index_partition_id_ +
           "/" + id_;
}

int zk_index::get_index_type(zk_index_type** out, vask::ResourcePool& rp) {
    return zk_index_type::find_index_type_by_id(context_, index_type_id_, out, rp);
}

int zk_index::get_index_partition(zk_index_partition** out, vask::ResourcePool& rp) {
    std::string partition_id;
    int ret = get_meta_attr("index_partition_id", &partition_id);
    if (ret != ZK_RET_OK) return ret;
    return zk_index_partition::find_index_partition_by_id(context_, partition_id, out, rp);
}

int zk_index::merge_meta(vask::var::Dict& entries) {
    vask::ResourcePool scratch;
    Stat stat;
    vask::var::Dict* stored = nullptr;
    // The stored document lives in `scratch` and is dropped after the save; a failed load, a
    // missing node included, returns before anything is written.
    int ret = zk_node_load_meta(get_zk_path(), &stored, scratch, &stat);
    if (ret != ZK_RET_OK) return ret;
    // Only top-level keys are replaced: a nested dictionary in `entries` replaces the stored one
    // whole instead of being merged into it.
    for (auto it = entries.dict_begin(); it != entries.dict_end(); ++it)
        stored->set(it->key(), it->value());
    return zk_node_save_meta(get_zk_path(), stored, &stat);
}

int zk_index::find_index_by_id(zk_cluster_manager* context, const std::string& id, zk_index** out,
                               vask::ResourcePool& rp) {
    return context->get_object_by_id<zk_index>(id, out, rp);
}

}  // namespace zkwrapper
