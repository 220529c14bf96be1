/*
 * Starts and stops the logging core. init_log fills the registry's map and a default level set
 * once; close_log and reset_log tear them down; the remaining calls reach the outputs and the
 * senders' watchdog. init_log, is_init_log, close_log and reset_log hold g_seflog_lock, so the
 * flag and the teardowns cannot interleave.
 */
#include "qvlib/src/vexlog/logcore.h"

#include <pthread.h>

#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/namemg.h"
#include "qvlib/src/vexlog/sendsvr/check_svr.h"
#include "qvlib/src/vexlog/sendsvr/sendsvr.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "qvlib/src/vexlog/vexlog_diag.h"

namespace vexspace {

namespace {

int g_is_init_log GUARDED_BY(g_seflog_lock) = 0;

}  // namespace

int init_log() {
    xAutoLock hold(&g_seflog_lock);
    int result = 0;
    // A second call after a success does nothing and answers 0; the flag is set only when both
    // steps succeed, so a failed start can be tried again.
    if (g_is_init_log == 0) {
        NameMg* registry = vexlog_get_nameMg();
        if (registry == nullptr || registry->create() != 0) {
            VEXLOG_REPORT("create name manage err\n");
            result = -1;
        } else if (vexlog_get_def_logstat() == nullptr) {
            LogStat* logstat = LogStat::createLogStat();
            if (logstat == nullptr) {
                VEXLOG_REPORT("create def logstat err\n");
                // destroy frees the map just made, so a retry starts again from create.
                registry->destroy();
                result = -1;
            } else {
                vexlog_set_def_logstat(logstat);
            }
        }
        if (result == 0) {
            g_is_init_log = 1;
        }
    }
    return result;
}

int is_init_log() {
    xAutoLock hold(&g_seflog_lock);
    return g_is_init_log;
}

// waittime is unused.
int close_log(int) {
    xAutoLock hold(&g_seflog_lock);
    NameMg* registry = vexlog_get_nameMg();
    if (registry != nullptr) {
        registry->destroy();
    }
    // The handle record points at the event: both go together, or a later
    // handle of this thread would write through a freed event.
    vexlog_free_thread_data();
    Event::freeEvent();
    g_is_init_log = 0;
    vexlog_set_def_logstat(nullptr);
    return 0;
}

int reset_log() {
    xAutoLock hold(&g_seflog_lock);
    NameMg* registry = vexlog_get_nameMg();
    if (registry != nullptr) {
        registry->destroy();
    }
    // Unlike close_log, the registry object itself goes, and the next vexlog_get_nameMg makes a
    // new one; thread data and the event stay.
    vexlog_del_nameMg();
    g_is_init_log = 0;
    vexlog_set_def_logstat(nullptr);
    return 0;
}

int vex_wait_close(int waittime) {
    // Not under g_seflog_lock: a watchdog reconnecting meanwhile may log a
    // failure, and a thread's first line takes that lock.
    CheckSvr* watchdog = SendSvr::vexlog_get_gcheckSvr();
    if (waittime != 0) {
        watchdog->checkOver(waittime);
    }
    watchdog->clear();
    return 0;
}

int vex_close_appender() {
    NameMg* registry = vexlog_get_nameMg();
    // vexlog_get_nameMg makes the registry when none exists; a registry without a map still
    // answers 0.
    return registry != nullptr ? registry->closeAppender() : 0;
}

int vex_reset_appender() {
    NameMg* registry = vexlog_get_nameMg();
    return registry != nullptr ? registry->resetAppender() : 0;
}

}  // namespace vexspace
