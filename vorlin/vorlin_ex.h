// The command handlers the table points at, grouped by family. Every one is
// a cli_action: it runs one request against one cluster's manager, prints
// results to the request's output stream and diagnostics to its error
// stream, and answers 0 or 1. The generic handlers are templates over the
// object class of the request's type.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "vask/var/Dict.h"
#include "vorlin/vorlin.h"

namespace zkwrapper {
class zk_cluster;
class zk_idc;
class zk_group;
class zk_slavenode;
class zk_index_type;
class zk_index_partition;
class zk_index;
class zk_service;
class zk_service_instance;
class zk_job;
class zk_task;
class zk_dyndata_meta;
class zk_command;
template <class T>
class zk_son;
}  // namespace zkwrapper
namespace vask {
class ResourcePool;
}

#define VORLIN_HANDLER(name) \
    int name(cli_request& request, zkwrapper::zk_search_cluster_manager& manager)
#define VORLIN_GENERIC_HANDLER(name) \
    template <class T>               \
    VORLIN_HANDLER(name)

// Cluster, slave-node and service-instance handlers.
VORLIN_HANDLER(cli_cluster_list);
VORLIN_HANDLER(cli_cluster_repair);  // also serves "cluster create"
VORLIN_HANDLER(cli_cluster_destroy);
VORLIN_HANDLER(cli_slavenode_list);
VORLIN_HANDLER(cli_slavenode_list_service_instance);
VORLIN_HANDLER(cli_add_service_instance);
VORLIN_HANDLER(cli_service_instance_is_valid);
VORLIN_HANDLER(cli_add_dyndata);
// The slave nodes of the request's --idc-id and --group-id (an empty one
// selects all; a given one must exist), made in `rp`: 0, or 1 after a line
// on the request's error stream. Shared with the slave-node dump.
int cli_slavenode_find(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                       std::vector<zkwrapper::zk_slavenode*>& all_nodes, vask::ResourcePool& rp);

// Service-instance listings and dumps.
VORLIN_HANDLER(cli_slavenode_dump);
VORLIN_HANDLER(cli_service_instance_list);
VORLIN_HANDLER(cli_service_instance_dump);
// The three selections of instances: those of every service, those on the
// slave nodes of the request's group, and those named by the request's
// comma-separated --service-instance-id. Each appends to `all_instance`
// (objects made in `rp`) and answers 0, or 1 after a line on the request's
// error stream. An id of the list that is not found goes to `not_exist`
// with a line of its own, and is no failure.
int get_all_service_instance(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                             std::vector<zkwrapper::zk_service_instance*>& all_instance,
                             vask::ResourcePool& rp);
int get_group_service_instance(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                               std::vector<zkwrapper::zk_service_instance*>& all_instance,
                               vask::ResourcePool& rp);
int get_some_service_instance(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                              std::vector<zkwrapper::zk_service_instance*>& all_instance,
                              std::vector<std::string>& not_exist, vask::ResourcePool& rp);

// Placement-plan dump.
VORLIN_HANDLER(cli_placement_plan_dump);
// The dump with the time of day taken from `clock` (seconds since the
// epoch), which decides which zombie records are recent.
int cli_placement_plan_dump_at(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                               const std::function<time_t()>& clock);
// Partition id to metadata for every partition that has a "group" (and, when
// `group_id` is not empty, that group), its "replication_factor" narrowed to
// `idc_id` when that is not empty: 0, or 1 after a line on the error stream.
int get_index_partitions(cli_request& request, std::string group_id, std::string idc_id,
                         zkwrapper::zk_search_cluster_manager& manager, vask::var::Dict& result,
                         vask::ResourcePool& rp);
// The plan element of one instance ("partition", "state", "service_port";
// the port "-1" when it cannot be read) and its partition: 0; 1 for an
// instance of a service outside the plan; the failed read's code when its
// state cannot be read.
int get_instance_attrs(cli_request& request, zkwrapper::zk_service_instance* instance,
                       std::string& partition, vask::var::Dict** attrs, vask::ResourcePool& rp);

// Object list, add and delete.
VORLIN_GENERIC_HANDLER(cli_list);
VORLIN_GENERIC_HANDLER(cli_add);
VORLIN_GENERIC_HANDLER(cli_del);

// Metadata.
VORLIN_GENERIC_HANDLER(cli_add_meta_attr);
VORLIN_GENERIC_HANDLER(cli_del_meta_attr);
VORLIN_GENERIC_HANDLER(cli_set_meta_attr);
VORLIN_GENERIC_HANDLER(cli_get_meta_attr);
VORLIN_GENERIC_HANDLER(cli_set_meta_all);
VORLIN_GENERIC_HANDLER(cli_get_meta_all);
VORLIN_GENERIC_HANDLER(cli_get_meta_keys);
VORLIN_GENERIC_HANDLER(cli_find_meta_keys);

// Semaphores.
// The request's --resource-num as a number, read like atoi: true, or false
// after the option's error when the number is outside the range of int.
bool cli_resource_num(cli_request& request, int* number);
VORLIN_GENERIC_HANDLER(cli_create_semaphore);
VORLIN_GENERIC_HANDLER(cli_destroy_semaphore);
VORLIN_GENERIC_HANDLER(cli_get_semaphore_resource_num);
VORLIN_GENERIC_HANDLER(cli_set_semaphore_resource_num);
VORLIN_GENERIC_HANDLER(cli_list_semaphore);
VORLIN_GENERIC_HANDLER(cli_list_semaphore_holder);

