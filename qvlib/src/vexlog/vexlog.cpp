/*
 * Front end of the logging library: opening and closing it, each thread's handle, and the write
 * calls. A switcher value picks the path, and while it isn't kLibraryOpen most calls pass on to
 * the qv_* functions. vex_openlog builds the main category from device records on the calling
 * thread. Other threads call vex_openlog_r for a category of their own and vex_closelog_r when
 * done, and vex_closelog waits for them before tearing down. Handles live in thread-specific data,
 * are counted in g_close_atomic and are tied to a generation that each close or reset moves on, so
 * a handle from an earlier opening drops its category.
 */
#include "qvlib/src/vexlog/vexlog.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <new>

#include "qvlib/src/qv_log.h"
#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/category.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/logcore.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/vexlog_diag.h"
#include "qvlib/src/vexlog/xlock.h"
#include "qvlib/src/vexlog/xutil.h"

using vexspace::Appender;
using vexspace::AppenderFactory;
using vexspace::Category;
using vexspace::Event;
using vexspace::LogStat;

namespace {

// The switcher value for this library being open; at 1 the qv side is in use, and at 0 nothing is
// open.
const int kLibraryOpen = 2;
// How many one-second waits vex_closelog makes for other threads' handles, so it waits about ten
// seconds at most.
const int kMaxWaitSteps = 10;
// The most self-defined level names read from one SELFLEVEL list.
const int kMaxSelfNames = 32;
const char kMainCategory[] = "MAIN";
// The levels a system level can switch on; vexlog_get_lower_syslevel takes each listed level at or
// below it.
const int kLevelList[] = {1, 2, 4, 8, 16};

// Set by vex_openlog while threads may be starting their handles.
xmutex_t g_proc_name_lock = PTHREAD_MUTEX_INITIALIZER;
char g_proc_name[256] GUARDED_BY(g_proc_name_lock) = "Default";
// The main category made by vex_openlog. It is null when the library was started by a first write
// or after a close, and vex_openlog_r then gives a new category a terminal output of its own.
std::atomic<Category*> g_main_cg{nullptr};

xAtomic g_closing;       // 1 while vex_closelog runs; its mutex orders vex_openlog_r against it
xAtomic g_close_atomic;  // handles open: the opening thread plus each vex_openlog_r

// A thread's category belongs to one opening of the library; closing
// destroys the categories, so a handle made before is stale afterwards.
std::atomic<unsigned int> g_generation{1};

// Holds each thread's handle; the key's destructor frees the handle at thread exit.
pthread_key_t g_vexlog_key;
// Non-null while the calling thread has opened with vex_openlog_r in the current generation.
pthread_key_t key_open_r;
pthread_once_t g_keys_once = PTHREAD_ONCE_INIT;
// False when either key could not be made; every handle request then answers null.
std::atomic<bool> g_keys_made{false};

void free_thread_data(void* data) {
    delete static_cast<vex_thread_data_t*>(data);
}

void make_keys() {
    // When the first key fails, the second is not attempted.
    bool made = pthread_key_create(&g_vexlog_key, free_thread_data) == 0;
    made = made && pthread_key_create(&key_open_r, nullptr) == 0;
    g_keys_made.store(made);
}

bool keys_ready() {
    pthread_once(&g_keys_once, make_keys);
    return g_keys_made.load();
}

bool thread_opened() {
    return pthread_getspecific(key_open_r) != nullptr;
}

void mark_thread_opened(bool opened) {
    // The thread id is only a marker; only null versus non-null is read back.
    pthread_setspecific(key_open_r, opened ? reinterpret_cast<void*>(pthread_self()) : nullptr);
}

// Copies src into dst, cut to size - 1 characters; a null src copies as
// the empty text.
void copy_text_null_as_empty(char* dst, size_t size, const char* src) {
    if (src == nullptr) {
        src = "";
    }
    // strnlen is bounded, so src need not end within size bytes; size must be at least 1. For
    // example, "TTY" into 16 bytes copies 3 characters and a NUL.
    size_t length = strnlen(src, size - 1);
    memcpy(dst, src, length);
    dst[length] = '\0';
}

// An output of type TTY accepting {1, 2, 4, 8, 16}. The device record is
// large, so it lives on the heap rather than on a thread's stack.
Appender* default_tty_appender() {
    std::unique_ptr<vex_device_t> dev(new (std::nothrow) vex_device_t());
    if (dev == nullptr) {
        return nullptr;
    }
    copy_text_null_as_empty(dev->type, sizeof(dev->type), "TTY");
    dev->log_mask = LogStat::DEFAULT_MASK;
    return AppenderFactory::getAppender(*dev);
}

// The calling thread's handle with its category, starting the library when
// nothing is open; null when no category can be had.
vex_thread_data_t* gethandle() {
    // A first use with nothing open switches this library on; vex_openlog then refuses until the
    // library is closed.
    if (vex_get_log_switcher() == 0) {
        vex_set_log_switcher(kLibraryOpen);
    }
    vex_thread_data_t* data = vexspace::vexlog_getdata();
    if (data == nullptr) {
        return nullptr;
    }
    // The handle already has a category of the current opening.
    if (data->category != nullptr) {
        return data;
    }
    // Only vex_openlog_r's answer and the category it sets decide the result.
    vexspace::init_log();
    if (vex_openlog_r() == 0 && data->category != nullptr) {
        return data;
    }
    VEXLOG_REPORT("vex_openlog_r default err\n");
    return nullptr;
}

void open_cleanup(int old_switch) {
    // The switcher is set to open so vex_closelog does its own teardown instead of passing on to
    // qv_closelog; then the caller's value comes back.
    vex_set_log_switcher(kLibraryOpen);
    vex_closelog(1000);
    vex_set_log_switcher(old_switch);
}

int write_through(vex_thread_data_t* data, int level, const char* fmt, va_list args) {
    // data->category is never null here, because every caller gets data from gethandle.
    return data->category->print(static_cast<unsigned int>(level), fmt, args);
}

// A refused level leaves the event as it was, so the version and type of an
// _ex call are taken back here rather than left for the thread's next line.
int write_through_ex(vex_thread_data_t* data, int level, const char* fmt, va_list args) {
    int result = write_through(data, level, fmt, args);
    data->event->setLogVersion(-1);
    data->event->setLogType("");
    return result;
}

// The calling thread's handle and the level named levelname, for the calls
// that take a level by name; null after a report when either is missing.
vex_thread_data_t* handle_for_level_name(const char* levelname, int* level) {
    vex_thread_data_t* data = gethandle();
    if (data == nullptr) {
        VEXLOG_REPORT("gethandler error\n");
        return nullptr;
    }
    *level = vexspace::getLogId(levelname);
    // getLogId answers 0 for an unknown name.
    if (*level == 0) {
        VEXLOG_REPORT("get logiderr[%s]\n", levelname != nullptr ? levelname : "");
        return nullptr;
    }
    return data;
}

int set_version_and_type(vex_thread_data_t* data, int version, const char* type) {
    // Version 0 is allowed; -1 is only the value write_through_ex puts back afterwards.
    if (version < 0) {
        VEXLOG_REPORT("log version=%d should >= 0\n", version);
        return -1;
    }
    if (type == nullptr || type[0] == '\0') {
        VEXLOG_REPORT("log type should not be NULL\n");
        return -1;
    }
    data->event->setLogVersion(version);
    data->event->setLogType(type);
    return 0;
}

}  // namespace

