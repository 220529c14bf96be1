#include "vorlin/brask/brask_script.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "libzkwrapper/zk_log.h"

namespace {

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How often a group being stopped is looked at until its grace ends.
const long kGroupPollMs = 20;
// Without close_range a child closes descriptors one by one, up to its
// limit of open files but never further than this.
const int kCloseLoopLimit = 1 << 20;
// Without a listing of its descriptors the shell looks for its caller's
// one by one below this number: a caller seldom hands a script a higher
// one, and each look is a system call.
const int kCallerFdProbeLimit = 1024;

// Written by the signal handler, read by the main thread.
volatile sig_atomic_t g_stop_signal = 0;
// The script's process, the leader of its group, while it runs; else 0.
volatile sig_atomic_t g_child_pid = 0;
// The shell's own process: a child that has not yet replaced itself with
// bash shares the handler and must not swallow the signal meant for it.
volatile sig_atomic_t g_shell_pid = 0;
// Write end of the pipe that wakes the main thread's pauses and waits; -1
// without one. Set once, before any other thread starts.
volatile sig_atomic_t g_wake_fd = -1;
int g_wake_read_fd = -1;

const int kConnectionLost = 1;
const int kSessionExpired = 2;
// Bits of the session's trouble, set by the ZooKeeper client's threads;
// the main thread clears them.
std::atomic<int> g_session_trouble{0};
// When the latest request the server answered was sent (monotonic
// milliseconds); 0 before any.
std::atomic<long> g_last_heard_ms{0};
// When the latest loss of the connection was reported (monotonic
// milliseconds).
std::atomic<long> g_lost_at_ms{0};
// The session followed while the script runs, and its time-out; main
// thread only.
brask_session* g_session = nullptr;
long g_session_timeout_ms = 0;

// The descriptors open when the shell started (sorted), its caller's; the
// rest are the shell's own.
std::vector<int> g_inherited_fds;

// The shell's end of the watcher's pipe; -1 without a watcher.
int g_guard_fd = -1;

void wake_main_thread() {
    int fd = g_wake_fd;
    if (fd >= 0) {
        char byte = 1;
        ssize_t ignored = write(fd, &byte, 1);
        (void)ignored;
    }
}

// Sleeps until something woke the main thread or `timeout_ms` passed (-1:
// no limit), then empties the pipe: whoever wakes it records first why.
void wait_for_wake(int timeout_ms) {
    if (g_wake_read_fd < 0) {
        // Without the pipe (the shell could not make one) look again soon.
        poll(nullptr, 0, timeout_ms < 0 || timeout_ms > 100 ? 100 : timeout_ms);
        return;
    }
    pollfd wake = {g_wake_read_fd, POLLIN, 0};
    poll(&wake, 1, timeout_ms);
    char bytes[64];
    while (read(g_wake_read_fd, bytes, sizeof(bytes)) > 0) {
    }
}

extern "C" void on_stop_signal(int signo) {
    int saved_errno = errno;
    if (getpid() != g_shell_pid) {
        signal(signo, SIG_DFL);
        raise(signo);
        errno = saved_errno;
        return;
    }
    if (g_stop_signal == 0) g_stop_signal = signo;
    // The whole group: the work is often done by what the script started.
    pid_t group = g_child_pid;
    if (group > 0) kill(-group, signo);
    wake_main_thread();
    errno = saved_errno;
}

extern "C" void on_child_signal(int) {
    int saved_errno = errno;
    wake_main_thread();
    errno = saved_errno;
}

void stop_signal_set(sigset_t* set) {
    sigemptyset(set);
    for (int signo : kStopSignals) sigaddset(set, signo);
}

long monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A wait of wait_for_wake until `at` (monotonic), -1 for none.
int wake_timeout(long at, long now) {
    if (at < 0) return -1;
    long left = at > now ? at - now : 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// The earlier of two times, -1 standing for none.
long earlier(long a, long b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

bool session_expired() {
    return (g_session_trouble.load() & kSessionExpired) != 0;
}

// Whether an answer has come to a request sent after the connection was
// reported lost: the client reports a loss before its own state says so,
// so only such an answer shows that bytes pass again.
bool heard_since_loss() {
    return g_last_heard_ms.load() > g_lost_at_ms.load();
}

// Forgets a lost connection that has come back: true when it was lost and
// is up again. The bit is cleared before the look, so that a loss the
// client reports after the look sets it again.
bool connection_back() {
    if ((g_session_trouble.load() & kConnectionLost) == 0 || g_session == nullptr) return false;
    if (!heard_since_loss()) return false;
    g_session_trouble.fetch_and(~kConnectionLost);
    if (g_session->connected() && heard_since_loss()) return true;
    g_session_trouble.fetch_or(kConnectionLost);
    return false;
}

// Two thirds of the time-out after the shell was last heard (monotonic
// milliseconds): from then on the lock may be gone unless the server hears
// the shell again meanwhile.
long heard_deadline() {
    return g_last_heard_ms.load() + g_session_timeout_ms * 2 / 3;
}

// When the script must be stopped for the session's sake (monotonic
// milliseconds, 0 for at once), or -1 while the lock is safe.
long stop_deadline() {
    int trouble = g_session_trouble.load();
    if ((trouble & kSessionExpired) != 0) return 0;
    if ((trouble & kConnectionLost) == 0) return -1;
    if (g_session_timeout_ms <= 0) return 0;
    return heard_deadline();
}

// Whether the lock may be gone at `now` by the shell's own clock, whatever
// the client has reported: after a stop of the whole shell the client's
// threads have not yet seen the time go by, and a loss they report later
// comes too late for what already ran.
bool lock_may_be_gone(long now) {
    if (session_expired()) return true;
    if (g_session == nullptr) return false;
    return g_session_timeout_ms <= 0 || heard_deadline() <= now;
}

// SIGKILL to what is left of the group of a script stopped at `stopped_at`:
// when its grace is over, or at once when the session has expired.
void kill_group(pid_t group, long stopped_at, long now) {
    zk_log(2, "%s: killing the script's process group, %ld ms after SIGTERM",
           session_expired() ? "zookeeper session expired" : "no grace left", now - stopped_at);
    kill(-group, SIGKILL);
}

// The shell's wait for what is left of a script's group stopped with
// SIGTERM at `stopped_at`: SIGKILL once `kill_at` has come, or at once
// should the session expire meanwhile (the lock is gone then).
void finish_stopped_group(pid_t group, long stopped_at, long kill_at) {
    for (;;) {
        // A zombie not yet reaped by its new parent still counts.
        if (kill(-group, 0) != 0) return;
        long now = monotonic_ms();
        if (now >= kill_at || session_expired()) {
            kill_group(group, stopped_at, now);
            return;
        }
        wait_for_wake(wake_timeout(std::min(kill_at, now + kGroupPollMs), now));
    }
}

// Waits until process group `group` is empty or `deadline_ms` (monotonic)
// has come, then sends SIGKILL to whatever is left. System calls only: the
// watcher runs it in a forked copy of the shell.
void finish_group(pid_t group, long deadline_ms) {
    // A zombie not yet reaped by its new parent still counts: the wait
    // then lasts until the deadline, and the SIGKILL finds nothing.
    while (kill(-group, 0) == 0 && monotonic_ms() < deadline_ms) {
        timespec pause = {0, kGroupPollMs * 1000000};
        nanosleep(&pause, nullptr);
    }
    kill(-group, SIGKILL);
}

// The open descriptors of this process, sorted; false when /proc does not
// show them. A listing without the listing's own descriptor is not this
// process's (something is mounted over it).
bool list_open_fds(std::vector<int>* fds) {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return false;
    int own = dirfd(dir);
    bool saw_own = false;
    fds->clear();
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        int fd = atoi(entry->d_name);
        if (fd == own) {
            saw_own = true;
        } else {
            fds->push_back(fd);
        }
    }
    closedir(dir);
    std::sort(fds->begin(), fds->end());
    return saw_own;
}

// The open descriptors below kCallerFdProbeLimit, looked for one by one.
void probe_open_fds(std::vector<int>* fds) {
    fds->clear();
    for (int fd = 0; fd < kCallerFdProbeLimit; ++fd)
        if (fcntl(fd, F_GETFD) != -1) fds->push_back(fd);
}

// How far a child's close loop must go when close_range is missing.
int close_loop_limit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(kCloseLoopLimit))
        return kCloseLoopLimit;
    return static_cast<int>(limit.rlim_cur);
}

