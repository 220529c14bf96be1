// The manager map and the run of one command over the clusters it selects.
#include <errno.h>

#include <cstring>
#include <string>
#include <vector>

#include "libzkwrapper/zk_cluster_manager.h"
#include "libzkwrapper/zk_log.h"
#include "vorlin/vorlin.h"
#include "vorlin/zkconf.h"

namespace {

// The logged command line is cut at this many bytes.
const size_t k_max_logged_command = 1048576;

// Connects `manager` and logs the failure: true when connected.
bool connect_manager(zkwrapper::zk_search_cluster_manager& manager, const std::string& hosts,
                     const std::string& root, const std::string& username,
                     const std::string& password, bool auto_reconnect) {
    // A return of 0 from connect means connected; any other value is logged with the text of the
    // current errno.
    if (manager.connect(hosts, root, username, password, auto_reconnect) == 0) return true;
    zk_log(1, "connect to zookeeper %s@%s failed error=%s", hosts.c_str(), root.c_str(),
           strerror(errno));
    return false;
}

// "--pa", "--password", ... : a long option whose name is a non-empty
// beginning of "password". `inline_value` tells whether the value follows
// an "=" in the same word.
bool names_password(const char* word, bool* inline_value) {
    // For example, "--pas=x" gives name "pas=x" and length 3, which matches the start of
    // "password", so `*inline_value` is true. "--passwords" (length 9) and "--=x" (length 0) are
    // rejected.
    if (strncmp(word, "--", 2) != 0) return false;
    const char* name = word + 2;
    size_t length = strcspn(name, "=");
    if (length == 0 || length > strlen("password")) return false;
    if (strncmp(name, "password", length) != 0) return false;
    *inline_value = name[length] == '=';
    return true;
}

}  // namespace

// With m_cluster_on set, one manager is made for each configured cluster and keyed by its id.
// Otherwise a single manager keyed "default" is made from the top-level zk_* settings. The first
// failed connect deletes every manager made so far and answers null. The caller owns a non-null
// map and releases it with free_managers.
zk_search_cluster_managers* create_managers(vorlin_conf& conf, bool auto_reconnect) {
    zk_search_cluster_managers* managers = new zk_search_cluster_managers();
    if (conf.m_cluster_on != 0) {
        for (const vorlin_conf_cluster& cluster : conf.m_clusters) {
            zkwrapper::zk_search_cluster_manager* manager =
                new zkwrapper::zk_search_cluster_manager(cluster.id);
            if (!connect_manager(*manager, cluster.zk_server, cluster.zk_root, cluster.zk_username,
                                 cluster.zk_password, auto_reconnect)) {
                delete manager;
                free_managers(managers);
                return nullptr;
            }
            // Each manager gets its own copy of the configured cache settings.
            manager->m_cache = conf.m_cache;
            // insert never replaces an existing key, so the first entry for an id wins. A later
            // duplicate has already connected by now, and is only deleted.
            if (!managers->insert(std::make_pair(cluster.id, manager)).second) {
                zk_log(2, "cluster id %s is configured twice, its entry with hosts %s is ignored",
                       cluster.id.c_str(), cluster.zk_server.c_str());
                delete manager;
            }
        }
        return managers;
    }
    zkwrapper::zk_search_cluster_manager* manager =
        new zkwrapper::zk_search_cluster_manager("default");
    if (!connect_manager(*manager, conf.zk_cluster, conf.zk_root, conf.zk_username,
                         conf.zk_password, auto_reconnect)) {
        delete manager;
        free_managers(managers);
        return nullptr;
    }
    manager->m_cache = conf.m_cache;
    (*managers)["default"] = manager;
    return managers;
}

// Null is accepted. Every manager in the map is deleted before the map itself.
void free_managers(zk_search_cluster_managers* managers) {
    if (managers == nullptr) return;
    for (auto& entry : *managers) delete entry.second;
    delete managers;
}

// The id "all" expands to the get_id of every manager, collected before any handler runs. Clusters
// are handled in that order. The first missing id or failing handler answers 1 at once, and the
// clusters before it keep whatever the handler did to them.
int cli_invoke(cli_request& request, zk_search_cluster_managers& managers) {
    std::vector<std::string> ids;
    if (request.cluster_id == "all") {
        for (const auto& entry : managers) ids.push_back(entry.second->get_id());
    } else {
        ids.push_back(request.cluster_id);
    }
    cli_action handler = g_meta[request.type_index].actions[request.action_index].action_impl;
    for (const std::string& id : ids) {
        zk_search_cluster_managers::iterator found = managers.find(id);
        if (found == managers.end()) {
            fprintf(request.io_err(), "cluster \"%s\" is not found\n", id.c_str());
            return 1;
        }
        zkwrapper::zk_search_cluster_manager& manager = *found->second;
        // begin and finish bracket every handler call, failing or not. A non-empty request.cache
        // turns caching on. The error from finish is printed only when the handler failed.
        manager.m_cache.begin(!request.cache.empty());
        int result = handler(request, manager);
        std::string cache_error = manager.m_cache.finish();
        if (result != 0) {
            if (!cache_error.empty()) fprintf(request.io_err(), "%s\n", cache_error.c_str());
            fprintf(request.io_err(), "error happened while handle cluster: %s\n", id.c_str());
            return 1;
        }
    }
    return 0;
}

// Each word is appended followed by a space, and password values are masked. For example,
// "--password s3" logs "--password *** ", and "--pass=s3" logs "--pass=*** ". argv[0] is never
// tested as an option. Words stop being added once the line reaches k_max_logged_command.
void log_vorlin_command(int argc, char** argv) {
    std::string line;
    bool hide_next = false;
    // A "--" does not end the hiding: it may be the value of the option
    // before it, and then the words after it are still options.
    for (int i = 0; i < argc && line.size() < k_max_logged_command; ++i) {
        const char* word = argv[i] != nullptr ? argv[i] : "";
        bool inline_value = false;
        if (hide_next) {
            line += "***";
            hide_next = false;
        } else if (i > 0 && names_password(word, &inline_value)) {
            if (inline_value) {
                // Keeps the word up to and including its '='.
                line.append(word, strchr(word, '=') + 1 - word);
                line += "***";
            } else {
                line += word;
                hide_next = true;
            }
        } else {
            line += word;
        }
        line += ' ';
    }
    // The last word appended can carry the line past the limit, so the line is cut back to it
    // here.
    if (line.size() > k_max_logged_command) line.resize(k_max_logged_command);
    zk_log(4, "vorlin cmd: %s", line.c_str());
}

namespace {

// The password "cluster destroy" asks for unless the configuration names
// another one.
std::string g_destroy_password = "tolverd@rim_hx#KQ728&PZ064";

}  // namespace

// Every later call to cli_destroy_password sees this value.
void cli_set_destroy_password(const std::string& password) {
    g_destroy_password = password;
}

// Answers a reference to the global, so a later cli_destroy_password change shows through a
// reference already held.
const std::string& cli_destroy_password() {
    return g_destroy_password;
}
