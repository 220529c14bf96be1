/*
 * Keeps the table of level names and the level sets tested against it. New names get the next free
 * number under g_seflog_lock. setLevel registers each name it is given before setting its bit.
 * createLogStat registers each new set with the registry, and the default set is an atomic pointer
 * read without a lock.
 */
#include "qvlib/src/vexlog/logstat.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <cstdlib>
#include <new>

#include "qvlib/src/vexlog/namemg.h"

namespace vexspace {

// System names sit at their level numbers; every other slot stays empty until createSelfLog fills
// it, from 32 upwards.
char g_levelName[64][1024] = {
    "", "FATAL", "WARNING", "", "NOTICE", "", "", "", "TRACE", "", "", "", "", "", "", "", "DEBUG",
};
xmutex_t g_seflog_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

const int kFirstSelfLevel = 32;
const int kLevelCount = 64;
const int kMaxNames = 32;

int g_seflog GUARDED_BY(g_seflog_lock) = kFirstSelfLevel;
std::atomic<LogStat*> g_def_logstat{nullptr};

const size_t kNameChars = sizeof(g_levelName[0]) - 1;

// Names are stored cut to kNameChars, so a longer name is compared in the
// form it was stored in.
int find_level(const char* name) REQUIRES(g_seflog_lock) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    // Empty slots never match, since name is not empty here.
    for (int id = 1; id < g_seflog; ++id) {
        if (strncmp(g_levelName[id], name, kNameChars) == 0) {
            return id;
        }
    }
    return 0;
}

}  // namespace

const char* getLogName(unsigned id) {
    // Example: 65 gives the name of level 1, FATAL.
    return g_levelName[id % kLevelCount];
}

int getLogId(const char* name) {
    xAutoLock hold(&g_seflog_lock);
    return find_level(name);
}

int createSelfLog(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    xAutoLock hold(&g_seflog_lock);
    int id = find_level(name);
    // A known name, system or self-defined, answers its number without taking a new one; "DEBUG"
    // answers 16. At 64 the table is full and new names get 0.
    if (id == 0 && g_seflog < kLevelCount) {
        id = g_seflog;
        snprintf(g_levelName[id], sizeof(g_levelName[id]), "%s", name);
        ++g_seflog;
    }
    return id;
}

int xparserSelfLog(const char* text, char names[][1024], int max) {
    if (text == nullptr || names == nullptr) {
        return 0;
    }
    int count = 0;
    const char* p = text;
    while (count < max) {
        p += strspn(p, " ,");
        if (*p == '\0') {
            break;
        }
        size_t len = strcspn(p, " ,");
        // A longer name is cut, but the scan still skips all of it. Example: "SQL,,NET RPC" gives
        // three names.
        size_t kept = len < 1023 ? len : 1023;
        memcpy(names[count], p, kept);
        names[count][kept] = '\0';
        ++count;
        p += len;
    }
    return count;
}

int LogStat::unAccept(int level) const {
    unsigned int bit = static_cast<unsigned int>(level) % kLevelCount;
    // Example: level 16 against the default mask tests bit 16, which is set, so the answer is 0.
    return (mask() >> bit & 1ULL) == 0 ? 1 : 0;
}

int LogStat::setLevel(unsigned int sysmask, const char* names) {
    unsigned long long mask = sysmask;
    char parsed[kMaxNames][1024];
    int count = xparserSelfLog(names, parsed, kMaxNames);
    // Without names all of bits 32 to 63 are set, so every self-defined level passes, registered
    // or not.
    if (count == 0) {
        mask |= 0xFFFFFFFF00000000ULL;
    }
    for (int i = 0; i < count; ++i) {
        int id = createSelfLog(parsed[i]);
        // Names of system levels, and the 0 of a full table, add no bit. Example: sysmask 0x116
        // plus a new name numbered 32 gives 0x100000116.
        if (id >= kFirstSelfLevel) {
            mask |= 1ULL << id;
        }
    }
    // The whole mask is stored at once, so a concurrent unAccept sees either the old set or the
    // new one.
    _mask.store(mask, std::memory_order_relaxed);
    return 0;
}

LogStat* LogStat::createLogStat() {
    LogStat* logstat = new (std::nothrow) LogStat();
    if (logstat == nullptr) {
        return nullptr;
    }
    NameMg* registry = vexlog_get_nameMg();
    // The name joins seconds, microseconds and rand(). An answer of 1 loops with a fresh name; any
    // other failure deletes the set.
    for (;;) {
        struct timeval now;
        gettimeofday(&now, nullptr);
        char name[96];
        snprintf(name, sizeof(name), "%ld%ld%d", static_cast<long>(now.tv_sec),
                 static_cast<long>(now.tv_usec), rand());
        int rc = registry != nullptr ? registry->set(name, logstat) : -1;
        if (rc == 0) {
            return logstat;
        }
        if (rc != 1) {
            delete logstat;
            return nullptr;
        }
    }
}

LogStat* vexlog_get_def_logstat() {
    return g_def_logstat.load();
}

void vexlog_set_def_logstat(LogStat* logstat) {
    g_def_logstat.store(logstat);
}

}  // namespace vexspace