// Closes descriptors `first` to `last`, both included. Safe between fork
// and exec.
void close_fd_range(unsigned first, unsigned last, int loop_limit) {
    if (close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < static_cast<unsigned>(loop_limit); ++fd)
        close(static_cast<int>(fd));
}

// The descriptors a forked child keeps, and how far its close loop goes,
// worked out before the fork: the child may not allocate.
struct kept_fds {
    std::vector<int> fds;  // sorted, without repeats
    int loop_limit;
};

kept_fds fds_to_keep(std::vector<int> fds) {
    std::sort(fds.begin(), fds.end());
    fds.erase(std::unique(fds.begin(), fds.end()), fds.end());
    return {std::move(fds), close_loop_limit()};
}

// Closes every descriptor but those of `keep`. Safe between fork and
// exec: it only reads `keep`. Unlike marking the shell's own descriptors
// close-on-exec before the fork, it also catches a descriptor another
// thread of the shell opened in the meantime.
void close_all_but(const kept_fds& keep) {
    unsigned next = 0;
    for (int fd : keep.fds) {
        unsigned kept = static_cast<unsigned>(fd);
        if (kept > next) close_fd_range(next, kept - 1, keep.loop_limit);
        next = kept + 1;
    }
    close_fd_range(next, ~0U, keep.loop_limit);
}

