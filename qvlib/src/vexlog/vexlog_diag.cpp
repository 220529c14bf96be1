/*
 * Writes one failure report to standard error: a prefix with the process id, the thread, the last
 * part of the source path and the line, then the caller's text, flushed at once.
 */
#include "qvlib/src/vexlog/vexlog_diag.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

void vexlog_report(const char* file, int line, const char* fmt, ...) {
    const char* unit = strrchr(file, '/');
    unit = unit != nullptr ? unit + 1 : file;
    fprintf(stderr, "[%ld][%ld][%s:%d]", static_cast<long>(getpid()),
            static_cast<long>(pthread_self()), unit, line);
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fflush(stderr);
}
