/*
 * Writes timestamped log lines for a process and its threads. Each thread keeps its own handle in
 * thread-specific data, and each handle points at entries of a shared table of open files; entries
 * are reference counted by name, so handles naming the same file share one stream and one mutex.
 * qv_openlog must come first: it sets the directory, the process name and the size limit, and sets
 * the switch to 1. qv_openlog_r then gives further threads handles whose file names derive from
 * those, and a thread without a handle writes to standard error. A line passes the handle's mask
 * and goes to the "log" file, the "log.wf" file for warning and fatal levels, or one of up to
 * eight self-defined files, after a size check that may cut the file. While the switch holds 2,
 * the public calls hand over to the levelled library.
 */
#include "qvlib/src/qv_log.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "qvlib/src/qv_shm.h"
#include "qvlib/src/vexlog/xlock.h"
#include "qvlib/src/vexlog/xutil.h"

// The levelled logging library sits beside the plain log in this library.
// It is referenced weakly: the switch only reaches 2 through the library, and
// a program that never opens the library need not link it.
int vex_writelog_args(int level, const char* fmt, va_list args) __attribute__((weak));
int vex_openlog_r() __attribute__((weak));
int vex_closelog(int waittime) __attribute__((weak));
int vex_closelog_r() __attribute__((weak));
// A weak symbol that no linked object defines compares equal to null, which is why every call
// below tests the address before calling.
int vex_log_enabled(int level) __attribute__((weak));

// The settings used whenever an opening call is given a null qv_logstat_t.
qv_logstat_t g_default_logstate = {255, 1, 2};