// fork, the child leading a process group of its own. Every signal is
// blocked in the calling thread before the fork and stays so on both sides
// until the caller restores `*saved`: no handler of the shell runs in the
// child.
pid_t fork_group_leader(sigset_t* saved) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, saved);
    pid_t pid = fork();
    if (pid == 0) setpgid(0, 0);
    return pid;
}

// The script stopped by job control (^Z, or a read of the terminal from
// the background): the shell's own group, the job its caller knows, stops
// too, as it would have without a group of the script's own, so that a
// job-control shell sees the job stopped and takes the terminal back.
// SIGTSTP, not SIGSTOP: with no job-control shell to continue it (an
// orphaned group, such as a session leader's over ssh) the system ignores
// it, where SIGSTOP would leave the shell stopped for good. Continued, or
// not stopped at all, the shell first judges its lock, which a long stop
// may have cost it: if it may be gone, the script's group is killed while
// still stopped (false), since a script continued even for its SIGTERM
// trap would run beside the lock's next holder. Otherwise the shell hands
// the terminal to the script again if it holds it, and continues the
// script's group (true).
bool follow_job_stop(const brask_script& run) {
    if (tcgetpgrp(run.terminal) == run.pid) brask_hand_terminal(run.terminal, getpgrp());
    zk_log(16, "script stopped, the shell stops with it");
    kill(0, SIGTSTP);
    long now = monotonic_ms();
    if (lock_may_be_gone(now)) {
        if (session_expired()) {
            zk_log(2, "zookeeper session expired, killing the stopped script's process group");
        } else {
            zk_log(2,
                   "continued %ld ms after the server last heard the shell, killing the stopped "
                   "script's process group",
                   now - g_last_heard_ms.load());
        }
        kill(-run.pid, SIGKILL);
        return false;
    }
    if (tcgetpgrp(run.terminal) == getpgrp()) brask_hand_terminal(run.terminal, run.pid);
    kill(-run.pid, SIGCONT);
    return true;
}

}  // namespace

int brask_watch_stop_signals() {
    g_shell_pid = getpid();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wake_read_fd = fds[0];
        g_wake_fd = fds[1];
    } else {
        zk_log(2, "no wake-up pipe for stop signals, error%s", strerror(errno));
    }
    sigset_t set;
    stop_signal_set(&set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = on_stop_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signo : kStopSignals) {
        // A signal ignored by whoever started the shell (nohup, a background
        // job) stays ignored, for the shell and for its script.
        struct sigaction current;
        if (sigaction(signo, nullptr, &current) != 0) return -1;
        if (current.sa_handler == SIG_IGN) continue;
        if (sigaction(signo, &action, nullptr) != 0) return -1;
    }
    // The end (or stop) of the script wakes the wait. A handler also keeps
    // the script's status when whoever started the shell ignores SIGCHLD,
    // which would discard it; the exec gives the script the default again.
    action.sa_handler = on_child_signal;
    action.sa_flags = SA_RESTART;
    return sigaction(SIGCHLD, &action, nullptr);
}

