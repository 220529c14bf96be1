// The index push: an index version is registered under its partition, then
// its facts are written into the planned states of the partition's search
// service, first as the future version (deploy), then as the online one
// (switch). The agents on the slave nodes act on those attributes; every
// value written there is a plain string of its text.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vorlin/vorlin_ex.h"
#include "vorlin/vorlin_json.h"

namespace {

using zkwrapper::zk_index;
using zkwrapper::zk_service_instance;

// The value texts of the planned-state writes. Quoted by the JSON writer:
// the object model parses a text that starts with a brace or a quote, and an
// index fact or a value read back must stay the string it is.
typedef std::map<std::string, std::string> planned_writes;
void put(planned_writes& writes, const char* key, const std::string& text) {
    writes[key] = cli_json_string(text);
}

bool deploy_one(cli_request& request, zk_service_instance& instance, const index_data& facts) {
    planned_writes writes;
    put(writes, "future_timestamp", facts.timestamp);
    put(writes, "future_index_version", facts.version);
    put(writes, "future_location", facts.hdfs_path);
    const char* id = instance.get_id().c_str();
    if (instance.set_planned_state_attr(writes) != 0) {
        fprintf(request.io_err(),
                "%s set planned state attribute future_{timestamp,index_version,location} "
                "failed\n",
                id);
        return false;
    }
    fprintf(request.io_out(), "%s\n", id);
    return true;
}

bool switch_one(cli_request& request, zk_service_instance& instance, const index_data& facts) {
    const char* id = instance.get_id().c_str();
    const std::vector<std::string> online = {"online_timestamp", "online_index_version",
                                             "online_location"};
    std::vector<std::string> previous;
    // A missing key is reported and the write still tried: it needs the key
    // too, so it fails and the instance is left as it was.
    if (instance.get_planned_state_attr(online, previous) != 0)
        fprintf(request.io_err(), "%s get planned_state attrs failed while switch\n", id);
    previous.resize(online.size());
    planned_writes writes;
    put(writes, "future_timestamp", previous[0]);
    put(writes, "future_index_version", previous[1]);
    put(writes, "future_location", previous[2]);
    put(writes, "online_timestamp", facts.timestamp);
    put(writes, "online_index_version", facts.version);
    put(writes, "online_location", facts.hdfs_path);
    if (instance.set_planned_state_attr(writes) != 0) {
        fprintf(request.io_err(), "%s set planned_state attrs failed while switch\n", id);
        return false;
    }
    fprintf(request.io_out(), "%s %s %s\n", id, facts.timestamp.c_str(), facts.version.c_str());
    return true;
}

}  // namespace

VORLIN_HANDLER(cli_index_push) {
    if (request.action_id == "register") return cli_index_register(request, manager);
    if (request.action_id == "deploy" || request.action_id == "switch")
        return cli_index_deploy(request, manager, request.action_id);
    fprintf(request.io_err(), "invalid action %s, register/deploy/switch allowed\n",
            request.action_id.c_str());
    return 1;
}

VORLIN_HANDLER(cli_index_register) {
    std::string partition_id = request.index_type + "_" + request.partition_no;
    std::string index_id = partition_id + "_" + request.timestamp;
    request.object_id = index_id;
    request.data = cli_json_string_object({{"hdfs_path", request.hdfs_path},
                                           {"index_partition_id", partition_id},
                                           {"size", request.index_size},
                                           {"timestamp", request.timestamp},
                                           {"version", request.index_version}});
    int ret = cli_add<zk_index>(request, manager);
    if (ret == 0) fprintf(request.io_out(), "%s\n", index_id.c_str());
    return ret;
}

int index_get_data(std::string index_id, index_data& data, cli_request& request,
                   zkwrapper::zk_search_cluster_manager& manager) {
    vask::ResourcePool rp;
    zk_index* index = nullptr;
    if (manager.get_object_by_id<zk_index>(index_id, &index, rp) != 0) {
        fprintf(request.io_err(), "index %s not found\n", index_id.c_str());
        return 1;
    }
    vask::var::Dict* document = nullptr;
    if (index->get_meta_all(&document, rp) != 0) {
        fprintf(request.io_err(), "index %s get meta failed\n", index_id.c_str());
        return 1;
    }
    // The facts come from the document just read: one read of the node.
    index_data read;
    const std::pair<const char*, std::string*> facts[] = {
        {"timestamp", &read.timestamp},
        {"version", &read.version},
        {"hdfs_path", &read.hdfs_path},
        {"index_partition_id", &read.index_partition_id}};
    for (const auto& fact : facts) {
        if (zkwrapper::zk_get_attr_of_meta(document, fact.first, *fact.second) != 0) {
            fprintf(request.io_err(), "index %s get meta attrs failed\n", index_id.c_str());
            return 1;
        }
    }
    data = read;
    return 0;
}

int cli_index_deploy(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                     std::string action) {
    // The facts are those of --index-id even when --service-id picks the
    // targets: writing empty facts would wipe the instances' versions.
    index_data facts;
    if (index_get_data(request.index_id, facts, request, manager) != 0) return 1;
    std::string service_id = request.service_id.empty()
                                 ? search_service_of(facts.index_partition_id)
                                 : request.service_id;

    vask::ResourcePool rp;
    std::vector<zk_service_instance*> instances;
    if (service_list_service_instance(request, manager, service_id, instances, rp) != 0) {
        fprintf(request.io_err(), "%s get service isntance list failed\n", service_id.c_str());
        return 1;
    }
    bool failed = false;
    for (zk_service_instance* instance : instances) {
        bool written = action == "switch" ? switch_one(request, *instance, facts)
                                          : deploy_one(request, *instance, facts);
        failed = failed || !written;
    }
    return failed ? 1 : 0;
}
