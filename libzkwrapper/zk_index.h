// The index tree of a cluster under R/index/index_info: index types, their
// partitions ("<type>_<n>") and the index versions of each partition
// ("<type>_<n>_<timestamp>"). A partition's type is the text before the last
// "_" of its id; an index splits at its first two "_", so a type whose id
// holds a "_" can have partitions but no indexes: stored ids depend on these
// rules. Objects are created in a caller's pool; one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_object_factory.h"

namespace zkwrapper {

class zk_index_partition;
class zk_index;

class zk_index_type : public zk_object {
public:
    zk_index_type(const std::string& id, zk_cluster_manager* context);

    // R/index/index_info
    static std::string base_path(zk_cluster_manager* context);
    std::string get_zk_path() const override;
    // Refused (1) while the type has partitions.
    int delete_from_cluster() override;

    // 0 with `*out` set when the type's node exists, else its existence answer.
    static int find_index_type_by_id(zk_cluster_manager* context, const std::string& id,
                                     zk_index_type** out, vask::ResourcePool& rp);
    static int find_all_index_types(zk_cluster_manager* context, std::vector<zk_index_type*>* out,
                                    vask::ResourcePool& rp);

    // The child `partition_id` of this type's node; the partition's own type
    // comes from its id.
    int get_index_partition_by_id(const std::string& partition_id, zk_index_partition** out,
                                  vask::ResourcePool& rp);
    // One partition per child; one whose id does not parse fails the whole
    // listing (1, `out` emptied).
    int get_all_index_partitions(std::vector<zk_index_partition*>* out, vask::ResourcePool& rp);
};

class zk_index_partition : public zk_object {
public:
    // Parses the id; the type id also goes into the in-memory metadata as
    // "index_type_id".
    zk_index_partition(const std::string& id, zk_cluster_manager* context);

    // The type id read from the id is a node of the path too.
    bool valid() override {
        return m_valid && zk_object::valid() && id_is_node_name(index_type_id_);
    }
    std::string get_zk_path() const override;
    const std::string& get_index_type_id() const { return index_type_id_; }

    int get_index_type(zk_index_type** out, vask::ResourcePool& rp);
    // `*out` is null when the answer is not 0.
    int get_index_by_id(const std::string& index_id, zk_index** out, vask::ResourcePool& rp);
    int get_all_indices(std::vector<zk_index*>* out, vask::ResourcePool& rp);

    // 1 for an id that does not parse (no ZooKeeper call).
    static int find_index_partition_by_id(zk_cluster_manager* context, const std::string& id,
                                          zk_index_partition** out, vask::ResourcePool& rp);

private:
    int parse_id();

    bool m_valid;
    std::string index_type_id_;
};

class zk_index : public zk_object {
public:
    // Parses the id; partition id and timestamp also go into the in-memory
    // metadata as "index_partition_id" and "timestamp".
    zk_index(const std::string& id, zk_cluster_manager* context);

    // The type and partition ids read from the id are nodes of the path
    // too: the index "control_node_<ts>" would otherwise lie in the control
    // node of the type "control".
    bool valid() override {
        return m_valid && zk_object::valid() && id_is_node_name(index_type_id_) &&
               id_is_node_name(index_partition_id_);
    }
    std::string get_zk_path() const override;
    const std::string& get_index_type_id() const { return index_type_id_; }
    const std::string& get_index_partition_id() const { return index_partition_id_; }
    const std::string& get_timestamp() const { return timestamp_; }

    int get_index_type(zk_index_type** out, vask::ResourcePool& rp);
    // Reads "index_partition_id" from the node, so the index must exist.
    int get_index_partition(zk_index_partition** out, vask::ResourcePool& rp);
    // Sets every top-level entry of `entries` into the stored document and
    // writes it on the version it was read at: a change made meanwhile by
    // another process fails the write (1) instead of being lost.
    int merge_meta(vask::var::Dict& entries);

    // 1 for an id that does not parse (no ZooKeeper call).
    static int find_index_by_id(zk_cluster_manager* context, const std::string& id, zk_index** out,
                                vask::ResourcePool& rp);

private:
    int parse_id();

    bool m_valid;
    std::string index_type_id_;
    std::string index_partition_id_;
    std::string timestamp_;
};

}  // namespace zkwrapper