void brask_deliver_stop_signals() {
    sigset_t set;
    stop_signal_set(&set);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int brask_stop_signal() {
    return g_stop_signal;
}

bool brask_pause(long ms) {
    long deadline = monotonic_ms() + ms;
    for (;;) {
        if (g_stop_signal != 0) return false;
        long now = monotonic_ms();
        if (now >= deadline) return true;
        // The handler writes to the pipe after recording the signal, so a
        // signal that arrives just before the wait still ends it.
        wait_for_wake(wake_timeout(deadline, now));
    }
}

long brask_monotonic_ms() {
    return monotonic_ms();
}

void brask_note_connection_lost() {
    g_lost_at_ms.store(monotonic_ms());
    g_session_trouble.fetch_or(kConnectionLost);
    wake_main_thread();
}

void brask_note_session_expired() {
    g_session_trouble.fetch_or(kSessionExpired);
    wake_main_thread();
}

void brask_note_heard(long sent_ms) {
    long known = g_last_heard_ms.load();
    while (sent_ms > known && !g_last_heard_ms.compare_exchange_weak(known, sent_ms)) {
    }
    // An answer after a lost connection: it may be back.
    if ((g_session_trouble.load() & kConnectionLost) != 0) wake_main_thread();
}

void brask_forget_session_expiry() {
    g_session_trouble.fetch_and(~kSessionExpired);
}

void brask_watch_session(brask_session* session) {
    g_session = session;
    g_session_timeout_ms = session != nullptr ? session->timeout_ms() : 0;
    connection_back();
}

bool brask_session_lost() {
    connection_back();
    long deadline = stop_deadline();
    return deadline >= 0 && deadline <= monotonic_ms();
}

void brask_note_callers_fds() {
    if (!list_open_fds(&g_inherited_fds)) probe_open_fds(&g_inherited_fds);
}

int brask_open_terminal(bool* foreground) {
    *foreground = false;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    *foreground = tcgetpgrp(fd) == getpgrp();
    return fd;
}

void brask_hand_terminal(int terminal, pid_t group) {
    // From the background tcsetpgrp raises SIGTTOU, which would stop the
    // shell, unless the signal is blocked.
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &saved);
    if (tcsetpgrp(terminal, group) != 0)
        zk_log(2, "cannot give the terminal to process group %d, error%s", static_cast<int>(group),
               strerror(errno));
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

pid_t brask_spawn(const std::vector<char*>& list, int terminal, int* exec_errno) {
    *exec_errno = 0;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    std::vector<int> script_fds = g_inherited_fds;
    script_fds.push_back(report[1]);
    const kept_fds keep = fds_to_keep(std::move(script_fds));
    pid_t shell = getpid();
    // Signals stay blocked until the exec, and while the parent makes the
    // group: the tcsetpgrp of either side must not raise SIGTTOU.
    sigset_t saved;
    pid_t pid = fork_group_leader(&saved);
    if (pid == 0) {
        // System calls only up to the exec: the parent's other threads may
        // hold locks this copy of the process would never see released.
        if (terminal >= 0) tcsetpgrp(terminal, getpid());
        // The watcher ends the group with the shell; this also covers the
        // moment before the watcher exists, and a watcher killed with the
        // shell. SIGTERM, as the watcher's: a script may clean up (the
        // watcher's SIGKILL follows after the grace). Asked for first,
        // then the shell looked for.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != shell) _exit(1);
        close_all_but(keep);
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        execvp(list[0], list.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof(error));
        (void)ignored;
        _exit(1);
    }
    int fork_errno = errno;
    if (pid > 0) {
        // Both sides make the group and hand it the terminal: whichever runs
        // first, the group exists before the shell signals it.
        setpgid(pid, pid);
        if (terminal >= 0) tcsetpgrp(terminal, pid);
        g_child_pid = pid;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        errno = fork_errno;
        return -1;
    }
    // A stop signal that came before the pid was known could not be
    // forwarded by the handler.
    if (g_stop_signal != 0) kill(-pid, g_stop_signal);
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof(error));
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof(error))) *exec_errno = error;
    return pid;
}

