/*
 * Thin wrappers over C library and POSIX calls for memory, descriptors, streams, directories,
 * signals, processes and System V shared memory, semaphores and message queues. Each wrapper makes
 * the same call with the same arguments and returns its result unchanged, logging a warning
 * through qv_callwarn when that result marks a failure. A few check first: empty paths or
 * commands, null streams or directories and negative keys are refused with -1 or null, some of
 * them without a log. The pathconf pair and qv_semop change how a failure is detected or retried,
 * and qv_malloc zero-fills its block.
 */
#include "qvlib/src/qv_func.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qvlib/src/qv_callwarn.h"

namespace {

// Returned by limit_of in place of -1 when a setting has no limit, so callers can tell that case
// apart from a failure, which still answers -1.
const long kNoLimit = -100;

// Null and "" count alike as empty.
bool empty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

// Keeps a null path or mode out of a %s conversion in the log formats.
const char* printable(const char* text) {
    return text != nullptr ? text : "(null)";
}

// pathconf and fpathconf answer -1 with errno untouched for a setting that
// has no limit; that is no failure.
template <typename Call>
long limit_of(Call call, bool* failed) {
    // errno is cleared before the call because -1 alone cannot tell failure from no limit. Traced:
    // -1 with errno still 0 gives kNoLimit (-100) and the caller's errno back; -1 with errno set
    // gives -1, *failed true and errno kept for the log; 255 gives 255 with the caller's errno
    // restored.
    int before = errno;
    errno = 0;
    long value = call();
    *failed = false;
    if (value == -1) {
        if (errno == 0) {
            errno = before;
            return kNoLimit;
        }
        *failed = true;
    } else {
        errno = before;
    }
    return value;
}

// The argument union semctl reads for the commands that take one.
union semctl_arg {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
    struct seminfo* info;
};

// Only the commands listed here read a fourth argument; for any other the variadic list is left
// untouched, so callers may omit it.
bool semctl_takes_arg(int cmd) {
    switch (cmd) {
        case SETVAL:
        case GETALL:
        case SETALL:
        case IPC_STAT:
        case IPC_SET:
        case IPC_INFO:
        case SEM_INFO:
        case SEM_STAT:
            return true;
        default:
            return false;
    }
}

}  // namespace

void* qv_calloc(size_t count, size_t size) {
    // A zero count or size is only warned about; calloc is still called and whatever it answers is
    // returned.
    if (count == 0 || size == 0) {
        qv_warn_call("calloc(%zu,%zu) call failed.Parameter was error.", count, size);
    }
    void* block = calloc(count, size);
    if (block == nullptr) {
        QV_WARN_ERRNO("calloc(%zu,%zu) call failed.error[%d] info is '%s'.", count, size);
    }
    return block;
}

void* qv_malloc(size_t size) {
    void* block = malloc(size);
    if (block == nullptr) {
        QV_WARN_ERRNO("malloc(%zu) call failed.error[%d] info is '%s'.", size);
        return nullptr;
    }
    // Unlike plain malloc, the block is cleared, so callers get zero bytes just as from calloc.
    memset(block, 0, size);
    return block;
}

void* qv_realloc(void* block, size_t size) {
    // When realloc fails it leaves the old block allocated and still owned by the caller; only
    // null comes back here.
    void* moved = realloc(block, size);
    if (moved == nullptr) {
        QV_WARN_ERRNO("realloc(%zu) failed.error[%d] info is '%s'.", size);
    }
    return moved;
}

void qv_free(void* block) {
    // Null is passed over without a call, so freeing twice through a pointer reset to null is
    // harmless.
    if (block != nullptr) {
        free(block);
    }
}

int qv_open(const char* path, int flags, int mode) {
    int fd = open(path, flags, mode);
    if (fd == -1) {
        // printable keeps a null path out of the %s conversion; flags and mode are logged as plain
        // integers.
        QV_WARN_ERRNO("open(%s,%d,%d) call failed.error[%d] info is '%s'.", printable(path), flags,
                      mode);
    }
    return fd;
}

ssize_t qv_read(int fd, void* buf, size_t n) {
    ssize_t rc = read(fd, buf, n);
    if (rc == -1) {
        QV_WARN_ERRNO("read(%d,%zu) call failed.error[%d] info is '%s'.", fd, n);
    }
    return rc;
}

