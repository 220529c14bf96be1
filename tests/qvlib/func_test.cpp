// The wrappers of memory, file, stream, directory, signal, process and IPC
// calls: a sample of each kind fails on purpose and must leave its exact
// warning line with the call's own answer and errno; the rows that refuse
// an argument must do so without a call and without a line; successful
// calls stay silent.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "qvlib/src/qv_func.h"
#include "tests/support/test_util.h"

using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

// The huge allocation below must fail with null, as the C library's does,
// rather than stop the sanitizer build.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// Builds the shared ending of every warning from the errno value and its strerror text; errno 0
// still gets an ending, and the readdir test expects that.
std::string quoted_tail(int err) {
    return "error[" + std::to_string(err) + "] info is '" + strerror(err) + "'.";
}

// A table row holds a label, the wrapped call, the value the call must return (pointers pass
// through as_long), the errno expected afterwards and the exact warning text.
struct Case {
    const char* what;
    std::function<long()> call;
    long answer;
    int err;           // errno after the call; 0: left as it was
    std::string line;  // the warning; empty: nothing may be logged
};

// Each row gets its own stderr capture and errno reset to 0. An expected err of 0 therefore proves
// the wrapper left errno untouched, and an empty line proves nothing was written. A non-empty line
// must appear exactly once, so a warning logged twice also fails.
void run_cases(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        // Every row shares the assertions below, so each failure is tagged with the row's label to
        // show which call broke.
        SCOPED_TRACE(c.what);
        stderr_capture captured;
        errno = 0;
        EXPECT_EQ(c.call(), c.answer);
        EXPECT_EQ(errno, c.err);
        if (c.line.empty()) {
            EXPECT_EQ(captured.text(), "");
        } else {
            EXPECT_EQ(captured.count(c.line), 1u) << captured.text();
        }
    }
}

// Lets pointer answers sit in the long answer column: null compares as 0 and MAP_FAILED as its
// integer value.
long as_long(const void* p) {
    return static_cast<long>(reinterpret_cast<intptr_t>(p));
}

}  // namespace

