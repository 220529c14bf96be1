// What a placement planner needs of one cluster, as one document: the index
// partitions, the slave nodes, which search-service instance of which
// partition runs where, and the partitions recently left behind on a node
// (the zombie records of the job "plan_zombie"). Nothing is printed until
// everything has been read.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "libzkwrapper/zkwrapper.h"
#include "vask/var/Array.h"
#include "vask/var/Null.h"
#include "vask/var/String.h"
#include "vorlin/vorlin_ex.h"

namespace {

// Length of k_search_service_prefix without its terminating NUL; sizeof gives this only while the
// prefix is an array, not a pointer.
const size_t k_search_service_prefix_size = sizeof(k_search_service_prefix) - 1;
// A zombie record counts for this long after its time.
const time_t k_zombie_window = 16 * 3600;

// The entry `name` of `dict`, or null when it has none (an entry holding
// the null value is an entry).
vask::var::IVar* entry_of(vask::var::IVar& dict, const char* name) {
    // The miss is told apart by address: when the entry is absent, get hands back this local
    // object itself, so a stored null still sits at another address.
    vask::var::Null absent;
    vask::var::IVar& found = dict.get(name, absent);
    return &found == &absent ? nullptr : &found;
}

// Copies with an explicit length, so a text holding NUL bytes is kept whole rather than cut at the
// first one.
std::string text_of(const vask::var::IVar& value) {
    vask::string text = value.to_string();
    return std::string(text.c_str(), text.size());
}

}  // namespace

// Walks every index type and every partition of it, storing each kept partition's meta dict into
// result under the partition id, after narrowing its replication_factor when idc_id is set. The
// first failing listing or meta read returns 1, leaving in result whatever was stored so far.
int get_index_partitions(cli_request& request, std::string group_id, std::string idc_id,
                         zkwrapper::zk_search_cluster_manager& manager, vask::var::Dict& result,
                         vask::ResourcePool& rp) {
    FILE* err = request.io_err();
    std::vector<zkwrapper::zk_index_type*> types;
    if (manager.get_all_objects<zkwrapper::zk_index_type>(&types, rp) != 0) {
        fprintf(err, "get index types failed\n");
        return 1;
    }
    for (zkwrapper::zk_index_type* type : types) {
        std::vector<zkwrapper::zk_index_partition*> partitions;
        if (type->get_all_index_partitions(&partitions, rp) != 0) {
            fprintf(err, "get index partitions of %s failed\n", type->get_id().c_str());
            return 1;
        }
        for (zkwrapper::zk_index_partition* partition : partitions) {
            const char* id = partition->get_id().c_str();
            vask::var::Dict* meta = nullptr;
            if (partition->get_meta_all(&meta, rp) != 0) {
                fprintf(err, "get meta of %s failed\n", id);
                return 1;
            }
            vask::var::IVar* group = entry_of(*meta, "group");
            if (group == nullptr) {
                fprintf(err, "meta of %s has no group\n", id);
                // A partition without a group is skipped with a message even when no group filter
                // is set, and it does not fail the call.
                continue;
            }
            // The group is compared as printed text, so an empty group_id keeps every group.
            if (!group_id.empty() && text_of(*group) != group_id) continue;
            if (!idc_id.empty()) {
                // The subscript adds a missing factor as null, and null it
                // prints.
                vask::var::IVar& factor = (*meta)["replication_factor"];
                // Only a dict-valued factor is narrowed; a scalar one is left as it is. E.g.
                // {"a":"2","b":"3"} with idc b becomes "3", and with idc c becomes "0".
                if (factor.is_dict()) {
                    vask::var::IVar* of_idc = entry_of(factor, idc_id.c_str());
                    if (of_idc != nullptr) {
                        meta->set("replication_factor", *of_idc);
                    } else {
                        meta->set("replication_factor", rp.create<vask::var::String>("0"));
                    }
                }
            }
            // The ids stored here are the set that the dump's instance filter tests against.
            result.set(id, *meta);
        }
    }
    return 0;
}

// Returns 1 without a message for an instance whose service id does not start with the prefix; for
// id "<prefix>p1" partition becomes "p1". A failed state read returns its own code, and a missing
// port still succeeds with "-1".
int get_instance_attrs(cli_request& request, zkwrapper::zk_service_instance* instance,
                       std::string& partition, vask::var::Dict** attrs, vask::ResourcePool& rp) {
    const std::string service_id = instance->get_service_id();
    if (service_id.compare(0, k_search_service_prefix_size, k_search_service_prefix) != 0) return 1;
    partition = service_id.substr(k_search_service_prefix_size);
    const char* id = instance->get_id().c_str();
    std::vector<std::string> state;
    int ret = instance->get_meta_attr(std::vector<std::string>{"state"}, state);
    if (ret != 0) {
        fprintf(request.io_err(), "%s get meta attr \"state\" failed\n", id);
        return ret;
    }
    std::string port;
    if (instance->get_current_state_attr("service_port", &port) != 0) {
        fprintf(request.io_err(), "%s get current_state \"%s\" failed\n", id, "service_port");
        port = "-1";
    }
    vask::var::Dict& element = rp.create<vask::var::Dict>();
    element.set("partition", rp.create<vask::var::String>(partition.c_str()));
    element.set("state", rp.create<vask::var::String>(state.front().c_str()));
    element.set("service_port", rp.create<vask::var::String>(port.c_str()));
    *attrs = &element;
    return 0;
}