ssize_t qv_write(int fd, const void* buf, size_t n) {
    ssize_t rc = write(fd, buf, n);
    if (rc == -1) {
        QV_WARN_ERRNO("write(%d,%zu) call failed.error[%d] info is '%s'.", fd, n);
    }
    return rc;
}

int qv_close(int fd) {
    int rc = close(fd);
    if (rc == -1) {
        QV_WARN_ERRNO("close(%d) call failed.error[%d] info is '%s'.", fd);
    }
    return rc;
}

int qv_fcntl(int fd, int cmd, long arg) {
    // The third argument is passed as a long and logged cast to int, so a value above the int
    // range shows truncated in the log only.
    int rc = fcntl(fd, cmd, arg);
    if (rc == -1) {
        QV_WARN_ERRNO("fcntl(%d,%d,%d) call failed.error[%d] info is '%s'.", fd, cmd,
                      static_cast<int>(arg));
    }
    return rc;
}

int qv_dup(int fd) {
    int rc = dup(fd);
    if (rc == -1) {
        QV_WARN_ERRNO("dup(%d) call failed.error[%d] info is '%s'.", fd);
    }
    return rc;
}

int qv_dup2(int fd, int to) {
    int rc = dup2(fd, to);
    if (rc == -1) {
        QV_WARN_ERRNO("dup2(%d) call failed.error[%d] info is '%s'.", fd);
    }
    return rc;
}

off_t qv_lseek(int fd, off_t offset, int whence) {
    off_t rc = lseek(fd, offset, whence);
    if (rc == -1) {
        QV_WARN_ERRNO("lseek(%d,%ld,%d) call failed.error(%d) info is %s.", fd,
                      static_cast<long>(offset), whence);
    }
    return rc;
}

int qv_pipe(int fds[2]) {
    int rc = pipe(fds);
    if (rc == -1) {
        QV_WARN_ERRNO("pipe() call failed.error(%d) info is %s.");
    }
    return rc;
}

int qv_stat(const char* path, struct stat* st) {
    int rc = stat(path, st);
    if (rc == -1) {
        QV_WARN_ERRNO("stat(%s) call failed.error[%d] info is '%s'.", printable(path));
    }
    return rc;
}

int qv_fstat(int fd, struct stat* st) {
    int rc = fstat(fd, st);
    if (rc == -1) {
        QV_WARN_ERRNO("fstat(%d) call failed.error[%d] info is '%s'.", fd);
    }
    return rc;
}

int qv_unlink(const char* path) {
    int rc = unlink(path);
    if (rc == -1) {
        QV_WARN_ERRNO("unlink(%s) call failed.error[%d] info is '%s'.", printable(path));
    }
    return rc;
}

int qv_fchmod(int fd, mode_t mode) {
    int rc = fchmod(fd, mode);
    if (rc == -1) {
        QV_WARN_ERRNO("fchmod(%d,%d) call failed,error[%d] info is '%s'.", fd,
                      static_cast<int>(mode));
    }
    return rc;
}

int qv_chdir(const char* path) {
    int rc = chdir(path);
    if (rc == -1) {
        QV_WARN_ERRNO("chdir(%s) call failed.error[%d] info is '%s'.", printable(path));
    }
    return rc;
}

int qv_fchdir(int fd) {
    int rc = fchdir(fd);
    if (rc == -1) {
        QV_WARN_ERRNO("fchdir(%d) call failed,error[%d] info is '%s'.", fd);
    }
    return rc;
}

int qv_fchown(int fd, uid_t owner, gid_t group) {
    int rc = fchown(fd, owner, group);
    if (rc == -1) {
        QV_WARN_ERRNO("fchown(%d,%d,%d) call failed,error[%d] info is '%s'.", fd,
                      static_cast<int>(owner), static_cast<int>(group));
    }
    return rc;
}

int qv_truncate(const char* path, off_t length) {
    int rc = truncate(path, length);
    if (rc == -1) {
        QV_WARN_ERRNO("truncate(%s,%ld) call failed.error[%d] info is '%s'.", printable(path),
                      static_cast<long>(length));
    }
    return rc;
}