namespace vexspace {

unsigned int vexlog_get_lower_syslevel(int sysevents) {
    unsigned int mask = 0;
    // For example, sysevents 4 takes levels 1, 2 and 4, giving bits 1, 2 and 4, mask 0x16;
    // sysevents 0 gives 0.
    for (int level : kLevelList) {
        if (level <= sysevents) {
            mask |= 1u << level;
        }
    }
    return mask;
}

vex_thread_data_t* vexlog_getdata() {
    if (!keys_ready()) {
        return nullptr;
    }
    vex_thread_data_t* data = static_cast<vex_thread_data_t*>(pthread_getspecific(g_vexlog_key));
    // The generation is read once, so a new handle and a stale-handle check both use the same
    // value.
    unsigned int generation = g_generation.load();
    if (data == nullptr) {
        data = new (std::nothrow) vex_thread_data_t();
        if (data == nullptr) {
            return nullptr;
        }
        // A handle without an event is not kept, so every handle returned has one.
        data->event = Event::getEvent();
        if (data->event == nullptr || pthread_setspecific(g_vexlog_key, data) != 0) {
            delete data;
            return nullptr;
        }
        {
            // Under the lock, because vex_openlog may be writing the name at the same time.
            xAutoLock hold(&g_proc_name_lock);
            copy_text_null_as_empty(data->event->_procname, sizeof(data->event->_procname),
                                    g_proc_name);
        }
        data->generation = generation;
    } else if (data->generation != generation) {
        // The library was closed since this thread opened its category.
        data->category = nullptr;
        data->generation = generation;
        // Clears the open mark so vex_openlog_r can open this thread again in the new generation.
        mark_thread_opened(false);
    }
    return data;
}

void vexlog_free_thread_data() {
    if (!g_keys_made.load()) {
        return;
    }
    // Frees only the calling thread's handle. The slot is then cleared so the key's destructor
    // doesn't free it again at thread exit.
    delete static_cast<vex_thread_data_t*>(pthread_getspecific(g_vexlog_key));
    pthread_setspecific(g_vexlog_key, nullptr);
    mark_thread_opened(false);
}

}  // namespace vexspace

