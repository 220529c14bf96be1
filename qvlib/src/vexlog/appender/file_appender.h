// The file output: appends each rendered line to "<host>/<file>" with one
// write, reopening the path when the file was removed or replaced from
// outside, and cutting it by size in every mode and also by time in
// DATECUT mode. Owned by the registry; shared by every thread that logs to
// the file. The check, the cut and the write of one line happen under the
// output's mutex, so a line never goes to a descriptor another thread has
// just closed.
#pragma once

#include <stddef.h>
#include <sys/stat.h>
#include <time.h>

#include "qvlib/src/vexlog/appender/appender.h"

namespace vexspace {

// Cutting modes of vex_device_t::splite_type.
const int VEXLOG_SPLIT_TRUNCT = 0;   // empty the file at the size limit
const int VEXLOG_SPLIT_SIZECUT = 1;  // keep every cut file
const int VEXLOG_SPLIT_DATECUT = 2;  // keep them, and cut by time too

class FileAppender : public Appender {
public:
    // Room for a device's directory, a slash and its file name.
    static constexpr int PATHSIZE = 1024 + 256;

    FileAppender();
    ~FileAppender() override;

    // Closes the current file and opens the path for appending, creating
    // the directory (one level) when needed; 0 or -1.
    int open(void* param) override;
    int close(void* param) override;
    // Forgets the path and closes the file.
    int reset() override;
    // Renders the line and appends it; 0, or -1 when the line is lost.
    int print(Event* evt) override;
    int binprint(void* buf, int size) override;
    // Checks the file and cuts it when due; 0, or -1 when the file could
    // not be (re)opened.
    int syncid(void* param) override;

    // The output registered for the device's file, made and opened when new.
    static Appender* getAppender(vex_device_t& dev);
    static Appender* tryAppender(vex_device_t& dev);
    // Takes the device and opens its file; false, reported under `name`,
    // when the file cannot be opened.
    bool setUpFor(vex_device_t& dev, const char* name);
    // "FILE:<host>/<file>", the name under which FILE and AFILE devices of
    // one file share their output.
    static void registryName(const vex_device_t& dev, char* name, size_t size);

    struct stat _stat;     // identity of the open file
    char _file[PATHSIZE];  // "<host>/<file>"
    time_t _last_cut;      // when the output was made or last cut

protected:
    // Room for the name of a cut file: the path, a dot, the expanded
    // format and a counter.
    static constexpr int BACKUPNAMESIZE = PATHSIZE + 512;

    // syncid with the mutex held; a backup that is to be deleted once the
    // mutex is released is named in backup_to_delete (empty otherwise).
    int syncidLocked(char* backup_to_delete, int size);
    int openLocked();
    void closeLocked();
    int writeLocked(const char* data, int len);
};

// Moves file to "<file>.<fmt expanded by strftime for now>" ("%Y%m%d%H%M%S"
// when fmt is null or empty), appending ".1", ".2", ... while that name is
// taken; dest receives the name. When the rename fails and recur is set,
// tries once more with the default format. Answers 0 in every case; the
// caller reopens the path either way.
int save_backup(const char* file, char* dest, int size, const char* fmt, bool recur);

}  // namespace vexspace