// Planned and current states.
VORLIN_HANDLER(cli_service_add_planned_state_attr);
VORLIN_HANDLER(cli_service_del_planned_state_attr);
VORLIN_HANDLER(cli_service_set_planned_state_attr);
VORLIN_HANDLER(cli_service_get_planned_state_attr);
VORLIN_HANDLER(cli_service_set_planned_state_all);
VORLIN_HANDLER(cli_service_get_planned_state_all);
VORLIN_HANDLER(cli_sinstance_add_planned_state_attr);
VORLIN_HANDLER(cli_sinstance_del_planned_state_attr);
VORLIN_HANDLER(cli_sinstance_set_planned_state_attr);
VORLIN_HANDLER(cli_sinstance_get_planned_state_attr);
VORLIN_HANDLER(cli_sinstance_set_planned_state_all);
VORLIN_HANDLER(cli_sinstance_get_planned_state_all);
VORLIN_HANDLER(cli_sinstance_add_current_state_attr);
VORLIN_HANDLER(cli_sinstance_del_current_state_attr);
VORLIN_HANDLER(cli_sinstance_set_current_state_attr);
VORLIN_HANDLER(cli_sinstance_get_current_state_attr);
VORLIN_HANDLER(cli_sinstance_set_current_state_all);
VORLIN_HANDLER(cli_sinstance_get_current_state_all);

// Command objects.
// The command named by --command-id in the instance named by
// --service-instance-id, both made in `rp` (the instance also set in
// `*instance` when that is given); null after a line on the request's error
// stream.
zkwrapper::zk_command* find_command(cli_request& request,
                                    zkwrapper::zk_search_cluster_manager& manager,
                                    vask::ResourcePool& rp,
                                    zkwrapper::zk_service_instance** instance = nullptr);
VORLIN_HANDLER(command_add);
VORLIN_HANDLER(command_del);
VORLIN_HANDLER(command_list);
VORLIN_HANDLER(command_add_meta_attr);
VORLIN_HANDLER(command_del_meta_attr);
VORLIN_HANDLER(command_set_meta_attr);
VORLIN_HANDLER(command_get_meta_attr);
VORLIN_HANDLER(command_set_meta_all);
VORLIN_HANDLER(command_get_meta_all);

// Index and dynamic-data listings.
// The instances of service `service_id`, made in `rp` and appended to
// `instances` in listing order: 0, or 1 after a line on the request's error
// stream (service missing or its instances not listed).
int service_list_service_instance(cli_request& request,
                                  zkwrapper::zk_search_cluster_manager& manager,
                                  const std::string& service_id,
                                  std::vector<zkwrapper::zk_service_instance*>& instances,
                                  vask::ResourcePool& rp);
// The partitions of index type `index_type_id` and the index versions of
// partition `index_partition_id`, made in `rp` and appended in listing
// order: 0, or -1 after a line on the request's error stream.
int index_type_get_partition(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                             const std::string& index_type_id,
                             std::vector<zkwrapper::zk_index_partition*>& partitions,
                             vask::ResourcePool& rp);
int index_partition_get_index(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                              const std::string& index_partition_id,
                              std::vector<zkwrapper::zk_index*>& indices, vask::ResourcePool& rp);
// The walks over every parent change the request's index_type_id,
// index_partition_id or dyndata_meta_id while they run and put the value
// back before they answer.
VORLIN_HANDLER(cli_index_type_list_partition);
VORLIN_HANDLER(cli_index_partition_list);
VORLIN_HANDLER(cli_index_partition_dump);
VORLIN_HANDLER(cli_index_partition_list_index);
VORLIN_HANDLER(cli_index_list);
VORLIN_HANDLER(cli_service_list_service_instance);
VORLIN_HANDLER(cli_list_dyndata);
VORLIN_HANDLER(cli_dyndata_list);

// Index registration, deployment and push.
// The search service of index partition P is named "bs_" followed by P.
const char k_search_service_prefix[] = "bs_";
inline std::string search_service_of(const std::string& index_partition_id) {
    return k_search_service_prefix + index_partition_id;
}
// The facts of one index version, read from its document.
struct index_data {
    std::string timestamp;
    std::string version;
    std::string hdfs_path;
    std::string index_partition_id;
};
VORLIN_HANDLER(cli_index_push);
// Records the index version of --index-type, --partition-no and --timestamp
// (the request's object id and data are overwritten) and prints its id.
VORLIN_HANDLER(cli_index_register);
// Writes the facts of --index-id into the planned state of every instance of
// the partition's search service (or of --service-id): the future
// attributes for "deploy"; for "switch" the online ones, the previous online
// values moving to the future ones. Goes on past a failing instance.
int cli_index_deploy(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                     std::string action);
// 0 with `data` filled from the document of `index_id`, or 1 after a line on
// the request's error stream.
int index_get_data(std::string index_id, index_data& data, cli_request& request,
                   zkwrapper::zk_search_cluster_manager& manager);

// Dynamic-data push.
VORLIN_HANDLER(cli_dyndata_push);

// Service-instance repair.
VORLIN_HANDLER(cli_service_instance_repair);
// The repair with the time taken from `clock` (seconds since the epoch).
int cli_service_instance_repair_at(cli_request& request,
                                   zkwrapper::zk_search_cluster_manager& manager,
                                   const std::function<time_t()>& clock);

// The ids of the objects, one per line, in vector order.
template <class T>
void cli_print_list(cli_request& request, const std::vector<T*>& objects) {
    for (T* object : objects) fprintf(request.io_out(), "%s\n", object->get_id().c_str());
}
