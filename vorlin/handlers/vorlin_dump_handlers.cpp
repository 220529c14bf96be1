// Service instances gathered across the cluster: their ids, and the
// slave-node and service-instance dumps that print many documents as one.
// A dump prints nothing until every document has been read.
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vask/var/String.h"
#include "vorlin/vorlin_ex.h"

namespace {

// Appends the instances of every service or slave node in `parents`: 0, or
// 1 after a line naming the first parent whose instances cannot be listed.
template <class Parent>
int append_instances_of(cli_request& request, const std::vector<Parent*>& parents,
                        std::vector<zkwrapper::zk_service_instance*>& all_instance,
                        vask::ResourcePool& rp) {
    // Instances are appended, never cleared. The loop stops at the first parent that fails,
    // leaving earlier parents' instances in all_instance, but every caller then returns 1 and
    // prints nothing.
    for (Parent* parent : parents) {
        if (parent->get_all_service_instances(&all_instance, rp) != 0) {
            fprintf(request.io_err(), "%s %s failed, get %s's instance failed\n",
                    request.type.c_str(), request.action.c_str(), parent->get_id().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Gathers the whole cluster's instances by listing every service and then each service's
// instances.
int get_all_service_instance(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                             std::vector<zkwrapper::zk_service_instance*>& all_instance,
                             vask::ResourcePool& rp) {
    std::vector<zkwrapper::zk_service*> services;
    if (manager.get_all_objects<zkwrapper::zk_service>(&services, rp) != 0) {
        fprintf(request.io_err(), "%s %s failed, list service failed, refer log for detail\n",
                request.type.c_str(), request.action.c_str());
        return 1;
    }
    return append_instances_of(request, services, all_instance, rp);
}

int get_group_service_instance(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                               std::vector<zkwrapper::zk_service_instance*>& all_instance,
                               vask::ResourcePool& rp) {
    std::vector<zkwrapper::zk_slavenode*> nodes;
    // request.idc_id is passed as well, but the message names only the group, whatever made the
    // listing fail.
    if (manager.get_slavenodes_by_idc_group(&nodes, rp, request.idc_id, request.group_id) != 0) {
        fprintf(request.io_err(), "%s %s failed, group %s not exist\n", request.type.c_str(),
                request.action.c_str(), request.group_id.c_str());
        return 1;
    }
    return append_instances_of(request, nodes, all_instance, rp);
}

int get_some_service_instance(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                              std::vector<zkwrapper::zk_service_instance*>& all_instance,
                              std::vector<std::string>& not_exist, vask::ResourcePool& rp) {
    // Every comma ends an id, so "a,,b" holds an empty one; a text after the
    // last comma is an id only when it is not empty.
    const std::string& list = request.service_instance_id;
    std::vector<std::string> ids;
    size_t start = 0;
    // Example: "a,b," gives "a" and "b", and the empty text after the last comma is dropped. A
    // lone "," gives one empty id, which is still looked up.
    for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
        ids.push_back(list.substr(start, comma - start));
    if (start < list.size()) ids.push_back(list.substr(start));

    for (const std::string& id : ids) {
        zkwrapper::zk_service_instance* instance = nullptr;
        // Each id is looked up on its own; a missing one is reported and recorded, and the rest go
        // on.
        if (manager.get_service_instance_by_id(id, &instance, rp) == 0) {
            all_instance.push_back(instance);
            continue;
        }
        not_exist.push_back(id);
        fprintf(request.io_err(), "%s %s failed, instance %s not exists\n", request.type.c_str(),
                request.action.c_str(), id.c_str());
    }
    // Always 0: missing ids do not fail the dump, since the caller lists them in not_exist
    // entries.
    return 0;
}

VORLIN_HANDLER(cli_service_instance_list) {
    vask::ResourcePool rp;
    std::vector<zkwrapper::zk_service_instance*> instances;
    // Without a slave node, this lists the instances of every service; with one, only that node's.
    if (request.slavenode_id.empty()) {
        if (get_all_service_instance(request, manager, instances, rp) != 0) return 1;
    } else {
        const char* node_id = request.slavenode_id.c_str();
        zkwrapper::zk_slavenode* node = nullptr;
        if (manager.get_object_by_id<zkwrapper::zk_slavenode>(request.slavenode_id, &node, rp) !=
            0) {
            fprintf(request.io_err(), "service-instance list failed, can't get slavenode %s\n",
                    node_id);
            return 1;
        }
        if (node->get_all_service_instances(&instances, rp) != 0) {
            fprintf(request.io_err(), "service-instance list of %s failed\n", node_id);
            return 1;
        }
    }
    cli_print_list(request, instances);
    return 0;
}

VORLIN_HANDLER(cli_slavenode_dump) {
    vask::ResourcePool rp;
    std::vector<zkwrapper::zk_slavenode*> nodes;
    if (cli_slavenode_find(request, manager, nodes, rp) != 0) return 1;
    vask::var::Dict& dump = rp.create<vask::var::Dict>();
    // One node whose meta cannot be read ends the dump with status 1, and nothing is printed. Each
    // node's meta is keyed by its id.
    for (zkwrapper::zk_slavenode* node : nodes) {
        vask::var::Dict* meta = nullptr;
        if (node->get_meta_all(&meta, rp) != 0) {
            fprintf(request.io_err(), "slavenode dump failed, slavenode %s get-meta-all failed\n",
                    node->get_id().c_str());
            return 1;
        }
        dump.set(node->get_id().c_str(), *meta);
    }
    print_json(request, dump);
    return 0;
}

VORLIN_HANDLER(cli_service_instance_dump) {
    vask::ResourcePool rp;
    std::vector<zkwrapper::zk_service_instance*> instances;
    std::vector<std::string> not_exist;
    int selected = 0;
    // The selection runs in a fixed order: a group id wins over service_instance_id, and with
    // neither every instance is dumped. An idc id without a group id does not narrow the dump.
    if (!request.group_id.empty()) {
        selected = get_group_service_instance(request, manager, instances, rp);
    } else if (request.service_instance_id.empty()) {
        selected = get_all_service_instance(request, manager, instances, rp);
    } else {
        selected = get_some_service_instance(request, manager, instances, not_exist, rp);
    }
    if (selected != 0) return 1;

    vask::var::Dict& dump = rp.create<vask::var::Dict>();
    for (zkwrapper::zk_service_instance* instance : instances) {
        const char* id = instance->get_id().c_str();
        vask::var::Dict* meta = nullptr;
        vask::var::Dict* planned = nullptr;
        vask::var::Dict* current = nullptr;
        // The reads run in order, and the first one to fail names the failure; later ones are
        // skipped. Any failure ends the dump with nothing printed.
        const char* failed = nullptr;
        if (instance->get_meta_all(&meta, rp) != 0) {
            failed = "get-meta-all failed";
        } else if (instance->get_planned_state_all(&planned, rp) != 0) {
            failed = "get-plan-state faild";
        } else if (instance->get_current_state_all(&current, rp) != 0) {
            failed = "get-current failed";
        }
        if (failed != nullptr) {
            fprintf(request.io_err(), "service-instance dump failed, instance %s %s\n", id, failed);
            return 1;
        }
        // Each found instance gets one entry with three keys, holding its meta, planned state and
        // current state.
        vask::var::Dict& entry = rp.create<vask::var::Dict>();
        entry.set("meta-all", *meta);
        entry.set("planned-state-all", *planned);
        entry.set("current-state-all", *current);
        dump.set(id, entry);
    }
    // Ids that were not found are added after the found ones, each with only an "is_exists" key
    // set to "not_exist".
    for (const std::string& id : not_exist) {
        vask::var::Dict& entry = rp.create<vask::var::Dict>();
        entry.set("is_exists", rp.create<vask::var::String>("not_exist"));
        dump.set(id.c_str(), entry);
    }
    // The dump is printed once, only after every document has been read.
    print_json(request, dump);
    return 0;
}
