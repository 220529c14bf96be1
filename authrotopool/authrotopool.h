// The connection pool of the daemon: a rotopool whose connection-init slot
// asks g_auth_server to judge every accepted socket, in the pool thread,
// before any request is read; a refused socket is closed by the pool.
// Threads as for rotopool; load_conf belongs to the daemon's main thread.
#pragma once

#include "authrotopool/auth_server.h"
#include "rotopool/rotopool.h"

// The SOCK_INIT callback: 0 admits, -1 refuses; arg is not used.
int handle_auth(int sock, void** arg);

class authrotopool : public rotopool {
public:
    authrotopool();
    // Loads the `auth_server` section into g_auth_server: 0 or -1.
    int load_conf(const vexcfg::Configure& conf);
};
