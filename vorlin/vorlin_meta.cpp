// The command table: every object type, its actions in usage order, the
// handler of each action and the options it accepts. All of it is constant
// data, initialised before any code runs and shared by every thread.
#include "vorlin/vorlin.h"
#include "vorlin/vorlin_ex.h"

namespace {

using zkwrapper::zk_cluster;
using zkwrapper::zk_dyndata_meta;
using zkwrapper::zk_group;
using zkwrapper::zk_idc;
using zkwrapper::zk_index;
using zkwrapper::zk_index_partition;
using zkwrapper::zk_index_type;
using zkwrapper::zk_job;
using zkwrapper::zk_service;
using zkwrapper::zk_service_instance;
using zkwrapper::zk_slavenode;
using zkwrapper::zk_son;
using zkwrapper::zk_task;
// The dyndata table instantiates the generic handlers on this type, while the dyndata-meta table
// uses zk_dyndata_meta itself; the alias keeps those template arguments short.
typedef zk_son<zk_dyndata_meta> zk_dyndata_item;

// Builds one option entry whose third member is true; required() and optional() differ only there.
// The placeholder defaults to an empty text, and the fifth member is false in every entry built by
// the four builders here.
constexpr cli_zk_option required(const char* name, const char* placeholder = "") {
    return {name, placeholder, true, true, false};
}
// Like required() but with the third member false; the fourth member stays true, so flag() is the
// only builder that clears it.
constexpr cli_zk_option optional(const char* name, const char* placeholder = "") {
    return {name, placeholder, false, true, false};
}
// Clears both the third and the fourth member and takes no placeholder argument, so a flag entry
// always carries an empty one.
constexpr cli_zk_option flag(const char* name) {
    return {name, "", false, false, false};
}
// The closing entry of every option array here, and the only one with a null name. An array
// reaches its action as a pointer with no length, so this entry is the only marker of its end.
constexpr cli_zk_option end_of_options() {
    return {nullptr, nullptr, false, false, false};
}
// Closes every action table in the same way: g_meta holds each table only as a pointer, so this
// all-null entry is its only end marker.
constexpr cli_zk_action end_of_actions() {
    return {nullptr, nullptr, nullptr};
}

// Option sets that name no object.
constexpr cli_zk_option s1[] = {end_of_options()};
// Used only by the cluster's destroy action.
constexpr cli_zk_option s2[] = {required("password"), end_of_options()};
// Shared by the cluster's add-meta-attr and set-meta-attr, which take the same two options.
constexpr cli_zk_option s3[] = {required("key"), required("value"), end_of_options()};
// Used by every cluster action that needs only a key: del-meta-attr, destroy-semaphore,
// get-semaphore-resource-num and list-semaphore-holder.
constexpr cli_zk_option s4[] = {required("key"), end_of_options()};
// The cluster's get-meta-attr; the cache flag comes before the key here.
constexpr cli_zk_option s5[] = {flag("cache"), required("key"), end_of_options()};
// The placeholder of data is the text {}, an empty JSON object; used by the cluster's
// set-meta-all.
constexpr cli_zk_option s6[] = {required("data", "{}"), end_of_options()};
// The cluster's get-meta-all: the same two flags as id_sets' s17, without an id.
constexpr cli_zk_option s7[] = {flag("cache"), flag("pretty"), end_of_options()};
// Shared by the cluster's create-semaphore and set-semaphore-resource-num.
constexpr cli_zk_option s8[] = {required("key"), required("resource-num"), end_of_options()};
// The list action of idc, group, index-type, service, job and dyndata-meta, and also
// index-partition's dump; task and cluster list with s1 instead, without the cache flag.
constexpr cli_zk_option s9[] = {flag("cache"), end_of_options()};
// Slavenode list: both parent ids are optional.
constexpr cli_zk_option s18[] = {optional("idc-id"), flag("cache"), optional("group-id"),
                                 end_of_options()};
// Slavenode dump, filtered by an optional group id only.
constexpr cli_zk_option s19[] = {flag("cache"), optional("group-id"), end_of_options()};
// Index-partition list; the parent type id is optional.
constexpr cli_zk_option s22[] = {optional("index-type-id"), flag("cache"), end_of_options()};
// Index list, with both the type and the partition ids optional.
constexpr cli_zk_option s25[] = {optional("index-type-id"), optional("index-partition-id"),
                                 flag("cache"), end_of_options()};
// Service-instance add names the service and the slavenode and carries data; it has no
// service-instance-id option.
constexpr cli_zk_option s27[] = {required("service-id"), required("slavenode-id"),
                                 required("data", "{}"), end_of_options()};
// Service-instance list, with the slavenode id optional.
constexpr cli_zk_option s28[] = {optional("slavenode-id"), flag("cache"), end_of_options()};
// Shared by command add and command set-meta-all.
constexpr cli_zk_option s31[] = {required("service-instance-id"), required("command-id"),
                                 required("data", "{}"), end_of_options()};
// Command del: both ids and nothing else.
constexpr cli_zk_option s32[] = {required("service-instance-id"), required("command-id"),
                                 end_of_options()};
// Command list, which names only the service instance.
constexpr cli_zk_option s33[] = {flag("cache"), required("service-instance-id"), end_of_options()};
// Shared by command add-meta-attr and set-meta-attr.
constexpr cli_zk_option s34[] = {required("service-instance-id"), required("command-id"),
                                 required("key"), required("value"), end_of_options()};
// Command del-meta-attr.
constexpr cli_zk_option s35[] = {required("service-instance-id"), required("command-id"),
                                 required("key"), end_of_options()};
// Command get-meta-attr.
constexpr cli_zk_option s36[] = {required("service-instance-id"), required("command-id"),
                                 flag("cache"), required("key"), end_of_options()};
// Command get-meta-all.
constexpr cli_zk_option s37[] = {required("service-instance-id"), required("command-id"),
                                 flag("cache"), flag("pretty"), end_of_options()};
// Dyndata list, with the definition id optional.
constexpr cli_zk_option s40[] = {optional("dyndata-meta-id"), flag("cache"), end_of_options()};
// Dyndata push: nine options, none of them required, and no dyndata-id among them.
constexpr cli_zk_option s42[] = {optional("service-id"),         optional("service-instance-id"),
                                 optional("index-partition-id"), optional("data-name"),
                                 optional("timestamp"),          optional("hdfs-path"),
                                 optional("local-path"),         optional("pre-work"),
                                 optional("reload-cmd"),         end_of_options()};
// Placement-plan dump: the same three options as s18 in a different order.
constexpr cli_zk_option s43[] = {optional("group-id"), optional("idc-id"), flag("cache"),
                                 end_of_options()};

// Option sets that name one object through the type's own id option.
template <const char* ID>
struct id_sets {
    // Each instantiation of id_sets makes its own copies of these arrays with ID as the id
    // option's name; for example, idc_sets::s11 is the single required option idc-id. ID must
    // point at a named char array with linkage, which a string literal is not, hence the k_*_id
    // constants below. s10 serves add and set-meta-all, plus set-default-planned-state-all and the
    // set-*-state-all actions.
    static constexpr cli_zk_option s10[] = {required(ID), required("data", "{}"), end_of_options()};
    // The action tables take these arrays' addresses, so the members are odr-used. No definition
    // outside the class is given, which relies on static constexpr data members being implicitly
    // inline from C++17 on.
    static constexpr cli_zk_option s11[] = {required(ID), end_of_options()};
    // add-meta-attr and set-meta-attr, and also the add and set actions for single planned-state
    // and current-state attributes.
    static constexpr cli_zk_option s12[] = {required(ID), required("key"), required("value"),
                                            end_of_options()};
    // The most shared set: del-meta-attr, destroy-semaphore, get-semaphore-resource-num,
    // list-semaphore-holder, the del-*-state-attr actions and task's get-meta-attr.
    static constexpr cli_zk_option s13[] = {required(ID), required("key"), end_of_options()};
    // s14, s21 and s24 hold the same three options in different orders, and each table picks one
    // for get-meta-attr. s14 serves idc, group, service, job, dyndata-meta and dyndata, and every
    // get-*-state-attr action.
    static constexpr cli_zk_option s14[] = {required(ID), flag("cache"), required("key"),
                                            end_of_options()};
    // The same two flags as s17 in the other order. Used by get-meta-all of idc and
    // index-partition and by a service instance's get-planned-state-all.
    static constexpr cli_zk_option s15[] = {required(ID), flag("pretty"), flag("cache"),
                                            end_of_options()};
    // Shared by create-semaphore and set-semaphore-resource-num.
    static constexpr cli_zk_option s16[] = {required(ID), required("key"), required("resource-num"),
                                            end_of_options()};
    // get-meta-all of most types, a service's get-default-planned-state-all and a service
    // instance's get-current-state-all.
    static constexpr cli_zk_option s17[] = {required(ID), flag("cache"), flag("pretty"),
                                            end_of_options()};
    // The child listings (list-service-instance, list-index-partition, list-dyndata),
    // service-instance isvalid, and get-meta-keys of job, dyndata-meta and dyndata.
    static constexpr cli_zk_option s20[] = {flag("cache"), required(ID), end_of_options()};
    // get-meta-attr of slavenode, index-type and service-instance.
    static constexpr cli_zk_option s21[] = {flag("cache"), required(ID), required("key"),
                                            end_of_options()};
    // Used only by index-partition list-index.
    static constexpr cli_zk_option s23[] = {required(ID), flag("cache"), end_of_options()};
    // get-meta-attr of index-partition and index.
    static constexpr cli_zk_option s24[] = {required(ID), required("key"), flag("cache"),
                                            end_of_options()};
    // Only index_sets::s26 is used, for index push. Every option in it is optional, the index id
    // included, and just the first three carry their own placeholder.
    static constexpr cli_zk_option s26[] = {optional("action", "register/deploy/switch"),
                                            optional("build-name", "group id"),
                                            optional("timestamp", "timestamp"),
                                            optional("index-type"),
                                            optional("partition-no"),
                                            optional("hdfs-path"),
                                            optional("urllist-md5sum"),
                                            optional("index-version"),
                                            optional("index-size"),
                                            optional("url-num"),
                                            optional(ID),
                                            optional("service-id"),
                                            optional("total-partition"),
                                            end_of_options()};
    // Service-instance dump: the instance id is optional and may be given together with an
    // optional group id.
    static constexpr cli_zk_option s29[] = {optional("group-id"),
                                            optional(ID, "bc_group_1-00001,bc_group_2-00002"),
                                            flag("cache"), flag("pretty"), end_of_options()};
    // Service-instance repair, which takes the planned-state attribute as a required option.
    static constexpr cli_zk_option s30[] = {required(ID), required("planned-state-attr"),
                                            end_of_options()};
    // Job find-meta-keys, the only set pairing the id with a required value and no key.
    static constexpr cli_zk_option s38[] = {flag("cache"), required(ID), required("value"),
                                            end_of_options()};
    // Task get-meta-all, which has pretty but no cache flag.
    static constexpr cli_zk_option s39[] = {required(ID), flag("pretty"), end_of_options()};
    // Dyndata add: only the id is required, and data, key and value are all optional.
    static constexpr cli_zk_option s41[] = {required(ID), optional("data", "{}"), optional("key"),
                                            optional("value"), end_of_options()};
};

// Each id option's name as a named array, so that id_sets can take it as a template argument; the
// same text becomes the option name in every set that instantiation makes.
constexpr char k_idc_id[] = "idc-id";
constexpr char k_group_id[] = "group-id";
constexpr char k_slavenode_id[] = "slavenode-id";
constexpr char k_index_type_id[] = "index-type-id";
constexpr char k_index_partition_id[] = "index-partition-id";
constexpr char k_index_id[] = "index-id";
constexpr char k_service_id[] = "service-id";
constexpr char k_service_instance_id[] = "service-instance-id";
constexpr char k_job_id[] = "job-id";
constexpr char k_task_id[] = "task-id";
constexpr char k_dyndata_meta_id[] = "dyndata-meta-id";
constexpr char k_dyndata_id[] = "dyndata-id";

// The cluster table names no object: no id_sets is instantiated for it and it uses only id-less
// sets. Its create and repair share cli_cluster_repair and the empty set s1, so the two words run
// the same handler on the same options.
const cli_zk_action k_cluster_actions[] = {
    {"list", &cli_cluster_list, s1},
    {"create", &cli_cluster_repair, s1},
    {"repair", &cli_cluster_repair, s1},
    {"destroy", &cli_cluster_destroy, s2},
    {"add-meta-attr", &cli_add_meta_attr<zk_cluster>, s3},
    {"del-meta-attr", &cli_del_meta_attr<zk_cluster>, s4},
    {"set-meta-attr", &cli_set_meta_attr<zk_cluster>, s3},
    {"get-meta-attr", &cli_get_meta_attr<zk_cluster>, s5},
    {"set-meta-all", &cli_set_meta_all<zk_cluster>, s6},
    {"get-meta-all", &cli_get_meta_all<zk_cluster>, s7},
    {"create-semaphore", &cli_create_semaphore<zk_cluster>, s8},
    {"destroy-semaphore", &cli_destroy_semaphore<zk_cluster>, s4},
    {"get-semaphore-resource-num", &cli_get_semaphore_resource_num<zk_cluster>, s4},
    {"set-semaphore-resource-num", &cli_set_semaphore_resource_num<zk_cluster>, s8},
    {"list-semaphore", &cli_list_semaphore<zk_cluster>, s1},
    {"list-semaphore-holder", &cli_list_semaphore_holder<zk_cluster>, s4},
    end_of_actions(),
};

// Each id_sets typedef fixes the id option for one type's table; the table then pairs each action
// with a handler template instantiated on that type.
typedef id_sets<k_idc_id> idc_sets;
// idc, group, slavenode, service and cluster carry the semaphore actions; the other types have
// none.
const cli_zk_action k_idc_actions[] = {
    {"list", &cli_list<zk_idc>, s9},
    {"add", &cli_add<zk_idc>, idc_sets::s10},
    {"del", &cli_del<zk_idc>, idc_sets::s11},
    {"add-meta-attr", &cli_add_meta_attr<zk_idc>, idc_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_idc>, idc_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_idc>, idc_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_idc>, idc_sets::s14},
    {"set-meta-all", &cli_set_meta_all<zk_idc>, idc_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_idc>, idc_sets::s15},
    {"create-semaphore", &cli_create_semaphore<zk_idc>, idc_sets::s16},
    {"destroy-semaphore", &cli_destroy_semaphore<zk_idc>, idc_sets::s13},
    {"get-semaphore-resource-num", &cli_get_semaphore_resource_num<zk_idc>, idc_sets::s13},
    {"set-semaphore-resource-num", &cli_set_semaphore_resource_num<zk_idc>, idc_sets::s16},
    {"list-semaphore", &cli_list_semaphore<zk_idc>, idc_sets::s11},
    {"list-semaphore-holder", &cli_list_semaphore_holder<zk_idc>, idc_sets::s13},
    end_of_actions(),
};

typedef id_sets<k_group_id> group_sets;
// The same actions as the idc table; only get-meta-all differs, taking s17 instead of s15.
const cli_zk_action k_group_actions[] = {
    {"list", &cli_list<zk_group>, s9},
    {"add", &cli_add<zk_group>, group_sets::s10},
    {"del", &cli_del<zk_group>, group_sets::s11},
    {"add-meta-attr", &cli_add_meta_attr<zk_group>, group_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_group>, group_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_group>, group_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_group>, group_sets::s14},
    {"set-meta-all", &cli_set_meta_all<zk_group>, group_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_group>, group_sets::s17},
    {"create-semaphore", &cli_create_semaphore<zk_group>, group_sets::s16},
    {"destroy-semaphore", &cli_destroy_semaphore<zk_group>, group_sets::s13},
    {"get-semaphore-resource-num", &cli_get_semaphore_resource_num<zk_group>, group_sets::s13},
    {"set-semaphore-resource-num", &cli_set_semaphore_resource_num<zk_group>, group_sets::s16},
    {"list-semaphore", &cli_list_semaphore<zk_group>, group_sets::s11},
    {"list-semaphore-holder", &cli_list_semaphore_holder<zk_group>, group_sets::s13},
    end_of_actions(),
};

typedef id_sets<k_slavenode_id> slavenode_sets;
// list and dump have their own handlers and sets without the slavenode id; list-service-instance
// and get-meta-attr use the cache-first sets s20 and s21.
const cli_zk_action k_slavenode_actions[] = {
    {"list", &cli_slavenode_list, s18},
    {"dump", &cli_slavenode_dump, s19},
    {"add", &cli_add<zk_slavenode>, slavenode_sets::s10},
    {"del", &cli_del<zk_slavenode>, slavenode_sets::s11},
    {"list-service-instance", &cli_slavenode_list_service_instance, slavenode_sets::s20},
    {"add-meta-attr", &cli_add_meta_attr<zk_slavenode>, slavenode_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_slavenode>, slavenode_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_slavenode>, slavenode_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_slavenode>, slavenode_sets::s21},
    {"set-meta-all", &cli_set_meta_all<zk_slavenode>, slavenode_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_slavenode>, slavenode_sets::s17},
    {"create-semaphore", &cli_create_semaphore<zk_slavenode>, slavenode_sets::s16},
    {"destroy-semaphore", &cli_destroy_semaphore<zk_slavenode>, slavenode_sets::s13},
    {"get-semaphore-resource-num", &cli_get_semaphore_resource_num<zk_slavenode>,
     slavenode_sets::s13},
    {"set-semaphore-resource-num", &cli_set_semaphore_resource_num<zk_slavenode>,
     slavenode_sets::s16},
    {"list-semaphore", &cli_list_semaphore<zk_slavenode>, slavenode_sets::s11},
    {"list-semaphore-holder", &cli_list_semaphore_holder<zk_slavenode>, slavenode_sets::s13},
    end_of_actions(),
};

typedef id_sets<k_index_type_id> index_type_sets;
// No semaphore actions; list-index-partition goes to its own handler with s20.
const cli_zk_action k_index_type_actions[] = {
    {"list", &cli_list<zk_index_type>, s9},
    {"add", &cli_add<zk_index_type>, index_type_sets::s10},
    {"del", &cli_del<zk_index_type>, index_type_sets::s11},
    {"list-index-partition", &cli_index_type_list_partition, index_type_sets::s20},
    {"add-meta-attr", &cli_add_meta_attr<zk_index_type>, index_type_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_index_type>, index_type_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_index_type>, index_type_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_index_type>, index_type_sets::s21},
    {"set-meta-all", &cli_set_meta_all<zk_index_type>, index_type_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_index_type>, index_type_sets::s17},
    end_of_actions(),
};

typedef id_sets<k_index_partition_id> index_partition_sets;
// list and dump have their own handlers, and dump takes only the cache flag.
const cli_zk_action k_index_partition_actions[] = {
    {"list", &cli_index_partition_list, s22},
    {"dump", &cli_index_partition_dump, s9},
    {"add", &cli_add<zk_index_partition>, index_partition_sets::s10},
    {"del", &cli_del<zk_index_partition>, index_partition_sets::s11},
    {"list-index", &cli_index_partition_list_index, index_partition_sets::s23},
    {"add-meta-attr", &cli_add_meta_attr<zk_index_partition>, index_partition_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_index_partition>, index_partition_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_index_partition>, index_partition_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_index_partition>, index_partition_sets::s24},
    {"set-meta-all", &cli_set_meta_all<zk_index_partition>, index_partition_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_index_partition>, index_partition_sets::s15},
    end_of_actions(),
};

typedef id_sets<k_index_id> index_sets;
// push is the only action given s26, after the meta actions.
const cli_zk_action k_index_actions[] = {
    {"list", &cli_index_list, s25},
    {"add", &cli_add<zk_index>, index_sets::s10},
    {"del", &cli_del<zk_index>, index_sets::s11},
    {"add-meta-attr", &cli_add_meta_attr<zk_index>, index_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_index>, index_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_index>, index_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_index>, index_sets::s24},
    {"set-meta-all", &cli_set_meta_all<zk_index>, index_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_index>, index_sets::s17},
    {"push", &cli_index_push, index_sets::s26},
    end_of_actions(),
};

typedef id_sets<k_service_id> service_sets;
// The last six actions work on the default planned state, with the same sets as the matching meta
// actions.
const cli_zk_action k_service_actions[] = {
    {"list", &cli_list<zk_service>, s9},
    {"add", &cli_add<zk_service>, service_sets::s10},
    {"del", &cli_del<zk_service>, service_sets::s11},
    {"list-service-instance", &cli_service_list_service_instance, service_sets::s20},
    {"add-meta-attr", &cli_add_meta_attr<zk_service>, service_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_service>, service_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_service>, service_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_service>, service_sets::s14},
    {"set-meta-all", &cli_set_meta_all<zk_service>, service_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_service>, service_sets::s17},
    {"create-semaphore", &cli_create_semaphore<zk_service>, service_sets::s16},
    {"destroy-semaphore", &cli_destroy_semaphore<zk_service>, service_sets::s13},
    {"get-semaphore-resource-num", &cli_get_semaphore_resource_num<zk_service>, service_sets::s13},
    {"set-semaphore-resource-num", &cli_set_semaphore_resource_num<zk_service>, service_sets::s16},
    {"list-semaphore", &cli_list_semaphore<zk_service>, service_sets::s11},
    {"list-semaphore-holder", &cli_list_semaphore_holder<zk_service>, service_sets::s13},
    {"add-default-planned-state-attr", &cli_service_add_planned_state_attr, service_sets::s12},
    {"del-default-planned-state-attr", &cli_service_del_planned_state_attr, service_sets::s13},
    {"set-default-planned-state-attr", &cli_service_set_planned_state_attr, service_sets::s12},
    {"get-default-planned-state-attr", &cli_service_get_planned_state_attr, service_sets::s14},
    {"set-default-planned-state-all", &cli_service_set_planned_state_all, service_sets::s10},
    {"get-default-planned-state-all", &cli_service_get_planned_state_all, service_sets::s17},
    end_of_actions(),
};

typedef id_sets<k_service_instance_id> instance_sets;
// Only this table carries planned-state and current-state actions for single objects. Each group
// reuses the meta-attr sets s12, s13 and s14, with s15 or s17 for get-all, and repair closes the
// table.
const cli_zk_action k_service_instance_actions[] = {
    {"add", &cli_add_service_instance, s27},
    {"del", &cli_del<zk_service_instance>, instance_sets::s11},
    {"list", &cli_service_instance_list, s28},
    {"dump", &cli_service_instance_dump, instance_sets::s29},
    {"isvalid", &cli_service_instance_is_valid, instance_sets::s20},
    {"add-meta-attr", &cli_add_meta_attr<zk_service_instance>, instance_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_service_instance>, instance_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_service_instance>, instance_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_service_instance>, instance_sets::s21},
    {"set-meta-all", &cli_set_meta_all<zk_service_instance>, instance_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_service_instance>, instance_sets::s17},
    {"add-planned-state-attr", &cli_sinstance_add_planned_state_attr, instance_sets::s12},
    {"del-planned-state-attr", &cli_sinstance_del_planned_state_attr, instance_sets::s13},
    {"set-planned-state-attr", &cli_sinstance_set_planned_state_attr, instance_sets::s12},
    {"get-planned-state-attr", &cli_sinstance_get_planned_state_attr, instance_sets::s14},
    {"set-planned-state-all", &cli_sinstance_set_planned_state_all, instance_sets::s10},
    {"get-planned-state-all", &cli_sinstance_get_planned_state_all, instance_sets::s15},
    {"add-current-state-attr", &cli_sinstance_add_current_state_attr, instance_sets::s12},
    {"del-current-state-attr", &cli_sinstance_del_current_state_attr, instance_sets::s13},
    {"set-current-state-attr", &cli_sinstance_set_current_state_attr, instance_sets::s12},
    {"get-current-state-attr", &cli_sinstance_get_current_state_attr, instance_sets::s14},
    {"set-current-state-all", &cli_sinstance_set_current_state_all, instance_sets::s10},
    {"get-current-state-all", &cli_sinstance_get_current_state_all, instance_sets::s17},
    {"repair", &cli_service_instance_repair, instance_sets::s30},
    end_of_actions(),
};

// A command is named by its service instance and its own id together.
const cli_zk_action k_command_actions[] = {
    {"add", &command_add, s31},
    {"del", &command_del, s32},
    {"list", &command_list, s33},
    {"add-meta-attr", &command_add_meta_attr, s34},
    {"del-meta-attr", &command_del_meta_attr, s35},
    {"set-meta-attr", &command_set_meta_attr, s34},
    {"get-meta-attr", &command_get_meta_attr, s36},
    {"set-meta-all", &command_set_meta_all, s31},
    {"get-meta-all", &command_get_meta_all, s37},
    end_of_actions(),
};

typedef id_sets<k_job_id> job_sets;
// Unlike task, job has find-meta-keys, and its get-meta-keys takes the cache flag through s20.
const cli_zk_action k_job_actions[] = {
    {"list", &cli_list<zk_job>, s9},
    {"add", &cli_add<zk_job>, job_sets::s10},
    {"del", &cli_del<zk_job>, job_sets::s11},
    {"add-meta-attr", &cli_add_meta_attr<zk_job>, job_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_job>, job_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_job>, job_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_job>, job_sets::s14},
    {"set-meta-all", &cli_set_meta_all<zk_job>, job_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_job>, job_sets::s17},
    {"get-meta-keys", &cli_get_meta_keys<zk_job>, job_sets::s20},
    {"find-meta-keys", &cli_find_meta_keys<zk_job>, job_sets::s38},
    end_of_actions(),
};

typedef id_sets<k_task_id> task_sets;
// task list takes s1 and get-meta-attr takes s13, so neither has the cache flag; get-meta-keys
// uses s11.
const cli_zk_action k_task_actions[] = {
    {"list", &cli_list<zk_task>, s1},
    {"add", &cli_add<zk_task>, task_sets::s10},
    {"del", &cli_del<zk_task>, task_sets::s11},
    {"add-meta-attr", &cli_add_meta_attr<zk_task>, task_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_task>, task_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_task>, task_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_task>, task_sets::s13},
    {"set-meta-all", &cli_set_meta_all<zk_task>, task_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_task>, task_sets::s39},
    {"get-meta-keys", &cli_get_meta_keys<zk_task>, task_sets::s11},
    end_of_actions(),
};

typedef id_sets<k_dyndata_meta_id> dyndata_meta_sets;
// list-dyndata lists the items under one definition through its own handler.
const cli_zk_action k_dyndata_meta_actions[] = {
    {"list", &cli_list<zk_dyndata_meta>, s9},
    {"add", &cli_add<zk_dyndata_meta>, dyndata_meta_sets::s10},
    {"del", &cli_del<zk_dyndata_meta>, dyndata_meta_sets::s11},
    {"list-dyndata", &cli_list_dyndata, dyndata_meta_sets::s20},
    {"add-meta-attr", &cli_add_meta_attr<zk_dyndata_meta>, dyndata_meta_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_dyndata_meta>, dyndata_meta_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_dyndata_meta>, dyndata_meta_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_dyndata_meta>, dyndata_meta_sets::s14},
    {"set-meta-all", &cli_set_meta_all<zk_dyndata_meta>, dyndata_meta_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_dyndata_meta>, dyndata_meta_sets::s17},
    {"get-meta-keys", &cli_get_meta_keys<zk_dyndata_meta>, dyndata_meta_sets::s20},
    end_of_actions(),
};

typedef id_sets<k_dyndata_id> dyndata_sets;
// The per-item handlers are instantiated on zk_dyndata_item, while list, add and push have their
// own handlers; push takes s42, which names no dyndata id.
const cli_zk_action k_dyndata_actions[] = {
    {"list", &cli_dyndata_list, s40},
    {"add", &cli_add_dyndata, dyndata_sets::s41},
    {"del", &cli_del<zk_dyndata_item>, dyndata_sets::s11},
    {"add-meta-attr", &cli_add_meta_attr<zk_dyndata_item>, dyndata_sets::s12},
    {"del-meta-attr", &cli_del_meta_attr<zk_dyndata_item>, dyndata_sets::s13},
    {"set-meta-attr", &cli_set_meta_attr<zk_dyndata_item>, dyndata_sets::s12},
    {"get-meta-attr", &cli_get_meta_attr<zk_dyndata_item>, dyndata_sets::s14},
    {"set-meta-all", &cli_set_meta_all<zk_dyndata_item>, dyndata_sets::s10},
    {"get-meta-all", &cli_get_meta_all<zk_dyndata_item>, dyndata_sets::s17},
    {"get-meta-keys", &cli_get_meta_keys<zk_dyndata_item>, dyndata_sets::s20},
    {"push", &cli_dyndata_push, s42},
    end_of_actions(),
};

// A single action, with the same ids as slavenode list.
const cli_zk_action k_placement_plan_actions[] = {
    {"dump", &cli_placement_plan_dump, s43},
    end_of_actions(),
};

}  // namespace

// Each type name is paired with its action table, in this order. The array is sized by
// CLI_ZK_TYPE_NUM, so that constant may not be below 15 or the initializer fails to compile; any
// entries past the 15 given are zero-initialised with null pointers.
const cli_zk_type g_meta[CLI_ZK_TYPE_NUM] = {
    {"cluster", k_cluster_actions},
    {"idc", k_idc_actions},
    {"group", k_group_actions},
    {"slavenode", k_slavenode_actions},
    {"index-type", k_index_type_actions},
    {"index-partition", k_index_partition_actions},
    {"index", k_index_actions},
    {"service", k_service_actions},
    {"service-instance", k_service_instance_actions},
    {"command", k_command_actions},
    {"job", k_job_actions},
    {"task", k_task_actions},
    {"dyndata-meta", k_dyndata_meta_actions},
    {"dyndata", k_dyndata_actions},
    {"placement-plan", k_placement_plan_actions},
};

// The single global option, optional, with a placeholder listing its choices; like the other sets,
// it ends with end_of_options().
const cli_zk_option global_options[] = {
    optional("cluster-id", "[all|bj|hd|...]"),
    end_of_options(),
};
