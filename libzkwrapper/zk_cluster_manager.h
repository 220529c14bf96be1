// One ZooKeeper session per cluster: the session handle behind a
// reader-writer lock, the digest credentials and the one ACL entry every node
// of the cluster is created with, the cluster's root path and its read cache.
// A manager is driven by one thread; the ZooKeeper client's own thread runs
// the session watcher, which re-authenticates and, after an expiry, opens a
// new session. Cluster objects reach ZooKeeper only through their manager.
#pragma once

#include <zookeeper/zookeeper.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "libzkwrapper/zk_cache.h"
#include "vask/ResourcePool.h"
#include "vask/var/Dict.h"
#include "vask/thread/thread_annotations.h"

// The session handle shared by every thread that uses one manager. Every
// ZooKeeper call is made inside a zk_handle_lease (read hold of m_lock);
// storing a handle and the expiry claim take the write hold.
class CAPABILITY("zk session handle") zk_safe_handle {
public:
    zk_safe_handle();
    ~zk_safe_handle();
    zk_safe_handle(const zk_safe_handle&) = delete;
    zk_safe_handle& operator=(const zk_safe_handle&) = delete;

    // Stores `h`, clears the expiry mark, and closes the previous handle once
    // the lock is released; null therefore ends the session.
    void set_zk_handle_safe(zhandle_t* h) EXCLUDES(this);
    // First one wins: true for the one caller that claims the reconnection of
    // an expired session, false while that reconnection is pending.
    bool expire() EXCLUDES(this);

private:
    friend class zk_handle_lease;
    class writer_hold;
    // Takes the read hold and answers the handle (null without a session).
    zhandle_t* lock_zk_handle() ACQUIRE_SHARED();
    void unlock_zk_handle() RELEASE_SHARED();

    pthread_rwlock_t m_lock;
    zhandle_t* m_handle GUARDED_BY(this);
    bool m_expired GUARDED_BY(this);
};

// Read hold of a session handle for the span of one or a few ZooKeeper
// calls: `zk_handle_lease lease(handle); zoo_get(lease.get(), ...)`. The
// handle may be null (no session); the client then answers an error.
class SCOPED_CAPABILITY zk_handle_lease {
public:
    explicit zk_handle_lease(zk_safe_handle& handle) ACQUIRE_SHARED(handle)
        : m_safe(handle), m_zh(handle.lock_zk_handle()) {}
    ~zk_handle_lease() RELEASE() { m_safe.unlock_zk_handle(); }
    zk_handle_lease(const zk_handle_lease&) = delete;
    zk_handle_lease& operator=(const zk_handle_lease&) = delete;

    zhandle_t* get() const { return m_zh; }

private:
    zk_safe_handle& m_safe;
    zhandle_t* m_zh;
};

namespace zkwrapper {

class zk_object;
class zk_cluster;
class zk_slavenode;
class zk_service;
class zk_service_instance;
class zk_index_type;
class zk_index_partition;
class zk_index;
class zk_idc;
class zk_group;
typedef void (*network_err_callback)(void*);

// Standard Base64 of the SHA-1 digest of `len` bytes: 28 characters. The
// digest library is opened by the first call; when it cannot be, the reason
// is logged and the answer is empty.
std::string sha_base64_encode(const char* input, unsigned len);
// The file of the digest library that the first digest opens (by default the
// installed one), for a process that must use another build of it.
void set_digest_library(const std::string& file);
// Name of a ZooKeeper session state ("INVALID_STATE" for unknown values).
const char* state2String(int state);
// Watcher registered with the ZooKeeper client; `context` is the manager.
void class_zoo_watcher(zhandle_t* zh, int type, int state, const char* path, void* context);

class zk_cluster_manager {
public:
    explicit zk_cluster_manager(const std::string& id);
    // Ends the session first (disconnect()), then frees the credentials and
    // the ACL.
    virtual ~zk_cluster_manager();
    zk_cluster_manager(const zk_cluster_manager&) = delete;
    zk_cluster_manager& operator=(const zk_cluster_manager&) = delete;

    // Starts a new session with digest credentials "username:password" and
    // waits up to 10 seconds for it: 0 connected, 9 failed.
    int connect(const std::string& server_list, const std::string& root_path,
                const std::string& username, const std::string& password, bool auto_reconnect);
    int reconnect();
    // Stops a reconnection in progress on the client's thread, waits for it
    // to end and closes the session: afterwards no session is stored.
    int disconnect();
    int auth(zhandle_t* zh);
    void default_zoo_watcher(zhandle_t* zh, int type, int state, const char* path, void* context);

    // 0 when a session is stored and connected, else 1.
    int connection_state();
    // zoo_state of the stored handle (0 without one).
    int get_zk_state();
    // Deletes the whole cluster tree, root included.
    int clear();

