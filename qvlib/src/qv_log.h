// The one logging call of the system, qv_writelog, and the plain log behind
// it: per-thread handles writing formatted lines to a pair of files (base
// name + "log" and + "log.wf") with size-based cutting, an optional mirror to
// standard error and to syslog, and up to eight extra files for self-defined
// levels 256 to 263. Before anything is opened every line goes to standard
// error. Nothing here throws; failures answer -1 (or another negative code)
// after a report on standard error, and the caller goes on.
//
// Threads: any thread may log at any time. Opening and closing the process
// log belong to start-up and shutdown, before and after other threads log.
#pragma once

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>

// Levels are bit values; the plain log lets a level through when it is not
// greater than the handle's threshold (a numeric comparison).
typedef int log_level_t;

const log_level_t QV_LOG_FATAL = 1;
const log_level_t QV_LOG_WARNING = 2;
const log_level_t QV_LOG_NOTICE = 4;
const log_level_t QV_LOG_TRACE = 8;
const log_level_t QV_LOG_DEBUG = 16;

// Bits of qv_logstat_t::spec.
const int QV_LOGSPEC_STDERR = 2;      // mirror every line to standard error
const int QV_LOGSPEC_THREADFILE = 8;  // qv_openlog_r: per-thread file names
const int QV_LOGSPEC_RENAME = 0x10;   // cut by renaming (else empty the file)

// Settings passed when opening a log.
struct qv_logstat_t {
    int events;     // level threshold
    int to_syslog;  // levels sharing a bit with this also go to syslog
    int spec;       // QV_LOGSPEC_* bits
};

// One shared output file of the process-wide file table.
struct qv_file_t {
    FILE* fp;                   // null marks a free entry
    int flag;                   // 1: check the size and cut; 2: full, refuses lines
    int ref_cnt;                // handles using the entry
    int max_size;               // size limit in bytes; 0: no check
    pthread_mutex_t file_lock;  // serialises writes and cutting of this file
    char file_name[1025];
};

// One thread's handle.
struct qv_log_t {
    char used;
    qv_file_t* pf;     // normal levels
    qv_file_t* pf_wf;  // levels 1 and 2
    pthread_t tid;     // kernel thread id printed in every line
    int mask;          // level threshold
    int log_syslog;
    int log_spec;
    qv_file_t* spf[8];  // files of the self-defined levels 256 to 263
};

// Optional description of the self-defined level files.
struct Qv_log_self {
    char name[8][256];
    char flags[8];   // non-zero: file wanted
    int log_number;  // 0 to 8
};

// Used when the caller passes no settings: threshold 255, syslog for level 1,
// mirror to standard error.
extern qv_logstat_t g_default_logstate;

// Writes one line. Answers -3 when the level is above the threshold, -4 when
// the target file is full, else 0 (with the mirror on, the mirrored write's
// answer).
int qv_writelog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int qv_writelog_args(int level, const char* fmt, va_list args);

// Opens the process log "<log_path>/<proc_name up to its first '_'>log" for
// the calling thread; max_size in MiB (below 1 or above 2044: 2045 MiB).
// 0 or -1.
int qv_openlog(const char* log_path, const char* proc_name, qv_logstat_t* stat, int max_size,
               Qv_log_self* self);

// Opens a handle for the calling thread once the process log has been
// opened; 0 or -1.
int qv_openlog_r(const char* thread_name, qv_logstat_t* stat, Qv_log_self* self);

// Close the process log, or the calling thread's handle; a non-zero iserr
// writes the "Abnormally end" banner. 0, or -1 when the thread has no handle.
int qv_closelog(int iserr);
int qv_closelog_r(int iserr);

// Fills a handle from a base name: 0, -1 (no free file entry) or -2 (a file
// could not be opened).
int qv_openlog_ex(qv_log_t* log, const char* base, int mask, int flag, int max_size,
                  Qv_log_self* self);

// Writes through the given handle, without the log switch.
int qv_writelog_ex(qv_log_t* log, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Writes the closing banners and frees the calling thread's handle.
int qv_closelog_ex(int iserr, const char* close_info);

// 1 when a line of that level would be written by the calling thread.
int qv_log_enabled(int level);

int qv_get_log_level();
void qv_set_log_level(int level);

// The log switch: 0 nothing opened, 1 plain log open, 2 logging library
// open. Set during start-up, only read afterwards.
int vex_get_log_switcher();
void vex_set_log_switcher(int value);

// Seam for the syslog mirror: receives the priority and the line. Null puts
// back the system's syslog.
typedef void (*qv_syslog_writer_t)(int priority, const char* line);
void qv_set_syslog_writer(qv_syslog_writer_t writer);