// Opens only from switcher 0. Any output that cannot be made undoes the whole opening through
// open_cleanup and answers -1.
int vex_openlog(const char* procname, vex_device_t* dev, int dev_num, vex_logstat_t* stat) {
    int old_switch = vex_get_log_switcher();
    if (old_switch != 0) {
        VEXLOG_REPORT("Log is open....\n");
        return -1;
    }
    if (dev == nullptr || dev_num < 0) {
        return -1;
    }
    {
        // The process name is stored first, so handles made while opening carry it.
        xAutoLock hold(&g_proc_name_lock);
        copy_text_null_as_empty(g_proc_name, sizeof(g_proc_name), procname);
    }
    if (vexspace::init_log() != 0) {
        VEXLOG_REPORT("init log err\n");
        return -1;
    }
    Category* main_cg = Category::getInstance(kMainCategory);
    // The main category's handle is the opening thread's own.
    vex_thread_data_t* data = main_cg != nullptr ? vexspace::vexlog_getdata() : nullptr;
    if (data == nullptr) {
        VEXLOG_REPORT("get %s category err\n", kMainCategory);
        open_cleanup(old_switch);
        return -1;
    }
    g_main_cg.store(main_cg);
    data->category = main_cg;
    {
        // Copied again, because the thread's handle may have been made earlier with the old name.
        xAutoLock hold(&g_proc_name_lock);
        copy_text_null_as_empty(data->event->_procname, sizeof(data->event->_procname),
                                g_proc_name);
    }
    // The category writes through this thread's event.
    main_cg->_event = data->event;
    main_cg->setLogStat(vexspace::vexlog_get_def_logstat());
    if (stat != nullptr) {
        qv_set_log_level(stat->sysevents);
        // userevents is forced to end within its array; an empty text means no self-defined
        // levels.
        stat->userevents[sizeof(stat->userevents) - 1] = '\0';
        main_cg->logstat()->setLevel(vexspace::vexlog_get_lower_syslevel(stat->sysevents),
                                     stat->userevents[0] != '\0' ? stat->userevents : nullptr);
    }
    // With no device records, a terminal output stands in.
    if (dev_num == 0) {
        Appender* tty = default_tty_appender();
        if (tty == nullptr) {
            VEXLOG_REPORT("create appender default TTY err\n");
            open_cleanup(old_switch);
            return -1;
        }
        main_cg->addAppender(tty);
    }
    for (int i = 0; i < dev_num; ++i) {
        Appender* output = AppenderFactory::getAppender(dev[i]);
        if (output == nullptr) {
            VEXLOG_REPORT("create appender %s:%s err\n", dev[i].host, dev[i].file);
            open_cleanup(old_switch);
            return -1;
        }
        main_cg->addAppender(output);
    }
    // The switcher is set only after every output is attached. The count restarts at 1 for the
    // opening thread, and the banner lines then go through this library.
    vex_set_log_switcher(kLibraryOpen);
    g_close_atomic.reset(0);
    g_close_atomic.add();
    vex_writelog(
        4, "--------------------------------------------------------------- open log ------------");
    vex_writelog(
        2,
        "--------------------------------------------------------------- open log.wf ------------");
    return 0;
}

