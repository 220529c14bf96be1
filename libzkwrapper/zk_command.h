// Commands queued for a service instance (<instance>/command/<id>), jobs
// (R/job/<id>) and tasks (R/task/<id>): plain objects whose data is their
// metadata. Objects are created in a caller's pool; one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_object_factory.h"

namespace zkwrapper {

class zk_command : public zk_object {
public:
    // `base_path` is the command folder the command lives in.
    zk_command(const std::string& id, const std::string& base_path, zk_cluster_manager* context)
        : zk_object(id, context), base_path_(base_path) {}

    std::string get_zk_path() const override { return base_path_ + "/" + id_; }

    // 0 with `*out` set when the node exists, else the existence answer.
    static int find_command_by_id(zk_cluster_manager* context, const std::string& id,
                                  const std::string& base_path, zk_command** out,
                                  vask::ResourcePool& rp);
    // Every child of the folder, looked up in listing order; the first failed
    // look-up empties `out` and answers 1.
    static int find_all_commands(zk_cluster_manager* context, const std::string& base_path,
                                 std::vector<zk_command*>* out, vask::ResourcePool& rp);

private:
    std::string base_path_;
};

class zk_job : public zk_object {
public:
    zk_job(const std::string& id, zk_cluster_manager* context) : zk_object(id, context) {}

    // R/job
    static std::string base_path(zk_cluster_manager* context);
    std::string get_zk_path() const override;
};

class zk_task : public zk_job {
public:
    zk_task(const std::string& id, zk_cluster_manager* context) : zk_job(id, context) {}

    // R/task: a task never lands in the job folder.
    static std::string base_path(zk_cluster_manager* context);
    std::string get_zk_path() const override;
};

}  // namespace zkwrapper
