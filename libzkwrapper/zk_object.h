// Base of every cluster object: one ZooKeeper node whose data is a JSON
// object (the object's metadata), reached through the manager's session.
// Node operations answer zk_ret codes and log every failure; metadata edits
// are read-modify-write cycles guarded by the node version. An object owns a
// resource pool holding everything it parses; it is used by one thread at a
// time, while the session it uses may be shared.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "libzkwrapper/zk_cluster_manager.h"
#include "libzkwrapper/zk_error.h"
#include "vask/ResourcePool.h"
#include "vask/containers/hash/vask_hashmap.h"
#include "vask/var/Dict.h"
#include "vask/var/IVar.h"

namespace zkwrapper {

class zk_semaphore;

// What an attribute edit needs of each attribute it names before it writes.
enum class attr_rule {
    present,  // setting: a missing attribute fails the edit (4)
    absent,   // adding: an existing one fails it (3)
    any,      // merging into a replaced document: either is fine
};

class zk_object {
public:
    // Below every object node; holds its semaphores.
    static const std::string CONTROL_NODE_PATH;
    static const int INIT_SEMA_CAP = 10;
    static const int MAX_SEQUENTIAL_PATH_LEN = 1024;

    zk_object(const std::string& id, zk_cluster_manager* manager);
    virtual ~zk_object();
    zk_object(const zk_object&) = delete;
    // Takes over only the id and the manager; pool, metadata and semaphore
    // cache stay the target's own.
    zk_object& operator=(const zk_object& other);

    // Whether the id names a node of its own (id_is_node_name).
    virtual bool valid();
    virtual int add_meta_attr(const std::map<std::string, std::string>& key_values);
    // Semaphores under the control node (zk_object_semaphore.cpp): 16 exists,
    // 17 missing, 18 busy besides 0, 1 and the node codes.
    virtual int set_semaphore_resource_num(const std::string& key, int resource_num);
    virtual int get_semaphore_resource_num(const std::string& key, int* resource_num);
    virtual int get_all_semaphores(std::vector<std::string>* keys, vask::ResourcePool& rp);
    virtual int get_semaphore_holders(const std::string& key, std::vector<std::string>* holders);
    // Creates the node with the in-memory metadata, then its control nodes.
    virtual int add_to_cluster();
    // Removes the control node subtree, then the node.
    virtual int delete_from_cluster();
    virtual int exists_in_cluster();
    virtual std::string get_zk_path() const = 0;

    const std::string& get_id() const { return id_; }

    // An id names one node of its own. One holding "/" would address a node
    // inside another object (its control node, its semaphores and their
    // holders), and "control_node" is the name every object keeps for its
    // control node beside its children: an id given from outside that is
    // either names no object at all.
    static bool id_is_node_name(const std::string& id);

    // Node operations. 11 exists / 12 missing for the existence test; 0 or an
    // error code for the others.
    static int zk_node_exists(zk_cluster_manager* mgr, const std::string& path);
    // Sends the existence test without waiting for it: `done` gets the
    // server's answer (ZOK, ZNONODE...) with `data` on the client's thread,
    // or the client's own code (ZCONNECTIONLOSS, ZCLOSING...) when none came.
    // Answers ZOK once sent, else the client's code, and `done` never runs.
    // The read cache is neither used nor filled.
    static int zk_node_exists_async(zk_cluster_manager* mgr, const std::string& path,
                                    stat_completion_t done, const void* data);
    int zk_node_create(const std::string& path, const std::string& data);
    // The server appends ten digits to `path`.
    int zk_node_create_sequential(const std::string& path, std::string* actual_path,
                                  std::string* actual_last_path, const std::string& data);
    // Reads the node (for its version and the audit line), then deletes it on
    // that version.
    int zk_node_delete(const std::string& path);
    // Children first; a node whose control node remains is refused (13).
    int zk_node_delete_recursive(const std::string& path);
    // Appends the child names, "control_node" left out; uses the read cache.
    static int zk_node_children(zk_cluster_manager* mgr, const std::string& path,
                                std::vector<std::string>* children);
    static int zk_node_children_raw(zk_cluster_manager* mgr, const std::string& path,
                                    std::vector<std::string>* children);
    // Number of children as the server reports it, "control_node" included.
    int zk_node_children_count(const std::string& path, int* count);
    int zk_node_add_control_node(const std::string& path);
    int zk_node_delete_control_node(const std::string& path);

    // Whether any semaphore of this object has a holder.
    int has_unreleased_semaphore(bool* has);
    int has_semaphore(const std::string& key);
    int create_semaphore(const std::string& key, int resource_num);
    // A semaphore with holders is refused (13).
    int destroy_semaphore(const std::string& key);
    int acquire_semaphore(const std::string& key);
    int try_acquire_semaphore(const std::string& key);
    int release_semaphore(const std::string& key);

    // One T per child of this node, each of which must be valid; any invalid
    // child fails the whole listing (1, `out` emptied).
    template <class T>
    int get_sons(std::vector<T*>* out, vask::ResourcePool& rp);

    // Metadata of the object's own node; dotted keys address attributes in
    // nested dictionaries.
    int has_meta_attr(const std::string& key);
    int add_meta_attr(const std::string& key, const std::string& value);
    int del_meta_attr(const std::string& key);
    int del_meta_attr(const std::vector<std::string>& keys);
    int get_meta_attr(const std::string& key, std::string* value);
    int get_meta_attr(const std::vector<std::string>& keys, std::vector<std::string>& values);
    int set_meta_attr(const std::string& key, const std::string& value);
    int set_meta_attr(const std::map<std::string, std::string>& key_values);
    // The document is created in `rp`.
    int get_meta_all(vask::var::Dict** meta, vask::ResourcePool& rp);
    // Replaces the whole document without a version check.
    int set_meta_all(const vask::var::Dict& meta, std::map<std::string, std::string>* key_values);
    int get_meta_keys(std::vector<std::string>& keys, vask::ResourcePool& rp);
    int find_meta_keys(std::vector<std::string>& keys, std::string& value, vask::ResourcePool& rp);

