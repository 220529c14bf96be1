// The daemon: serves the commands of the command-line tool and the loopback
// client over TCP until SIGTERM.
#include "vorlin/server/telmond.h"

telmond g_daemon;

int main() {
    return g_daemon.main();
}