int vex_openlog_r() {
    if (vex_get_log_switcher() != kLibraryOpen) {
        return qv_openlog_r(nullptr, nullptr, nullptr);
    }
    vex_thread_data_t* data = vexspace::vexlog_getdata();
    // Each thread opens at most once per generation; a second call answers -1.
    if (data == nullptr || thread_opened()) {
        return -1;
    }
    // The closing flag is read and the count is added under the same mutex, so a close can't start
    // between the two.
    xAutoLock guard(g_closing.mutex());
    if (g_closing.cntLocked() == 1) {
        return -1;
    }
    char name[64];
    // The category is named after the thread, for example "MAIN.<thread id>".
    snprintf(name, sizeof(name), "%s.%lu", kMainCategory,
             static_cast<unsigned long>(pthread_self()));
    Category* category = Category::getInstance(name);
    if (category == nullptr) {
        VEXLOG_REPORT("what's wrong, cate[%s] create err\n", name);
        return -1;
    }
    data->category = category;
    category->_event = data->event;
    if (g_main_cg.load() == nullptr && category->appender_num() == 0) {
        // Started by a first write, not by vex_openlog: nothing would see
        // the lines without an output of its own.
        category->addAppender(default_tty_appender());
    }
    // The thread id is cut to unsigned int only for the banner text.
    unsigned int self = static_cast<unsigned int>(pthread_self());
    vex_writelog(4,
                 "--------------------------------------------------------------- open log_r.%u "
                 "------------",
                 self);
    vex_writelog(2,
                 "--------------------------------------------------------------- open log_r.%u.wf "
                 "------------",
                 self);
    // Counted only once the category is in place, so vex_closelog waits only for threads that
    // really opened.
    g_close_atomic.add();
    mark_thread_opened(true);
    return 0;
}

int vex_closelog_r() {
    if (vex_get_log_switcher() != kLibraryOpen) {
        return qv_closelog_r(0);
    }
    // Answers -1 for a thread that didn't open in the current generation.
    if (!keys_ready() || vexspace::vexlog_getdata() == nullptr || !thread_opened()) {
        return -1;
    }
    unsigned int self = static_cast<unsigned int>(pthread_self());
    vex_writelog(4,
                 "--------------------------------------------------------------- close log_r.%u "
                 "------------",
                 self);
    vex_writelog(2,
                 "--------------------------------------------------------------- close "
                 "log_r.%u.wf ------------",
                 self);
    // Dropping the count lets vex_closelog's wait end sooner.
    g_close_atomic.sub();
    mark_thread_opened(false);
    return 0;
}

int vex_closelog(int waittime) {
    if (vex_get_log_switcher() != kLibraryOpen) {
        return qv_closelog(waittime);
    }
    // Closing is flagged first, so no vex_openlog_r can count itself in during the teardown.
    g_closing.reset(1);
    vexspace::vex_wait_close(waittime);
    // Takes back the count vex_openlog gave the opening thread.
    g_close_atomic.sub();
    vexspace::vex_close_appender();
    // Waits in one-second steps, at most kMaxWaitSteps of them, while other threads still hold
    // handles.
    for (int step = 0; step < kMaxWaitSteps && g_close_atomic.cnt() > 0; ++step) {
        VEXLOG_REPORT("Closelog: Waiting for other thread......\n");
        vexspace::xsleep_ms(1000);
    }
    // One report per handle still open: with 2 left, two lines.
    for (int left = g_close_atomic.cnt(); left > 0; --left) {
        VEXLOG_REPORT("Did you forget to call vex_closelog_r in some threads?.....\n");
    }
    // Moving the generation makes every thread's next vexlog_getdata drop its category, which
    // close_log is about to destroy.
    g_generation.fetch_add(1);
    g_main_cg.store(nullptr);
    vexspace::close_log(waittime);
    // Switcher 0 lets vex_openlog run again.
    vex_set_log_switcher(0);
    g_closing.reset(0);
    return 0;
}