pid_t brask_guard_group(pid_t group, long grace_ms) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const kept_fds keep = fds_to_keep({fds[0]});
    // The watcher keeps every signal blocked: none of the shell's handlers
    // runs in it, and no signal meant for the shell's job ends it.
    sigset_t saved;
    pid_t pid = fork_group_leader(&saved);
    if (pid == 0) {
        // Nothing of the shell lives on in the watcher: not its log files,
        // nor its ZooKeeper socket, nor an output someone reads to its end.
        close_all_but(keep);
        char byte;
        ssize_t got;
        do {
            got = read(fds[0], &byte, 1);
        } while (got < 0 && errno == EINTR);
        // Only the shell held the other end, and it never writes: the shell
        // has ended without calling the watcher off.
        kill(-group, SIGTERM);
        kill(-group, SIGCONT);
        finish_group(group, monotonic_ms() + grace_ms);
        _exit(0);
    }
    int fork_errno = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        errno = fork_errno;
        return -1;
    }
    g_guard_fd = fds[1];
    return pid;
}

void brask_call_off_guard(pid_t watcher) {
    if (watcher <= 0) return;
    kill(watcher, SIGKILL);
    while (waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (g_guard_fd >= 0) close(g_guard_fd);
    g_guard_fd = -1;
}

int brask_wait(brask_script& run, int* status) {
    bool stopping = false;
    bool killed = false;
    bool loss_told = false;
    long stopped_at = 0;
    long kill_at = 0;
    long probe_every = g_session != nullptr && g_session_timeout_ms > 0
                           ? std::max(1L, g_session_timeout_ms / 6)
                           : -1;
    long next_probe = monotonic_ms();
    int options = WNOHANG | (run.terminal >= 0 ? WUNTRACED : 0);
    for (;;) {
        int wait_status = 0;
        pid_t ret = waitpid(run.pid, &wait_status, options);
        int wait_errno = errno;
        if (ret != 0) zk_log(16, "waitpid return pid=%d status=%d", ret, wait_status);
        if (ret == run.pid && WIFSTOPPED(wait_status)) {
            if (!follow_job_stop(run)) {
                // Killed still stopped: no grace is left to wait out.
                run.lost = true;
                stopping = true;
                killed = true;
            }
            continue;
        }
        if (ret == run.pid) {
            *status = wait_status;
            break;
        }
        if (ret < 0 && wait_errno != EINTR) {
            zk_log(1, "waitpid failed, error%s", strerror(wait_errno));
            g_child_pid = 0;
            return -1;
        }
        long now = monotonic_ms();
        long wake_at = -1;
        if (!stopping) {
            // Every answer moves the time the server last heard the shell on.
            if (probe_every > 0) {
                if (now >= next_probe) {
                    g_session->probe();
                    next_probe = now + probe_every;
                }
                wake_at = next_probe;
            }
            if (connection_back()) {
                zk_log(2, "zookeeper connection back, the script goes on");
                loss_told = false;
            }
            long deadline = stop_deadline();
            if (deadline > now) {
                if (!loss_told)
                    zk_log(2,
                           "zookeeper connection lost, the script is stopped in %ld ms unless it "
                           "comes back",
                           deadline - now);
                loss_told = true;
                wake_at = earlier(wake_at, deadline);
            } else if (deadline >= 0) {
                // The lock may be another shell's any moment now.
                zk_log(
                    2, "%s, stopping the script",
                    session_expired() ? "zookeeper session expired" : "zookeeper connection lost");
                stopping = true;
                run.lost = true;
                kill(-run.pid, SIGTERM);
                kill(-run.pid, SIGCONT);
                stopped_at = now;
                kill_at = now + run.grace_ms;
            }
        }
        if (stopping && !killed) {
            // Expired, the lock is gone already.
            if (now >= kill_at || session_expired()) {
                kill_group(run.pid, stopped_at, now);
                killed = true;
            } else {
                wake_at = kill_at;
            }
        }
        wait_for_wake(wake_timeout(wake_at, now));
    }
    g_child_pid = 0;
    // What the script started goes too, within the same grace.
    if (stopping && !killed) finish_stopped_group(run.pid, stopped_at, kill_at);
    return 0;
}

int brask_exit_code(int status) {
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
