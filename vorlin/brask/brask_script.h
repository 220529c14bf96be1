// The script's side of the locking shell: the stop signals, the script's
// process in a process group of its own that gets only its caller's
// descriptors, the watcher that ends that group with the shell, the
// terminal's foreground while the script runs, and the wait that stops the
// script once the shell's ZooKeeper session is lost. Process-wide state,
// driven by the main thread; the session notes may come from any thread.
#pragma once

#include <sys/types.h>

#include <vector>

// Stop signals (SIGTERM, SIGINT, SIGHUP). From brask_watch_stop_signals on,
// the first one is recorded instead of ending the process, forwarded to the
// script's process group while a script runs, and cuts short every
// brask_pause, so that the shell gives its lock back before it ends. The
// signals stay blocked in every thread started afterwards until
// brask_deliver_stop_signals unblocks them in the calling (main) thread.
int brask_watch_stop_signals();
void brask_deliver_stop_signals();
// The first stop signal received, 0 while there was none.
int brask_stop_signal();
// Sleeps `ms` milliseconds: true, or false as soon as a stop signal arrived.
bool brask_pause(long ms);

// The shell's ZooKeeper session while it holds the lock. The server may
// end the session, and the holder nodes of the lock with it, once a whole
// time-out has passed since it last heard the shell. The client reports a
// lost connection two thirds of the time-out after it last heard the
// server, or at once when the server closed the connection (a restart, a
// new leader) and the session may well live on. So a lost connection stops
// the script two thirds of the time-out after the shell last knew itself
// heard, unless the connection comes back first: a sixth of the time-out
// is left for SIGTERM and a sixth to spare.
//
// The session as the shell drives it; used from the main thread only.
class brask_session {
public:
    virtual ~brask_session() = default;
    // The session time-out the server granted, in milliseconds.
    virtual long timeout_ms() = 0;
    // Sends a request without waiting for it. An answer of the server
    // calls brask_note_heard with the time the request was sent at.
    virtual void probe() = 0;
    // Whether the session's connection is up at this moment.
    virtual bool connected() = 0;
};
// Monotonic milliseconds, the clock of brask_note_heard.
long brask_monotonic_ms();
// What the ZooKeeper client's threads report; any thread may call these.
void brask_note_connection_lost();
void brask_note_session_expired();
// The server answered a request sent at `sent_ms`: it heard the shell no
// earlier than that.
void brask_note_heard(long sent_ms);
// While the shell holds no semaphore yet: an expiry reported so far took
// nothing of this shell's with it.
void brask_forget_session_expiry();
// Once the lock is held: `session` (null without one) is followed from
// here on. A lost connection that has come back since is forgotten, one
// still lost is kept; an expiry since the first semaphore was taken is
// never forgotten.
void brask_watch_session(brask_session* session);
// Whether the lock may be gone by now: the session expired, or its
// connection is lost and two thirds of the time-out have passed since the
// shell was last heard.
bool brask_session_lost();

// Takes the descriptors open now as those the shell's caller handed it,
// the only ones a script gets. Called before the shell opens anything.
// Without a listing in /proc, those below 1024 are looked for one by one.
void brask_note_callers_fds();

// The shell's controlling terminal (close-on-exec), or -1 without one;
// `*foreground` tells whether the shell's process group holds it.
int brask_open_terminal(bool* foreground);
// Gives the terminal's foreground to process group `group`, also from the
// background (SIGTTOU is held off for the call).
void brask_hand_terminal(int terminal, pid_t group);

// Starts bash with `list` in a child process that leads a process group of
// its own and does nothing but exec: the child's pid (also the group's),
// or -1 with errno when no process could be made. When the exec fails the
// child ends with status 1 and `*exec_errno` receives its error; otherwise
// it stays 0. The script gets the descriptors of brask_note_callers_fds
// and no other, and dies with the shell's main thread. With `terminal` >= 0
// its group takes the terminal's foreground.
pid_t brask_spawn(const std::vector<char*>& list, int terminal, int* exec_errno);

// Starts a watcher process that waits for the shell's end: should the
// shell end before brask_call_off_guard (killed, say), the watcher sends
// SIGTERM to process group `group`, and SIGKILL once `grace_ms` have
// passed with any of it left. The watcher's pid, or -1 with errno.
pid_t brask_guard_group(pid_t group, long grace_ms);
// Ends the watcher without a word to the group.
void brask_call_off_guard(pid_t watcher);

// One script run, as brask_wait follows it.
struct brask_script {
    pid_t pid = -1;     // the script's process, the leader of its group
    int terminal = -1;  // the shell's terminal, or -1 without one
    // Between the SIGTERM and the SIGKILL to the group of a script stopped
    // for a lost connection; an expired session leaves no time.
    long grace_ms = 1000;
    bool lost = false;  // set once a lost session stopped the script
};
// Waits for the script: 0 with its wait status, -1 after a log line when
// the wait fails for any reason but an interruption. Meanwhile it probes
// the watched session every sixth of its time-out; when the session is
// lost (see brask_watch_session), the script's whole group is stopped and
// waited for, up to the grace or until the session expires. With a
// terminal, a script stopped by job control stops the shell's process
// group, and a shell continued in the foreground hands the terminal back
// to the script and continues it; unless, by the shell's own clock, the
// lock may be gone by then (the session expired, or two thirds of the
// time-out have passed since the shell was last heard): the still stopped
// group is then killed with SIGKILL, never continued, and `lost` is set.
int brask_wait(brask_script& run, int* status);
// The shell's exit code for a wait status: the script's exit code, or 128
// plus the number of the signal that ended it.
int brask_exit_code(int status);
