// The locking shell: runs a bash script under the cluster-wide read or
// write lock, or without a lock, and ends with the script's exit code.
#include "vorlin/brask/brask_shell.h"

// Lives from before main until after it; the run ends its ZooKeeper
// session, which drops any place a failed release left behind.
brask_conf_t g_shconf;

int main(int argc, char** argv) {
    return brask_main(g_shconf, argc, argv);
}