    const std::string& get_id() const { return id_; }
    const std::string& get_root_path() const { return root_path_; }
    const std::string& get_server_list() const { return server_list_; }
    // The session time-out the server granted, in milliseconds; 0 without
    // a session.
    int session_timeout_ms();
    // Hooks the session watcher calls on the client's thread: the first
    // when a connection of the session is lost (the client tries others),
    // the second when the server reports the session expired (before the
    // watcher opens a new one). Set them before connect().
    void set_network_err_handler(network_err_callback callback, void* context);
    void set_session_expired_handler(network_err_callback callback, void* context);

    // The factory of the cluster objects (zk_object_factory.h). Objects are
    // created in `rp` and live as long as it does. 0 found, 1 when the id is
    // not valid for T (no ZooKeeper call), else the existence answer with
    // `*object` untouched.
    template <class T>
    int get_object_by_id(const std::string& id, T** object, vask::ResourcePool& rp);
    // 0, or 1 when the id is not valid for T; the node is not looked at.
    template <class T>
    int new_object(const std::string& id, T** object, vask::ResourcePool& rp);
    // One T per child of T's folder, appended in listing order without any
    // test per child; 0 or the listing's code.
    template <class T>
    int get_all_objects(std::vector<T*>* objects, vask::ResourcePool& rp);
    // What `make(name)` answers for each child of `folder`, appended in
    // listing order; the first child it answers null for empties `objects`
    // and fails the listing (1). 0 or the listing's code.
    template <class T, class Make>
    int collect_children(const std::string& folder, std::vector<T*>* objects, Make make);

    // The fixed skeleton of the cluster tree and the two lock semaphores of
    // the locking shell (zk_cluster.cpp): 0 when all exist, after creating
    // what is missing when `repair` is non-zero; else the first failure's
    // code, later nodes not looked at. Nodes made before a failure stay.
    int check_nodes(int repair);

    // Typed accessors (zk_object_lookup.cpp). The new_ forms only create the
    // object in `rp` (0, or 1 for an id that names no node), get_cluster
    // always (0); the get_ forms answer their finder's code; add and delete
    // answer the object's own answer.
    int new_slavenode(const std::string& id, zk_slavenode** node, vask::ResourcePool& rp);
    int new_service(const std::string& id, zk_service** service, vask::ResourcePool& rp);
    int get_cluster(zk_cluster** cluster, vask::ResourcePool& rp);
    int get_slavenode_by_id(const std::string& id, zk_slavenode** node, vask::ResourcePool& rp);
    int get_all_slavenodes(std::vector<zk_slavenode*>* nodes, vask::ResourcePool& rp);
    // Empty `idc` and `group` select every slave node.
    int get_slavenodes_by_idc_group(std::vector<zk_slavenode*>* nodes, vask::ResourcePool& rp,
                                    std::string& idc, std::string& group);
    int get_service_by_id(const std::string& id, zk_service** service, vask::ResourcePool& rp);
    int get_all_services(std::vector<zk_service*>* services, vask::ResourcePool& rp);
    int get_service_instance_by_id(const std::string& id, zk_service_instance** instance,
                                   vask::ResourcePool& rp);
    int add_object(zk_object* object);
    int delete_object(zk_object* object);
    int add_service(zk_service& service);
    int delete_service(zk_service& service);
    int add_slavenode(zk_slavenode& node);
    int delete_slavenode(zk_slavenode& node);

private:
    friend class zk_object;

    network_err_callback network_err_handler;
    void* network_err_context;
    network_err_callback session_expired_handler;
    void* session_expired_context;

public:
    zk_cache m_cache;

private:
    zk_safe_handle m_handle;

protected:
    std::string id_;
    std::string type_;
    std::string server_list_;
    std::string root_path_;
    std::string m_username;
    std::string m_password;
    clientid_t myid_;

private:
    // The credentials are built when the settings change and then stay put:
    // the client's thread reads them while re-authenticating.
    std::string m_credentials;
    bool m_settings_stored;

    // The one ACL entry new nodes get. Its digest is made on the first node
    // created, not at connect: the digest library's first call costs more
    // than a whole read-only command, and most commands create nothing.
    // m_acl_lock guards the three and the flag; they are written only while
    // the list is built, before it is first handed out, and then stay put
    // until a connect under other credentials, which like every connect
    // runs beside no other call of the manager.
    std::mutex m_acl_lock;
    ACL_vector m_acl;
    ACL acl_data;
    std::string m_acl_id;
    bool m_acl_built;

