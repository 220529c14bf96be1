#include "authrotopool/authrotopool.h"

#include "qvlib/src/qv_log.h"

int handle_auth(int sock, void** /*arg*/) {
    return g_auth_server.authenticate(sock);
}

authrotopool::authrotopool() {
    set_event_callback(SOCK_INIT, handle_auth);
}

int authrotopool::load_conf(const vexcfg::Configure& conf) {
    qv_writelog(QV_LOG_WARNING, "auth ep loading conf");
    return g_auth_server.load_conf(conf);
}
