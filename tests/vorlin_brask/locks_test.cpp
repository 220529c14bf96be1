// test-labels: services
// The cluster read and write locks between shells on a real ZooKeeper:
// writers exclude each other and readers, readers share (the command-line
// tool lists them as holders), a waiting writer holds new readers off;
// each mode's lock is given back after the script,
// after a stop signal, a failed fork or a failed exec; missing semaphores
// and a reader list that cannot be read fail the lock; the script gets
// none of the shell's own open files, whether or not the shell can list
// its descriptors.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"
#include "tests/support/zk_test_client.h"
#include "tests/vorlin_brask/brask_fixture.h"

namespace {

using brask_testing::brask_home;
using vorlin_test::child_process;
using vorlin_test::wait_until;

using BraskLocks = brask_testing::BraskCluster;
using brask_testing::kRead;
using brask_testing::kWrite;
using brask_testing::span;

TEST_F(BraskLocks, EachModeTakesItsLockAndGivesItBackAfterTheScript) {
    struct Case {
        std::vector<std::string> mode;
        const char* taken;
        const char* unlocking;  // the mode as the log shows it
        const char* released;
    } cases[] = {
        {{"-r"}, "trying to get read lock", "try to unlock 1", "release read lock result=0"},
        {{"--rlock"}, "trying to get read lock", "try to unlock 1", "release read lock result=0"},
        {{"-w"}, "trying to get write lock", "try to unlock 2", "release write lock result=0"},
        {{"--wlock"}, "trying to get write lock", "try to unlock 2", "release write lock result=0"},
        {{"-w", "-r"}, "trying to get read lock", "try to unlock 1", "release read lock result=0"},
        {{"-r", "-w"},
         "trying to get write lock",
         "try to unlock 2",
         "release write lock result=0"},
    };
    for (const Case& c : cases) {
        home_.clear_log();
        std::vector<std::string> args = c.mode;
        args.insert(args.end(), {script_, "x", "nowait", "4"});
        vorlin_test::program_outcome run = home_.run(args);
        EXPECT_EQ(4, run.status) << c.mode[0] << run.err;
        EXPECT_TRUE(home_.log_has(c.taken)) << home_.log();
        EXPECT_TRUE(home_.log_has("successfully got lock"));
        EXPECT_TRUE(home_.log_has(c.unlocking)) << home_.log();
        EXPECT_TRUE(home_.log_has(c.released)) << home_.log();
        EXPECT_TRUE(lock_free());
    }
}

TEST_F(BraskLocks, WritersNeverOverlap) {
    child_process one, two;
    start(one, {"-w"}, "one", true);
    ASSERT_TRUE(home_.wait_for("in.one")) << home_.output("one");
    start(two, {"-w"}, "two");
    // The second writer is asking for the lock while the first holds it.
    ASSERT_TRUE(wait_log("acquire write lock ing...", 2));
    EXPECT_FALSE(home_.exists("in.two"));
    go("one");
    EXPECT_EQ(0, one.wait_exit()) << home_.output("one");
    EXPECT_EQ(0, two.wait_exit()) << home_.output("two");
    std::map<std::string, span> s = spans();
    ASSERT_EQ(2u, s.size());
    EXPECT_LE(s["one"].end, s["two"].start);
}

TEST_F(BraskLocks, FiveReadersHoldTheLockTogether) {
    child_process readers[5];
    for (int i = 0; i < 5; ++i) start(readers[i], {"-r"}, "r" + std::to_string(i), true);
    // No script can end before its go file: all five run at once.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(home_.wait_for("in.r" + std::to_string(i))) << home_.output("r0");
    // The command-line tool shows each of them as a holder of the read
    // semaphore: its host, the shell's process and the session's prefix.
    vorlin_test::program_outcome listed =
        home_.run_tool({"cluster", "list-semaphore-holder", std::string("--key=") + kRead});
    ASSERT_EQ(0, listed.status) << listed.err;
    EXPECT_EQ("", listed.err);
    std::vector<std::string> inside = vorlin_test::lines_of(listed.out);
    ASSERT_EQ(5u, inside.size()) << listed.out;
    char host[128] = "";
    gethostname(host, sizeof(host));
    for (child_process& reader : readers) {
        std::string start = std::string(host) + " pid:" + std::to_string(reader.pid()) + " sid:x-";
        int found = 0;
        for (const std::string& holder : inside) found += holder.rfind(start, 0) == 0;
        EXPECT_EQ(1, found) << start << "\n" << listed.out;
    }
    EXPECT_TRUE(holders(kWrite).empty()) << "readers hold the write semaphore only to enter";
    for (int i = 0; i < 5; ++i) go("r" + std::to_string(i));
    for (child_process& reader : readers) EXPECT_EQ(0, reader.wait_exit());
    EXPECT_TRUE(lock_free());
}

TEST_F(BraskLocks, AWriterWaitsForRunningReadersAndHoldsNewOnesOff) {
    child_process first, writer, late;
    start(first, {"-r"}, "first", true);
    ASSERT_TRUE(home_.wait_for("in.first")) << home_.output("first");
    start(writer, {"-w"}, "writer");
    ASSERT_TRUE(wait_log("current readers: 1")) << home_.log();
    start(late, {"-r"}, "late");
    ASSERT_TRUE(wait_log("trying to get read lock", 2));
    EXPECT_FALSE(home_.exists("in.writer"));
    EXPECT_FALSE(home_.exists("in.late"));
    go("first");
    EXPECT_EQ(0, first.wait_exit());
    EXPECT_EQ(0, writer.wait_exit()) << home_.output("writer");
    EXPECT_EQ(0, late.wait_exit()) << home_.output("late");
    std::map<std::string, span> s = spans();
    ASSERT_EQ(3u, s.size());
    EXPECT_LE(s["first"].end, s["writer"].start);
    EXPECT_LE(s["writer"].end, s["late"].start);
    EXPECT_TRUE(lock_free());
}

TEST_F(BraskLocks, AStopSignalWhileWaitingGivesBackWhatWasTaken) {
    child_process reader, writer;
    start(reader, {"-r"}, "reader", true);
    ASSERT_TRUE(home_.wait_for("in.reader"));
    // A writer waiting for the reader holds the write semaphore.
    start(writer, {"-w"}, "writer");
    ASSERT_TRUE(wait_log("current readers: 1"));
    ASSERT_EQ(1u, holders(kWrite).size());
    kill(writer.pid(), SIGTERM);
    EXPECT_EQ(128 + SIGTERM, writer.wait_exit()) << home_.output("writer");
    EXPECT_TRUE(home_.log_has("release write lock result=0")) << home_.log();
    EXPECT_TRUE(holders(kWrite).empty());
    EXPECT_FALSE(home_.exists("in.writer"));
    EXPECT_EQ("", home_.output("writer"));

    // A reader waiting for a writer is stopped the same way.
    child_process holder, waiting;
    go("reader");
    EXPECT_EQ(0, reader.wait_exit());
    start(holder, {"-w"}, "holder", true);
    ASSERT_TRUE(home_.wait_for("in.holder"));
    home_.clear_log();
    start(waiting, {"-r"}, "waiting");
    ASSERT_TRUE(wait_log("trying to get read lock"));
    kill(waiting.pid(), SIGINT);
    EXPECT_EQ(128 + SIGINT, waiting.wait_exit());
    EXPECT_FALSE(home_.exists("in.waiting"));
    go("holder");
    EXPECT_EQ(0, holder.wait_exit());
    EXPECT_TRUE(lock_free());
}

TEST_F(BraskLocks, AStopSignalDuringTheScriptEndsItBeforeTheLockIsGivenBack) {
    std::string script =
        home_.script("loop.sh", "touch WORK/started\nwhile :; do sleep 0.05; done\n");
    child_process shell;
    home_.start(shell, {"-w", script}, "shell");
    ASSERT_TRUE(home_.wait_for("started"));
    ASSERT_EQ(1u, holders(kWrite).size());
    kill(shell.pid(), SIGTERM);
    EXPECT_EQ(128 + SIGTERM, shell.wait_exit());
    EXPECT_TRUE(home_.log_has("exec script result 15")) << home_.log();
    EXPECT_TRUE(home_.log_has("release write lock result=0"));
}

TEST_F(BraskLocks, AKilledShellTakesItsScriptsWholeProcessGroupWithIt) {
    // The work is done by what the script starts: here a child it waits for.
    // Told to stop, the script cleans up first.
    std::string script =
        home_.script("tree.sh",
                     "trap 'touch WORK/cleaned; exit 3' TERM\nsleep 30 &\n"
                     "echo \"$$ $!\" > WORK/tree.part\nmv WORK/tree.part WORK/tree\nwait\n");
    for (const char* mode : {"-s", "-w"}) {
        unlink(home_.work("tree").c_str());
        unlink(home_.work("cleaned").c_str());
        child_process shell;
        home_.start(shell, {mode, script}, "shell");
        ASSERT_TRUE(home_.wait_for("tree")) << home_.output("shell");
        pid_t script_pid = 0, sleep_pid = 0;
        std::istringstream(vorlin_test::read_file(home_.work("tree"))) >> script_pid >> sleep_pid;
        ASSERT_GT(sleep_pid, 0);
        kill(shell.pid(), SIGKILL);
        EXPECT_EQ(-1, shell.wait_exit());
        bool ended = wait_until(
            [&] {
                return !brask_testing::process_alive(script_pid) &&
                       !brask_testing::process_alive(sleep_pid) &&
                       brask_testing::group_members(script_pid).empty();
            },
            std::chrono::seconds(1));
        EXPECT_TRUE(ended) << mode;
        EXPECT_TRUE(home_.exists("cleaned")) << mode;
        if (!ended) {
            kill(sleep_pid, SIGKILL);
            kill(script_pid, SIGKILL);
        }
    }
}

// Makes every later fork fail while threads can still be started: a clone
// that copies the address space (no CLONE_VM) answers EAGAIN, and clone3
// (whose flags a filter cannot read) is refused so that thread creation
// falls back to clone.
void refuse_fork() {
    static sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static sock_fprog filter = {sizeof(program) / sizeof(program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        _exit(125);
}

TEST_F(BraskLocks, AFailedForkIsReportedAndTheLockGivenBack) {
    child_process shell;
    shell.start(home_.command({"-w", script_, "x"}), home_.work("out"), home_.work("err"),
                refuse_fork);
    EXPECT_EQ(1, shell.wait_exit()) << vorlin_test::read_file(home_.work("err"));
    EXPECT_EQ("create script process failed: Resource temporarily unavailable\n",
              vorlin_test::read_file(home_.work("err")));
    EXPECT_FALSE(home_.exists("in.x"));
    EXPECT_TRUE(home_.log_has("successfully got write lock")) << home_.log();
    EXPECT_TRUE(home_.log_has("release write lock result=0"));
}

TEST_F(BraskLocks, AFailedExecIsReportedAndTheLockGivenBack) {
    vorlin_test::program_outcome run = vorlin_test::run_program_streams(
        {"env", "PATH=" + home_.work(""), home_.brask(), "-r", script_, "x"});
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_FALSE(home_.exists("in.x"));
    EXPECT_TRUE(home_.log_has("exec script failed, errorNo such file or directory")) << home_.log();
    EXPECT_TRUE(home_.log_has("release read lock result=0"));
}

// "<prefix><number><suffix>" into `out`, without the C library's
// formatting: the caller is a forked copy of a process with threads.
void with_number(char* out, const char* prefix, unsigned number, const char* suffix) {
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (*prefix != '\0') *out++ = *prefix++;
    while (count > 0) *out++ = digits[--count];
    while (*suffix != '\0') *out++ = *suffix++;
    *out = '\0';
}

// Writes "<id> <id> 1" to the id map `file` of this process.
bool map_own_id(const char* file, unsigned id) {
    char text[64];
    char first[32];
    with_number(first, "", id, " ");
    with_number(text, first, id, " 1");
    int fd = open(file, O_WRONLY);
    ssize_t length = static_cast<ssize_t>(strlen(text));
    bool written = fd >= 0 && write(fd, text, length) == length;
    if (fd >= 0) close(fd);
    return written;
}

// For the child of a test, after the fork: its descriptor listing in /proc
// covered with an empty folder, in a mount namespace of its own.
void hide_own_fd_listing() {
    char path[64];
    with_number(path, "/proc/", static_cast<unsigned>(getpid()), "/fd");
    if (unshare(CLONE_NEWNS) != 0) {
        // Without the right to, in a user namespace of its own.
        unsigned uid = getuid(), gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(125);
        int fd = open("/proc/self/setgroups", O_WRONLY);
        if (fd < 0 || write(fd, "deny", 4) != 4) _exit(125);
        close(fd);
        if (!map_own_id("/proc/self/uid_map", uid) || !map_own_id("/proc/self/gid_map", gid))
            _exit(125);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", path, "tmpfs", 0, nullptr) != 0)
        _exit(125);
}

TEST_F(BraskLocks, TheScriptGetsTheCallersFilesButNoneOfTheShellsOwn) {
    // The shell's log files, its ZooKeeper socket and the client's pipe
    // would live on in whatever the script starts; a file its caller
    // passed on (descriptor 3 here) must still reach the script, also when
    // the shell cannot list its descriptors.
    std::string script = home_.script("fds.sh",
                                      "echo $$ > WORK/pid.part\nmv WORK/pid.part WORK/pid\n"
                                      "while [ ! -e WORK/go ]; do sleep 0.02; done\n"
                                      "read line <&3\necho \"$line\" > WORK/passed\n");
    std::string passed = home_.work("passed.in");
    vorlin_test::write_file(passed, "from the caller\n");
    for (bool listed : {true, false}) {
        for (const char* mode : {"-s", "-r", "-w"}) {
            std::string shown = std::string(mode) + (listed ? "" : " without a listing");
            for (const char* file : {"pid", "go", "passed"}) unlink(home_.work(file).c_str());
            child_process shell;
            shell.start(home_.command({mode, script}), home_.work("out"), "", [&passed, listed] {
                if (close_range(3, ~0U, 0) != 0 || open(passed.c_str(), O_RDONLY) != 3) _exit(125);
                if (!listed) hide_own_fd_listing();
            });
            ASSERT_TRUE(home_.wait_for("pid"))
                << shown << vorlin_test::read_file(home_.work("out"));
            // Looked at from outside: the script's /proc is the shell's.
            std::string pid = vorlin_test::read_file(home_.work("pid"));
            std::vector<std::string> fds =
                vorlin_test::lines_of(vorlin_test::run_program_streams(
                                          {"ls", "/proc/" + pid.substr(0, pid.size() - 1) + "/fd"})
                                          .out);
            vorlin_test::write_file(home_.work("go"), "");
            EXPECT_EQ(0, shell.wait_exit()) << shown << vorlin_test::read_file(home_.work("out"));
            // 255 is bash's own hold on the script file.
            fds.erase(std::remove(fds.begin(), fds.end(), "255"), fds.end());
            EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3"}), fds) << shown;
            EXPECT_EQ("from the caller\n", vorlin_test::read_file(home_.work("passed"))) << shown;
        }
    }
}

TEST_F(BraskLocks, MissingSemaphoresFailTheLocksThatNeedThem) {
    struct Case {
        std::vector<const char*> missing;
        const char* mode;
        int status;
    } cases[] = {
        {{kWrite, kRead}, "-r", 1},
        {{kWrite, kRead}, "-w", 1},
        {{kWrite}, "-r", 1},
        {{kWrite}, "-w", 1},
        {{kRead}, "-r", 1},
        // With no reader semaphore there is no reader to wait for.
        {{kRead}, "-w", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, observer_.check_nodes(1));
        zkwrapper::zk_cluster cluster(&observer_);
        for (const char* key : c.missing) ASSERT_EQ(0, cluster.destroy_semaphore(key));
        unlink(home_.work("in.x").c_str());
        vorlin_test::program_outcome run = home_.run({c.mode, script_, "x"});
        std::string shown = std::string(c.mode) + " without " + c.missing[0];
        EXPECT_EQ(c.status, run.status) << shown;
        EXPECT_EQ(c.status == 0, home_.exists("in.x")) << shown;
        EXPECT_EQ(c.status == 0 ? "" : "lock zk error, check conf or repair cluster", run.err)
            << shown;
    }
}

TEST_F(BraskLocks, AReaderListThatCannotBeReadFailsTheWriteLock) {
    // The reader semaphore made anew, readable by another identity only.
    zkwrapper::zk_cluster cluster(&observer_);
    ASSERT_EQ(0, cluster.destroy_semaphore(kRead));
    vorlin_test::zk_test_client admin(hosts_,
                                      std::string(brask_home::kUser) + ":" + brask_home::kPassword);
    std::string read_semaphore = root_ + zkwrapper::zk_object::CONTROL_NODE_PATH +
                                 zkwrapper::zk_semaphore::SEMAPHORE_PATH + "/" + kRead;
    ASSERT_EQ(ZOK, admin.create_with_digest_acl(read_semaphore, "nobody:AAAA",
                                                "{\"shared_num\":\"200\"}"));
    vorlin_test::program_outcome run = home_.run({"-w", script_, "x"});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("lock zk error, check conf or repair cluster", run.err);
    EXPECT_FALSE(home_.exists("in.x"));
    EXPECT_TRUE(home_.log_has("get readers failed")) << home_.log();
    EXPECT_TRUE(home_.log_has("release write lock result=0"));
    EXPECT_TRUE(holders(kWrite).empty());
}

}  // namespace
