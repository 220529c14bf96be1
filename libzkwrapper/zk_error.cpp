/*
 * Turns a nonzero ZooKeeper client answer into the library's result codes, logging one level-16
 * line per failure, and deletes a subtree children first. zk_map_error chooses by answer and call:
 * answers that fit only some calls, such as a version mismatch on set or delete or an existing
 * node on create, fall through to the generic unknown-error line for any other call.
 * delete_zk_path_recursive lists a node's children, recurses into each, then reads the node's
 * version and deletes on it.
 */
#include "libzkwrapper/zk_error.h"

#include "libzkwrapper/zk_buffers.h"
#include "libzkwrapper/zk_cluster_manager.h"
#include "libzkwrapper/zk_log.h"

namespace zkwrapper {

namespace {

// Both create forms share one name; the trailing return covers a value outside the enum, since the
// switch has no default.
const char* call_name(zk_call call) {
    switch (call) {
        case ZK_CALL_EXISTS:
            return "zoo_exists";
        case ZK_CALL_CREATE:
        case ZK_CALL_CREATE_SEQUENTIAL:
            return "zoo_create";
        case ZK_CALL_GET:
            return "zoo_get";
        case ZK_CALL_SET:
            return "zoo_set";
        case ZK_CALL_DELETE:
            return "zoo_delete";
        case ZK_CALL_GET_CHILDREN:
            return "zoo_get_children";
    }
    return "zoo";
}

bool is_create(zk_call call) {
    return call == ZK_CALL_CREATE || call == ZK_CALL_CREATE_SEQUENTIAL;
}

}  // namespace

int zk_map_error(zk_call call, int rc, const std::string& path, int version,
                 zk_cluster_manager* manager) {
    const char* name = call_name(call);
    const char* p = path.c_str();
    switch (rc) {
        case ZNONODE:
            // For an existence test a missing node is the expected negative answer, so it is
            // returned with no log line.
            if (call == ZK_CALL_EXISTS) return ZK_RET_NODE_NOTEXIST;
            // On create, ZNONODE concerns the parent, since the node itself is what is being made.
            if (is_create(call)) {
                zk_log(16, "zoo_create(): parent node not exist. path=%s", p);
            } else {
                zk_log(16, "%s(): node not exist. path=%s", name, p);
            }
            return ZK_RET_NODE_NOTEXIST;
        case ZNOAUTH:
            zk_log(16, "%s(): node not authorized. path=%s", name, p);
            return ZK_RET_NOAUTH;
        case ZBADVERSION:
            // The break reaches the unknown-error line below, e.g. ZBADVERSION from a get logs
            // "zoo_get(): unknown error" with the raw code as retval.
            if (call != ZK_CALL_SET && call != ZK_CALL_DELETE) break;
            zk_log(16, "%s(): node version not match. path=%s, server_side_version=%d", name, p,
                   version);
            return ZK_RET_ERROR;
        case ZNOCHILDRENFOREPHEMERALS:
            if (!is_create(call)) break;
            zk_log(16, "zoo_create(): parent is ephemeral node. path=%s", p);
            return ZK_RET_ERROR;
        case ZNODEEXISTS:
            if (!is_create(call)) break;
            zk_log(16, "zoo_create(): node already exist. path=%s", p);
            return ZK_RET_NODE_EXIST;
        case ZNOTEMPTY:
            if (call != ZK_CALL_DELETE) break;
            zk_log(16, "zoo_delete(): node not empty. path=%s", p);
            return ZK_RET_NODE_NOTEMPTY;
        case ZBADARGUMENTS:
            zk_log(16, "%s(): bad arguments. path=%s", name, p);
            return ZK_RET_ERROR;
        case ZINVALIDSTATE:
            zk_log(16, "%s(): invalid state. path=%s, state=%d", name, p,
                   manager != nullptr ? manager->get_zk_state() : 0);
            return ZK_RET_ERROR;
        case ZMARSHALLINGERROR:
            zk_log(16, "%s(): marshalling error. path=%s", name, p);
            return ZK_RET_ERROR;
        default:
            break;
    }
    // Only plain create logs the client's error text; sequential create and every other call log
    // the raw number.
    if (call == ZK_CALL_CREATE) {
        zk_log(16, "zoo_create(): unknown error. path=%s, error=%s", p, zerror(rc));
    } else {
        zk_log(16, "%s(): unknown error. path=%s, retval=%d", name, p, rc);
    }
    return ZK_RET_ERROR;
}

int delete_zk_path_recursive(zhandle_t* zh, const std::string& path) {
    String_vector children{};
    // The watcher-taking forms: the plain ones read through the handle before
    // checking it, so a manager without a session would crash.
    int rc = zoo_wget_children(zh, path.c_str(), nullptr, nullptr, &children);
    if (rc != ZOK) {
        zk_log(16, "zoo_get_children() error %s, path=%s", zerror(rc), path.c_str());
        return ZK_RET_ERROR;
    }
    int answer = ZK_RET_OK;
    // Stops at the first failing child, leaving later siblings and this node in place; the
    // children vector is still freed before returning.
    for (int i = 0; i < children.count && answer == ZK_RET_OK; ++i) {
        answer = delete_zk_path_recursive(zh, path + "/" + children.data[i]);
    }
    deallocate_String_vector(&children);
    if (answer != ZK_RET_OK) return answer;

    // Only the version is needed; the node's data is read into the thread's
    // buffer, never into a frame of this recursion.
    int length = kNodeDataSize;
    Stat stat;
    // Only stat.version is used: a change between this read and the delete makes zoo_delete fail,
    // and that code is returned raw.
    rc = zoo_wget(zh, path.c_str(), nullptr, nullptr, node_data_buffer(), &length, &stat);
    if (rc != ZOK) {
        zk_log(16, "zoo_get() error %s, path=%s", zerror(rc), path.c_str());
        return rc;
    }
    rc = zoo_delete(zh, path.c_str(), stat.version);
    if (rc != ZOK) {
        zk_log(16, "zoo_delete() error %s, path=%s", zerror(rc), path.c_str());
        return rc;
    }
    return ZK_RET_OK;
}

}  // namespace zkwrapper
