// Services (R/service/<id>) and their instances (R/service/<svc>/<svc>-<10
// digits>, numbered by ZooKeeper), with the three state documents: a
// service's default planned state under its control node, an instance's
// planned and current state below the instance node. An instance is placed
// on one slave node, which holds an empty link named after it. Objects are
// created in a caller's pool; one thread at a time.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libzkwrapper/zk_command.h"
#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_object_factory.h"
#include "libzkwrapper/zk_slavenode.h"

namespace zkwrapper {

class zk_service_instance;

class zk_service : public zk_object {
public:
    zk_service(const std::string& id, zk_cluster_manager* context);

    // R/service
    static std::string base_path(zk_cluster_manager* context);
    std::string get_zk_path() const override;
    std::string get_zk_path_of_default_planned_state() const;

    // The base add (11 when the service exists), then the default planned
    // state document.
    int add_to_cluster() override;
    // 12 missing, 1 while a semaphore is held, 13 while instances remain.
    int delete_from_cluster() override;

    // A new instance on `slavenode_id`, not yet in ZooKeeper.
    int new_service_instance(zk_service_instance** out, const std::string& slavenode_id,
                             vask::ResourcePool& rp);
    // Adds the instance, then gives it this service's default planned state.
    int add_service_instance(zk_service_instance* instance);
    int delete_service_instance(zk_service_instance* instance);
    int get_service_instance_by_id(const std::string& id, zk_service_instance** out,
                                   vask::ResourcePool& rp);
    // One instance per child, each constructed from its id (which reads its
    // node); the children are not tested.
    int get_all_service_instances(std::vector<zk_service_instance*>* out, vask::ResourcePool& rp);

    static int find_service_by_id(zk_cluster_manager* context, const std::string& id,
                                  zk_service** out, vask::ResourcePool& rp);
    // Every child looked up in listing order; the first failed look-up
    // empties `out` and answers 1.
    static int find_all_services(zk_cluster_manager* context, std::vector<zk_service*>* out,
                                 vask::ResourcePool& rp);

    // The default planned state document, edited like metadata.
    int has_default_planned_state_attr(const std::string& key);
    int add_default_planned_state_attr(const std::string& key, const std::string& value);
    int add_default_planned_state_attr(const std::map<std::string, std::string>& key_values);
    int del_default_planned_state_attr(const std::string& key);
    int del_default_planned_state_attr(const std::vector<std::string>& keys);
    int get_default_planned_state_attr(const std::string& key, std::string* value);
    int get_default_planned_state_attr(const std::vector<std::string>& keys,
                                       std::vector<std::string>& values);
    int set_default_planned_state_attr(const std::map<std::string, std::string>& key_values);
    int get_default_planned_state_all(vask::var::Dict** out, vask::ResourcePool& rp);
    int set_default_planned_state_all(const vask::var::Dict& doc);

protected:
    vask::var::Dict* default_planned_state_;
};

// Seconds since the epoch, as the lowest up count reads the time of day.
typedef std::function<time_t()> zk_clock;

class zk_service_instance : public zk_object {
public:
    // With a non-empty id the service id is taken from it and the slave-node
    // id from the node's metadata (a ZooKeeper read whose failure leaves it
    // empty); with an empty id the given ids stay, for a new instance.
    zk_service_instance(const std::string& id, zk_cluster_manager* context);
    zk_service_instance(const std::string& id, const std::string& service_id,
                        const std::string& slavenode_id, zk_cluster_manager* context);

    // All empty while the id is.
    std::string get_zk_path() const override;
    std::string get_zk_path_under_slavenode() const;
    std::string get_zk_path_of_planned_state() const;
    std::string get_zk_path_of_current_state() const;
    std::string get_zk_path_of_commands() const;

    // Creates the numbered node, its planned state, current state and
    // command folder, then the link under the slave node; the id becomes the
    // node's name. A failing step leaves what the earlier ones made; a
    // service or slave-node id that names no node of its own
    // (id_is_node_name) is refused first (1).
    int add_to_cluster() override;
    // Refused before anything is deleted while commands remain (13) or while
    // the stored slave-node id names no node of its own (1); then the link,
    // both states, the command folder and the node, each already gone one
    // passed over.
    int delete_from_cluster() override;
    int exists_in_cluster() override;

