// The interface of the logging library: open it with a list of devices,
// give every thread its own category ("MAIN.<thread>") and event, write
// lines by level number or by self-defined level name, query and change
// level settings, and close everything in order. Once vex_openlog has
// succeeded the log switch is 2 and every qv_writelog ends here; with the
// switch at any other value writing and closing fall back to the plain log.
//
// Nothing throws: failures answer -1 (or null) after a report on standard
// error. Any thread may write at any time; vex_openlog and vex_closelog
// belong to the main thread at start and end. The overloaded names have C++
// linkage.
#pragma once

#include <stdarg.h>

#include "qvlib/src/vexlog/vex_device.h"

namespace vexspace {
class Category;
class Event;
}  // namespace vexspace

// Level settings of the main category.
struct vex_logstat_t {
    int sysevents = 16;          // levels 1, 2, 4, 8, 16 not above it are accepted
    char userevents[1024] = {};  // self-defined level names (blanks or commas); empty: all
    int ttydisp = 0;
};

// One thread's handle, kept in thread-specific data.
struct vex_thread_data_t {
    vexspace::Category* category = nullptr;  // null until the thread's category is opened
    vexspace::Event* event = nullptr;        // the thread's event
    unsigned int generation = 0;             // the library opening the category belongs to
};

// Opening and closing.
int vex_openlog(const char* procname, vex_device_t* dev, int dev_num, vex_logstat_t* stat);
int vex_openlog_r();
int vex_closelog_r();
// Waits up to waittime milliseconds (-1: no limit) for network queues and
// up to ten seconds for other threads to close their handles; 0.
int vex_closelog(int waittime);
int vex_resetlog();

// Writing: 0, or -1 when no handle can be had (or for an unknown level name,
// a negative version or an empty type).
int vex_writelog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vex_writelog_args(int level, const char* fmt, va_list args);
int vex_writelog(const char* levelname, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vex_writelog_ex(int level, int version, const char* type, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int vex_writelog_ex(const char* levelname, int version, const char* type, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The calling thread's handle, category and event, opened on demand.
vex_thread_data_t* vex_getthreaddata();
vexspace::Category* vex_getcategory();
vexspace::Event* vex_getevent();

// 1 when the library is open, 2 when the plain log is, 0 otherwise.
int vex_logstatus();
int vex_log_enabled(int level);
int vex_log_enabled(const char* levelname);
// The level number of a name; 0 when unknown or null.
int vex_getlogid(const char* levelname);
// Diverts the calling thread's outputs of that device type to their backups.
int vex_setappendermask(const char* type);
// Adds outputs to the calling thread's category; selflog, when given, is
// registered as a self-defined level accepted by each of them.
int vex_setdevices(vex_device_t* dev, int nums, const char* selflog);
// Replaces the calling thread's category's level set; -1 for null.
int vex_changelogstat(vex_logstat_t* stat);

namespace vexspace {
class Appender;
}
int vex_registappender(const char* name, vexspace::Appender* (*getAppender)(vex_device_t&),
                       vexspace::Appender* (*tryAppender)(vex_device_t&));

// Splits names at blanks and commas (at most 32), registers each as a
// self-defined level and sets its bit in dev->log_mask; -1 for a null device.
int set_vexdevice_selflog(vex_device_t* dev, const char* names);

namespace vexspace {

// The set with bit n for each level n of {1, 2, 4, 8, 16} not above
// sysevents.
unsigned int vexlog_get_lower_syslevel(int sysevents);

// The calling thread's handle record, made on first use; null when it
// cannot be made.
vex_thread_data_t* vexlog_getdata();
// Frees the calling thread's handle record and forgets that its handle is
// open; the next use makes a new record.
void vexlog_free_thread_data();

}  // namespace vexspace
