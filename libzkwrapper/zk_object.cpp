/*
 * Node-level plumbing of every cluster object: existence tests, creation, deletion and child
 * listing against the manager's ZooKeeper session, with the manager's read cache consulted for
 * existence and child lists. Each ZooKeeper call takes a lease on the shared session only for the
 * call itself, and every failed call is passed through zk_map_error with the call kind and path.
 * The object steps build on these. Adding an object creates its node from the serialized metadata,
 * then its control node and semaphore folder. Deleting first checks that no semaphore has holders,
 * removes the control subtree, then the node.
 */
#include "libzkwrapper/zk_object.h"

#include <algorithm>
#include <cstring>

#include "libzkwrapper/zk_buffers.h"
#include "libzkwrapper/zk_log.h"

namespace zkwrapper {

// Appended to an object's path, so the control node sits beside the object's children; listings
// drop it by its bare name kControlNodeName.
const std::string zk_object::CONTROL_NODE_PATH = "/control_node";

namespace {

const char kControlNodeName[] = "control_node";
const char kSemaphoreFolder[] = "/semaphore";
// Size of the buffer add_to_cluster serializes the starting metadata into; a longer document fails
// the add with serialize_ivar_to_json's code.
const int kInitialMetaSize = 10240;

// The reader's answer to a failed cache lookup: -1 to go on to ZooKeeper,
// else the code that fails the read.
int cache_lookup_failure(zk_cluster_manager* mgr, zk_cache_ret ret) {
    // Any other result, such as a plain miss, falls through to -1; callers test for 0 or more, so
    // the failure codes returned here must not be negative.
    if (ret == ZK_CACHE_DOWN) {
        zk_log(1, "cache  %s is down", mgr->m_cache.m_memcached_ip.c_str());
        return ZK_RET_ERROR;
    }
    if (ret == ZK_CACHE_ERROR) {
        zk_log(1, "unkonw cache error");
        return ZK_RET_ERROR;
    }
    return -1;
}

}  // namespace

zk_object::zk_object(const std::string& id, zk_cluster_manager* manager)
    : context_(manager), id_(id), meta_(&rp_.create<vask::var::Dict>()) {
    // Starts the semaphore cache at INIT_SEMA_CAP slots; the destructor's destroy() releases it.
    semaphores_.create(INIT_SEMA_CAP);
}

zk_object::~zk_object() {
    context_ = nullptr;
    id_.clear();
    semaphores_.destroy();
}

zk_object& zk_object::operator=(const zk_object& other) {
    id_ = other.id_;
    context_ = other.context_;
    return *this;
}

bool zk_object::id_is_node_name(const std::string& id) {
    return id.find('/') == std::string::npos && id != kControlNodeName;
}

bool zk_object::valid() {
    return id_is_node_name(id_);
}

int zk_object::zk_node_exists(zk_cluster_manager* mgr, const std::string& path) {
    zk_cache& cache = mgr->m_cache;
    std::string key;
    if (cache.cache_on()) {
        // Existence entries are keyed by manager id, '#' and path: manager "m1" and path "/a" give
        // "m1#/a". Child lists use '@', so the two kinds of entry never meet in the shared cache.
        key = mgr->get_id() + "#" + path;
        Stat cached;
        int size = sizeof(cached);
        zk_cache_ret ret = cache.get_cache(key, reinterpret_cast<char*>(&cached), &size);
        // A hit alone answers "exists": the cached Stat bytes are fetched but never looked at.
        if (ret == ZK_CACHE_OK) return ZK_RET_NODE_EXIST;
        int failure = cache_lookup_failure(mgr, ret);
        // A down or failing cache fails the test outright; only a miss goes on to ZooKeeper.
        if (failure >= 0) return failure;
    }
    Stat stat;
    int rc;
    {
        // The lease holds the shared session only for the call itself; a failure is mapped after
        // it is released.
        zk_handle_lease lease(session(mgr));
        rc = zoo_wexists(lease.get(), path.c_str(), nullptr, nullptr, &stat);
    }
    // Every non-ZOK result, a missing node included, goes through zk_map_error. Only found nodes
    // are cached, so absence is always asked of the server again.
    if (rc != ZOK) return zk_map_error(ZK_CALL_EXISTS, rc, path, -1, mgr);
    if (cache.cache_on()) cache.set_cache(key, reinterpret_cast<const char*>(&stat), sizeof(stat));
    return ZK_RET_NODE_EXIST;
}

int zk_object::zk_node_exists_async(zk_cluster_manager* mgr, const std::string& path,
                                    stat_completion_t done, const void* data) {
    zk_handle_lease lease(session(mgr));
    // The lease ends when this returns, once the request is sent; `done` runs later without it.
    return zoo_awexists(lease.get(), path.c_str(), nullptr, nullptr, done, data);
}

int zk_object::zk_node_create(const std::string& path, const std::string& data) {
    int rc;
    {
        zk_handle_lease lease(session(context_));
        // Flag 0 makes a persistent, non-sequential node, and no buffer is passed for the created
        // name.
        rc = zoo_create(lease.get(), path.c_str(), data.data(), static_cast<int>(data.size()),
                        acl(context_), 0, nullptr, 0);
    }
    return rc == ZOK ? ZK_RET_OK : zk_map_error(ZK_CALL_CREATE, rc, path, -1, context_);
}

int zk_object::zk_node_create_sequential(const std::string& path, std::string* actual_path,
                                         std::string* actual_last_path, const std::string& data) {
    // Room for the requested path, the server's sequence number (ten digits,
    // or a sign and ten once the counter has wrapped), the terminator and one
    // byte to spare: the client cuts a name that does not fit and reports
    // success all the same, so a name that fills the buffer is a cut one.
    std::vector<char> created(std::max<size_t>(MAX_SEQUENTIAL_PATH_LEN, path.size() + 13));
    // For a 20-character path the buffer is the 1024-byte floor; for a 2000-character path it is
    // 2013 bytes.
    const int capacity = static_cast<int>(created.size());
    int rc;
    {
        zk_handle_lease lease(session(context_));
        rc = zoo_create(lease.get(), path.c_str(), data.data(), static_cast<int>(data.size()),
                        acl(context_), ZOO_SEQUENCE, created.data(), capacity);
    }
    if (rc != ZOK) return zk_map_error(ZK_CALL_CREATE_SEQUENTIAL, rc, path, -1, context_);
    // With 1024 bytes, a 1023-character name plus its terminator fills the buffer exactly and is
    // refused here, even though the node was created.
    if (strlen(created.data()) + 1 >= created.size()) {
        // It filled the buffer: possibly cut, so it may name no node at all.
        zk_log(16, "zoo_create(): name too long. path=%s", created.data());
        return ZK_RET_ERROR;
    }
    *actual_path = created.data();
    // The last path part goes to actual_last_path: for "/q/item-0000000005" it is
    // "item-0000000005".
    size_t slash = actual_path->rfind('/');
    if (slash == std::string::npos) {
        zk_log(16, "zoo_create(): illegal path. path=%s", created.data());
        return ZK_RET_ERROR;
    }
    *actual_last_path = actual_path->substr(slash + 1);
    return ZK_RET_OK;
}

int zk_object::zk_node_delete(const std::string& path) {
    char* data = node_data_buffer();
    int length = kNodeDataSize;
    Stat stat;
    int rc;
    {
        zk_handle_lease lease(session(context_));
        // The read supplies the version the delete is conditioned on. A write by anyone between
        // the read and the delete makes the delete fail rather than remove data the audit line
        // never saw.
        rc = zoo_wget(lease.get(), path.c_str(), nullptr, nullptr, data, &length, &stat);
    }
    if (rc != ZOK) return zk_map_error(ZK_CALL_GET, rc, path, -1, context_);
    // A node with null data reports length -1.
    if (length < 0) length = 0;
    data[length] = '\0';

    zk_log(16, "delete node: path=%s version=%d len=%d", path.c_str(), stat.version, length);
    // The audit line is written before the delete, so it records the node's last data even if the
    // delete then fails.
    zk_log_large("delete begin: path=%s version=%d len=%d data=%s", path.c_str(), stat.version,
                 length, data);
    {
        zk_handle_lease lease(session(context_));
        rc = zoo_delete(lease.get(), path.c_str(), stat.version);
    }
    zk_log(16, "delete end: path=[%s] version=[%d] result=[%d]", path.c_str(), stat.version, rc);
    // A failure is mapped with the version that was tried.
    return rc == ZOK ? ZK_RET_OK : zk_map_error(ZK_CALL_DELETE, rc, path, stat.version, context_);
}

int zk_object::zk_node_delete_recursive(const std::string& path) {
    std::vector<std::string> children;
    // zk_node_children leaves out control_node, so a node that still has one is not emptied, and
    // its own delete is refused. Children are deleted before their parent. The walk stops at the
    // first failure, and the deletions already done stay done.
    int ret = zk_node_children(context_, path, &children);
    if (ret != ZK_RET_OK) return ret;
    for (const std::string& child : children) {
        ret = zk_node_delete_recursive(path + "/" + child);
        if (ret != ZK_RET_OK) return ret;
    }
    return zk_node_delete(path);
}

int zk_object::zk_node_children(zk_cluster_manager* mgr, const std::string& path,
                                std::vector<std::string>* children) {
    zk_cache& cache = mgr->m_cache;
    // Without the cache, the server's list is appended directly.
    if (!cache.cache_on()) return zk_node_children_raw(mgr, path, children);

    std::string key = mgr->get_id() + "@" + path;
    char* packed = child_list_buffer();
    int size = kChildListSize;
    zk_cache_ret ret = cache.get_cache(key, packed, &size);
    // A hit is unpacked straight into `children`, after whatever the caller already put there.
    if (ret == ZK_CACHE_OK) return zk_cache::buffer2vector(packed, size, children);
    int failure = cache_lookup_failure(mgr, ret);
    if (failure >= 0) return failure;

    std::vector<std::string> listed;
    // The server's list is gathered apart from `children`, so the cached entry holds only this
    // node's names and none of the caller's earlier entries.
    int answer = zk_node_children_raw(mgr, path, &listed);
    if (answer != ZK_RET_OK) return answer;
    // get_cache may have changed `size`, so vector2buffer is given the full capacity again.
    size = kChildListSize;
    // A list too long for the buffer is simply not cached.
    if (zk_cache::vector2buffer(&listed, packed, &size) == 0) cache.set_cache(key, packed, size);
    children->insert(children->end(), listed.begin(), listed.end());
    return ZK_RET_OK;
}

int zk_object::zk_node_children_raw(zk_cluster_manager* mgr, const std::string& path,
                                    std::vector<std::string>* children) {
    // The empty initializer leaves count and data zero before the call fills them.
    String_vector names{};
    int rc;
    {
        zk_handle_lease lease(session(mgr));
        rc = zoo_wget_children(lease.get(), path.c_str(), nullptr, nullptr, &names);
    }
    if (rc != ZOK) return zk_map_error(ZK_CALL_GET_CHILDREN, rc, path, -1, mgr);
    // Each name is copied into a std::string before deallocate_String_vector frees the client's
    // array.
    for (int i = 0; i < names.count; ++i) {
        if (strcmp(names.data[i], kControlNodeName) != 0) children->push_back(names.data[i]);
    }
    deallocate_String_vector(&names);
    return ZK_RET_OK;
}

int zk_object::zk_node_children_count(const std::string& path, int* count) {
    String_vector names{};
    int rc;
    {
        zk_handle_lease lease(session(context_));
        rc = zoo_wget_children(lease.get(), path.c_str(), nullptr, nullptr, &names);
    }
    if (rc != ZOK) return zk_map_error(ZK_CALL_GET_CHILDREN, rc, path, -1, context_);
    *count = names.count;
    deallocate_String_vector(&names);
    return ZK_RET_OK;
}

int zk_object::zk_node_add_control_node(const std::string& path) {
    // The control node comes first because the semaphore folder is created inside it. If the
    // second create fails, the control node remains.
    if (zk_node_create(path + CONTROL_NODE_PATH, "") != ZK_RET_OK) return ZK_RET_ERROR;
    if (zk_node_create(path + CONTROL_NODE_PATH + kSemaphoreFolder, "") != ZK_RET_OK)
        return ZK_RET_ERROR;
    return ZK_RET_OK;
}

// The path argument is not used; the object's own path is.
int zk_object::zk_node_delete_control_node(const std::string&) {
    bool has = false;
    // Holders are checked before anything is deleted, so a control subtree with a held semaphore
    // is never touched.
    int ret = has_unreleased_semaphore(&has);
    if (ret != ZK_RET_OK) return ret;
    if (has) {
        zk_log(16, "Can't delete: still unreleased semaphore, %s", get_zk_path().c_str());
        return ZK_RET_ERROR;
    }
    ret = zk_node_delete_control_tree(get_zk_path() + CONTROL_NODE_PATH);
    // A control node that is already gone counts as success, so deleting an object whose control
    // node is missing still goes on.
    return (ret == ZK_RET_OK || ret == ZK_RET_NODE_NOTEXIST) ? ZK_RET_OK : ZK_RET_ERROR;
}

int zk_object::has_unreleased_semaphore(bool* has) {
    std::string folder = get_zk_path() + CONTROL_NODE_PATH + kSemaphoreFolder;
    std::vector<std::string> keys;
    int ret = zk_node_children(context_, folder, &keys);
    if (ret != ZK_RET_OK) return ret;
    for (const std::string& key : keys) {
        int holders = 0;
        // A semaphore node's children are its holders; the first semaphore with any holder ends
        // the scan.
        ret = zk_node_children_count(folder + "/" + key, &holders);
        if (ret != ZK_RET_OK) return ret;
        if (holders > 0) {
            *has = true;
            return ZK_RET_OK;
        }
    }
    *has = false;
    return ZK_RET_OK;
}

int zk_object::add_to_cluster() {
    // An existing node is answered as "exists" and left untouched; the metadata is serialized only
    // after this test.
    if (zk_node_exists(context_, get_zk_path()) == ZK_RET_NODE_EXIST) return ZK_RET_NODE_EXIST;
    char text[kInitialMetaSize];
    // meta_ is the in-memory metadata the object was built with; text longer than kInitialMetaSize
    // - 1 fails here, before any node is created.
    int ret = serialize_ivar_to_json(meta_, text, sizeof(text));
    if (ret != ZK_RET_OK) return ret;
    if (zk_node_create(get_zk_path(), text) != ZK_RET_OK) return ZK_RET_ERROR;
    // If the control nodes fail, the object node has already been created and is not removed.
    return zk_node_add_control_node(get_zk_path()) == ZK_RET_OK ? ZK_RET_OK : ZK_RET_ERROR;
}

int zk_object::delete_from_cluster() {
    // Any answer other than "exists" is reported as a missing node.
    if (zk_node_exists(context_, get_zk_path()) != ZK_RET_NODE_EXIST) return ZK_RET_NODE_NOTEXIST;
    // The control subtree goes first, because ZooKeeper will not delete the object node while the
    // control node is its child.
    int ret = zk_node_delete_control_node(get_zk_path());
    if (ret != ZK_RET_OK && ret != ZK_RET_NODE_NOTEXIST) return ZK_RET_ERROR;
    return zk_node_delete(get_zk_path()) == ZK_RET_OK ? ZK_RET_OK : ZK_RET_ERROR;
}

int zk_object::exists_in_cluster() {
    return zk_node_exists(context_, get_zk_path());
}

}  // namespace zkwrapper
