/*
 * Fills a vorlin_conf from a configuration file in the running executable's directory. parse_conf
 * first finds that directory through /proc/self/exe with read_link_target and derives the log,
 * config and file paths from it. It then loads the tree and reads the daemon, cluster, zookeeper
 * and cache sections through small readers that report a getter error as false and leave their
 * target untouched. A missing required key stops the parse with -1 and a message; a missing
 * optional key keeps its value or takes a default.
 */
#include "vorlin/zkconf.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Copies `text` into a path buffer, cut to its size.
void copy_cut(char* out, size_t size, const std::string& text) {
    // A text shorter than the buffer is copied whole; a longer one keeps size - 1 bytes so the
    // terminator fits. With size 4, "abcd" becomes "abc".
    size_t length = text.size() < size ? text.size() : size - 1;
    memcpy(out, text.data(), length);
    out[length] = '\0';
}

// Text settings are read through a buffer of the path size; a getter's
// error counts as an absent key.
bool read_text(const vexcfg::ConfigUnit& unit, std::string* out) {
    char text[vorlin_conf::PATH_SIZE];
    // The string is assigned only on success, so on failure the caller's value is left as it was.
    if (unit.get_cstr(text, sizeof(text)) != vexcfg::OK) return false;
    *out = text;
    return true;
}

bool read_uint32(const vexcfg::ConfigUnit& unit, uint32_t* out) {
    u_int32_t number = 0;
    if (unit.get_uint32(&number) != vexcfg::OK) return false;
    *out = number;
    return true;
}

bool read_int32(const vexcfg::ConfigUnit& unit, int* out) {
    int number = 0;
    if (unit.get_int32(&number) != vexcfg::OK) return false;
    *out = number;
    return true;
}

}  // namespace

int read_link_target(const char* link, char* out, size_t size) {
    if (size == 0) return -1;
    // readlink neither terminates the text nor says whether it was cut: a
    // target that fills the whole buffer may be longer than the buffer.
    ssize_t length = readlink(link, out, size);
    // A length equal to size is refused. With size 10 and a 10-byte target, there is no room left
    // for the terminator and the target may have been cut.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        // Emptying the buffer on failure means a caller that ignores the result never reads
        // unterminated bytes.
        out[0] = '\0';
        return -1;
    }
    out[length] = '\0';
    return 0;
}

vorlin_conf::vorlin_conf() : m_cluster_on(0), m_daemon_port(0), m_daemon_thread(0) {
    m_bin_path[0] = '\0';
    m_conf_path[0] = '\0';
    m_conf_file[0] = '\0';
    m_log_path[0] = '\0';
}

vorlin_conf::~vorlin_conf() {}

int vorlin_conf::parse_conf(const char* conf_file) {
    // A null name is read as the empty name, so the copies and messages below always have a
    // string.
    if (conf_file == nullptr) conf_file = "";
    if (read_link_target("/proc/self/exe", m_bin_path, sizeof(m_bin_path)) != 0) {
        fprintf(stderr, "read /proc/self/exe failed.\n");
        return -1;
    }
    char* last_slash = strrchr(m_bin_path, '/');
    if (last_slash == nullptr) {
        fprintf(stderr, "invalid path %s\n", m_bin_path);
        return -1;
    }
    // Cutting just after the final slash keeps it: "/opt/x/bin/vorlin" becomes "/opt/x/bin/". The
    // log path then gets a doubled slash, "/opt/x/bin//../log/".
    last_slash[1] = '\0';
    copy_cut(m_log_path, sizeof(m_log_path), std::string(m_bin_path) + "/../log/");
    copy_cut(m_conf_path, sizeof(m_conf_path), m_bin_path);
    copy_cut(m_conf_file, sizeof(m_conf_file), conf_file);

    // The loader gets the caller's full name, not the copy in m_conf_file, which may have been
    // cut.
    if (m_conf.load(m_conf_path, conf_file) != 0) {
        fprintf(stderr, "%s/%s not found\n", m_conf_path, conf_file);
        return -1;
    }

    const vexcfg::ConfigUnit& daemon = m_conf["daemon"];
    read_text(daemon["ip"], &m_daemon_ip);
    read_uint32(daemon["port"], &m_daemon_port);
    read_uint32(daemon["thread"], &m_daemon_thread);

    const vexcfg::ConfigUnit& clusters = m_conf["cluster"];
    int cluster_count = static_cast<int>(clusters.size());
    for (int i = 0; i < cluster_count; ++i) {
        const vexcfg::ConfigUnit& entry = clusters[i];
        vorlin_conf_cluster cluster;
        // The first entry without id, hosts or root ends the parse. Entries pushed before it stay
        // in m_clusters.
        if (!read_text(entry["id"], &cluster.id)) {
            fprintf(stderr, "cluster %d has no id specified\n", i);
            return -1;
        }
        if (!read_text(entry["hosts"], &cluster.zk_server)) {
            fprintf(stderr, "cluster %d has no hosts specified\n", i);
            return -1;
        }
        if (!read_text(entry["root"], &cluster.zk_root)) {
            fprintf(stderr, "cluster %d has no root specified\n", i);
            return -1;
        }
        read_text(entry["username"], &cluster.zk_username);
        read_text(entry["password"], &cluster.zk_password);
        m_clusters.push_back(cluster);
    }

    const vexcfg::ConfigUnit& zookeeper = m_conf["zookeeper"];
    if (!read_uint32(zookeeper["cluster_on"], &m_cluster_on)) m_cluster_on = 0;
    if (!read_text(zookeeper["hosts"], &zk_cluster)) {
        fprintf(stderr, "\"hosts\" not specified in %s/%s\n", m_conf_path, conf_file);
        return -1;
    }
    if (!read_text(zookeeper["root"], &zk_root)) {
        fprintf(stderr, "\"root\" not specified in %s/%s\n", m_conf_path, conf_file);
        return -1;
    }
    // Clearing on failure means an absent key reads as empty, even if the object held a value
    // before this call.
    if (!read_text(zookeeper["username"], &zk_username)) zk_username.clear();
    if (!read_text(zookeeper["password"], &zk_password)) zk_password.clear();
    if (!read_text(zookeeper["destroy_password"], &m_destroy_password)) m_destroy_password.clear();

    const vexcfg::ConfigUnit& cache = m_conf["cache"];
    if (!read_text(cache["memcached_ip"], &m_cache.m_memcached_ip)) m_cache.m_memcached_ip.clear();
    if (!read_uint32(cache["memcached_port"], &m_cache.m_memcached_port))
        m_cache.m_memcached_port = 0;
    // Cache timings that are absent or unreadable take the fixed defaults 60, 86400 and version 1.
    if (!read_int32(cache["cache_timeout"], &m_cache.m_cache_timeout)) m_cache.m_cache_timeout = 60;
    if (!read_int32(cache["cache_expire"], &m_cache.m_cache_expire)) m_cache.m_cache_expire = 86400;
    if (!read_int32(cache["cache_version"], &m_cache.m_cache_version)) m_cache.m_cache_version = 1;
    return 0;
}
