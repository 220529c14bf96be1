// The log call of the command server and the daemon: every line starts with
// "[<source file>:<line>]" of the call, directly followed by the text.
#pragma once

#include "qvlib/src/vexlog/vexlog.h"

#define SERVER_LOG(level, fmt, ...) \
    vex_writelog(level, "[%s:%d]" fmt, __FILE_NAME__, __LINE__, ##__VA_ARGS__)
