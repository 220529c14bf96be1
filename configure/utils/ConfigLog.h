// Log levels of the configuration library. Every message goes through
// qv_writelog at the level the matching accessor answers; notice, trace and
// debug sit at NO_LOG, above anything the logging call writes, so by default
// only warnings and fatal messages appear. The fields are meant to be set
// once at start-up, before any thread reads a configuration.
#pragma once

#include "qvlib/src/qv_log.h"

namespace vexcfg {

enum { NO_LOG = 32767 };

class Log {
public:
    static int _fatal;
    static int _warning;
    static int _notice;
    static int _trace;
    static int _debug;

    static int fatal() { return _fatal; }
    static int warning() { return _warning; }
    static int notice() { return _notice; }
    static int trace() { return _trace; }
    static int debug() { return _debug; }
};

}  // namespace vexcfg

// VEXCFG_LOG(warning, "format", args...): one line at the library's level.
#define VEXCFG_LOG(level, ...) qv_writelog(::vexcfg::Log::level(), __VA_ARGS__)
