// Repair of one planned-state attribute of a service instance: the value
// gets "/<seconds since the epoch>" appended, so that it differs from what
// the instance last acted on while still beginning with it.
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"

namespace {

// The attribute write reads a text that begins with '{' or '"' as JSON and
// stops after the first complete value. With "/<time>" after that value the
// node would keep only the value (an object unchanged, a quoted text without
// its quotes) while the repair reported the longer text, so such a text
// counts as a failed write and is never sent.
bool read_back_cut(const std::string& text) {
    return !text.empty() && (text[0] == '{' || text[0] == '"');
}

}  // namespace

int cli_service_instance_repair_at(cli_request& request,
                                   zkwrapper::zk_search_cluster_manager& manager,
                                   const std::function<time_t()>& clock) {
    const char* type = request.type.c_str();
    const char* id = request.object_id.c_str();
    const char* action = request.action.c_str();
    vask::ResourcePool rp;
    zkwrapper::zk_service_instance* instance = nullptr;
    if (manager.get_object_by_id<zkwrapper::zk_service_instance>(request.service_instance_id,
                                                                 &instance, rp) != 0) {
        fprintf(request.io_err(), "%s %s %s failed, can't find service instance\n", type, id,
                action);
        return 1;
    }
    std::string current;
    if (instance->get_planned_state_attr(request.planned_state_attr, &current) != 0) {
        fprintf(request.io_err(), "%s %s %s failed, instance has no planned-state-attr %s\n", type,
                id, action, request.planned_state_attr.c_str());
        return 1;
    }
    std::string repaired = current + "/" + std::to_string(static_cast<long>(clock()));
    std::map<std::string, std::string> key_values{{request.planned_state_attr, repaired}};
    if (read_back_cut(repaired) || instance->set_planned_state_attr(key_values) != 0) {
        fprintf(request.io_err(), "%s %s %s failed, instance set planned_state_attr to %s failed\n",
                type, id, action, repaired.c_str());
        return 1;
    }
    fprintf(request.io_out(), "%s %s = %s\n", request.service_instance_id.c_str(),
            request.planned_state_attr.c_str(), repaired.c_str());
    return 0;
}

VORLIN_HANDLER(cli_service_instance_repair) {
    return cli_service_instance_repair_at(request, manager, [] { return time(nullptr); });
}