// Tears the library down without waiting for other threads' handles, then remakes both thread keys
// and zeroes every counter. It answers what vex_reset_appender answered, or 0 when the library
// isn't open.
int vex_resetlog() {
    if (vex_get_log_switcher() != kLibraryOpen) {
        return 0;
    }
    int result = vexspace::vex_reset_appender();
    // Sender threads end before the registry they log through goes.
    vexspace::vex_wait_close(0);
    vexspace::vex_close_appender();
    g_generation.fetch_add(1);
    g_main_cg.store(nullptr);
    vexspace::reset_log();
    vexspace::vexlog_free_thread_data();
    Event::freeEvent();
    // The remade keys start empty for every thread, so other threads' old handles are no longer
    // found through them.
    if (keys_ready()) {
        pthread_key_delete(g_vexlog_key);
        pthread_key_delete(key_open_r);
        pthread_key_create(&g_vexlog_key, free_thread_data);
        pthread_key_create(&key_open_r, nullptr);
    }
    Event::reset_event_key();
    vex_set_log_switcher(0);
    g_closing.reset(0);
    g_close_atomic.reset(0);
    return result;
}

int vex_writelog_args(int level, const char* fmt, va_list args) {
    if (vex_get_log_switcher() != kLibraryOpen) {
        // With nothing open this goes to the qv side, so a numeric write never starts this
        // library.
        return qv_writelog_args(level, fmt, args);
    }
    vex_thread_data_t* data = gethandle();
    if (data == nullptr) {
        VEXLOG_REPORT("gethandle error\n");
        return -1;
    }
    return write_through(data, level, fmt, args);
}

int vex_writelog(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = vex_writelog_args(level, fmt, args);
    va_end(args);
    return result;
}

int vex_writelog(const char* levelname, const char* fmt, ...) {
    int level = 0;
    // Unlike the numeric write, there is no switcher check: with nothing open, gethandle starts
    // this library.
    vex_thread_data_t* data = handle_for_level_name(levelname, &level);
    if (data == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, fmt);
    // The level found by name goes to the category directly, never to qv_writelog_args.
    int result = write_through(data, level, fmt, args);
    va_end(args);
    return result;
}

int vex_writelog_ex(int level, int version, const char* type, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result;
    // va_start comes before the branch so the single va_end closes it on every path.
    if (vex_get_log_switcher() != kLibraryOpen) {
        result = qv_writelog_args(level, fmt, args);
    } else {
        vex_thread_data_t* data = gethandle();
        if (data == nullptr) {
            VEXLOG_REPORT("gethandle error\n");
            result = -1;
        } else if (set_version_and_type(data, version, type) != 0) {
            result = -1;
        } else {
            result = write_through_ex(data, level, fmt, args);
        }
    }
    va_end(args);
    return result;
}

int vex_writelog_ex(const char* levelname, int version, const char* type, const char* fmt, ...) {
    int level = 0;
    vex_thread_data_t* data = handle_for_level_name(levelname, &level);
    // Version and type are checked and set before the format arguments are opened.
    if (data == nullptr || set_version_and_type(data, version, type) != 0) {
        return -1;
    }
    va_list args;
    va_start(args, fmt);
    int result = write_through_ex(data, level, fmt, args);
    va_end(args);
    return result;
}

vex_thread_data_t* vex_getthreaddata() {
    return gethandle();
}

Category* vex_getcategory() {
    // With the switcher at 1, no category is handed out.
    if (vex_get_log_switcher() == 1) {
        VEXLOG_REPORT("[vex_getcategory]Error: Using qvlog now....\n");
        return nullptr;
    }
    vex_thread_data_t* data = gethandle();
    return data != nullptr ? data->category : nullptr;
}

Event* vex_getevent() {
    vex_thread_data_t* data = gethandle();
    return data != nullptr ? data->event : nullptr;
}

