// The loopback client: forwards its whole argument vector to the daemon on
// this host and ends with the daemon's return code. It reads no
// configuration and writes no log; address, port and time limit are fixed.
#include "vorlin/net/netcli_client.h"

int main(int argc, char** argv) {
    return net_invoke("127.0.0.1", 6666, 5000, argc, argv);
}
