// The command handlers the table points at, grouped by family. Every one is
// a cli_action: it runs one request against one cluster's manager, prints
// results to the request's output stream and diagnostics to its error
// stream, and answers 0 or 1. The generic handlers are templates over the
// object class of the request's type.
#pragma once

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

// Placement-plan dump.
VORLIN_HANDLER(cli_placement_plan_dump);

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
VORLIN_HANDLER(cli_index_type_list_partition);
VORLIN_HANDLER(cli_index_partition_list);
VORLIN_HANDLER(cli_index_partition_dump);
VORLIN_HANDLER(cli_index_partition_list_index);
VORLIN_HANDLER(cli_index_list);
VORLIN_HANDLER(cli_service_list_service_instance);
VORLIN_HANDLER(cli_list_dyndata);
VORLIN_HANDLER(cli_dyndata_list);

// Index registration, deployment and push.
VORLIN_HANDLER(cli_index_push);

// Dynamic-data push.
VORLIN_HANDLER(cli_dyndata_push);

// Service-instance repair.
VORLIN_HANDLER(cli_service_instance_repair);

// The ids of the objects, one per line, in vector order.
template <class T>
void cli_print_list(cli_request& request, const std::vector<T*>& objects) {
    for (T* object : objects) fprintf(request.io_out(), "%s\n", object->get_id().c_str());
}

// True while `action` is one of the placeholders that stand in for handlers
// not built yet; they answer 1 with a message naming the command.
bool cli_action_unbuilt(cli_action action);
