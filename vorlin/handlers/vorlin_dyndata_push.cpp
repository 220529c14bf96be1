// The dynamic-data push: a new version of a named piece of data is announced
// to the instances that use it, as the member "dyndata.<name>" of each
// instance's planned state. The member must be there already: a push only
// replaces its value, and stops at the first instance it cannot write.
#include <map>
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/vorlin_json.h"

using zkwrapper::zk_service_instance;

VORLIN_HANDLER(cli_dyndata_push) {
    const char* type = request.type.c_str();
    const char* action = request.action.c_str();
    if (!request.index_partition_id.empty())
        request.service_id = search_service_of(request.index_partition_id);

    vask::ResourcePool rp;
    std::vector<zk_service_instance*> targets;
    if (request.service_id.empty()) {
        if (request.service_instance_id.empty()) {
            fprintf(request.io_err(),
                    "dyndata push fail, no service/service-instance/partition \n");
            return 1;
        }
        zk_service_instance* instance = nullptr;
        if (manager.get_object_by_id<zk_service_instance>(request.service_instance_id, &instance,
                                                          rp) != 0) {
            fprintf(request.io_err(), "%s %s %s failed, invalid service instance\n", type,
                    request.object_id.c_str(), action);
            return 1;
        }
        targets.push_back(instance);
    } else if (service_list_service_instance(request, manager, request.service_id, targets, rp) !=
               0) {
        fprintf(request.io_err(), "%s %s %s failed, invalid service_id\n", type,
                request.object_id.c_str(), action);
        return 1;
    }

    // Built by the JSON writer: the option texts stay string members, so a
    // quote or brace in one neither breaks the value nor adds members.
    std::map<std::string, std::string> attribute = {
        {"dyndata." + request.data_name,
         cli_json_string_object({{"location", request.hdfs_path},
                                 {"prework", request.pre_work},
                                 {"relativepath", request.local_path},
                                 {"timestamp", request.timestamp},
                                 {"reloadcmd", request.reload_cmd}})}};
    for (zk_service_instance* instance : targets) {
        if (instance->set_planned_state_attr(attribute) != 0) {
            fprintf(request.io_err(), "%s set planned state attribute dyndata.%s failed.\n",
                    instance->get_id().c_str(), request.data_name.c_str());
            return 1;
        }
        fprintf(request.io_out(), "%s\n", instance->get_id().c_str());
    }
    return 0;
}
