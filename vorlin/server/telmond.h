// The daemon: a command server whose workers run the command layer, each
// worker with ZooKeeper sessions of its own (its manager map, made in its
// own thread), plus the daemon's start-up, its reload of the
// authentication settings on SIGUSR1 and its stop on SIGTERM.
//
// A process has one daemon object. Its main function and the handling of
// the control signals belong to the process's main thread; the hooks run
// in the workers and only read the loaded configuration.
#pragma once

#include <stdio.h>

#include "vorlin/server/netcli_server.h"
#include "vorlin/zkconf.h"

class telmond : public cli_server {
public:
    telmond();
    ~telmond();

    // The daemon's main function: loads "vorlin.conf" from the executable's
    // directory, opens the logs, starts serving and handles the control
    // signals until stopped. The exit status: 0 after a stop, -1 when the
    // configuration, the preparation or the start fails.
    int main();
    // Waits for the control signals and acts on them until the server no
    // longer runs: 0. Both signals must already be blocked in every thread.
    int serve_signals();
    // Re-reads the configuration file and applies its authentication
    // settings only; a reload that fails changes nothing.
    void reload();

    // The one daemon of the process, whose configuration the hooks use.
    static telmond* current();

    vorlin_conf m_conf;
};

// The daemon's hooks: a worker's manager map, its release, and one command
// (its code; -1 when the options do not parse).
void zk_init_func(void** ctx);
void zk_destroy_func(void** ctx);
int zk_work_func(int argc, char** argv, FILE* out, FILE* err, void* ctx);

// Records SIGUSR1 (reload) or SIGTERM (stop) for the main thread, which
// acts on it; any other signal is logged.
void process_signal_telmond(int signum);
