// Listings of the objects that are found through their parent: index
// partitions under their type, index versions under their partition,
// dynamic-data items under their definition and service instances under
// their service.
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vask/var/Dict.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/handlers/vorlin_lookup.h"

// Looks up the service named `service_id`, then asks it for all its instances, and passes the
// caller's pool `rp` to both calls. It answers 1 after one error line naming the service if either
// step fails, and 0 otherwise. The push handlers and `cli_service_list_service_instance` all reach
// a service's instances through this function.
int service_list_service_instance(cli_request& request,
                                  zkwrapper::zk_search_cluster_manager& manager,
                                  const std::string& service_id,
                                  std::vector<zkwrapper::zk_service_instance*>& instances,
                                  vask::ResourcePool& rp) {
    zkwrapper::zk_service* service = nullptr;
    if (manager.get_object_by_id<zkwrapper::zk_service>(service_id, &service, rp) != 0) {
        fprintf(request.io_err(),
                "service list service-instance failed, service \"%s\" not found\n",
                service_id.c_str());
        return 1;
    }
    if (service->get_all_service_instances(&instances, rp) != 0) {
        fprintf(request.io_err(), "service \"%s\" list instance error, refer log for detail\n",
                service_id.c_str());
        return 1;
    }
    return 0;
}

namespace {

// Puts a request field back to the value it had when the guard was made,
// however the walk that changes it ends.
class field_restorer {
public:
    // The saved text is a copy taken now. The destructor writes it back, so every return from the
    // loop that changes the field leaves the request as it found it.
    explicit field_restorer(std::string& field) : field_(field), saved_(field) {}
    ~field_restorer() { field_ = saved_; }
    // Copying is deleted so that each guard restores its field exactly once, when it is destroyed.
    field_restorer(const field_restorer&) = delete;
    field_restorer& operator=(const field_restorer&) = delete;

private:
    // This refers to a member of the request, so the guard must not outlive that request.
    std::string& field_;
    const std::string saved_;
};

// Runs `handler` once for every object of type T in the cluster, with
// `field` naming that object, and puts `field` back however the walk ends.
// `each_failed`, when given, is followed by the object's id on a line of its
// own after the failure line of the level below.
template <class T>
int walk_every(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
               std::string& field, const char* list_failed, const char* each_failed,
               cli_action handler) {
    vask::ResourcePool rp;
    std::vector<T*> parents;
    // The listing is checked before the guard exists, so a failure here returns with `field` never
    // touched.
    if (manager.get_all_objects<T>(&parents, rp) != 0) {
        fprintf(request.io_err(), "%s\n", list_failed);
        return 1;
    }
    // The guard is made after the listing succeeds and restores `field` on both the early return
    // and the normal one below.
    field_restorer restore(field);
    for (T* parent : parents) {
        // The handler learns which parent to use only from this field. For example,
        // `cli_index_partition_list` walks types with `index_type_id` set to, say, "t1". The call
        // it re-enters sees a non-empty id and takes its direct branch, so the walk never recurses
        // a second time.
        field = parent->get_id();
        // The walk stops at the first parent whose handler fails and does not visit the parents
        // after it.
        if (handler(request, manager) != 0) {
            if (each_failed != nullptr)
                fprintf(request.io_err(), "%s %s\n", each_failed, parent->get_id().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

// It answers -1 rather than 1 on failure, and callers test for any nonzero value. A missing index
// type gets its own "not exists" line; every other error gets the "refer log" line.
int index_type_get_partition(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                             const std::string& index_type_id,
                             std::vector<zkwrapper::zk_index_partition*>& partitions,
                             vask::ResourcePool& rp) {
    int ret = manager.get_index_partitions_by_index_type_id(index_type_id, &partitions, rp);
    if (ret == zkwrapper::ZK_RET_NODE_NOTEXIST) {
        fprintf(request.io_err(),
                "index_type list index_partition failed, index_type \"%s\" not exists\n",
                index_type_id.c_str());
        return -1;
    }
    if (ret != 0) {
        fprintf(request.io_err(),
                "index_type \"%s\" list index_partition failed, refer log for detail\n",
                index_type_id.c_str());
        return -1;
    }
    return 0;
}

// Like the partition lookup, it answers -1 after printing a line naming the partition.
int index_partition_get_index(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                              const std::string& index_partition_id,
                              std::vector<zkwrapper::zk_index*>& indices, vask::ResourcePool& rp) {
    if (manager.get_indices_by_index_partition_id(index_partition_id, &indices, rp) != 0) {
        fprintf(request.io_err(),
                "index partition \"%s\" list index failed, refer log for detail\n",
                index_partition_id.c_str());
        return -1;
    }
    return 0;
}

VORLIN_HANDLER(cli_index_type_list_partition) {
    vask::ResourcePool rp;
    std::vector<zkwrapper::zk_index_partition*> partitions;
    if (index_type_get_partition(request, manager, request.index_type_id, partitions, rp) != 0)
        return 1;
    cli_print_list(request, partitions);
    return 0;
}

VORLIN_HANDLER(cli_index_partition_list_index) {
    vask::ResourcePool rp;
    std::vector<zkwrapper::zk_index*> indices;
    if (index_partition_get_index(request, manager, request.index_partition_id, indices, rp) != 0)
        return 1;
    cli_print_list(request, indices);
    return 0;
}

// This works on three levels. A partition id lists that partition's indices. A type id lists the
// indices of each partition of that type. With neither set, the function walks every type and
// re-enters itself with `index_type_id` set, which lands in the middle branch.
VORLIN_HANDLER(cli_index_list) {
    if (!request.index_partition_id.empty())
        return cli_index_partition_list_index(request, manager);
    if (!request.index_type_id.empty()) {
        vask::ResourcePool rp;
        std::vector<zkwrapper::zk_index_partition*> partitions;
        if (index_type_get_partition(request, manager, request.index_type_id, partitions, rp) != 0)
            return 1;
        // This restore matters to the walk over all types. Without it, `index_partition_id` would
        // still hold the last partition of one type, and the next type's call would take the first
        // branch and list that partition again.
        field_restorer restore(request.index_partition_id);
        for (zkwrapper::zk_index_partition* partition : partitions) {
            request.index_partition_id = partition->get_id();
            // The first partition that fails ends the listing. `index_partition_get_index` has
            // already printed the reason.
            if (cli_index_partition_list_index(request, manager) != 0) return 1;
        }
        return 0;
    }
    // The level below says what failed.
    return walk_every<zkwrapper::zk_index_type>(request, manager, request.index_type_id,
                                                "failed to list index-types, try cluster repair",
                                                nullptr, &cli_index_list);
}

VORLIN_HANDLER(cli_index_partition_list) {
    if (!request.index_type_id.empty()) return cli_index_type_list_partition(request, manager);
    // Unlike the index listing, a failing type here gets a second line with its id after the line
    // from the level below.
    return walk_every<zkwrapper::zk_index_type>(
        request, manager, request.index_type_id, "failed to list index-types, try cluster repair",
        "failed to list index-type", &cli_index_partition_list);
}

// This builds a single dictionary in `rp` that maps each partition id to that partition's whole
// metadata document, across all types. It is printed only at the end, so any failure prints no
// JSON at all.
VORLIN_HANDLER(cli_index_partition_dump) {
    vask::ResourcePool rp;
    vask::var::Dict& dump = rp.create<vask::var::Dict>();
    std::vector<zkwrapper::zk_index_type*> types;
    if (manager.get_all_objects<zkwrapper::zk_index_type>(&types, rp) != 0) {
        fprintf(request.io_err(), "failed to list index-type, try cluster repair\n");
        return 1;
    }
    std::vector<zkwrapper::zk_index_partition*> partitions;
    for (zkwrapper::zk_index_type* type : types) {
        // The vector is emptied for each type, so it starts empty whatever the lookup does with
        // existing entries.
        partitions.clear();
        if (index_type_get_partition(request, manager, type->get_id(), partitions, rp) != 0) {
            fprintf(request.io_err(), "failed to list index-type %s\n", type->get_id().c_str());
            return 1;
        }
        for (zkwrapper::zk_index_partition* partition : partitions) {
            vask::var::Dict* meta = nullptr;
            if (partition->get_meta_all(&meta, rp) != 0) {
                fprintf(request.io_err(), "failed to get index-partition %s\n",
                        partition->get_id().c_str());
                return 1;
            }
            dump.set(partition->get_id().c_str(), *meta);
        }
    }
    print_json(request, dump);
    return 0;
}

// This lists the items under the definition named by `dyndata_meta_id`. Its failure lines come
// from `cli_report_quoted_failure`, which prints `request.object_id`.
VORLIN_HANDLER(cli_list_dyndata) {
    vask::ResourcePool rp;
    zkwrapper::zk_dyndata_meta* definition = nullptr;
    if (manager.get_object_by_id<zkwrapper::zk_dyndata_meta>(request.dyndata_meta_id, &definition,
                                                             rp) != 0) {
        return cli_report_quoted_failure(request, "can't find its dyndata-meta");
    }
    std::vector<zkwrapper::zk_dyndata*> items;
    if (definition->get_dyndata(&items, rp) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    cli_print_list(request, items);
    return 0;
}

// With a definition id set, only that definition is listed. Otherwise every definition is walked,
// with `dyndata_meta_id` set to each one in turn and restored afterwards.
VORLIN_HANDLER(cli_dyndata_list) {
    if (!request.dyndata_meta_id.empty()) return cli_list_dyndata(request, manager);
    return walk_every<zkwrapper::zk_dyndata_meta>(request, manager, request.dyndata_meta_id,
                                                  "failed to list dyndata-meta, try cluster repair",
                                                  "failed to list dyndata-meta", &cli_list_dyndata);
}

// This prints every instance of `request.service_id`. The lookup has already printed why it
// failed.
VORLIN_HANDLER(cli_service_list_service_instance) {
    vask::ResourcePool rp;
    std::vector<zkwrapper::zk_service_instance*> instances;
    if (service_list_service_instance(request, manager, request.service_id, instances, rp) != 0)
        return 1;
    cli_print_list(request, instances);
    return 0;
}
