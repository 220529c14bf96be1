// Level names and level sets of the logging library. Levels 1, 2, 4, 8 and
// 16 are the system levels; self-defined levels take the numbers 32 to 63 in
// the order their names are first registered and keep them for the life of
// the process. A level set (LogStat) is the 64-bit mask of the levels a
// category or an output accepts; it is owned by the registry.
//
// Threads: the name table is guarded by g_seflog_lock; a level set may be
// changed by one thread while others test levels against it.
#pragma once

#include "qvlib/src/vexlog/xlock.h"

#include <pthread.h>

#include <atomic>

namespace vexspace {

// Level names by number; empty where no level is defined.
extern char g_levelName[64][1024];
// Guards the name table, the next free self-defined number and the core's
// initialisation flag.
extern xmutex_t g_seflog_lock;

// The name of level id modulo 64.
const char* getLogName(unsigned id);
// The number of a defined level name; 0 when unknown or empty.
int getLogId(const char* name);
// The number of the level of that name, registering it as the next
// self-defined level when it is new; 0 when all 64 numbers are taken.
int createSelfLog(const char* name);
// Splits text at blanks and commas into at most max names of at most 1023
// characters; answers the count.
int xparserSelfLog(const char* text, char names[][1024], int max);

class LogStat {
public:
    static constexpr unsigned long long DEFAULT_MASK = 0x10116ULL;  // {1, 2, 4, 8, 16}

    LogStat() = default;
    LogStat(const LogStat&) = delete;
    LogStat& operator=(const LogStat&) = delete;

    // 1 when bit level modulo 64 is clear.
    int unAccept(int level) const;
    // New set: sysmask (bits 0 to 31) plus the self-defined levels named in
    // names (blanks or commas between, at most 32), each registered on the
    // way; null or no name at all accepts every self-defined level. 0.
    int setLevel(unsigned int sysmask, const char* names);
    unsigned long long mask() const { return _mask.load(std::memory_order_relaxed); }

    // A new set with the default mask, registered under a fresh name; null
    // when it cannot be registered.
    static LogStat* createLogStat();

private:
    std::atomic<unsigned long long> _mask{DEFAULT_MASK};
};

LogStat* vexlog_get_def_logstat();
void vexlog_set_def_logstat(LogStat* logstat);

}  // namespace vexspace