    // A stored handle that has not connected yet: whichever of connect() and
    // the watcher sees it connected first adds the credentials, once. (The
    // client re-sends them itself after every reconnection of the session.)
    std::atomic<zhandle_t*> m_auth_pending;

    // Reconnection after an expiry runs on the client's thread. While
    // disconnect() (and so the destructor) ends the session it raises
    // m_stop_reconnecting: that ends a running reconnection, keeps a new one
    // from starting, and disconnect() waits until none runs. m_reconnect_lock
    // guards both flags (a standard mutex, which the lock analysis cannot
    // see, because the condition variable needs one). The condition also
    // wakes a connect() waiting for its session: the watchers signal it on
    // every state change. Nothing closes a session while holding the lock,
    // since closing joins the thread the watchers run on.
    std::mutex m_reconnect_lock;
    std::condition_variable m_reconnect_cond;
    bool m_stop_reconnecting;
    bool m_reconnecting;

    void store_settings(const std::string& server_list, const std::string& root_path,
                        const std::string& username, const std::string& password);
    // The ACL every node is created with, built on first use.
    const ACL_vector* creation_acl();
    int open_session(bool auto_reconnect);
    // Waits up to 10 seconds for `zh` to connect, woken by the session's
    // watcher and by disconnect(): true when connected. `*state` is the
    // state last seen.
    bool wait_connected(zhandle_t* zh, int* state);
    void wake_session_waiter();
    // The watcher of a session that is not reconnected after an expiry.
    static void session_watcher(zhandle_t* zh, int type, int state, const char* path,
                                void* context);
    bool stop_reconnecting();
    void claim_pending_auth(zhandle_t* zh);
    void reconnect_after_expiry();
};

// The manager of a search cluster: the one the command layer keeps per
// configured cluster.
class zk_search_cluster_manager : public zk_cluster_manager {
public:
    explicit zk_search_cluster_manager(const std::string& id) : zk_cluster_manager(id) {}
    ~zk_search_cluster_manager() override {}

    // Index types, partitions, indexes, IDCs and groups
    // (zk_search_cluster_manager.cpp). Objects go into the caller's pool;
    // the new_ forms answer 1 for an id that names no node; add and delete
    // answer the object's own answer.
    int new_index_type(const std::string& id, zk_index_type** type, vask::ResourcePool& rp);
    int add_index_type(zk_index_type* type);
    int delete_index_type(zk_index_type* type);
    int get_index_type_by_id(const std::string& id, zk_index_type** type, vask::ResourcePool& rp);
    int get_all_index_types(std::vector<zk_index_type*>* types, vask::ResourcePool& rp);

    // 1 when the id does not parse.
    int new_index_partition(const std::string& id, zk_index_partition** partition,
                            vask::ResourcePool& rp);
    int add_index_partition(zk_index_partition* partition);
    int delete_index_partition(zk_index_partition* partition);
    int get_index_partition_by_id(const std::string& id, zk_index_partition** partition,
                                  vask::ResourcePool& rp);
    int get_index_partitions_by_index_type_id(const std::string& type_id,
                                              std::vector<zk_index_partition*>* partitions,
                                              vask::ResourcePool& rp);

    // 1 when the id does not parse.
    int new_index(const std::string& id, zk_index** index, vask::ResourcePool& rp);
    // Adds the index (its type must exist), then merges the top-level
    // entries of `meta` into the document written.
    int add_index(zk_index* index, vask::var::Dict& meta);
    int delete_index(zk_index* index);
    int get_index_by_id(const std::string& id, zk_index** index, vask::ResourcePool& rp);
    int get_indices_by_index_partition_id(const std::string& partition_id,
                                          std::vector<zk_index*>* indices, vask::ResourcePool& rp);

    int new_idc(const std::string& id, zk_idc** idc, vask::ResourcePool& rp);
    int add_idc(zk_idc* idc);
    int delete_idc(zk_idc* idc);
    int get_idc_by_id(const std::string& id, zk_idc** idc, vask::ResourcePool& rp);
    int get_all_idcs(std::vector<zk_idc*>* idcs, vask::ResourcePool& rp);

    int new_group(const std::string& id, zk_group** group, vask::ResourcePool& rp);
    int add_group(zk_group* group);
    int delete_group(zk_group* group);
    int get_group_by_id(const std::string& id, zk_group** group, vask::ResourcePool& rp);
    int get_all_groups(std::vector<zk_group*>* groups, vask::ResourcePool& rp);

    // The slave nodes whose "idc" attribute reads `idc_id`, in listing order;
    // a node whose document cannot be read ends the walk with its code.
    int get_all_slavenodes_by_idc(const std::string& idc_id, std::vector<zk_slavenode*>* nodes,
                                  vask::ResourcePool& rp);
};

}  // namespace zkwrapper
