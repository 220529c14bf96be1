#include "libzkwrapper/zk_log_init.h"

#include <zookeeper/zookeeper.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "configure/Configure.h"
#include "libzkwrapper/zk_log.h"
#include "vexlog-plugin/vexlog_init.h"

namespace {

const size_t kSectionNameSize = 10240;

std::string log_file_path(const char* dir, const char* first, const char* second) {
    return std::string(dir) + "/" + first + "_" + second + ".log";
}

}  // namespace

int zk_log_init(vexcfg::Configure& conf, const char* log_path, const char* name) {
    char section[kSectionNameSize];
    snprintf(section, sizeof(section), "log_%s", name);
    if (vexlog_init(conf[section]) != 0) {
        fprintf(stderr, "load log conf section %s failed\n", section);
        return -1;
    }

    // Both logs are close-on-exec ("e"): the scripts the locking shell runs
    // must not inherit them.
    std::string client_log = log_file_path(log_path, "zk", name);
    FILE* client_file = fopen(client_log.c_str(), "ae");
    if (client_file == nullptr) {
        fprintf(stderr, "open log [%s#%s] failed\n", log_path, client_log.c_str());
        return -1;
    }
    zoo_set_log_stream(client_file);

    vexcfg::ErrCode err = 0;
    int client_level = conf["log"]["zk_log_level"].to_int32(&err);
    if (err == 0) zoo_set_debug_level(static_cast<ZooLogLevel>(client_level));

    err = 0;
    int audit_level = conf["log"]["log_level_node"].to_int32(&err);
    if (err != 0) {
        // The locking shell runs without an audit log unless asked; only the
        // other programs are told that theirs is off.
        if (strcmp(name, "brask") != 0) zk_log(2, "log_level_node not specified, not enabled");
        audit_level = 0;
    }
    g_log_level_node = audit_level;

    std::string audit_log = log_file_path(log_path, name, "node");
    g_log_node = fopen(audit_log.c_str(), "ae");
    if (g_log_node == nullptr) {
        fprintf(stderr, "open log [%s/%s] failed\n", log_path, audit_log.c_str());
        return -1;
    }
    return 0;
}