    // 0 with `*out` set when the node exists; else `*out` null and the
    // existence answer (1 for an empty id).
    static int find_service_instance_by_id(zk_cluster_manager* context, const std::string& id,
                                           zk_service_instance** out, vask::ResourcePool& rp);

    // Replaces the document like the base, but keeps the stored
    // "slavenode_id" (the given one when none is stored). `merge` receives it.
    int set_meta_all(const vask::var::Dict& meta, std::map<std::string, std::string>* merge);

    // Read afresh from the node; the field keeps its value when that fails.
    const std::string& get_service_id();
    const std::string& get_slavenode_id();
    // The "idc" of the instance's slave node; empty when it cannot be read.
    const std::string& get_idc_id();
    int get_service(zk_service** out, vask::ResourcePool& rp);
    int get_slavenode(zk_slavenode** out, vask::ResourcePool& rp);

    int get_state(std::string* state);
    int set_state(const std::string& state);
    // "down" while the current state has no "up_down_state".
    int get_updown_state(std::string* state);
    int set_updown_state(const std::string& state);
    // -1 when the attribute cannot be read.
    int get_transdb_timeout();
    int get_transdb_priority();
    std::string get_category();
    // Copies at most `valueMaxLen` bytes, without a terminator when the
    // value fills them: pass one byte less than the buffer. 0 or -1.
    int get_work_path(char* value, int valueMaxLen);
    int get_serv_port(char* value, int valueMaxLen);

    int has_planned_state_attr(const std::string& key);
    int add_planned_state_attr(const std::string& key, const std::string& value);
    int add_planned_state_attr(const std::map<std::string, std::string>& key_values);
    int del_planned_state_attr(const std::string& key);
    int del_planned_state_attr(const std::vector<std::string>& keys);
    int get_planned_state_attr(const std::string& key, std::string* value);
    int get_planned_state_attr(const std::vector<std::string>& keys,
                               std::vector<std::string>& values);
    int set_planned_state_attr(const std::map<std::string, std::string>& key_values);
    int get_planned_state_all(vask::var::Dict** out, vask::ResourcePool& rp);
    int set_planned_state_all(const vask::var::Dict& doc);

    int has_current_state_attr(const std::string& key);
    int add_current_state_attr(const std::string& key, const std::string& value);
    int add_current_state_attr(const std::map<std::string, std::string>& key_values);
    int del_current_state_attr(const std::string& key);
    int del_current_state_attr(const std::vector<std::string>& keys);
    int get_current_state_attr(const std::string& key, std::string* value);
    int get_current_state_attr(const std::vector<std::string>& keys,
                               std::vector<std::string>& values);
    int set_current_state_attr(const std::map<std::string, std::string>& key_values);
    int get_current_state_all(vask::var::Dict** out, vask::ResourcePool& rp);
    int set_current_state_all(const vask::var::Dict& doc);

    // Commands below <instance>/command.
    int new_command(const std::string& id, zk_command** out, vask::ResourcePool& rp);
    int delete_command(zk_command* command);
    int get_command_by_id(const std::string& id, zk_command** out, vask::ResourcePool& rp);
    int get_all_commands(std::vector<zk_command*>* out, vask::ResourcePool& rp);
    // The first command whose "is_completed" reads "no", or null; 0 unless
    // the listing fails.
    int get_incomplete_command(zk_command** out, vask::ResourcePool& rp);

    // Instances of the same service in the same IDC (zk_instance_counts.cpp);
    // -1 when the count cannot be made. Each call reads ZooKeeper afresh.
    int get_count_of_all_service_instances();
    // Of those, the ones "RUNNING" or "TO_BE_DELETED".
    int get_count_of_using_service_instances();
    // The ones past "NEW" whose current state is "up".
    int get_current_count_of_up_service_instances();
    // The using count times the IDC's ratio (a percentage, or a table by
    // UTC hour), divided by 100 and rounded up.
    int get_lowest_count_of_up_service_instances();
    // The clock of the hour table; the system clock unless replaced.
    void set_clock(zk_clock clock);

protected:
    std::string service_id_;
    std::string slavenode_id_;
    std::string idc_id_;
    vask::var::Dict* planned_state_;
    vask::var::Dict* current_state_;
    zk_clock clock_;

private:
    void read_ids();
};

}  // namespace zkwrapper