TEST(FileWrappers, FailuresLogTheirCallAndKeepAnswerAndErrno) {
    temp_dir dir;
    std::string missing = dir.file("missing");
    std::string existing = dir.write("existing", "x");
    char buf[16];
    // The warnings print arguments as plain integers, so mode 0644 appears as 420 and SEEK_CUR as
    // its number. The punctuation is expected exactly as each wrapper writes it. The last row
    // refuses an empty path with -1, never reaching mkfifo, so errno stays 0 and nothing is
    // logged.
    Case cases[] = {
        {"close", [] { return qv_close(-1); }, -1, EBADF,
         "close(-1) call failed." + quoted_tail(EBADF)},
        {"read", [&] { return static_cast<long>(qv_read(-1, buf, 4)); }, -1, EBADF,
         "read(-1,4) call failed." + quoted_tail(EBADF)},
        {"lseek", [] { return static_cast<long>(qv_lseek(-1, 5, SEEK_CUR)); }, -1, EBADF,
         "lseek(-1,5,1) call failed.error(9) info is Bad file descriptor."},
        {"open", [&] { return qv_open(missing.c_str(), O_RDONLY, 0); }, -1, ENOENT,
         "open(" + missing + ",0,0) call failed." + quoted_tail(ENOENT)},
        {"fchmod", [] { return qv_fchmod(-1, 0644); }, -1, EBADF,
         "fchmod(-1,420) call failed," + quoted_tail(EBADF)},
        {"truncate", [&] { return qv_truncate(missing.c_str(), 10); }, -1, ENOENT,
         "truncate(" + missing + ",10) call failed." + quoted_tail(ENOENT)},
        {"fpathconf", [] { return qv_fpathconf(-1, _PC_NAME_MAX); }, -1, EBADF,
         "fpathconf(-1,3) call failed." + quoted_tail(EBADF)},
        {"mmap",
         [] { return as_long(qv_mmap(nullptr, 0, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)); },
         as_long(MAP_FAILED), EINVAL, "mmap((nil),0,1,34,-1,0) call failed." + quoted_tail(EINVAL)},
        {"munmap", [] { return qv_munmap(reinterpret_cast<void*>(1), 10); }, -1, EINVAL,
         "munmap(0x1,10) call filed." + quoted_tail(EINVAL)},
        {"mkfifo", [&] { return qv_mkfifo(existing.c_str(), 0644); }, -1, EEXIST,
         "mkfifo(" + existing + ",420) call failed." + quoted_tail(EEXIST)},
        {"mkfifo of an empty path", [] { return qv_mkfifo("", 0644); }, -1, 0, ""},
    };
    // The sizeof ratio gives the row count of the local array.
    run_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

// A setting the system reports as having no limit must come back as -100, with errno still 0 and
// nothing logged, which keeps it apart from the -1 of a real failure.
TEST(FileWrappers, SettingsWithoutALimitAnswerMinus100Silently) {
    int pipe_fds[2];
    // A real pipe descriptor makes sure fpathconf sees a valid descriptor, so the row tests only
    // the missing limit and not a bad descriptor.
    ASSERT_EQ(pipe(pipe_fds), 0);
    temp_dir dir;
    Case cases[] = {
        {"fpathconf", [&] { return qv_fpathconf(pipe_fds[0], _PC_SOCK_MAXBUF); }, -100, 0, ""},
        {"pathconf", [&] { return qv_pathconf(dir.path().c_str(), _PC_SOCK_MAXBUF); }, -100, 0, ""},
    };
    run_cases(cases, sizeof(cases) / sizeof(cases[0]));
    // The lambdas capture pipe_fds by reference, so the ends are closed only after the table has
    // run.
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST(StreamWrappers, FailuresRefusalsAndTheEndOfAStream) {
    temp_dir dir;
    std::string missing = dir.file("missing");
    std::string path = dir.write("text", "one line\n");
    FILE* writer = fopen(dir.file("out").c_str(), "w");
    FILE* reader = fopen(path.c_str(), "r");
    char buf[16];
    // fputs of null warns about the parameter without calling fputs, leaving errno at 0. fgets at
    // the end of a stream answers null silently, because that is not a failure. An empty rename
    // name, an empty popen command and a null pclose are all refused silently. The two fgets rows
    // on reader depend on their order: the first consumes the only line.
    Case cases[] = {
        {"fopen", [&] { return as_long(qv_fopen(missing.c_str(), "r")); }, 0, ENOENT,
         "fopen(\"" + missing + "\", \"r\") failed." + quoted_tail(ENOENT)},
        {"fputs of null", [&] { return qv_fputs(nullptr, writer); }, -1, 0,
         "Parameter 'ptr' was NULL."},
        {"fgets from a write-only stream", [&] { return as_long(qv_fgets(buf, 16, writer)); }, 0,
         EBADF, "fgets(16) call failed." + quoted_tail(EBADF)},
        {"fgets of the line", [&] { return as_long(qv_fgets(buf, 16, reader)) != 0 ? 1L : 0L; }, 1,
         0, ""},
        {"fgets at the end", [&] { return as_long(qv_fgets(buf, 16, reader)); }, 0, 0, ""},
        {"rename of an empty name", [&] { return qv_rename("", path.c_str()); }, -1, 0, ""},
        {"rename of a missing file", [&] { return qv_rename(missing.c_str(), path.c_str()); }, -1,
         ENOENT, "rename(" + missing + "," + path + ") call failed." + quoted_tail(ENOENT)},
        {"popen of an empty command", [] { return as_long(qv_popen("", "r")); }, 0, 0, ""},
        {"pclose of null", [] { return qv_pclose(nullptr); }, -1, 0, ""},
    };
    run_cases(cases, sizeof(cases) / sizeof(cases[0]));
    // writer stays open on purpose for the successful qv_fclose at the end.
    fclose(reader);

    // A close that cannot flush its buffer.
    // (The capture flushes every stream when it starts, so it starts first.)
    stderr_capture captured;
    // /dev/full opens fine but every write fails with ENOSPC, so the buffered "pending" fails only
    // when fclose flushes it.
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    fputs("pending", full);
    // The close still answers -1, and the warning carries the ENOSPC from the failed flush.
    EXPECT_EQ(qv_fclose(full), -1);
    EXPECT_TRUE(captured.contains("fclose() call was failed." + quoted_tail(ENOSPC)));
    EXPECT_EQ(qv_fclose(writer), 0);
}

TEST(DirectoryWrappers, ReaddirLogsAtTheEndAndClosedirRefusesNull) {
    temp_dir dir;
    dir.write("a", "");
    // The directory holds ".", ".." and the one file, which gives the count of 3 below.
    DIR* d = qv_opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    stderr_capture captured;
    int entries = 0;
    errno = 0;  // the end of a directory leaves errno as it was
    while (qv_readdir(d) != nullptr) ++entries;
    EXPECT_EQ(entries, 3);  // ".", ".." and "a"
    // Reaching the end of the directory is itself logged once as a failure; errno is 0 there, so
    // the ending reads error[0].
    EXPECT_EQ(captured.count("readdir() call failed." + quoted_tail(0)), 1u) << captured.text();
    EXPECT_EQ(qv_closedir(d), 0);
    // A null handle is refused with -1, and the warning carries an EINVAL ending.
    EXPECT_EQ(qv_closedir(nullptr), -1);
    EXPECT_TRUE(captured.contains("closedir() call failed." + quoted_tail(EINVAL)));
}

TEST(MemoryWrappers, BlocksComeZeroedAndFailuresAreLogged) {
    // The block is filled with 0xab and freed first. If the allocator hands it back to qv_malloc,
    // the zero check below shows the wrapper cleared the memory.
    unsigned char* dirty = static_cast<unsigned char*>(malloc(16));
    memset(dirty, 0xab, 16);
    free(dirty);
    unsigned char* block = static_cast<unsigned char*>(qv_malloc(16));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;
    qv_free(block);
    // qv_free must accept null without logging anything the test would see.
    qv_free(nullptr);

    // 2^50 bytes (1125899906842624) is more than the allocator grants, so malloc and realloc fail
    // with ENOMEM. The sanitizer option at the top makes that a null answer.
    const size_t huge = size_t{1} << 50;
    Case cases[] = {
        {"calloc of zero",
         [] {
             // qv_calloc(0,8) warns about the parameter. Whatever comes back is freed and the row
             // answers 0, so only the warning and the untouched errno are checked.
             void* p = qv_calloc(0, 8);
             free(p);
             return 0L;
         },
         0, 0, "calloc(0,8) call failed.Parameter was error."},
        {"malloc", [&] { return as_long(qv_malloc(huge)); }, 0, ENOMEM,
         "malloc(" + std::to_string(huge) + ") call failed." + quoted_tail(ENOMEM)},
        {"realloc", [&] { return as_long(qv_realloc(nullptr, huge)); }, 0, ENOMEM,
         "realloc(" + std::to_string(huge) + ") failed." + quoted_tail(ENOMEM)},
    };
    run_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(ProcessWrappers, SignalAndProcessCallFailures) {
    sigset_t set;
    sigemptyset(&set);
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    char* argv[] = {const_cast<char*>("prog"), nullptr};
    char* envp[] = {nullptr};
    // kill(-1,0) succeeds yet still writes a line, unlike the other successful calls. execve of a
    // missing path returns -1 instead of replacing the process. waitpid with WNOHANG and no
    // children fails with ECHILD, and its options print as an integer.
    Case cases[] = {
        {"kill", [] { return qv_kill(0x3fffffff, 0); }, -1, ESRCH,
         "kill(1073741823,0) call failed." + quoted_tail(ESRCH)},
        {"kill of every process with signal 0", [] { return qv_kill(-1, 0); }, 0, 0,
         "kill process(pid == -1 ) executed successfully."},
        {"raise", [] { return qv_raise(9999); }, -1, EINVAL,
         "raise(9999) call failed." + quoted_tail(EINVAL)},
        {"sigaddset", [&] { return qv_sigaddset(&set, 9999); }, -1, EINVAL,
         "sigaddset(9999) call failed." + quoted_tail(EINVAL)},
        {"sigaction", [&] { return qv_sigaction(SIGKILL, &action, nullptr); }, -1, EINVAL,
         "sigaction(9) call failed." + quoted_tail(EINVAL)},
        {"execve", [&] { return qv_execve("/nonexistent/prog", argv, envp); }, -1, ENOENT,
         "execve(/nonexistent/prog) call failed." + quoted_tail(ENOENT)},
        {"setpgid", [] { return qv_setpgid(-5, 0); }, -1, EINVAL,
         "setpgid(-5,0) call failed." + quoted_tail(EINVAL)},
        {"waitpid without children",
         [] {
             int status;
             return static_cast<long>(qv_waitpid(-1, &status, WNOHANG));
         },
         -1, ECHILD, "waitpid(-1,1) call failed." + quoted_tail(ECHILD)},
    };
    run_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

// The child blocks in pause, so a WNOHANG wait finds no exited child and answers 0. The wrapper
// still writes its "call failed" line for that 0.
TEST(ProcessWrappers, WaitpidWithNoExitedChildAnswersZeroAndWarns) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    stderr_capture captured;
    int status = 0;
    EXPECT_EQ(qv_waitpid(child, &status, WNOHANG), 0);
    EXPECT_TRUE(captured.contains("waitpid(" + std::to_string(child) + ",1) call failed."));
    // Killing and then reaping with a blocking wait returns the child's pid, so no child outlives
    // the test.
    kill(child, SIGKILL);
    EXPECT_EQ(qv_waitpid(child, &status, 0), child);
}

TEST(IpcWrappers, FailuresRefusalsAndASilentRoundTrip) {
    char msg[16];
    // A negative key is refused without a call and without a line. 0x7fff1234 prints in decimal as
    // 2147422772, and IPC_NOWAIT prints as its integer value.
    Case cases[] = {
        {"shmget of a negative key", [] { return qv_shmget(-1, 16, 0); }, -1, 0, ""},
        {"shmget of a missing key", [] { return qv_shmget(0x7fff1234, 16, 0); }, -1, ENOENT,
         "shmget(2147422772,16,0) call failed." + quoted_tail(ENOENT)},
        {"shmat", [] { return as_long(qv_shmat(-1, nullptr, 0)); }, -1, EINVAL,
         "shmat(-1,0) call failed." + quoted_tail(EINVAL)},
        {"semctl", [] { return qv_semctl(-1, 0, IPC_RMID); }, -1, EINVAL,
         "semctl(-1,0,0) call failed." + quoted_tail(EINVAL)},
        {"msgrcv", [&] { return static_cast<long>(qv_msgrcv(-1, msg, 16, 0, IPC_NOWAIT)); }, -1,
         EINVAL, "msgrcv(-1,16,0,2048) call failed." + quoted_tail(EINVAL)},
    };
    run_cases(cases, sizeof(cases) / sizeof(cases[0]));

    // One capture spans the whole round trip; every call succeeds, so it must stay empty.
    stderr_capture captured;
    int sem = qv_semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    ASSERT_GE(sem, 0);
    // The union is the argument form semctl takes; SETVAL reads the val member.
    union {
        int val;
        semid_ds* buf;
        unsigned short* array;
    } arg;
    arg.val = 3;
    EXPECT_EQ(qv_semctl(sem, 0, SETVAL, arg), 0);
    // Semaphore 0 is lowered by 2 from 3, so it never waits. GETVAL then reads 1.
    sembuf take{0, -2, 0};
    EXPECT_EQ(qv_semop(sem, &take, 1), 0);
    EXPECT_EQ(qv_semctl(sem, 0, GETVAL), 1);
    // Removing the set and the segment keeps the private IPC objects from outliving the test.
    EXPECT_EQ(qv_semctl(sem, 0, IPC_RMID), 0);

    int shm = qv_shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(shm, 0);
    void* at = qv_shmat(shm, nullptr, 0);
    // shmat reports failure as (void*)-1, not as null.
    ASSERT_NE(at, reinterpret_cast<void*>(-1));
    EXPECT_EQ(qv_shmdt(at), 0);
    EXPECT_EQ(qv_shmctl(shm, IPC_RMID, nullptr), 0);
    EXPECT_EQ(captured.text(), "");
}
