// Result codes of the cluster object model and the one table that turns a
// ZooKeeper client answer into them, with the log line of each failure.
#pragma once

#include <zookeeper/zookeeper.h>

#include <string>

namespace zkwrapper {

class zk_cluster_manager;

enum zk_ret {
    ZK_RET_OK = 0,
    ZK_RET_ERROR = 1,            // bad arguments, session state, version conflict, cache down, ...
    ZK_RET_ATTR_EXIST = 3,       // a metadata attribute exists
    ZK_RET_ATTR_NOTEXIST = 4,    // a metadata attribute is missing
    ZK_RET_PARENT_NOTEXIST = 5,  // a parent of a dotted key is missing or not a dictionary
    ZK_RET_PARENT_NOTDICT = 6,   // reserved: the metadata operations answer 5
    ZK_RET_META_NOTDICT = 7,     // node data is JSON but not a JSON object
    ZK_RET_BUF_TOO_SMALL = 8,    // a text does not fit the buffer it must go into
    ZK_RET_CONNECT_FAIL = 9,     // cannot connect or authenticate
    ZK_RET_NODE_EXIST = 11,      // the node exists
    ZK_RET_NODE_NOTEXIST = 12,   // the node (or the parent of one to create) is missing
    ZK_RET_NODE_NOTEMPTY = 13,   // the node has children
    ZK_RET_NOAUTH = 14,          // the session may not use the node
    ZK_RET_SEM_EXIST = 16,       // a semaphore exists
    ZK_RET_SEM_NOTEXIST = 17,    // a semaphore is missing
    ZK_RET_SEM_BUSY = 18,        // a semaphore is held by others
};

// The ZooKeeper calls whose failures are mapped.
enum zk_call {
    ZK_CALL_EXISTS,
    ZK_CALL_CREATE,
    ZK_CALL_CREATE_SEQUENTIAL,
    ZK_CALL_GET,
    ZK_CALL_SET,
    ZK_CALL_DELETE,
    ZK_CALL_GET_CHILDREN,
};

// Result code of a non-zero answer `rc` of `call` on `path`, after logging
// its line at debug level. `version` is the version a set or delete was
// conditioned on; `manager` supplies the session state for -9.
int zk_map_error(zk_call call, int rc, const std::string& path, int version,
                 zk_cluster_manager* manager);

// Deletes `path` and everything below it, children first, each node on the
// version just read; no cache, no audit lines, nothing left out. Answers 0,
// 1 (listing failed) or the raw ZooKeeper code of the failing read or delete.
int delete_zk_path_recursive(zhandle_t* zh, const std::string& path);

}  // namespace zkwrapper
