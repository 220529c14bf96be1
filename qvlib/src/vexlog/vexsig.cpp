/*
 * Keeps a fixed table of level sets, each paired with a loader and a file; reg_logstat fills it
 * and reg_deal walks it, both under one mutex. For each entry, reg_deal runs the loader into a
 * fresh vex_logstat_t and hands the levels to the set. The default loader reads the level keys
 * from a key-value table. As a side step, it sets the open flag of each listed device's existing
 * output. vex_reglogstat registers the calling thread's category's set, and vex_changelogstat
 * reloads them all.
 */
#include "qvlib/src/vexlog/vexsig.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <memory>

#include "qvlib/src/qv_conf.h"
#include "qvlib/src/qv_string.h"
#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/appender/appender_factory.h"
#include "qvlib/src/vexlog/category.h"
#include "qvlib/src/vexlog/logstat.h"
#include "qvlib/src/vexlog/vexlog_diag.h"
#include "qvlib/src/vexlog/vexloadlog.h"
#include "qvlib/src/vexlog/xlock.h"

namespace vexspace {

namespace {

const int kDefaultLevel = 16;

// One registration. The names are copied in, so the caller's strings need not outlive it, but
// logstat is kept only as a pointer.
struct entry {
    LogStat* logstat;
    logstat_loader_t loader;
    char directory[1024];
    char file[256];
};

xmutex_t g_registry_lock = PTHREAD_MUTEX_INITIALIZER;
entry g_entries[VEXSIG_MAX_ENTRIES] GUARDED_BY(g_registry_lock);
int g_entry_count GUARDED_BY(g_registry_lock) = 0;

// Reads the devices of the table and sets the open flag of each one's
// existing output; 0, or -1 after a report.
int apply_device_flags(const Qv_confdata* table) {
    int count = vex_loaddevicecount(table);
    if (count <= 0) {
        return -1;
    }
    std::unique_ptr<vex_device_t> dev(new (std::nothrow) vex_device_t());
    if (dev == nullptr) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // Reset on each pass so that no field of the previous device carries over.
        set_vexdevice_default(dev.get());
        char device[256];
        if (vex_loaddevicetarget(table, i, dev.get(), device, sizeof(device)) != 0) {
            return -1;
        }
        char key[512];
        int open = 1;
        // For a device named LOG0 the key is LOG0_OPEN; open stays 1 when the key is absent.
        snprintf(key, sizeof(key), "%s_%s", device, "OPEN");
        qv_getconfint(table, key, &open);
        // Only an output that already exists is changed; none is made here.
        Appender* output = AppenderFactory::tryAppender(*dev);
        if (output != nullptr) {
            output->_open = open;
        }
    }
    return 0;
}

}  // namespace

int reg_logstat(LogStat* logstat, logstat_loader_t loader, const char* directory,
                const char* file) {
    if (logstat == nullptr || loader == nullptr || directory == nullptr || file == nullptr ||
        strlen(directory) >= sizeof(entry::directory) || strlen(file) >= sizeof(entry::file)) {
        return -1;
    }
    xAutoLock guard(&g_registry_lock);
    if (g_entry_count >= VEXSIG_MAX_ENTRIES) {
        return -1;
    }
    entry& added = g_entries[g_entry_count++];
    added.logstat = logstat;
    added.loader = loader;
    qv_strlcpy(added.directory, directory, sizeof(added.directory));
    qv_strlcpy(added.file, file, sizeof(added.file));
    return 0;
}

int reg_logstat(LogStat* logstat, const char* directory, const char* file) {
    return reg_logstat(logstat, _def_loadconf_, directory, file);
}

int reg_deal() {
    // The lock is held while every file is read, so a registration waits for the whole reload.
    xAutoLock guard(&g_registry_lock);
    for (int i = 0; i < g_entry_count; ++i) {
        const entry& e = g_entries[i];
        vex_logstat_t stat;
        if (e.loader(&stat, e.directory, e.file) == -1) {
            continue;
        }
        // The loader's text may fill the buffer, so the last byte is forced to end it.
        stat.userevents[sizeof(stat.userevents) - 1] = '\0';
        e.logstat->setLevel(vexlog_get_lower_syslevel(stat.sysevents), stat.userevents);
    }
    return 0;
}

int _def_loadconf_(vex_logstat_t* stat, const char* directory, const char* file) {
    if (stat == nullptr || directory == nullptr || file == nullptr) {
        VEXLOG_REPORT("invalid param\n");
        return -1;
    }
    qv_conf_table table = vex_readconftable(directory, file);
    if (table == nullptr) {
        return -1;
    }
    vex_logstat_t result;
    result.sysevents = kDefaultLevel;
    result.ttydisp = 0;
    qv_getconfint(table.get(), "VEXLOG_LEVEL", &result.sysevents);
    qv_getconfnstr(table.get(), "VEXLOG_SELFDEFINE", result.userevents, sizeof(result.userevents));
    int answer = apply_device_flags(table.get());
    *stat = result;
    return answer;
}

}  // namespace vexspace

int vex_reglogstat(const char* path, const char* file) {
    vexspace::Category* category = vex_getcategory();
    if (category == nullptr || category->logstat() == nullptr) {
        return -1;
    }
    return vexspace::reg_logstat(category->logstat(), path, file);
}

int vex_changelogstat() {
    return vexspace::reg_deal();
}
