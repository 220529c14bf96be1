// Placeholders for the handlers that are not built yet. Each answers 1 with
// a message naming the command on the request's error stream, so the whole
// command vocabulary parses and runs from the start. When a family of
// handlers is built, its rows (and, for a generic family, its template)
// leave this file; cli_action_unbuilt tells which table entries still point
// here.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "vorlin/vorlin_ex.h"

namespace {

int cli_not_built(cli_request& request) {
    fprintf(request.io_err(), "%s %s failed, this command is not built yet\n", request.type.c_str(),
            request.action.c_str());
    return 1;
}

}  // namespace

#define VORLIN_UNBUILT_DUMP_HANDLERS(X) \
    X(cli_slavenode_dump)               \
    X(cli_service_instance_list)        \
    X(cli_service_instance_dump)

#define VORLIN_UNBUILT_PLACEMENT_HANDLERS(X) X(cli_placement_plan_dump)

#define VORLIN_UNBUILT_STATE_HANDLERS(X)    \
    X(cli_service_add_planned_state_attr)   \
    X(cli_service_del_planned_state_attr)   \
    X(cli_service_set_planned_state_attr)   \
    X(cli_service_get_planned_state_attr)   \
    X(cli_service_set_planned_state_all)    \
    X(cli_service_get_planned_state_all)    \
    X(cli_sinstance_add_planned_state_attr) \
    X(cli_sinstance_del_planned_state_attr) \
    X(cli_sinstance_set_planned_state_attr) \
    X(cli_sinstance_get_planned_state_attr) \
    X(cli_sinstance_set_planned_state_all)  \
    X(cli_sinstance_get_planned_state_all)  \
    X(cli_sinstance_add_current_state_attr) \
    X(cli_sinstance_del_current_state_attr) \
    X(cli_sinstance_set_current_state_attr) \
    X(cli_sinstance_get_current_state_attr) \
    X(cli_sinstance_set_current_state_all)  \
    X(cli_sinstance_get_current_state_all)

#define VORLIN_UNBUILT_COMMAND_HANDLERS(X) \
    X(command_add)                         \
    X(command_del)                         \
    X(command_list)                        \
    X(command_add_meta_attr)               \
    X(command_del_meta_attr)               \
    X(command_set_meta_attr)               \
    X(command_get_meta_attr)               \
    X(command_set_meta_all)                \
    X(command_get_meta_all)

#define VORLIN_UNBUILT_LISTING_HANDLERS(X) \
    X(cli_index_type_list_partition)       \
    X(cli_index_partition_list)            \
    X(cli_index_partition_dump)            \
    X(cli_index_partition_list_index)      \
    X(cli_index_list)                      \
    X(cli_service_list_service_instance)   \
    X(cli_list_dyndata)                    \
    X(cli_dyndata_list)

#define VORLIN_UNBUILT_INDEX_PUSH_HANDLERS(X) X(cli_index_push)

#define VORLIN_UNBUILT_DYNDATA_PUSH_HANDLERS(X) X(cli_dyndata_push)

#define VORLIN_UNBUILT_REPAIR_HANDLERS(X) X(cli_service_instance_repair)