namespace {

// The table's size: once all 2048 entries are in use, a further distinct name gets kUnitTableFull.
const int kFileCount = 2048;
// Room for 1024 characters and the terminator; qv_open_file_unit refuses longer file names rather
// than cut them.
const int kNameSize = 1025;
// One finished log line; the prefix and message are cut to 2047 characters.
const int kLineSize = 2048;
// A cut file's name is the full path plus a date suffix and a counter, or
// the directory, base name and ".tmp" decoration: room for either.
const int kCutNameSize = kNameSize + 64;
// Base names join a path and a process or thread name of up to 1024
// characters each.
const int kBaseSize = 2 * kNameSize + 64;
// In checking mode a file is cut once it comes within this many bytes of its limit: with a 1 MiB
// limit (1048576), a file of 1046528 bytes or more is cut before the next line.
const int kSizeSlack = 2048;
// Used when qv_openlog's size in MiB is outside 1..2044.
const int kDefaultFileSize = 0x7FD00000;  // 2045 MiB

// kFlagCheck makes qv_check cut a file that reached its limit.
const int kFlagCheck = 1;
// kFlagFull is set by qv_check on a file without kFlagCheck once it reaches its limit; from then
// on writes to it answer -4 before any formatting.
const int kFlagFull = 2;

// Answers of qv_open_file_unit.
const int kUnitOpened = 0;
const int kUnitTableFull = -1;
const int kUnitOpenFailed = -2;

// Guards the table's entries and reference counts; writes to one file are serialized by that
// entry's own mutex.
xmutex_t file_lock = PTHREAD_MUTEX_INITIALIZER;
// Entries are found by comparing file_name, so every handle opening the same name gets the same
// entry.
qv_file_t g_file_array[kFileCount] GUARDED_BY(file_lock);

// The key holding each thread's handle.
pthread_key_t g_log_fd;
pthread_once_t g_log_once = PTHREAD_ONCE_INIT;
// False until the key exists; while false, no thread can get a handle of its own and every write
// falls back to standard error.
std::atomic<bool> g_log_key_made{false};

// Set by qv_openlog while other threads may already write: the process
// name goes into every line, the path into the names qv_openlog_r makes.
xmutex_t g_names_lock = PTHREAD_MUTEX_INITIALIZER;
// Replaced by qv_openlog before any name is built from it.
char g_log_path[kNameSize] GUARDED_BY(g_names_lock) = "./";
char g_proc_name[kNameSize] GUARDED_BY(g_names_lock) = "";
// The cut limit in bytes handed to every file opened through open_calling_thread; 0 before
// qv_openlog, and a limit of 0 turns the size check off.
std::atomic<int> g_file_size{0};
// Read only by qv_get_log_level; filtering uses each handle's own mask, not this value.
std::atomic<int> g_global_level{16};
// 0 while closed, 1 after qv_openlog; 2 is set only through vex_set_log_switcher, after which
// writes, openings and closings go to the levelled library.
std::atomic<int> g_log_switch{0};
// qv_openlog_r derives its file names from what qv_openlog set up; before
// that it would write into the working directory.
std::atomic<bool> g_process_log_opened{false};

// Not part of the table; qv_closefile passes over it, so its stream is never closed.
qv_file_t g_file_stderr = {nullptr, 0, 1, 0, PTHREAD_MUTEX_INITIALIZER, "/dev/stderr"};
// Both of its file pointers are g_file_stderr, so every level lands on standard error.
qv_log_t g_log_stderr = {1, &g_file_stderr, &g_file_stderr, 0, 255, 0, 0, {}};

// The newline is added here, since the lines built below carry none.
void default_syslog_writer(int priority, const char* line) {
    syslog(priority, "%s\n", line);
}

// Atomic so that qv_set_syslog_writer can swap the writer while other threads are writing lines.
std::atomic<qv_syslog_writer_t> g_syslog_writer{default_syslog_writer};

// The kernel's thread id, not pthread_self; it is stored in the handle's pthread_t field and
// printed as an unsigned long in every line.
pthread_t kernel_thread_id() {
    return static_cast<pthread_t>(syscall(SYS_gettid));
}

// The fallback handle of threads without one of their own. Its stream is
// only known at run time.
qv_log_t* stderr_handle() {
    // stderr is not a constant, so the stream is filled in on first use; the C++ static
    // initializer runs once even when threads race here.
    static qv_log_t* handle = [] {
        g_file_stderr.fp = stderr;
        return &g_log_stderr;
    }();
    return handle;
}

// The fallback's threshold follows every opening while other threads may be
// writing through it.
int handle_mask(const qv_log_t* log) {
    // Relaxed loads suffice: only the value is read, and no other data is published with it.
    return __atomic_load_n(&log->mask, __ATOMIC_RELAXED);
}

void set_handle_mask(qv_log_t* log, int mask) {
    __atomic_store_n(&log->mask, mask, __ATOMIC_RELAXED);
}

bool file_is_full(const qv_file_t* file) {
    // The flag is set by qv_check under the file's mutex but read here without it, hence the
    // atomic load.
    return (__atomic_load_n(&file->flag, __ATOMIC_RELAXED) & kFlagFull) != 0;
}

// Formats into a buffer of size bytes, cutting what does not fit; true when
// nothing was cut.
bool format_text(char* buf, size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

bool format_text(char* buf, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // vsnprintf answers the length the full text needs: for size 8 and an eight-character text it
    // answers 8, stores seven characters and the result is false.
    int n = vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// Copies src (never null) into dst, cut to size - 1 characters.
void copy_text_cut(char* dst, size_t size, const char* src) {
    // Passing src through "%s" keeps a percent sign in it from being read as a format.
    format_text(dst, size, "%s", src);
}

// Appends formatted text at *len, cut to the room left in a buffer of size
// bytes; *len never passes size - 1.
void append_message(char* buf, int size, int* len, const char* fmt, va_list args) {
    // Example: size 10 and *len 6 leave room 4; a five-character text stores three characters and
    // moves *len to 9, which is size - 1.
    int room = size - *len;
    // Only the terminator fits, so nothing more can be appended.
    if (room <= 1) {
        return;
    }
    int n = vsnprintf(buf + *len, room, fmt, args);
    if (n < 0) {
        // An encoding error leaves the text written so far and ends it where it stood.
        buf[*len] = '\0';
        return;
    }
    *len += n < room ? n : room - 1;
}

void append_text(char* buf, int size, int* len, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

void append_text(char* buf, int size, int* len, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    append_message(buf, size, len, fmt, args);
    va_end(args);
}

void qv_ctime(char* buf, int size) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Month, day and time as "MM-DD hh:mm:ss": 14 characters, well within the callers' 32 bytes.
    snprintf(buf, size, "%02d-%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
             local.tm_min, local.tm_sec);
}

// Levels are single bits 1 to 16; any other value, including the banner levels -1 and -2 and the
// self-defined levels, gets no prefix.
const char* level_name(int level) {
    switch (level) {
        case 1:
            return "FATAL: ";
        case 2:
            return "WARNING: ";
        case 4:
            return "NOTICE: ";
        case 8:
            return "TRACE: ";
        case 16:
            return "DEBUG: ";
        default:
            return "";
    }
}

// Levels outside the five known bits map to LOG_NOTICE.
int syslog_priority(int level) {
    switch (level) {
        case 1:
            return LOG_ERR;
        case 2:
            return LOG_WARNING;
        case 4:
            return LOG_INFO;
        case 8:
        case 16:
            return LOG_DEBUG;
        default:
            return LOG_NOTICE;
    }
}

void qv_threadlog_sup_once() {
    // No destructor is registered, so a thread's handle is freed only by qv_closelog_r or
    // qv_closelog, not when the thread exits.
    g_log_key_made.store(pthread_key_create(&g_log_fd, nullptr) == 0);
}

void qv_threadlog_sup() {
    // Called from qv_openlog; qv_openlog_r refuses to run before that, so the key exists by then.
    pthread_once(&g_log_once, qv_threadlog_sup_once);
}

qv_log_t* qv_get_log_unit() {
    if (!g_log_key_made.load()) {
        return nullptr;
    }
    // Null for a thread that has no handle yet.
    return static_cast<qv_log_t*>(pthread_getspecific(g_log_fd));
}

qv_log_t* current_handle() {
    qv_log_t* log = qv_get_log_unit();
    return log != nullptr ? log : stderr_handle();
}

qv_log_t* qv_alloc_log_unit() {
    if (!g_log_key_made.load()) {
        return nullptr;
    }
    // calloc leaves every file pointer null and the mask 0 until qv_openlog_ex fills them.
    qv_log_t* log = static_cast<qv_log_t*>(calloc(1, sizeof(qv_log_t)));
    if (log == nullptr) {
        return nullptr;
    }
    log->used = 1;
    log->tid = kernel_thread_id();
    // This replaces the thread's current handle without freeing it; take_new_handle keeps the old
    // one so that it can be given back.
    if (pthread_setspecific(g_log_fd, log) != 0) {
        free(log);
        return nullptr;
    }
    return log;
}

void qv_free_log_unit() {
    qv_log_t* log = qv_get_log_unit();
    if (log != nullptr) {
        // The key is cleared before the free, so the thread never sees a freed handle.
        pthread_setspecific(g_log_fd, nullptr);
        free(log);
    }
}

// Opens a file; when that fails, creates its directory (one level) and
// tries once more. Callers open with "e": a program the process starts must
// not inherit its log.
FILE* qv_open_file(const char* name, const char* mode) {
    FILE* fp = fopen(name, mode);
    if (fp != nullptr) {
        return fp;
    }
    const char* slash = strrchr(name, '/');
    // A name without a directory, or one directly under the root, has nothing to create.
    if (slash == nullptr || slash == name) {
        return nullptr;
    }
    char dir[kNameSize];
    size_t dir_len = static_cast<size_t>(slash - name);
    if (dir_len >= sizeof(dir)) {
        dir_len = sizeof(dir) - 1;
    }
    memcpy(dir, name, dir_len);
    dir[dir_len] = '\0';
    // Only the last directory is made: for "a/b/xlog" mkdir makes "a/b" and fails when "a" is
    // missing. Its failure is ignored; the second fopen decides.
    mkdir(dir, 0700);
    return fopen(name, mode);
}

// Entries are free while no handle uses them. A stream that could not be
// reopened after a cut leaves fp null in an entry that handles still hold,
// so the reference count, not the stream, tells free entries apart.
int qv_open_file_unit(const char* name, int flag, int max_size, qv_file_t** unit) {
    *unit = nullptr;
    if (strlen(name) >= static_cast<size_t>(kNameSize)) {
        // The name is kept for reopening and cutting; a shortened copy would
        // later write and rename a different file.
        return kUnitOpenFailed;
    }
    // Searching and claiming happen under one lock, so two threads opening the same new name end
    // up sharing one entry.
    xAutoLock hold(&file_lock);
    qv_file_t* free_entry = nullptr;
    for (int i = 0; i < kFileCount; ++i) {
        qv_file_t* entry = &g_file_array[i];
        // A matching entry is shared as it stands: its flag and max_size stay those of its first
        // opener.
        if (entry->ref_cnt > 0) {
            if (strcmp(entry->file_name, name) == 0) {
                ++entry->ref_cnt;
                *unit = entry;
                return kUnitOpened;
            }
        } else if (free_entry == nullptr) {
            free_entry = entry;
        }
    }
    int result = kUnitTableFull;
    if (free_entry != nullptr) {
        // The stream is opened before the entry is filled, so a failed open leaves the entry free.
        FILE* fp = qv_open_file(name, "ae");
        if (fp == nullptr) {
            result = kUnitOpenFailed;
        } else {
            free_entry->fp = fp;
            // Initialized on every claim because qv_closefile destroys the mutex and zeroes the
            // entry.
            pthread_mutex_init(&free_entry->file_lock, nullptr);
            free_entry->flag = flag;
            free_entry->ref_cnt = 1;
            free_entry->max_size = max_size;
            copy_text_cut(free_entry->file_name, sizeof(free_entry->file_name), name);
            *unit = free_entry;
            result = kUnitOpened;
        }
    }
    return result;
}

void qv_closefile(qv_file_t* entry) {
    if (entry == nullptr || entry == &g_file_stderr) {
        return;
    }
    xAutoLock hold(&file_lock);
    // The last release closes the stream; zeroing sets ref_cnt to 0 and empties the name, which
    // frees the entry.
    if (--entry->ref_cnt <= 0) {
        if (entry->fp != nullptr) {
            fclose(entry->fp);
        }
        pthread_mutex_destroy(&entry->file_lock);
        memset(entry, 0, sizeof(*entry));
    }
}

// Moves a full file aside. Renaming mode keeps the old contents under a
// dated name, never over another cut file (other processes may cut the same
// log at the same moment); emptying mode hides them beside the log until the
// next line is written.
void cut_file(const char* file_name, bool rename_mode, char* cut_name, size_t size) {
    if (rename_mode) {
        time_t now = vexspace::xnow();
        struct tm local;
        localtime_r(&now, &local);
        // The suffix is 14 digits: year, month, day, hour, minute and second.
        format_text(cut_name, size, "%s.%04d%02d%02d%02d%02d%02d", file_name, local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        vexspace::rename_to_free_name(file_name, cut_name, size);
        return;
    }
    const char* slash = strrchr(file_name, '/');
    if (slash == nullptr) {
        // "applog" becomes ".applog.tmp" in the working directory; with a slash, "dir/applog"
        // becomes "dir/.applog.tmp".
        format_text(cut_name, size, ".%s.tmp", file_name);
    } else {
        format_text(cut_name, size, "%.*s/.%s.tmp", static_cast<int>(slash - file_name), file_name,
                    slash + 1);
    }
    // A failed rename is ignored; the reopened stream then appends to the same file, so checking
    // mode may try a cut again on the next line.
    rename(file_name, cut_name);
}

// Size check and cutting, with the file's mutex held. Answers -1 when
// nothing may be written, 1 after a cut, else 0.
int qv_check(qv_file_t* file, char* cut_name, size_t cut_size, bool rename_mode) {
    // fp is null after a reopen failed here earlier.
    if (file == nullptr || file->fp == nullptr) {
        return -1;
    }
    if (file->max_size == 0) {
        return 0;
    }
    // Reached only with a non-zero limit, so the standard error fallback refuses lines whenever it
    // carries a limit.
    if (file->fp == stderr) {
        return -1;
    }
    long long size = 0;
    struct stat st;
    // The file may have been cut or removed by another process; the stream is reopened by name so
    // lines go to the file now bearing it, counted as empty.
    if (stat(file->file_name, &st) != 0) {
        fclose(file->fp);
        file->fp = qv_open_file(file->file_name, "ae");
        if (file->fp == nullptr) {
            return -1;
        }
    } else {
        size = st.st_size;
    }
    if ((file->flag & kFlagCheck) != 0 && size + kSizeSlack >= file->max_size) {
        cut_file(file->file_name, rename_mode, cut_name, cut_size);
        fclose(file->fp);
        file->fp = qv_open_file(file->file_name, "ae");
        if (file->fp == nullptr) {
            return -1;
        }
        return 1;
    }
    // The line that finds the file full is still written; only later ones are refused, at -4.
    if ((file->flag & kFlagCheck) == 0 && size >= file->max_size) {
        __atomic_fetch_or(&file->flag, kFlagFull, __ATOMIC_RELAXED);
    }
    return 0;
}

int qv_vwritelog_buff(qv_file_t* file, const char* line, bool rename_mode) {
    if (file == nullptr) {
        return -1;
    }
    char cut_name[kCutNameSize];
    int checked;
    {
        xAutoLock hold(&file->file_lock);
        // cut_name is filled only when qv_check answers 1.
        checked = qv_check(file, cut_name, sizeof(cut_name), rename_mode);
        if (checked >= 0) {
            fprintf(file->fp, "%s\n", line);
            fflush(file->fp);
        }
    }
    // In emptying mode the hidden old contents are removed after the mutex is released, so other
    // writers do not wait on the unlink.
    if (checked == 1 && !rename_mode) {
        unlink(cut_name);
    }
    // Answers 0 even when qv_check refused the line.
    return 0;
}

int qv_vwritelog_ex(qv_log_t* log, int level, const char* fmt, va_list args) {
    // The banner levels -1 and -2 pass any mask of -1 or more.
    if (level > handle_mask(log)) {
        return -3;
    }
    // Fatal, warning and the -2 banner go to the ".wf" file; everything else, the -1 banner
    // included, goes to the main file.
    qv_file_t* file = (level == 1 || level == 2 || level == -2) ? log->pf_wf : log->pf;
    // A null file, as after qv_closelog_fd, is let through here and refused with -1 by
    // qv_vwritelog_buff.
    if (file != nullptr && file_is_full(file)) {
        return -4;
    }
    char line[kLineSize];
    char now[32];
    int len = 0;
    line[0] = '\0';
    qv_ctime(now, sizeof(now));
    append_text(line, kLineSize, &len, "%s", level_name(level));
    {
        // qv_openlog may rewrite the process name while this thread formats.
        xAutoLock hold(&g_names_lock);
        append_text(line, kLineSize, &len, "%s:  %s * %lu ", now, g_proc_name,
                    static_cast<unsigned long>(log->tid));
    }
    append_message(line, kLineSize, &len, fmt, args);
    // Tested bitwise: -1 has every bit set, so banners at -1 reach syslog whenever log_syslog is
    // non-zero.
    if ((level & log->log_syslog) != 0) {
        g_syslog_writer.load()(syslog_priority(level), line);
    }
    return qv_vwritelog_buff(file, line, (log->log_spec & QV_LOGSPEC_RENAME) != 0);
}

// The caller ensures index is 0..7 and that spf[index] is open; this line gets no level prefix and
// never goes to syslog.
int qv_vwritelog_ex_self(qv_log_t* log, int index, const char* fmt, va_list args) {
    qv_file_t* file = log->spf[index];
    if (file_is_full(file)) {
        return -4;
    }
    char line[kLineSize];
    char now[32];
    int len = 0;
    line[0] = '\0';
    qv_ctime(now, sizeof(now));
    {
        xAutoLock hold(&g_names_lock);
        append_text(line, kLineSize, &len, "SDF_LOG: LEVEL:%d %s: %s * %lu", index, now,
                    g_proc_name, static_cast<unsigned long>(log->tid));
    }
    append_message(line, kLineSize, &len, fmt, args);
    return qv_vwritelog_buff(file, line, (log->log_spec & QV_LOGSPEC_RENAME) != 0);
}

int qv_openlog_self(const Qv_log_self* self) {
    if (self == nullptr) {
        return 0;
    }
    // log_number may be 0..8; a null self passes.
    if (self->log_number > 8 || self->log_number < 0) {
        fprintf(stderr, "in qv_log :self define log_number error!log_number = %d\n",
                self->log_number);
        fprintf(stderr, "in qv_log:open error!\n");
        return -1;
    }
    for (int i = 0; i < self->log_number; ++i) {
        // A slot that is switched on must have a name, since its file name is built from it.
        if (self->flags[i] != 0 && self->name[i][0] == '\0') {
            fprintf(stderr, "in qv_log :self define log error![%d]\n", i);
            fprintf(stderr, "in qv_log:open error!\n");
            return -1;
        }
    }
    return 0;
}

void qv_closelog_fd(qv_log_t* log) {
    qv_closefile(log->pf);
    qv_closefile(log->pf_wf);
    log->pf = nullptr;
    log->pf_wf = nullptr;
    // Nulling the pointers makes later writes through this handle answer -1 instead of using freed
    // entries.
    for (qv_file_t*& self_file : log->spf) {
        qv_closefile(self_file);
        self_file = nullptr;
    }
}

// Takes a new handle for the calling thread, keeping the one it replaces so
// that a failed opening can give it back.
qv_log_t* take_new_handle(qv_log_t** previous) {
    *previous = qv_get_log_unit();
    qv_log_t* log = qv_alloc_log_unit();
    if (log == nullptr) {
        fprintf(stderr, "in qv_log :no space!\n");
        fprintf(stderr, "in qv_log:open error!\n");
    }
    return log;
}

void drop_new_handle(qv_log_t* previous) {
    // The key still holds the new handle, so this frees the new one, not previous.
    qv_free_log_unit();
    if (previous != nullptr) {
        pthread_setspecific(g_log_fd, previous);
    }
}

// What both opening calls do once the base name is known: a new handle for
// the calling thread filled from base and stat, the reports on standard
// error naming shown_name, and the two opening banners. 0 or -1.
int open_calling_thread(const char* base, qv_logstat_t* stat, Qv_log_self* self,
                        const char* shown_name, const char* banner, const char* banner_wf) {
    if (stat == nullptr) {
        stat = &g_default_logstate;
    }
    qv_log_t* previous = nullptr;
    qv_log_t* log = take_new_handle(&previous);
    if (log == nullptr) {
        return -1;
    }
    // Every file opened here is in checking mode and gets the process-wide limit set by
    // qv_openlog.
    if (qv_openlog_ex(log, base, stat->events, kFlagCheck, g_file_size.load(), self) != 0) {
        if ((stat->spec & QV_LOGSPEC_STDERR) != 0) {
            fprintf(stderr, "in qv_log:Can't open log file : %slog, exit!\n", shown_name);
        }
        // qv_openlog_ex has already closed whatever files it opened before failing.
        drop_new_handle(previous);
        return -1;
    }
    // Each opening overwrites the value qv_get_log_level answers.
    g_global_level.store(stat->events);
    log->log_spec = stat->spec;
    log->log_syslog = stat->to_syslog;
    if ((stat->spec & QV_LOGSPEC_STDERR) != 0) {
        fprintf(stderr, "Open log file %slog success!\n", shown_name);
    }
    // The banners use levels -1 and -2 so that they land in the main and ".wf" files respectively.
    qv_writelog_ex(log, -1, "%s", banner);
    qv_writelog_ex(log, -2, "%s", banner_wf);
    return 0;
}

}  // namespace

int vex_get_log_switcher() {
    return g_log_switch.load();
}

void vex_set_log_switcher(int value) {
    g_log_switch.store(value);
}

void qv_set_syslog_writer(qv_syslog_writer_t writer) {
    g_syslog_writer.store(writer != nullptr ? writer : default_syslog_writer);
}

int qv_get_log_level() {
    return g_global_level.load();
}

// Handles keep their own masks; this changes only what qv_get_log_level answers.
void qv_set_log_level(int level) {
    g_global_level.store(level);
}

int qv_writelog(int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = qv_writelog_args(level, fmt, args);
    va_end(args);
    return result;
}

int qv_writelog_args(int level, const char* fmt, va_list args) {
    if (g_log_switch.load() == 2) {
        // Answers -1 when the levelled library is not linked.
        return vex_writelog_args != nullptr ? vex_writelog_args(level, fmt, args) : -1;
    }
    qv_log_t* log = current_handle();
    va_list again;
    // The first write consumes args; the copy serves the echo to standard error.
    va_copy(again, args);
    int result;
    // Levels 256..263 go to self-defined file 0..7 when it is open; otherwise they face the mask
    // like any level.
    if (level >= 256 && level <= 263 && log->spf[level - 256] != nullptr) {
        result = qv_vwritelog_ex_self(log, level - 256, fmt, args);
    } else if (level > handle_mask(log)) {
        result = -3;
    } else {
        result = qv_vwritelog_ex(log, level, fmt, args);
    }
    // The echo's answer replaces the first one, so the caller sees how the standard error write
    // went.
    if ((log->log_spec & QV_LOGSPEC_STDERR) != 0) {
        result = qv_vwritelog_ex(stderr_handle(), level, fmt, again);
    }
    va_end(again);
    return result;
}

int qv_writelog_ex(qv_log_t* log, int level, const char* fmt, ...) {
    // Unlike qv_writelog, this filters only through qv_vwritelog_ex's own mask test.
    if (log == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, fmt);
    int result = qv_vwritelog_ex(log, level, fmt, args);
    va_end(args);
    return result;
}

int qv_openlog_ex(qv_log_t* log, const char* base, int mask, int flag, int max_size,
                  Qv_log_self* self) {
    if (log == nullptr || base == nullptr) {
        return -1;
    }
    // The fallback's mask follows the latest opening, so threads without a handle filter by it.
    set_handle_mask(log, mask);
    set_handle_mask(stderr_handle(), mask);
    char name[kBaseSize];
    // -2 when the name does not fit; qv_open_file_unit's -1 (table full) and -2 (open failed) pass
    // through unchanged, so -1 also stands for a null argument.
    if (snprintf(name, sizeof(name), "%slog", base) >= static_cast<int>(sizeof(name))) {
        return -2;
    }
    // For base "./logs/app" the files are "./logs/applog" and "./logs/applog.wf", and a slot named
    // "err" opens "./logs/apperr.sdf.log".
    int rc = qv_open_file_unit(name, flag, max_size, &log->pf);
    if (rc != kUnitOpened) {
        return rc;
    }
    snprintf(name, sizeof(name), "%slog.wf", base);
    rc = qv_open_file_unit(name, flag, max_size, &log->pf_wf);
    if (rc != kUnitOpened) {
        // The main file is already open; closing the whole handle releases it.
        qv_closelog_fd(log);
        return rc;
    }
    if (self != nullptr) {
        int count = self->log_number < 8 ? self->log_number : 8;
        for (int i = 0; i < count; ++i) {
            // Slots without a name or with a zero flag are skipped, not refused.
            if (self->name[i][0] == '\0' || self->flags[i] == 0) {
                continue;
            }
            char self_name[sizeof(self->name[i])];
            copy_text_cut(self_name, sizeof(self_name), self->name[i]);
            rc = kUnitOpenFailed;
            if (snprintf(name, sizeof(name), "%s%s.sdf.log", base, self_name) <
                static_cast<int>(sizeof(name))) {
                rc = qv_open_file_unit(name, flag, max_size, &log->spf[i]);
            }
            if (rc != kUnitOpened) {
                qv_closelog_fd(log);
                return rc;
            }
        }
    }
    return 0;
}

int qv_openlog(const char* log_path, const char* proc_name, qv_logstat_t* stat, int max_size,
               Qv_log_self* self) {
    // Only one process opening is allowed until qv_closelog sets the switch back to 0.
    if (g_log_switch.load() != 0) {
        fprintf(stderr, "[qv_openlog]Log is already open....");
        return -1;
    }
    qv_threadlog_sup();
    if (qv_openlog_self(self) != 0) {
        return -1;
    }
    // Sizes in MiB: 100 gives 104857600 bytes; 0, negatives and anything above 2044 give the
    // default.
    g_file_size.store((max_size < 1 || max_size > 2044) ? kDefaultFileSize : max_size * 1048576);
    char process[kNameSize];
    if (proc_name == nullptr || proc_name[0] == '\0') {
        copy_text_cut(process, sizeof(process), "null");
    } else {
        // The process name ends at its first underscore: "worker_3" gives "worker", which keeps
        // separate underscore-suffixed names writing to one shared file.
        size_t cut = strcspn(proc_name, "_");
        if (cut >= sizeof(process)) {
            cut = sizeof(process) - 1;
        }
        memcpy(process, proc_name, cut);
        process[cut] = '\0';
    }
    char base[kBaseSize];
    {
        xAutoLock hold(&g_names_lock);
        copy_text_cut(g_log_path, sizeof(g_log_path),
                      (log_path == nullptr || log_path[0] == '\0') ? "." : log_path);
        copy_text_cut(g_proc_name, sizeof(g_proc_name), process);
        // The path and name are copied under the lock because threads formatting lines read the
        // name concurrently.
        snprintf(base, sizeof(base), "%s/%s", g_log_path, g_proc_name);
    }
    // The banners show the name as given, underscore part included.
    const char* given_name = proc_name != nullptr ? proc_name : "null";
    char banner[kLineSize];
    char banner_wf[kLineSize];
    format_text(banner, sizeof(banner),
                "* Open process log by----%s\n"
                "=================================================",
                given_name);
    format_text(banner_wf, sizeof(banner_wf),
                "* Open process log by----%s for wf\n"
                "========================================================",
                given_name);
    if (open_calling_thread(base, stat, self, process, banner, banner_wf) != 0) {
        return -1;
    }
    // The switch is set last and only on success, so a failed opening can be retried.
    qv_openshm(given_name);
    g_process_log_opened.store(true);
    g_log_switch.store(1);
    return 0;
}

int qv_openlog_r(const char* thread_name, qv_logstat_t* stat, Qv_log_self* self) {
    if (g_log_switch.load() == 2) {
        return vex_openlog_r != nullptr ? vex_openlog_r() : -1;
    }
    // Thread file names derive from qv_openlog's path and name, so a thread may not open first.
    if (!g_process_log_opened.load()) {
        fprintf(stderr, "in qv_log:open error!\n");
        return -1;
    }
    if (qv_openlog_self(self) != 0) {
        return -1;
    }
    if (stat == nullptr) {
        stat = &g_default_logstate;
    }
    bool named = thread_name != nullptr && thread_name[0] != '\0';
    const char* shown_name = named ? thread_name : "null";
    char base[kBaseSize];
    char process[kNameSize];
    {
        xAutoLock hold(&g_names_lock);
        copy_text_cut(process, sizeof(process), g_proc_name);
        // Without the thread-file bit the thread shares the process files through the table's
        // reference counts; with it, "proc_worker_1234_" gives "proc_worker_1234_log".
        if ((stat->spec & QV_LOGSPEC_THREADFILE) == 0) {
            snprintf(base, sizeof(base), "%s/%s", g_log_path, g_proc_name);
        } else {
            snprintf(base, sizeof(base), "%s/%s_%s_%lu_", g_log_path, g_proc_name, shown_name,
                     static_cast<unsigned long>(kernel_thread_id()));
        }
    }
    char banner[kLineSize];
    char banner_wf[kLineSize];
    format_text(banner, sizeof(banner),
                "* Open thread log by----%s:%s\n"
                "================================================",
                process, shown_name);
    format_text(banner_wf, sizeof(banner_wf),
                "* Open thread log by----%s:%s for wf\n"
                "================================================",
                process, shown_name);
    return open_calling_thread(base, stat, self, shown_name, banner, banner_wf);
}

int qv_closelog_ex(int iserr, const char* close_info) {
    qv_log_t* log = qv_get_log_unit();
    if (log == nullptr) {
        return -1;
    }
    const char* info = close_info != nullptr ? close_info : "";
    // The closing banners go to both files before they are released.
    if (iserr != 0) {
        qv_writelog_ex(log, -1,
                       "< ! > Abnormally end %s\n"
                       "================================================",
                       info);
        qv_writelog_ex(log, -2,
                       "< ! > Abnormally end %s\n"
                       "================================================",
                       info);
    } else {
        qv_writelog_ex(log, -1,
                       "< - > Normally end %s\n"
                       "================================================",
                       info);
        qv_writelog_ex(log, -2,
                       "< - > Normally end %s\n"
                       "================================================",
                       info);
    }
    qv_closelog_fd(log);
    // The handle is still allocated here, so its spec can be read after its files are closed.
    if ((log->log_spec & QV_LOGSPEC_STDERR) != 0) {
        fprintf(stderr, "Close log successed.\n");
    }
    qv_free_log_unit();
    return 0;
}

int qv_closelog(int iserr) {
    if (g_log_switch.load() == 2) {
        return vex_closelog != nullptr ? vex_closelog(iserr) : -1;
    }
    // Only the calling thread's handle is closed; handles opened by other threads stay in place.
    qv_closeshm();
    int result = qv_closelog_ex(iserr, "process");
    // Reset even when no handle was found, so qv_openlog may run again.
    g_log_switch.store(0);
    return result;
}

int qv_closelog_r(int iserr) {
    if (g_log_switch.load() == 2) {
        return vex_closelog_r != nullptr ? vex_closelog_r() : -1;
    }
    // Leaves the switch alone: the process log stays open for other threads.
    return qv_closelog_ex(iserr, "thread");
}

int qv_log_enabled(int level) {
    if (g_log_switch.load() == 2) {
        return vex_log_enabled != nullptr ? vex_log_enabled(level) : 0;
    }
    const qv_log_t* log = current_handle();
    // Mirrors qv_writelog_args: an open self-defined file always counts as enabled, other levels
    // face the current handle's mask.
    if (level >= 256 && level <= 263 && log->spf[level - 256] != nullptr) {
        return 1;
    }
    return level <= handle_mask(log) ? 1 : 0;
}
