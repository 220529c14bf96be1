// Start-up of a program's three logs from its configuration: the logging
// library (section "log_<name>"), the ZooKeeper client's log file and level,
// and the node audit log with its switch. Called once by the main thread
// before any other thread runs; the files stay open for the process's life.
#pragma once

namespace vexcfg {
class Configure;
}

// 0, or -1 at the first failing step after one line on standard error; the
// logs set up before that step stay in use and the caller goes on.
int zk_log_init(vexcfg::Configure& conf, const char* log_path, const char* name);