#define VORLIN_UNBUILT_SEMAPHORE_HANDLERS(X)        \
    X(cli_create_semaphore, zk_cluster)             \
    X(cli_destroy_semaphore, zk_cluster)            \
    X(cli_get_semaphore_resource_num, zk_cluster)   \
    X(cli_set_semaphore_resource_num, zk_cluster)   \
    X(cli_list_semaphore, zk_cluster)               \
    X(cli_list_semaphore_holder, zk_cluster)        \
    X(cli_create_semaphore, zk_idc)                 \
    X(cli_destroy_semaphore, zk_idc)                \
    X(cli_get_semaphore_resource_num, zk_idc)       \
    X(cli_set_semaphore_resource_num, zk_idc)       \
    X(cli_list_semaphore, zk_idc)                   \
    X(cli_list_semaphore_holder, zk_idc)            \
    X(cli_create_semaphore, zk_group)               \
    X(cli_destroy_semaphore, zk_group)              \
    X(cli_get_semaphore_resource_num, zk_group)     \
    X(cli_set_semaphore_resource_num, zk_group)     \
    X(cli_list_semaphore, zk_group)                 \
    X(cli_list_semaphore_holder, zk_group)          \
    X(cli_create_semaphore, zk_slavenode)           \
    X(cli_destroy_semaphore, zk_slavenode)          \
    X(cli_get_semaphore_resource_num, zk_slavenode) \
    X(cli_set_semaphore_resource_num, zk_slavenode) \
    X(cli_list_semaphore, zk_slavenode)             \
    X(cli_list_semaphore_holder, zk_slavenode)      \
    X(cli_create_semaphore, zk_service)             \
    X(cli_destroy_semaphore, zk_service)            \
    X(cli_get_semaphore_resource_num, zk_service)   \
    X(cli_set_semaphore_resource_num, zk_service)   \
    X(cli_list_semaphore, zk_service)               \
    X(cli_list_semaphore_holder, zk_service)

#define VORLIN_UNBUILT_PLAIN_FAMILIES(X)    \
    VORLIN_UNBUILT_DUMP_HANDLERS(X)         \
    VORLIN_UNBUILT_PLACEMENT_HANDLERS(X)    \
    VORLIN_UNBUILT_STATE_HANDLERS(X)        \
    VORLIN_UNBUILT_COMMAND_HANDLERS(X)      \
    VORLIN_UNBUILT_LISTING_HANDLERS(X)      \
    VORLIN_UNBUILT_INDEX_PUSH_HANDLERS(X)   \
    VORLIN_UNBUILT_DYNDATA_PUSH_HANDLERS(X) \
    VORLIN_UNBUILT_REPAIR_HANDLERS(X)

#define VORLIN_UNBUILT_GENERIC_FAMILIES(X) VORLIN_UNBUILT_SEMAPHORE_HANDLERS(X)

#define VORLIN_DEFINE_PLACEHOLDER(name) \
    VORLIN_HANDLER(name) {              \
        (void)manager;                  \
        return cli_not_built(request);  \
    }
VORLIN_UNBUILT_PLAIN_FAMILIES(VORLIN_DEFINE_PLACEHOLDER)

// The generic families: one placeholder template each, instantiated for
// every object class the table uses it with.
#define VORLIN_DEFINE_GENERIC_PLACEHOLDER(name) \
    template <class T>                          \
    VORLIN_DEFINE_PLACEHOLDER(name)
VORLIN_DEFINE_GENERIC_PLACEHOLDER(cli_create_semaphore)
VORLIN_DEFINE_GENERIC_PLACEHOLDER(cli_destroy_semaphore)
VORLIN_DEFINE_GENERIC_PLACEHOLDER(cli_get_semaphore_resource_num)
VORLIN_DEFINE_GENERIC_PLACEHOLDER(cli_set_semaphore_resource_num)
VORLIN_DEFINE_GENERIC_PLACEHOLDER(cli_list_semaphore)
VORLIN_DEFINE_GENERIC_PLACEHOLDER(cli_list_semaphore_holder)

#define VORLIN_INSTANTIATE_PLACEHOLDER(name, T) template VORLIN_HANDLER(name<zkwrapper::T>);
VORLIN_UNBUILT_GENERIC_FAMILIES(VORLIN_INSTANTIATE_PLACEHOLDER)

namespace {

#define VORLIN_PLACEHOLDER_ADDRESS(name) &name,
#define VORLIN_GENERIC_PLACEHOLDER_ADDRESS(name, T) &name<zkwrapper::T>,
const cli_action k_unbuilt[] = {
    VORLIN_UNBUILT_PLAIN_FAMILIES(VORLIN_PLACEHOLDER_ADDRESS)
        VORLIN_UNBUILT_GENERIC_FAMILIES(VORLIN_GENERIC_PLACEHOLDER_ADDRESS)};

}  // namespace

bool cli_action_unbuilt(cli_action action) {
    return std::find(std::begin(k_unbuilt), std::end(k_unbuilt), action) != std::end(k_unbuilt);
}