// Builds partitions, then slave nodes with their instances, then zombie records. Every read
// failure except a missing plan_zombie job returns 1 before anything is printed, and the clock is
// read once for the whole zombie filter.
int cli_placement_plan_dump_at(cli_request& request, zkwrapper::zk_search_cluster_manager& manager,
                               const std::function<time_t()>& clock) {
    const char* type = request.type.c_str();
    const char* id = request.object_id.c_str();
    const char* action = request.action.c_str();
    FILE* err = request.io_err();
    vask::ResourcePool rp;

    vask::var::Dict& partitions = rp.create<vask::var::Dict>();
    if (get_index_partitions(request, request.group_id, request.idc_id, manager, partitions, rp) !=
        0) {
        fprintf(err, "%s %s%s failed, get index partitions error\n", type, id, action);
        return 1;
    }

    std::vector<zkwrapper::zk_slavenode*> nodes;
    // No group is passed here; nodes are narrowed by group later, by whether they hold a kept
    // partition.
    std::string every_group;
    if (manager.get_slavenodes_by_idc_group(&nodes, rp, request.idc_id, every_group) != 0) {
        fprintf(err, "%s \"%s\" %s failed, get slavenode error, may be idc or group invalid\n",
                type, id, action);
        return 1;
    }
    vask::var::Dict& slavenodes = rp.create<vask::var::Dict>();
    vask::var::Dict& placement = rp.create<vask::var::Dict>();
    for (zkwrapper::zk_slavenode* node : nodes) {
        const char* node_id = node->get_id().c_str();
        std::vector<zkwrapper::zk_service_instance*> instances;
        if (node->get_all_service_instances(&instances, rp) != 0) {
            fprintf(err, "placement-plan dump failed, get %s's service instance failed\n", node_id);
            return 1;
        }
        vask::var::Array& placed = rp.create<vask::var::Array>();
        bool holds_plan_partition = false;
        for (zkwrapper::zk_service_instance* instance : instances) {
            std::string partition;
            vask::var::Dict* attrs = nullptr;
            // Instances of other services, and those whose state cannot be read, are skipped.
            if (get_instance_attrs(request, instance, partition, &attrs, rp) != 0) continue;
            // Only partitions that passed the group and idc filters appear in a node's placement
            // list.
            if (entry_of(partitions, partition.c_str()) == nullptr) continue;
            placed.set(placed.size(), *attrs);
            holds_plan_partition = true;
        }
        // With a group filter, a node holding none of the kept partitions is left out of both
        // slavenode and placement; without one, every node is kept, even with an empty list.
        if (!request.group_id.empty() && !holds_plan_partition) continue;
        vask::var::Dict* meta = nullptr;
        if (node->get_meta_all(&meta, rp) != 0) {
            fprintf(err, "placement-plan dump failed, get %s's meta failed\n", node_id);
            return 1;
        }
        // slavenodes doubles as the set of nodes for which zombie records are accepted.
        slavenodes.set(node_id, *meta);
        placement.set(node_id, placed);
    }

    // Starts as an empty dict, so a missing job yields an empty zombie map; a successful
    // get_meta_all replaces the pointer.
    vask::var::Dict* records = &rp.create<vask::var::Dict>();
    zkwrapper::zk_job* job = nullptr;
    // A missing job is reported but does not fail the dump.
    if (manager.get_object_by_id<zkwrapper::zk_job>("plan_zombie", &job, rp) != 0) {
        fprintf(err, "get job plan_zombie failed\n");
    } else if (job->get_meta_all(&records, rp) != 0) {
        fprintf(err, "%s %s %s failed, get-meta-all of job plan_zombie error\n", type, id, action);
        return 1;
    }

    // A key is a decimal time in seconds followed by the partition id.
    vask::var::Dict& zombie = rp.create<vask::var::Dict>();
    time_t now = clock();
    for (auto it = records->dict_begin(); it != records->dict_end(); ++it) {
        std::string node_id = text_of(it->value());
        // Records naming a node outside the idc, or one filtered out by group, are dropped.
        if (entry_of(slavenodes, node_id.c_str()) == nullptr) continue;
        const char* key = it->key().c_str();
        char* rest = nullptr;
        // strtol takes the leading digits and leaves rest at the partition id: key "5000p7" gives
        // when 5000 and "p7". With now 60000, now - window is 2400, so it is kept. A key with no
        // digits gives when 0 and rest the whole key.
        long when = strtol(key, &rest, 10);
        // now - when < window, written so that no time overflows; a time
        // in the future is recent too.
        if (when <= now - k_zombie_window) continue;
        vask::var::IVar* list = entry_of(zombie, node_id.c_str());
        if (list == nullptr) {
            list = &rp.create<vask::var::Array>();
            zombie.set(node_id.c_str(), *list);
        }
        list->set(list->size(), rp.create<vask::var::String>(rest));
    }

    vask::var::Dict& document = rp.create<vask::var::Dict>();
    document.set("index_partition", partitions);
    document.set("slavenode", slavenodes);
    document.set("placement", placement);
    document.set("zombie", zombie);
    print_json(request, document);
    return 0;
}

VORLIN_HANDLER(cli_placement_plan_dump) {
    return cli_placement_plan_dump_at(request, manager, [] { return time(nullptr); });
}