int vex_logstatus() {
    // Switcher 2 (this library open) answers 1, 1 answers 2, and anything else answers 0.
    switch (vex_get_log_switcher()) {
        case kLibraryOpen:
            return 1;
        case 1:
            return 2;
        default:
            return 0;
    }
}

int vex_log_enabled(int level) {
    if (vex_get_log_switcher() != kLibraryOpen) {
        return qv_log_enabled(level);
    }
    vex_thread_data_t* data = gethandle();
    if (data == nullptr) {
        return 0;
    }
    const LogStat* logstat = data->category->logstat();
    if (logstat == nullptr) {
        logstat = vexspace::vexlog_get_def_logstat();
    }
    // The category's own logstat decides, else the default one; unAccept answering 0 means the
    // level passes.
    return logstat != nullptr && logstat->unAccept(level) == 0 ? 1 : 0;
}

int vex_log_enabled(const char* levelname) {
    int level = vex_getlogid(levelname);
    return level == 0 ? 0 : vex_log_enabled(level);
}

int vex_getlogid(const char* levelname) {
    return levelname != nullptr ? vexspace::getLogId(levelname) : 0;
}

int vex_setappendermask(const char* type) {
    if (type == nullptr) {
        return 0;
    }
    // Unlike the write calls, this one never starts the library: vex_openlog must have run.
    if (vex_get_log_switcher() != kLibraryOpen) {
        VEXLOG_REPORT("vex_openlog not called!\n");
        return -1;
    }
    vex_thread_data_t* data = gethandle();
    if (data == nullptr) {
        VEXLOG_REPORT("gethandle error\n");
        return -1;
    }
    return data->category->addAppenderMask(type);
}

int vex_setdevices(vex_device_t* dev, int nums, const char* selflog) {
    if (dev == nullptr || nums <= 0) {
        return -1;
    }
    vex_thread_data_t* data = gethandle();
    if (data == nullptr) {
        VEXLOG_REPORT("get handle err\n");
        return -1;
    }
    // Outputs that can't be made are skipped without a report. A bad selflog stops the loop with
    // the earlier outputs already added.
    for (int i = 0; i < nums; ++i) {
        Appender* output = AppenderFactory::getAppender(dev[i]);
        if (output == nullptr) {
            continue;
        }
        if (selflog != nullptr) {
            // Each output gets its own createSelfLog call on the same text.
            int level = vexspace::createSelfLog(selflog);
            if (level == 0) {
                VEXLOG_REPORT("create selflog %s err\n", selflog);
                return -1;
            }
            output->addMask(level);
        }
        data->category->addAppender(output);
    }
    return 0;
}

int vex_changelogstat(vex_logstat_t* stat) {
    if (stat == nullptr) {
        return -1;
    }
    vex_thread_data_t* data = gethandle();
    if (data == nullptr || data->category->logstat() == nullptr) {
        return -1;
    }
    stat->userevents[sizeof(stat->userevents) - 1] = '\0';
    // Only the logstat of the calling thread's category changes.
    return data->category->logstat()->setLevel(
        vexspace::vexlog_get_lower_syslevel(stat->sysevents),
        stat->userevents[0] != '\0' ? stat->userevents : nullptr);
}

int vex_registappender(const char* name, Appender* (*getAppender)(vex_device_t&),
                       Appender* (*tryAppender)(vex_device_t&)) {
    return AppenderFactory::registAppender(name, getAppender, tryAppender);
}

int set_vexdevice_selflog(vex_device_t* dev, const char* names) {
    if (dev == nullptr) {
        return -1;
    }
    if (names == nullptr) {
        return 0;
    }
    // 32 names of 1024 bytes, 32 KiB, sit on the heap rather than on the stack.
    std::unique_ptr<char[][1024]> parsed(new (std::nothrow) char[kMaxSelfNames][1024]);
    if (parsed == nullptr) {
        return -1;
    }
    int count = vexspace::xparserSelfLog(names, parsed.get(), kMaxSelfNames);
    for (int i = 0; i < count; ++i) {
        int level = vexspace::createSelfLog(parsed[i]);
        // The level's bit is taken modulo 64 to fit the mask, so level 70 sets bit 6.
        dev->log_mask |= 1ULL << (static_cast<unsigned int>(level) % 64);
    }
    return 0;
}
