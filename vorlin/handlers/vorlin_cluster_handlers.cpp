// The handlers written for one object and action: the cluster's own
// actions, slave-node listings, dynamic-data and service-instance creation.
#include <map>
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/vorlin_json.h"
#include "vorlin/handlers/vorlin_lookup.h"

// Prints the manager's id on one line of the request's output and always answers 0, so it cannot
// fail once the handler runs.
VORLIN_HANDLER(cli_cluster_list) {
    fprintf(request.io_out(), "%s\n", manager.get_id().c_str());
    return 0;
}

// check_nodes is called with 1. Any nonzero answer becomes exit status 1 and a pointer to the log,
// and nothing else is printed on success.
VORLIN_HANDLER(cli_cluster_repair) {
    if (manager.check_nodes(1) != 0) {
        fprintf(request.io_err(), "cluster repair failed, refer log for detail\n");
        return 1;
    }
    return 0;
}

// The password is checked before clear() runs, so a wrong one leaves the cluster as it was. After
// that, clear's answer alone decides the status.
VORLIN_HANDLER(cli_cluster_destroy) {
    if (request.password != cli_destroy_password()) {
        fprintf(request.io_err(), "invalid password, HAHA\n");
        return 1;
    }
    if (manager.clear() != 0) {
        fprintf(request.io_err(), "cluster destroy failed, refer log for detail\n");
        return 1;
    }
    return 0;
}

// Shared by the slave-node list and dump handlers. Each of idc_id and group_id is looked up first
// only when it is not empty, so a missing one is reported by its own id. Both ids, empty or not,
// are then passed as they are to get_slavenodes_by_idc_group, which appends to all_nodes. Answers
// 0, or 1 after one line on the error stream.
int cli_slavenode_find(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                       std::vector<zkwrapper::zk_slavenode*>& all_nodes, vask::ResourcePool& rp) {
    if (!request.idc_id.empty()) {
        zkwrapper::zk_idc* idc = nullptr;
        // The idc and group pointers are never used afterwards; these lookups only test that the
        // id exists.
        if (manager.get_object_by_id<zkwrapper::zk_idc>(request.idc_id, &idc, rp) != 0) {
            fprintf(request.io_err(), "list slavenode failed, idc %s not exist\n",
                    request.idc_id.c_str());
            return 1;
        }
    }
    if (!request.group_id.empty()) {
        zkwrapper::zk_group* group = nullptr;
        if (manager.get_object_by_id<zkwrapper::zk_group>(request.group_id, &group, rp) != 0) {
            fprintf(request.io_err(), "list slavenode failed, group %s not exist\n",
                    request.group_id.c_str());
            return 1;
        }
    }
    if (manager.get_slavenodes_by_idc_group(&all_nodes, rp, request.idc_id, request.group_id) !=
        0) {
        fprintf(request.io_err(), "list %s failed, check log for detail\n", request.type.c_str());
        return 1;
    }
    return 0;
}

VORLIN_HANDLER(cli_slavenode_list) {
    vask::ResourcePool rp;
    std::vector<zkwrapper::zk_slavenode*> nodes;
    // The helper has already printed its message, so this handler only passes its failure on.
    if (cli_slavenode_find(request, manager, nodes, rp) != 0) return 1;
    cli_print_list(request, nodes);
    return 0;
}

VORLIN_HANDLER(cli_slavenode_list_service_instance) {
    vask::ResourcePool rp;
    const char* id = request.slavenode_id.c_str();
    zkwrapper::zk_slavenode* node = nullptr;
    // The node must exist before its instances can be read; a missing node and a failed listing
    // get different messages.
    if (manager.get_object_by_id<zkwrapper::zk_slavenode>(request.slavenode_id, &node, rp) != 0) {
        fprintf(request.io_err(), "slavenode \"%s\" not found\n", id);
        return 1;
    }
    std::vector<zkwrapper::zk_service_instance*> instances;
    if (node->get_all_service_instances(&instances, rp) != 0) {
        fprintf(request.io_err(), "slavenode \"%s\" find instance failed, refer log for detail\n",
                id);
        return 1;
    }
    cli_print_list(request, instances);
    return 0;
}