int qv_ftruncate(int fd, off_t length) {
    int rc = ftruncate(fd, length);
    if (rc == -1) {
        QV_WARN_ERRNO("ftruncate(%d,%ld) call failed.error[%d] info is '%s'.", fd,
                      static_cast<long>(length));
    }
    return rc;
}

long qv_fpathconf(int fd, int name) {
    bool failed;
    // The lambdas delay each call until limit_of has cleared errno around it; fd and name are
    // captured by value.
    long value = limit_of([fd, name] { return fpathconf(fd, name); }, &failed);
    if (failed) {
        QV_WARN_ERRNO("fpathconf(%d,%d) call failed.error[%d] info is '%s'.", fd, name);
    }
    return value;
}

long qv_pathconf(const char* path, int name) {
    bool failed;
    long value = limit_of([path, name] { return pathconf(path, name); }, &failed);
    if (failed) {
        QV_WARN_ERRNO("pathconf(%s,%d) call failed.error[%d] info is '%s'.", printable(path), name);
    }
    return value;
}

void* qv_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    void* mapped = mmap(addr, length, prot, flags, fd, offset);
    // mmap marks failure with MAP_FAILED, not null, so callers must compare against that value.
    if (mapped == MAP_FAILED) {
        QV_WARN_ERRNO("mmap(%p,%zu,%d,%d,%d,%ld) call failed.error[%d] info is '%s'.", addr, length,
                      prot, flags, fd, static_cast<long>(offset));
    }
    return mapped;
}

int qv_munmap(void* addr, size_t length) {
    int rc = munmap(addr, length);
    if (rc == -1) {
        QV_WARN_ERRNO("munmap(%p,%zu) call filed.error[%d] info is '%s'.", addr, length);
    }
    return rc;
}

FILE* qv_fopen(const char* path, const char* mode) {
    FILE* stream = fopen(path, mode);
    if (stream == nullptr) {
        QV_WARN_ERRNO("fopen(\"%s\", \"%s\") failed.error[%d] info is '%s'.", printable(path),
                      printable(mode));
    }
    return stream;
}

int qv_fclose(FILE* stream) {
    int rc;
    // A null stream is turned into an EINVAL failure and logged like a failed fclose; any non-zero
    // result from fclose is reported as -1.
    if (stream == nullptr) {
        errno = EINVAL;
        rc = -1;
    } else {
        rc = fclose(stream);
    }
    if (rc != 0) {
        QV_WARN_ERRNO("fclose() call was failed.error[%d] info is '%s'.");
        return -1;
    }
    return 0;
}

FILE* qv_fdopen(int fd, const char* mode) {
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        QV_WARN_ERRNO("fdopen(%d,%s) call was failed.error[%d] info is '%s'.", fd, printable(mode));
    }
    return stream;
}

FILE* qv_freopen(const char* path, const char* mode, FILE* stream) {
    FILE* reopened = freopen(path, mode, stream);
    if (reopened == nullptr) {
        QV_WARN_ERRNO("freopen(%s,%s) call failed.error[%d] info is '%s'.", printable(path),
                      printable(mode));
    }
    return reopened;
}

char* qv_fgets(char* buf, int size, FILE* stream) {
    char* line = fgets(buf, size, stream);
    // fgets also answers null at end of file, which is normal; only a stream error is logged.
    if (line == nullptr && ferror(stream)) {
        QV_WARN_ERRNO("fgets(%d) call failed.error[%d] info is '%s'.", size);
    }
    return line;
}

int qv_fputs(const char* text, FILE* stream) {
    // Null text is refused with -1 before fputs, which would otherwise read through it.
    if (text == nullptr) {
        qv_warn_call("Parameter 'ptr' was NULL.");
        return -1;
    }
    int rc = fputs(text, stream);
    if (rc == EOF) {
        QV_WARN_ERRNO("fputs(len=%zu) call failed.error[%d] info is '%s'.", strlen(text));
    }
    return rc;
}

int qv_fseek(FILE* stream, long offset, int whence) {
    int rc = fseek(stream, offset, whence);
    if (rc == -1) {
        QV_WARN_ERRNO("fseek(%ld,%d) call failed.error[%d] info is '%s'.", offset, whence);
    }
    return rc;
}

