// Opens the logging library from one section of a loaded configuration
// ("log_daemon" and the like): the process settings and the array of
// device groups become a vex_logstat_t and vex_device_t records handed to
// vex_openlog. Configuration failures are caught here and logged at level
// 2; the caller only sees 0 or -1. Meant for start-up, in the main thread.
#pragma once

#include "qvlib/src/vexlog/vexlog.h"

namespace vexcfg {
class ConfigUnit;
}

// 0 when the library was opened, -1 otherwise.
int vexlog_init(const vexcfg::ConfigUnit& section);

// Reads one device group into dev (which starts from its defaults); 0, or
// -1 after logging the reason.
int load_device(const vexcfg::ConfigUnit& group, vex_device_t* dev);
