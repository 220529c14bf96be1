// Named counting semaphores of a cluster object, under
// O/control_node/semaphore/<key>: creation, destruction, the limit, listings,
// and taking and giving up a place through the object's cached records.
#include <cstdlib>
#include <cstring>

#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_semaphore.h"
#include "vask/var/String.h"

namespace zkwrapper {

namespace {

const int kSemaphoreDataSize = 1024;
// The decimal text of any int, sign included.
const int kLimitTextSize = 12;

// Only a definite ZK_RET_NODE_NOTEXIST counts as missing; any other answer, a failed check
// included, lets the caller go on.
bool missing(zk_cluster_manager* mgr, const std::string& path) {
    return zk_object::zk_node_exists(mgr, path) == ZK_RET_NODE_NOTEXIST;
}

// A key is the name of its semaphore's node: one holding "/" names none,
// and its path would reach a holder or a node below one. Nor does the name
// every listing passes over (the control node's): a semaphore of that name
// would be missed by the listings, by the unreleased check and by the
// removal of the control tree. Logged. Any other name is a key of its own.
bool unusable_key(const std::string& key) {
    if (zk_object::id_is_node_name(key)) return false;
    // A rejected name that holds no "/" is taken to be the control node's name.
    if (key.find('/') != std::string::npos)
        zk_log(16, "invalid semaphore key, it holds a \"/\": %s", key.c_str());
    else
        zk_log(16, "invalid semaphore key, it is the name kept for the control node: %s",
               key.c_str());
    return true;
}

}  // namespace

// For an object at P this is P, then CONTROL_NODE_PATH, then SEMAPHORE_PATH, then "/" and the key.
// The key is not checked here, so callers vet it with unusable_key first.
std::string zk_object::semaphore_path(const std::string& key) const {
    return get_zk_path() + CONTROL_NODE_PATH + zk_semaphore::SEMAPHORE_PATH + "/" + key;
}

// Removes path and everything below it, children first. The semaphore folder is handled
// separately: each key node gets a plain delete, then the folder is deleted. Every other child
// goes through zk_node_delete_recursive. The first failing step returns its code, and whatever was
// already removed stays gone.
int zk_object::zk_node_delete_control_tree(const std::string& path) {
    std::vector<std::string> children;
    int ret = zk_node_children(context_, path, &children);
    if (ret != ZK_RET_OK) return ret;
    for (const std::string& child : children) {
        std::string child_path = path + "/" + child;
        // SEMAPHORE_PATH carries its leading "/", so the child's bare name is prefixed before
        // comparing.
        if ("/" + child != zk_semaphore::SEMAPHORE_PATH) {
            ret = zk_node_delete_recursive(child_path);
            if (ret != ZK_RET_OK) return ret;
            continue;
        }
        std::vector<std::string> keys;
        ret = zk_node_children(context_, child_path, &keys);
        if (ret != ZK_RET_OK) return ret;
        for (const std::string& key : keys) {
            ret = zk_node_delete(child_path + "/" + key);
            if (ret != ZK_RET_OK) return ret;
        }
        ret = zk_node_delete(child_path);
        if (ret != ZK_RET_OK) return ret;
    }
    return zk_node_delete(path);
}

// Any answer other than an existing node, a failed check included, reads as ZK_RET_SEM_NOTEXIST.
int zk_object::has_semaphore(const std::string& key) {
    if (key.empty()) {
        zk_log(16, "Invalid sem_key.");
        return ZK_RET_ERROR;
    }
    if (unusable_key(key)) return ZK_RET_ERROR;
    return zk_node_exists(context_, semaphore_path(key)) == ZK_RET_NODE_EXIST ? ZK_RET_SEM_EXIST
                                                                              : ZK_RET_SEM_NOTEXIST;
}

// Creates the node with data {"shared_num":"<limit>"}, the limit kept as a JSON string; a limit of
// 3 gives {"shared_num":"3"}.
int zk_object::create_semaphore(const std::string& key, int resource_num) {
    if (key.empty()) {
        zk_log(16, "Invalid to create a semaphore with empty string");
        return ZK_RET_ERROR;
    }
    if (unusable_key(key)) return ZK_RET_ERROR;
    std::string path = semaphore_path(key);
    if (zk_node_exists(context_, path) == ZK_RET_NODE_EXIST) {
        zk_log(16, "semaphore is already existed: %s", path.c_str());
        return ZK_RET_SEM_EXIST;
    }
    vask::ResourcePool rp;
    vask::var::Dict& doc = rp.create<vask::var::Dict>();
    char limit[kLimitTextSize];
    snprintf(limit, sizeof(limit), "%d", resource_num);
    doc.set("shared_num", rp.create<vask::var::String>(limit));
    char text[kSemaphoreDataSize];
    int ret = serialize_ivar_to_json(&doc, text, sizeof(text));
    if (ret != ZK_RET_OK) return ret;
    ret = zk_node_create(path, text);
    if (ret != ZK_RET_OK) {
        zk_log(16, "error while creating node: %s, %s", path.c_str(), strerror(ret));
        return ret;
    }
    return ZK_RET_OK;
}

// Here an unusable key answers ZK_RET_SEM_NOTEXIST rather than ZK_RET_ERROR. The cached record is
// dropped only once the node is gone.
int zk_object::destroy_semaphore(const std::string& key) {
    if (unusable_key(key)) return ZK_RET_SEM_NOTEXIST;
    std::string path = semaphore_path(key);
    if (missing(context_, path)) {
        zk_log(16, "semaphore not existed: %s", key.c_str());
        return ZK_RET_SEM_NOTEXIST;
    }
    // A plain delete: the holders are other sessions' places, never removed
    // from here.
    int ret = zk_node_delete(path);
    if (ret != ZK_RET_OK) {
        zk_log(16, "delete semaphore node fail: %s, %d", path.c_str(), ret);
        return ret;
    }
    semaphores_.erase(key);
    return ZK_RET_OK;
}

// Runs the checks shared by the limit calls, in order: the key is non-empty, the key is usable,
// the node exists, and it has "shared_num". On false, *answer holds the code to return and path
// may be unset; on true, path names the node. The meta calls ignore scratch.
bool zk_object::shared_num_node(const char* op, const std::string& key, std::string* path,
                                vask::var::Dict* scratch, int* answer) {
    if (key.empty()) {
        zk_log(16, "%s need a semaphore key", op);
        *answer = ZK_RET_ERROR;
        return false;
    }
    if (unusable_key(key)) {
        *answer = ZK_RET_ERROR;
        return false;
    }
    *path = semaphore_path(key);
    if (missing(context_, *path)) {
        zk_log(16, "the semaphore which %s NOT existed: %s", op, path->c_str());
        *answer = ZK_RET_SEM_NOTEXIST;
        return false;
    }
    int ret = zk_node_has_meta_attr("shared_num", *path, scratch);
    if (ret != ZK_RET_ATTR_EXIST) {
        zk_log(16, "error: this semphore not have shared_num attr: %d", ret);
        *answer = ret;
        return false;
    }
    return true;
}

// The limit is written as decimal text. Since that text starts with neither '{' nor '"', it is
// stored as a String, the same form create_semaphore uses. The write is versioned, so a concurrent
// change to the node makes it fail.
int zk_object::set_semaphore_resource_num(const std::string& key, int resource_num) {
    std::string path;
    vask::ResourcePool rp;
    vask::var::Dict& scratch = rp.create<vask::var::Dict>();
    int ret;
    if (!shared_num_node(__func__, key, &path, &scratch, &ret)) return ret;
    char limit[kLimitTextSize];
    snprintf(limit, sizeof(limit), "%d", resource_num);
    ret = zk_node_set_meta_attr("shared_num", limit, path, &scratch);
    if (ret != ZK_RET_OK) {
        zk_log(16, "error while setting shared_num: %d", ret);
        return ret;
    }
    return ZK_RET_OK;
}

int zk_object::get_semaphore_resource_num(const std::string& key, int* resource_num) {
    std::string path;
    vask::ResourcePool rp;
    vask::var::Dict& scratch = rp.create<vask::var::Dict>();
    int ret;
    if (!shared_num_node(__func__, key, &path, &scratch, &ret)) return ret;
    std::string text;
    ret = zk_node_get_meta_attr("shared_num", &text, path, &scratch);
    if (ret != ZK_RET_OK) {
        zk_log(16, "error while getting shared_num: %d", ret);
        return ret;
    }
    *resource_num = atoi(text.c_str());
    return ZK_RET_OK;
}

// The pool argument is unused. A missing folder is an error, not an empty list; otherwise keys
// receives the folder's children, which are the semaphore keys.
int zk_object::get_all_semaphores(std::vector<std::string>* keys, vask::ResourcePool&) {
    if (keys == nullptr) {
        zk_log(16, "semaphore_vector is NULL");
        return ZK_RET_ERROR;
    }
    std::string folder = get_zk_path() + CONTROL_NODE_PATH + zk_semaphore::SEMAPHORE_PATH;
    if (missing(context_, folder)) {
        zk_log(16, "semaphore base path not exists: %s", folder.c_str());
        return ZK_RET_ERROR;
    }
    return zk_node_children(context_, folder, keys);
}

int zk_object::get_semaphore_holders(const std::string& key, std::vector<std::string>* holders) {
    if (holders == nullptr) {
        zk_log(16, "semaphore_holder_vector is NULL");
        return ZK_RET_ERROR;
    }
    if (unusable_key(key)) return ZK_RET_ERROR;
    std::string path = semaphore_path(key);
    if (missing(context_, path)) {
        zk_log(16, "semaphore path not exists: %s", path.c_str());
        return ZK_RET_ERROR;
    }
    std::vector<std::string> children;
    int ret = zk_node_children(context_, path, &children);
    if (ret != ZK_RET_OK) {
        zk_log(2, "failed to get semaphore holders while get child, ret=%d", ret);
        return ret;
    }
    vask::var::Dict& scratch = rp_.create<vask::var::Dict>();
    for (const std::string& child : children) {
        std::string holder;
        // Each child is one place. Its "holder" attribute is read without a stat, so the cache may
        // serve it, and a string holder comes back raw.
        ret = zk_node_get_meta_attr("holder", &holder, path + "/" + child, &scratch);
        // A place given up since the listing (a busy try gives its place up
        // at once) has no holder left to report.
        if (ret == ZK_RET_NODE_NOTEXIST) continue;
        if (ret != ZK_RET_OK) return ret;
        holders->push_back(holder);
    }
    return ZK_RET_OK;
}

// Returns this object's record for key. The record is made once in rp_ and kept in semaphores_, so
// a later call on the same object reaches the same record. The node is checked on every call,
// whether or not a record is cached. level sets the log level for a missing node: 1 for
// try_acquire_semaphore and 16 otherwise.
zk_semaphore* zk_object::existing_semaphore(const std::string& key, int level) {
    if (unusable_key(key)) return nullptr;
    std::string path = semaphore_path(key);
    if (missing(context_, path)) {
        zk_log(level, "semaphore acquired is NOT existed: %s", path.c_str());
        return nullptr;
    }
    zk_semaphore* sem = nullptr;
    if (semaphores_.get(key, &sem) == vask::HT_FOUND) return sem;
    sem = &rp_.create<zk_semaphore>(path, &session(context_));
    semaphores_.set(key, sem, 0);
    return sem;
}

// An unusable or missing key answers ZK_RET_SEM_NOTEXIST; otherwise the record's own acquire
// decides the answer.
int zk_object::acquire_semaphore(const std::string& key) {
    zk_semaphore* sem = existing_semaphore(key, 16);
    return sem != nullptr ? sem->acquire() : ZK_RET_SEM_NOTEXIST;
}

int zk_object::try_acquire_semaphore(const std::string& key) {
    zk_semaphore* sem = existing_semaphore(key, 1);
    return sem != nullptr ? sem->try_acquire() : ZK_RET_SEM_NOTEXIST;
}

int zk_object::release_semaphore(const std::string& key) {
    zk_semaphore* sem = existing_semaphore(key, 16);
    return sem != nullptr ? sem->release() : ZK_RET_SEM_NOTEXIST;
}

}  // namespace zkwrapper