long qv_ftell(FILE* stream) {
    long rc = ftell(stream);
    if (rc == -1) {
        QV_WARN_ERRNO("ftell() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

void qv_rewind(FILE* stream) {
    rewind(stream);
}

int qv_fgetpos(FILE* stream, fpos_t* pos) {
    int rc = fgetpos(stream, pos);
    if (rc == -1) {
        QV_WARN_ERRNO("fgetpos() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

int qv_fsetpos(FILE* stream, const fpos_t* pos) {
    int rc = fsetpos(stream, pos);
    if (rc == -1) {
        QV_WARN_ERRNO("fsetpos call failed.error[%d] info is '%s'.");
    }
    return rc;
}

int qv_remove(const char* path) {
    int rc = remove(path);
    if (rc == -1) {
        QV_WARN_ERRNO("remove(%s) call failed.error[%d] info is '%s'.", printable(path));
    }
    return rc;
}

int qv_rename(const char* from, const char* to) {
    // Empty or null names answer -1 without calling rename or logging, so errno keeps whatever
    // value it had.
    if (empty(from) || empty(to)) {
        return -1;
    }
    int rc = rename(from, to);
    if (rc == -1) {
        QV_WARN_ERRNO("rename(%s,%s) call failed.error[%d] info is '%s'.", from, to);
    }
    return rc;
}

FILE* qv_tmpfile() {
    FILE* stream = tmpfile();
    if (stream == nullptr) {
        QV_WARN_ERRNO("tmpfile() call failed.error[%d] info is '%s'.");
    }
    return stream;
}

FILE* qv_popen(const char* command, const char* type) {
    // An empty command or mode answers null without calling popen or logging.
    if (empty(command) || empty(type)) {
        return nullptr;
    }
    FILE* stream = popen(command, type);
    if (stream == nullptr) {
        QV_WARN_ERRNO("popen(%s,%s) call failed.error[%d] info is '%s'.", command, type);
    }
    return stream;
}

int qv_pclose(FILE* stream) {
    // A null stream answers -1 without calling pclose or logging.
    if (stream == nullptr) {
        return -1;
    }
    int rc = pclose(stream);
    if (rc == -1) {
        QV_WARN_ERRNO("pclose() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

DIR* qv_opendir(const char* path) {
    DIR* dir = opendir(path);
    if (dir == nullptr) {
        QV_WARN_ERRNO("opendir(%s) call failed.error[%d] info is '%s'.", printable(path));
    }
    return dir;
}

struct dirent* qv_readdir(DIR* dir) {
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
        QV_WARN_ERRNO("readdir() call failed.error[%d] info is '%s'.");
    }
    return entry;
}

int qv_closedir(DIR* dir) {
    int rc;
    // As in qv_fclose, a null directory becomes an EINVAL failure that is logged and answered with
    // -1.
    if (dir == nullptr) {
        errno = EINVAL;
        rc = -1;
    } else {
        rc = closedir(dir);
    }
    if (rc == -1) {
        QV_WARN_ERRNO("closedir() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

int qv_kill(pid_t pid, int sig) {
    int rc = kill(pid, sig);
    if (rc == -1) {
        QV_WARN_ERRNO("kill(%d,%d) call failed.error[%d] info is '%s'.", static_cast<int>(pid),
                      sig);
    } else if (pid == -1) {
        qv_warn_call("kill process(pid == -1 ) executed successfully.");
    }
    return rc;
}

int qv_raise(int sig) {
    int rc = raise(sig);
    if (rc != 0) {
        QV_WARN_ERRNO("raise(%d) call failed.error[%d] info is '%s'.", sig);
    }
    return rc;
}

unsigned int qv_alarm(unsigned int seconds) {
    // alarm cannot fail; it answers the seconds left of an earlier alarm, or 0 when none was set.
    return alarm(seconds);
}

int qv_sigemptyset(sigset_t* set) {
    int rc = sigemptyset(set);
    if (rc == -1) {
        QV_WARN_ERRNO("sigemptyset() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

int qv_sigfillset(sigset_t* set) {
    int rc = sigfillset(set);
    if (rc == -1) {
        QV_WARN_ERRNO("sigfillset() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

int qv_sigaddset(sigset_t* set, int sig) {
    int rc = sigaddset(set, sig);
    if (rc == -1) {
        QV_WARN_ERRNO("sigaddset(%d) call failed.error[%d] info is '%s'.", sig);
    }
    return rc;
}

int qv_sigdelset(sigset_t* set, int sig) {
    int rc = sigdelset(set, sig);
    if (rc == -1) {
        QV_WARN_ERRNO("sigdelset(%d) call failed.error[%d] info is '%s'.", sig);
    }
    return rc;
}

int qv_sigismember(const sigset_t* set, int sig) {
    int rc = sigismember(set, sig);
    if (rc == -1) {
        QV_WARN_ERRNO("sigismember(%d) call failed.error[%d] info is '%s'.", sig);
    }
    return rc;
}

int qv_sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
    int rc = sigaction(sig, action, old);
    if (rc == -1) {
        QV_WARN_ERRNO("sigaction(%d) call failed.error[%d] info is '%s'.", sig);
    }
    return rc;
}

int qv_sigprocmask(int how, const sigset_t* set, sigset_t* old) {
    int rc = sigprocmask(how, set, old);
    if (rc == -1) {
        QV_WARN_ERRNO("sigprocmask(%d) call failed.error[%d] info is '%s'.", how);
    }
    return rc;
}

int qv_sigpending(sigset_t* set) {
    int rc = sigpending(set);
    if (rc == -1) {
        QV_WARN_ERRNO("sigpending() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

int qv_sigsuspend(const sigset_t* mask) {
    int rc = sigsuspend(mask);
    if (rc == -1) {
        QV_WARN_ERRNO("sigsuspend() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

int qv_pause() {
    // pause returns only after a signal handler has run, always with -1, so nothing is logged.
    return pause();
}

pid_t qv_fork() {
    pid_t pid = fork();
    if (pid == -1) {
        QV_WARN_ERRNO("fork() call failed.error[%d] info is '%s'.");
    }
    return pid;
}

int qv_execve(const char* path, char* const argv[], char* const envp[]) {
    // execve returns only on failure, so reaching this line always logs; on success the process
    // image is replaced and nothing here runs.
    int rc = execve(path, argv, envp);
    QV_WARN_ERRNO("execve(%s) call failed.error[%d] info is '%s'.", printable(path));
    return rc;
}

pid_t qv_wait(int* status) {
    pid_t pid = wait(status);
    if (pid < 1) {
        QV_WARN_ERRNO("wait() call failed.error[%d] info is '%s'.");
    }
    return pid;
}

pid_t qv_waitpid(pid_t pid, int* status, int options) {
    pid_t rc = waitpid(pid, status, options);
    // Any result below 1 is logged, which covers the -1 failure and also a 0 answer.
    if (rc < 1) {
        QV_WARN_ERRNO("waitpid(%d,%d) call failed.error[%d] info is '%s'.", static_cast<int>(pid),
                      options);
    }
    return rc;
}

pid_t qv_getpid() {
    return getpid();
}

int qv_setpgid(pid_t pid, pid_t group) {
    int rc = setpgid(pid, group);
    if (rc == -1) {
        QV_WARN_ERRNO("setpgid(%d,%d) call failed.error[%d] info is '%s'.", static_cast<int>(pid),
                      static_cast<int>(group));
    }
    return rc;
}

int qv_setpgrp() {
    int rc = setpgrp();
    if (rc == -1) {
        QV_WARN_ERRNO("setpgrp() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

pid_t qv_getpgrp() {
    return getpgrp();
}

int qv_mkfifo(const char* path, mode_t mode) {
    if (empty(path)) {
        return -1;
    }
    int rc = mkfifo(path, mode);
    if (rc == -1) {
        QV_WARN_ERRNO("mkfifo(%s,%d) call failed.error[%d] info is '%s'.", path,
                      static_cast<int>(mode));
    }
    return rc;
}

key_t qv_ftok(const char* path, int proj) {
    key_t key = ftok(path, proj);
    if (key == -1) {
        // ftok uses only the low byte of proj, so it is logged as a character.
        QV_WARN_ERRNO("ftok(%s,%c) call failed.error[%d] info is '%s'.", printable(path), proj);
    }
    return key;
}

int qv_shmget(key_t key, size_t size, int flags) {
    // A negative key is refused without a call or log; IPC_PRIVATE, which is 0, still passes.
    if (key < 0) {
        return -1;
    }
    int id = shmget(key, size, flags);
    if (id == -1) {
        QV_WARN_ERRNO("shmget(%d,%zu,%d) call failed.error[%d] info is '%s'.",
                      static_cast<int>(key), size, flags);
    }
    return id;
}

void* qv_shmat(int id, const void* addr, int flags) {
    void* attached = shmat(id, addr, flags);
    // shmat marks failure with (void*)-1, not null, so callers must compare against that value.
    if (attached == reinterpret_cast<void*>(-1)) {
        QV_WARN_ERRNO("shmat(%d,%d) call failed.error[%d] info is '%s'.", id, flags);
    }
    return attached;
}

int qv_shmdt(const void* addr) {
    int rc = shmdt(addr);
    if (rc == -1) {
        QV_WARN_ERRNO("shmdt() call failed.error[%d] info is '%s'.");
    }
    return rc;
}

int qv_shmctl(int id, int cmd, struct shmid_ds* buf) {
    int rc = shmctl(id, cmd, buf);
    if (rc == -1) {
        QV_WARN_ERRNO("shmctl(%d,%d) call failed.error[%d] info is '%s'.", id, cmd);
    }
    return rc;
}

int qv_semget(key_t key, int count, int flags) {
    int id = semget(key, count, flags);
    if (id == -1) {
        QV_WARN_ERRNO("semget(%d,%d,%d) call failed.error[%d] info is '%s'.", static_cast<int>(key),
                      count, flags);
    }
    return id;
}

int qv_semctl(int id, int num, int cmd, ...) {
    int rc;
    if (semctl_takes_arg(cmd)) {
        va_list args;
        va_start(args, cmd);
        // The union is read by value as the single variadic argument and forwarded unchanged to
        // semctl.
        semctl_arg arg = va_arg(args, semctl_arg);
        va_end(args);
        rc = semctl(id, num, cmd, arg);
    } else {
        rc = semctl(id, num, cmd);
    }
    if (rc == -1) {
        QV_WARN_ERRNO("semctl(%d,%d,%d) call failed.error[%d] info is '%s'.", id, num, cmd);
    }
    return rc;
}

int qv_semop(int id, struct sembuf* ops, size_t count) {
    int rc;
    // A semop interrupted by a signal is repeated until it completes or fails for another reason,
    // so callers never see EINTR from it.
    do {
        rc = semop(id, ops, count);
    } while (rc == -1 && errno == EINTR);
    if (rc == -1) {
        QV_WARN_ERRNO("semop(%d) call failed.error[%d] info is '%s'.", id);
    }
    return rc;
}

int qv_msgget(key_t key, int flags) {
    int id = msgget(key, flags);
    if (id == -1) {
        QV_WARN_ERRNO("msgget(%d,%d) call failed.error[%d] info is '%s'.", static_cast<int>(key),
                      flags);
    }
    return id;
}

int qv_msgctl(int id, int cmd, struct msqid_ds* buf) {
    int rc = msgctl(id, cmd, buf);
    if (rc == -1) {
        QV_WARN_ERRNO("msgctl(%d,%d) call failed.error[%d] info is '%s'.", id, cmd);
    }
    return rc;
}

int qv_msgsnd(int id, const void* msg, size_t size, int flags) {
    int rc = msgsnd(id, msg, size, flags);
    if (rc == -1) {
        QV_WARN_ERRNO("msgsnd(%d,%zu,%d) call failed.error[%d] info is '%s'.", id, size, flags);
    }
    return rc;
}

ssize_t qv_msgrcv(int id, void* msg, size_t size, long type, int flags) {
    // On success msgrcv answers the number of bytes copied into the message text, which is
    // returned unchanged.
    ssize_t rc = msgrcv(id, msg, size, type, flags);
    if (rc == -1) {
        QV_WARN_ERRNO("msgrcv(%d,%zu,%ld,%d) call failed.error[%d] info is '%s'.", id, size, type,
                      flags);
    }
    return rc;
}
