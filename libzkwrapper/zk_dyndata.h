// Dynamic data: definitions (R/dyndata/<id>) and their items
// (R/dyndata/<parent>/<parent>_<suffix>). An item names its definition by the
// text before the first "_" of its id, and is valid only while that
// definition exists, a test that reads ZooKeeper. Objects are created in a
// caller's pool; one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_object_factory.h"

namespace zkwrapper {

template <class T>
class zk_son;

class zk_dyndata_meta : public zk_object {
public:
    zk_dyndata_meta(const std::string& id, zk_cluster_manager* context) : zk_object(id, context) {}

    // R/dyndata
    static std::string base_path(zk_cluster_manager* context);
    std::string get_zk_path() const override;
    // Refused (1) while the definition has items.
    int delete_from_cluster() override;

    // Every item; one whose definition is missing fails the whole listing.
    int get_dyndata(std::vector<zk_son<zk_dyndata_meta>*>* out, vask::ResourcePool& rp);
};

// One item below a parent of type T.
template <class T>
class zk_son : public zk_object {
public:
    zk_son(const std::string& id, zk_cluster_manager* context) : zk_object(id, context) {
        size_t underscore = id_.find('_');
        if (underscore == std::string::npos) {
            zk_log(2, "id_ of zk_son has no parent part %s", id_.c_str());
            m_parent_id = id_;
        } else {
            m_parent_id = id_.substr(0, underscore);
        }
    }

    const std::string& get_parent_id() const { return m_parent_id; }

    // Whether the parent exists: reads ZooKeeper.
    bool valid() override {
        if (!zk_object::valid()) return false;
        vask::ResourcePool rp;
        T* parent = nullptr;
        return context_->get_object_by_id<T>(m_parent_id, &parent, rp) == ZK_RET_OK;
    }

    std::string get_zk_path() const override {
        return T::base_path(context_) + "/" + m_parent_id + "/" + id_;
    }

private:
    std::string m_parent_id;
};

typedef zk_son<zk_dyndata_meta> zk_dyndata;

template <class T>
int zk_object::get_sons(std::vector<T*>* out, vask::ResourcePool& rp) {
    return context_->collect_children(get_zk_path(), out, [&](const std::string& name) -> T* {
        T& son = rp.create<T>(name, context_);
        if (!son.valid()) {
            zk_log(2, "get sons %s of %s failed", name.c_str(), get_zk_path().c_str());
            return nullptr;
        }
        return &son;
    });
}

}  // namespace zkwrapper
