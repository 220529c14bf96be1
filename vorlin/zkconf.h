// The tool configuration of the programs that talk to ZooKeeper: where the
// executable lives, the loaded "vorlin.conf" beside it, the configured
// clusters, the read-cache settings and the daemon's address. A program
// holds one object for its whole life; it is filled once at start-up and
// only read afterwards, by any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "configure/Configure.h"
#include "libzkwrapper/zk_cache.h"

// One entry of the configured `cluster` array.
class vorlin_conf_cluster {
public:
    vorlin_conf_cluster() {}
    ~vorlin_conf_cluster() {}

    std::string id;  // --cluster-id value and key of the manager map
    std::string zk_server;
    std::string zk_root;
    std::string zk_username;  // digest credentials; empty means none
    std::string zk_password;
};

class vorlin_conf {
public:
    enum { PATH_SIZE = 10240 };

    vorlin_conf();
    ~vorlin_conf();
    vorlin_conf(const vorlin_conf&) = delete;
    vorlin_conf& operator=(const vorlin_conf&) = delete;

    // Loads `conf_file` from the executable's directory and reads the
    // settings: 0 when every required one was found, -1 after a message on
    // standard error.
    int parse_conf(const char* conf_file);

    vexcfg::Configure m_conf;  // the loaded tree; other parts read their own sections
    std::string zk_cluster;    // section zookeeper: host list
    std::string zk_root;
    std::string zk_username;
    std::string zk_password;
    uint32_t m_cluster_on;  // non-zero: one manager per m_clusters entry
    std::vector<vorlin_conf_cluster> m_clusters;
    char m_bin_path[PATH_SIZE];  // the executable's directory, ending in '/'
    char m_conf_path[PATH_SIZE];
    char m_conf_file[PATH_SIZE];
    char m_log_path[PATH_SIZE];
    zk_cache m_cache;  // settings copied into every cluster manager
    std::string m_daemon_ip;
    uint32_t m_daemon_port;
    uint32_t m_daemon_thread;
    // Section zookeeper, key destroy_password: the confirmation "cluster
    // destroy" asks for; empty when not configured (the built-in one holds).
    std::string m_destroy_password;
};

// Reads the target of the symbolic link `link` into `out` and terminates it:
// 0, or -1 when the link cannot be read or its target does not fit `size`
// bytes with the terminator (the target would be cut).
int read_link_target(const char* link, char* out, size_t size);
