/*
 * Passes authrotopool's configuration loading to g_auth_server, returning its 0 or -1.
 */
#include "authrotopool/authrotopool.h"

#include "qvlib/src/qv_log.h"

int authrotopool::load_conf(const vexcfg::Configure& conf) {
    qv_writelog(QV_LOG_WARNING, "auth ep loading conf");
    return g_auth_server.load_conf(conf);
}