    // 3 present, 4 missing, 5 parent missing or not a dictionary.
    static int zk_node_eval_dot_notation(const std::string& key, vask::var::Dict* meta,
                                         std::string* parent_key, vask::var::IVar** parent,
                                         std::string* child_key, vask::var::IVar** child);
    // A string's own characters, anything else as compact JSON: 0, 8 when it
    // does not fit `size` - 1 characters, 1 when it cannot be written.
    static int serialize_ivar_to_json(const vask::var::IVar* value, char* buffer, int size);

    // Where the semaphore `key` of this object lives.
    std::string semaphore_path(const std::string& key) const;

protected:
    // Removes the control node subtree. A semaphore node is deleted as a
    // plain node, so that one with holders is refused (13) and no holder of
    // another session is ever deleted with it.
    int zk_node_delete_control_tree(const std::string& path);

    // Path-taking forms for any JSON node. The trailing dictionary of the
    // attribute forms is not read: the document is always loaded afresh.
    int zk_node_has_meta_attr(const std::string& key, const std::string& path,
                              vask::var::Dict* meta);
    int zk_node_add_meta_attr(const std::string& key, const std::string& value,
                              const std::string& path, vask::var::Dict* meta);
    int zk_node_add_meta_attr(const std::map<std::string, std::string>& key_values,
                              const std::string& path, vask::var::Dict* meta);
    int zk_node_del_meta_attr(const std::string& key, const std::string& path,
                              vask::var::Dict* meta);
    int zk_node_del_meta_attr(const std::vector<std::string>& keys, const std::string& path,
                              vask::var::Dict* meta);
    int zk_node_get_meta_attr(const std::string& key, std::string* value, const std::string& path,
                              vask::var::Dict* meta);
    int zk_node_get_meta_attr(const std::vector<std::string>& keys,
                              std::vector<std::string>& values, const std::string& path,
                              vask::var::Dict* meta);
    int zk_node_set_meta_attr(const std::string& key, const std::string& value,
                              const std::string& path, vask::var::Dict* meta);
    int zk_node_set_meta_attr(const std::map<std::string, std::string>& key_values,
                              const std::string& path, vask::var::Dict* meta);
    int zk_node_get_meta_all(const std::string& path, vask::var::Dict** meta,
                             vask::ResourcePool& rp);
    int zk_node_set_meta_all(const std::string& path, const vask::var::Dict& meta,
                             std::map<std::string, std::string>* key_values);
    // With a Stat the node is read from ZooKeeper itself, never from the read
    // cache: the version goes into the write that follows.
    int zk_node_load_meta(const std::string& path, vask::var::Dict** meta, Stat* stat);
    int zk_node_load_meta(const std::string& path, vask::var::Dict** meta, vask::ResourcePool& rp,
                          Stat* stat);
    // Writes on `stat`'s version, or unconditionally without one.
    int zk_node_save_meta(const std::string& path, vask::var::Dict* meta, Stat* stat);
    int merge_attr(vask::var::Dict* meta, const std::map<std::string, std::string>* key_values,
                   const std::string& path, bool add_if_not_exists);
    // The merge behind adding, setting and replacing: every attribute must
    // meet `rule`, each value text becomes a value in the object's pool and
    // replaces what was there. 0, or the first failure's code.
    int apply_attrs(vask::var::Dict* meta, const std::map<std::string, std::string>& key_values,
                    const std::string& path, attr_rule rule);
    // Adding and setting: one read-modify-write cycle of the node at `path`
    // that applies the attributes under `rule`, written on the version read.
    int edit_attrs(const std::string& path, const std::map<std::string, std::string>& key_values,
                   attr_rule rule);
    // Text starting with "{" or a double quote is JSON; anything else becomes
    // a string value holding the text.
    int deserialize_ivar_from_json(vask::var::IVar** out, const char* text, vask::ResourcePool& rp);

    vask::ResourcePool rp_;
    zk_cluster_manager* context_;
    std::string id_;
    vask::var::Dict* meta_;
    vask::hashmap<std::string, zk_semaphore*> semaphores_;

    // The ACL new nodes of a manager are created with. zoo_create reads the
    // list after the manager's lock is released, so a list once handed out
    // is never written again.
    static const ACL_vector* acl(zk_cluster_manager* mgr) { return mgr->creation_acl(); }

private:
    // The checks the semaphore limit's setter and getter share (`op` names
    // the caller in the log): a key, its node, and the node's "shared_num"
    // attribute. True to go on, with the node's path; else false and the
    // answer.
    bool shared_num_node(const char* op, const std::string& key, std::string* path,
                         vask::var::Dict* scratch, int* answer);
    // The semaphore of `key`, its record made in the object's pool on first
    // use and never replaced; null, logged at `level`, when its node is
    // missing.
    zk_semaphore* existing_semaphore(const std::string& key, int level);

    // Session of a manager, for the node operations.
    static zk_safe_handle& session(zk_cluster_manager* mgr) { return mgr->m_handle; }
};

// Reads one dotted key of a loaded document as text: 0, 4, 5, 8 or 1.
int zk_get_attr_of_meta(vask::var::Dict* meta, const std::string& key, std::string& value);

}  // namespace zkwrapper