// The steps run in a fixed order. The object is built from dyndata_id, its meta is chosen, the
// object is added, and only then is its meta written. A failure in set_meta_all therefore leaves
// the added object in place without its meta.
VORLIN_HANDLER(cli_add_dyndata) {
    const char* type = request.type.c_str();
    const char* id = request.object_id.c_str();
    const char* action = request.action.c_str();
    vask::ResourcePool rp;
    zkwrapper::zk_dyndata* item = nullptr;
    if (manager.new_object<zkwrapper::zk_dyndata>(request.dyndata_id, &item, rp) != 0)
        return cli_report_quoted_failure(request, "no valid dyndata-meta found.");
    vask::var::Dict* meta = nullptr;
    // A --data document, when given, is used instead of the meta of the object's dyndata-meta, and
    // must parse as a JSON object.
    if (!request.data.empty()) {
        meta = cli_parse_json_object(request.data, rp);
        if (meta == nullptr) return cli_report_quoted_failure(request, "invalid json");
    } else {
        zkwrapper::zk_dyndata_meta* definition = nullptr;
        // The dyndata-meta holding the template is the new object's parent, found through
        // get_parent_id.
        if (manager.get_object_by_id<zkwrapper::zk_dyndata_meta>(item->get_parent_id(), &definition,
                                                                 rp) != 0) {
            return cli_report_quoted_failure(request, "can't find meta");
        }
        if (definition->get_meta_all(&meta, rp) != 0) {
            fprintf(request.io_err(), "%s %s\" %s failed, get meta of meta failed\n", type, id,
                    action);
            return 1;
        }
    }
    if (manager.add_object(item) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    // The map is copied because set_meta_all takes it by pointer, so nothing it does to the map
    // reaches request.key_values.
    std::map<std::string, std::string> key_values = request.key_values;
    if (item->set_meta_all(*meta, &key_values) != 0) {
        fprintf(request.io_err(), "%s \"%s\" %s set meta failed, refer log for detail\n", type, id,
                action);
        return 1;
    }
    return 0;
}

VORLIN_HANDLER(cli_service_instance_is_valid) {
    vask::ResourcePool rp;
    zkwrapper::zk_service_instance* instance = nullptr;
    // Any failed lookup counts as "invalid". The answer is in the text, and the exit status is 0
    // either way.
    bool found = manager.get_object_by_id<zkwrapper::zk_service_instance>(
                     request.service_instance_id, &instance, rp) == 0;
    fprintf(request.io_out(), found ? "valid\n" : "invalid\n");
    return 0;
}

// Both the service and the slave node must exist, and the JSON must parse, before
// new_service_instance runs. A bad request therefore stops before anything is created. The new
// instance is bound to request.slavenode_id.
VORLIN_HANDLER(cli_add_service_instance) {
    const char* type = request.type.c_str();
    const char* id = request.object_id.c_str();
    const char* action = request.action.c_str();
    vask::ResourcePool rp;
    zkwrapper::zk_service* service = nullptr;
    if (manager.get_object_by_id<zkwrapper::zk_service>(request.service_id, &service, rp) != 0) {
        fprintf(request.io_err(), "service-instance add failed, can't find service \"%s\"\n",
                request.service_id.c_str());
        return 1;
    }
    zkwrapper::zk_slavenode* node = nullptr;
    if (manager.get_object_by_id<zkwrapper::zk_slavenode>(request.slavenode_id, &node, rp) != 0) {
        fprintf(request.io_err(), "service-instance add failed, can't find slavenode \"%s\"\n",
                request.slavenode_id.c_str());
        return 1;
    }
    vask::var::Dict* meta = cli_parse_json_object(request.data, rp);
    if (meta == nullptr) return cli_report_quoted_failure(request, "invalid json");
    zkwrapper::zk_service_instance* instance = nullptr;
    if (service->new_service_instance(&instance, request.slavenode_id, rp) != 0)
        return cli_report_quoted_failure(request, "refer log for detail");
    // Any failure of add_object is reported as a possible duplicate; the cause is not told apart.
    if (manager.add_object(instance) != 0)
        return cli_report_quoted_failure(request, "it may be exist already");
    if (instance->set_meta_all(*meta, nullptr) != 0) {
        fprintf(request.io_err(), "%s set meta attr.\n", type);
        return 1;
    }
    vask::var::Dict* planned = nullptr;
    // Without a default planned state, the instance keeps none and the handler still succeeds and
    // prints its id. Only a failed write of an existing default ends with status 1.
    if (service->get_default_planned_state_all(&planned, rp) != 0) {
        fprintf(request.io_err(),
                "%s set planned-state failed, For %s get default planned state fail\n",
                instance->get_id().c_str(), request.service_id.c_str());
    } else if (instance->set_planned_state_all(*planned) != 0) {
        fprintf(request.io_err(),
                "%s \"%s\" %s failed while set planned-state, refer log for detail\n", type, id,
                action);
        return 1;
    }
    // The new instance's id goes to the output, so a caller can address it later.
    fprintf(request.io_out(), "%s\n", instance->get_id().c_str());
    return 0;
}
