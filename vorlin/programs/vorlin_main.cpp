// The command-line tool: runs one command against ZooKeeper itself, or
// forwards the whole command line to the daemon its configuration names,
// and ends with the command's result as its exit status.
#include <cstdio>

#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_log_init.h"
#include "vorlin/net/netcli_client.h"
#include "vorlin/vorlin.h"
#include "vorlin/zkconf.h"

namespace {

// The daemon gets this long to accept the connection.
const int k_connect_timeout_ms = 5000;

vorlin_conf g_conf;

int run_locally(cli_request& request) {
    zk_search_cluster_managers* managers = create_managers(g_conf, true);
    if (managers == nullptr) {
        fprintf(stderr, "connect to zookeeper failed, refer log for detail\n");
        return 1;
    }
    // Outside cluster mode the one manager is "default", whatever was asked.
    if (g_conf.m_cluster_on == 0) request.cluster_id = "all";
    int status = cli_invoke(request, *managers);
    free_managers(managers);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (g_conf.parse_conf("vorlin.conf") != 0) return 1;
    zk_log_init(g_conf.m_conf, g_conf.m_log_path, "vorlin");
    if (!g_conf.m_destroy_password.empty()) cli_set_destroy_password(g_conf.m_destroy_password);
    log_vorlin_command(argc, argv);

    int status;
    if (!g_conf.m_daemon_ip.empty()) {
        zk_log(4, "invoke command at %s", g_conf.m_daemon_ip.c_str());
        status = net_invoke(g_conf.m_daemon_ip.c_str(), g_conf.m_daemon_port, k_connect_timeout_ms,
                            argc, argv);
    } else {
        cli_request request;
        // A command line that does not parse ends at once, with no result
        // line in the log.
        if (cli_parse_options(argc, argv, request) != 0) return 1;
        status = run_locally(request);
    }
    zk_log(4, "vorlin command return code %d", status);
    return status;
}
