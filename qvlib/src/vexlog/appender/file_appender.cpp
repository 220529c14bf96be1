#include "qvlib/src/vexlog/appender/file_appender.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/vexlog_diag.h"
#include "qvlib/src/vexlog/xutil.h"

namespace vexspace {

namespace {

const char kDefaultBackupFormat[] = "%Y%m%d%H%M%S";
const long long kMiB = 1048576;
const int kTemplateSize = FileAppender::PATHSIZE + 64;

// Expands the backup name into dest and renames file to it; true when the
// file now carries that name.
bool rename_to_backup(const char* file, char* dest, int size, const char* fmt) {
    if (fmt == nullptr || fmt[0] == '\0') {
        fmt = kDefaultBackupFormat;
    }
    char name_template[kTemplateSize];
    snprintf(name_template, sizeof(name_template), "%s.%s", file, fmt);
    time_t now = xnow();
    struct tm local;
    localtime_r(&now, &local);
    size_t expanded = strftime(dest, static_cast<size_t>(size), name_template, &local);
    // Room is kept for the ".N" counter, which must change the name on every
    // try or the search for a free name would never end.
    if (expanded == 0 || expanded + 16 > static_cast<size_t>(size)) {
        dest[0] = '\0';
        return false;
    }
    return rename_to_free_name(file, dest, static_cast<size_t>(size)) == 0;
}

// save_backup, also telling whether the file was moved, so that an emptying
// cut never deletes a name it did not make.
bool move_to_backup(const char* file, char* dest, int size, const char* fmt, bool recur) {
    if (rename_to_backup(file, dest, size, fmt)) {
        return true;
    }
    VEXLOG_REPORT("Unable to rename file [%s] to [%s]\n", file, dest);
    if (recur) {
        VEXLOG_REPORT("Try to rename [%s] to default format.\n", file);
        return move_to_backup(file, dest, size, kDefaultBackupFormat, false);
    }
    VEXLOG_REPORT("Faint! Vexlog rename error, and I can do nothing more (-__-)!...\n");
    return false;
}

}  // namespace

int save_backup(const char* file, char* dest, int size, const char* fmt, bool recur) {
    move_to_backup(file, dest, size, fmt, recur);
    return 0;
}

FileAppender::FileAppender() : _stat(), _last_cut(xnow()) {
    _file[0] = '\0';
    // Writers hold the mutex only for one check and one write; spinning a
    // little before sleeping saves a futex call per contended line.
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_destroy(&_lock);
    pthread_mutex_init(&_lock, &attr);
    pthread_mutexattr_destroy(&attr);
}

FileAppender::~FileAppender() {
    closeLocked();
}

int FileAppender::open(void*) {
    xAutoLock guard(&_lock);
    return openLocked();
}

int FileAppender::close(void*) {
    xAutoLock guard(&_lock);
    closeLocked();
    return 0;
}

int FileAppender::reset() {
    xAutoLock guard(&_lock);
    _file[0] = '\0';
    closeLocked();
    return 0;
}

int FileAppender::openLocked() {
    closeLocked();
    snprintf(_file, sizeof(_file), "%s/%s", _device.host, _device.file);
    // Only the last level is made; a missing parent shows up as the open
    // failure below.
    mkdir(_device.host, 0700);
    // Close-on-exec from birth: a program another thread starts (a script
    // of the locking shell) must not inherit the log, also when the file is
    // reopened after a cut.
    int fd = ::open(_file, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        VEXLOG_REPORT("can't open %s\n", _file);
        return -1;
    }
    _id = fd;
    return fstat(fd, &_stat);
}

void FileAppender::closeLocked() {
    // Descriptor 0 is a file like any other; only -1 means closed.
    if (_id >= 0) {
        ::close(_id);
        _id = -1;
    }
}

int FileAppender::syncid(void*) {
    char backup[BACKUPNAMESIZE];
    int result;
    {
        xAutoLock guard(&_lock);
        result = syncidLocked(backup, sizeof(backup));
    }
    if (backup[0] != '\0') {
        unlink(backup);
    }
    return result;
}

int FileAppender::syncidLocked(char* backup_to_delete, int size) {
    backup_to_delete[0] = '\0';
    if (_id < 0) {
        return openLocked();
    }
    struct stat current;
    if (stat(_file, &current) != 0) {
        // Removed from outside: start a new file under the name.
        return openLocked();
    }
    if (current.st_ino != _stat.st_ino || current.st_dev != _stat.st_dev) {
        // Renamed or replaced from outside: the name is the log.
        return openLocked();
    }
    time_t now = xnow();
    bool size_cut = false;
    bool moved = false;
    if (static_cast<long long>(current.st_size) >= _device.log_size * kMiB) {
        moved = move_to_backup(_file, backup_to_delete, size, _device.reserved1, true);
        size_cut = true;
        _last_cut = now;
        if (openLocked() != 0) {
            backup_to_delete[0] = '\0';
            return -1;
        }
    }
    switch (_device.splite_type) {
        case VEXLOG_SPLIT_TRUNCT:
            if (!(size_cut && moved)) {
                backup_to_delete[0] = '\0';
            }
            break;
        case VEXLOG_SPLIT_DATECUT:
            backup_to_delete[0] = '\0';
            if (static_cast<long long>(now - _last_cut) >
                static_cast<long long>(_device.cuttime) * 60) {
                char backup[BACKUPNAMESIZE];
                move_to_backup(_file, backup, sizeof(backup), _device.reserved1, true);
                _last_cut = now;
                if (openLocked() != 0) {
                    return -1;
                }
            }
            break;
        default:
            backup_to_delete[0] = '\0';
            break;
    }
    return 0;
}

int FileAppender::writeLocked(const char* data, int len) {
    ssize_t written = ::write(_id, data, static_cast<size_t>(len));
    if (written != static_cast<ssize_t>(len)) {
        int saved = errno;
        VEXLOG_REPORT("ret[%d] != len[%d] %s\n", static_cast<int>(written), len, strerror(saved));
        closeLocked();
        return -1;
    }
    return 0;
}

int FileAppender::print(Event* evt) {
    if (evt == nullptr || unInMask(evt->_level) != 0) {
        return 0;
    }
    if (layout()->format(evt) != 0) {
        return -1;
    }
    char backup[BACKUPNAMESIZE];
    int result;
    {
        xAutoLock guard(&_lock);
        result = syncidLocked(backup, sizeof(backup));
        if (result != 0) {
            VEXLOG_REPORT("%s\n", evt->_renderbuf);
            closeLocked();
        } else {
            result = writeLocked(evt->_renderbuf, evt->_renderbuf_len);
        }
    }
    if (backup[0] != '\0') {
        unlink(backup);
    }
    return result;
}

int FileAppender::binprint(void* buf, int size) {
    if (buf == nullptr || size < 0) {
        return -1;
    }
    char backup[BACKUPNAMESIZE];
    int result;
    {
        xAutoLock guard(&_lock);
        result = syncidLocked(backup, sizeof(backup));
        if (result == 0) {
            ssize_t written = ::write(_id, buf, static_cast<size_t>(size));
            result = written == static_cast<ssize_t>(size) ? 0 : -1;
        }
    }
    if (backup[0] != '\0') {
        unlink(backup);
    }
    return result;
}

void FileAppender::registryName(const vex_device_t& dev, char* name, size_t size) {
    snprintf(name, size, "FILE:%s/%s", dev.host, dev.file);
}

bool FileAppender::setUpFor(vex_device_t& dev, const char* name) {
    setDeviceInfo(dev);
    if (syncid(nullptr) != 0) {
        int saved = errno;
        VEXLOG_REPORT("syncid log[%s] err %s\n", name, strerror(saved));
        return false;
    }
    return true;
}

Appender* FileAppender::tryAppender(vex_device_t& dev) {
    char name[FileAppender::PATHSIZE + 16];
    registryName(dev, name, sizeof(name));
    return registeredAppender(name);
}

Appender* FileAppender::getAppender(vex_device_t& dev) {
    char name[FileAppender::PATHSIZE + 16];
    registryName(dev, name, sizeof(name));
    return sharedAppender(name, dev, [](vex_device_t& dev, const char* name) -> Appender* {
        std::unique_ptr<FileAppender> made(new (std::nothrow) FileAppender());
        if (made == nullptr || !made->setUpFor(dev, name)) {
            return nullptr;
        }
        return made.release();
    });
}

}  // namespace vexspace
