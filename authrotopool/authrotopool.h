// The connection pool of the daemon: a rotopool whose connections are
// judged by g_auth_server. The judge reads nothing itself: the pool's user
// asks judge_peer when a connection is accepted and, in the handshake mode,
// judge_opening with the bytes the connection opens with, in the pool
// thread, before any request is read; a refused connection is closed.
// Threads as for rotopool; load_conf belongs to the daemon's main thread.
#pragma once

#include "authrotopool/auth_server.h"
#include "rotopool/rotopool.h"

class authrotopool : public rotopool {
public:
    // Loads the `auth_server` section into g_auth_server: 0 or -1.
    int load_conf(const vexcfg::Configure& conf);
};
