// The one way the system-call wrappers of qvlib report a failure: a warning
// line through qv_writelog, with errno kept as the failed call left it so
// that the caller still sees the call's own reason. Any thread may use it.
#pragma once

#include <errno.h>
#include <stdarg.h>

#include "qvlib/src/qv_log.h"

inline void qv_warn_call(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

inline void qv_warn_call(const char* fmt, ...) {
    int saved = errno;
    va_list args;
    va_start(args, fmt);
    qv_writelog_args(QV_LOG_WARNING, fmt, args);
    va_end(args);
    errno = saved;
}
