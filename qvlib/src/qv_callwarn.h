// The one way qvlib's wrappers of system and C library calls report a
// failure: a warning line through qv_writelog, with errno kept as the failed
// call left it so that the caller still sees the call's own reason. Any
// thread may use it.
#pragma once

#include <errno.h>
#include <stdarg.h>
#include <string.h>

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

// Logs a failed call whose message ends with the error number and its text
// (the last two conversions of fmt), both taken from errno here.
#define QV_WARN_ERRNO(fmt, ...)                                       \
    do {                                                              \
        int qv_err_ = errno;                                          \
        qv_warn_call(fmt, ##__VA_ARGS__, qv_err_, strerror(qv_err_)); \
    } while (0)
