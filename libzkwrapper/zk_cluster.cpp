// The cluster object and the check of the cluster's fixed skeleton: the
// thirteen structural nodes in a fixed order, then the read and write lock
// semaphores of the locking shell.
#include "libzkwrapper/zk_cluster.h"

#include "libzkwrapper/zk_command.h"
#include "libzkwrapper/zk_dyndata.h"
#include "libzkwrapper/zk_idc.h"
#include "libzkwrapper/zk_index.h"
#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_semaphore.h"
#include "libzkwrapper/zk_service.h"
#include "libzkwrapper/zk_slavenode.h"

namespace zkwrapper {

namespace {

const char kEmptyDocument[] = "{}";

// The locking shell's two semaphores: up to 200 readers, one writer.
const struct {
    const char* key;
    unsigned places;
} kClusterSemaphores[] = {{"bash_rlock", 200}, {"bash_wlock", 1}};

int create_structural_node(zhandle_t* zh, const std::string& path, const ACL_vector* acl) {
    int rc = zoo_create(zh, path.c_str(), kEmptyDocument, sizeof(kEmptyDocument) - 1, acl, 0,
                        nullptr, 0);
    switch (rc) {
        case ZOK:
            return ZK_RET_OK;
        case ZNODEEXISTS:
            // Another repair of the same tree made it between our existence
            // test and this create: the node is there, which is all we want.
            zk_log(16, "zoo_create(): node already exist. path=%s", path.c_str());
            return ZK_RET_OK;
        case ZINVALIDSTATE:
            zk_log(16, "zoo_create(): invalid state. path=%s, state=%d", path.c_str(),
                   zoo_state(zh));
            return ZK_RET_ERROR;
        case ZNONODE:
        case ZNOAUTH:
        case ZNOCHILDRENFOREPHEMERALS:
        case ZBADARGUMENTS:
        case ZMARSHALLINGERROR:
            return zk_map_error(ZK_CALL_CREATE, rc, path, -1, nullptr);
        default:
            zk_log(16, "zoo_create(): unknown error. path=%s, retval=%d", path.c_str(), rc);
            return ZK_RET_ERROR;
    }
}

}  // namespace

zk_cluster::zk_cluster(zk_cluster_manager* manager)
    : zk_object(manager->get_root_path(), manager) {}

zk_cluster::zk_cluster(const std::string&, zk_cluster_manager* manager)
    : zk_object(manager->get_root_path(), manager) {}

std::string zk_cluster::get_zk_path() const {
    return context_->get_root_path();
}

int check_and_create_path(zhandle_t* zh, const std::string& path, int repair,
                          const ACL_vector* acl) {
    Stat stat;
    // The watcher-taking form: the plain one reads through a null handle.
    int rc = zoo_wexists(zh, path.c_str(), nullptr, nullptr, &stat);
    switch (rc) {
        case ZOK:
            return ZK_RET_OK;
        case ZNOAUTH:
        case ZBADARGUMENTS:
        case ZMARSHALLINGERROR:
            return zk_map_error(ZK_CALL_EXISTS, rc, path, -1, nullptr);
        case ZINVALIDSTATE:
            zk_log(16, "zoo_exists(): invalid state. path=%s, state=%d", path.c_str(),
                   zoo_state(zh));
            return ZK_RET_ERROR;
        default:
            break;
    }
    if (!repair) return ZK_RET_ERROR;
    if (rc == ZNONODE) return create_structural_node(zh, path, acl);
    zk_log(16, "zoo_exists(): unknown error. path=%s, retval=%d", path.c_str(), rc);
    return ZK_RET_ERROR;
}

int check_and_create_semaphore(zk_object& object, const std::string& key, unsigned resource_num,
                               int repair) {
    if (object.has_semaphore(key) == ZK_RET_SEM_EXIST) return ZK_RET_OK;
    if (!repair) {
        zk_log(16, "cluster has no semaphore. path=%s", key.c_str());
        return ZK_RET_ERROR;
    }
    int ret = object.create_semaphore(key, static_cast<int>(resource_num));
    // 16: found by the create's own test; 11: made by another process
    // between that test and the create.
    if (ret == ZK_RET_OK || ret == ZK_RET_SEM_EXIST || ret == ZK_RET_NODE_EXIST) return ZK_RET_OK;
    zk_log(16, "cluster create semaphore failed. path=%s", key.c_str());
    return ZK_RET_ERROR;
}

int zk_cluster_manager::check_nodes(int repair) {
    const std::string& root = root_path_;
    const std::string control = root + zk_object::CONTROL_NODE_PATH;
    const std::string skeleton[] = {
        root,
        control,
        control + zk_semaphore::SEMAPHORE_PATH,
        root + "/index",
        root + "/index/index_collection",
        zk_idc::base_path(this),
        zk_group::base_path(this),
        zk_slavenode::base_path(this),
        zk_index_type::base_path(this),
        zk_service::base_path(this),
        zk_job::base_path(this),
        zk_task::base_path(this),
        zk_dyndata_meta::base_path(this),
    };
    for (const std::string& path : skeleton) {
        int ret;
        {
            zk_handle_lease lease(m_handle);
            ret = check_and_create_path(lease.get(), path, repair, creation_acl());
        }
        if (ret != ZK_RET_OK) {
            zk_log(16, "check and create path %s failed", path.c_str());
            return ret;
        }
    }
    zk_cluster cluster(this);
    for (const auto& semaphore : kClusterSemaphores) {
        int ret = check_and_create_semaphore(cluster, semaphore.key, semaphore.places, repair);
        if (ret != ZK_RET_OK) return ret;
    }
    return ZK_RET_OK;
}

}  // namespace zkwrapper
