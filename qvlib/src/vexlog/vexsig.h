// Reloading level sets from plain key-value files on demand, typically
// after a signal: each registered level set is paired with a loader and a
// file, and reg_deal re-reads them all. Never call these from a signal
// handler (they lock and read files): record the signal and reload from an
// ordinary thread. Registration and reloading are serialised by the
// registry's lock; level sets are changed atomically, so threads may keep
// logging through them meanwhile.
#pragma once

#include "qvlib/src/vexlog/vexlog.h"

namespace vexspace {

class LogStat;

// Fills *stat from directory/file; 0, or -1 when the levels must not be
// applied.
typedef int (*logstat_loader_t)(vex_logstat_t* stat, const char* directory, const char* file);

// Room for this many registrations.
const int VEXSIG_MAX_ENTRIES = 1024;

// Appends an entry; 0, or -1 when the registry is full, an argument is
// null, the directory has 1024 characters or more or the file name 256 or
// more.
int reg_logstat(LogStat* logstat, logstat_loader_t loader, const char* directory, const char* file);
int reg_logstat(LogStat* logstat, const char* directory, const char* file);

// Runs every entry's loader in order and gives each level set whose loader
// did not answer -1 the levels read. 0.
int reg_deal();

// The default loader: "VEXLOG_LEVEL" (16 when missing) and
// "VEXLOG_SELFDEFINE" (empty when missing) are the levels; the file must
// describe at least one device, each of a registered type (with PATH and
// NAME unless TTY), whose existing output gets the device's "OPEN" flag (1
// when missing). 0, or -1 after a report on standard error.
int _def_loadconf_(vex_logstat_t* stat, const char* directory, const char* file);

}  // namespace vexspace

// Registers the calling thread's category's level set with the default
// loader; 0 or -1.
int vex_reglogstat(const char* path, const char* file);
// vexspace::reg_deal().
int vex_changelogstat();
