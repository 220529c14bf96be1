// Small system helpers of the logging library. Any thread may call them.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <time.h>

namespace vexspace {

typedef void (*xsighandler_t)(int);

// Installs handler for signo with sigaction: SA_INTERRUPT for SIGALRM (so a
// timed-out call returns), SA_RESTART for every other signal. Answers the
// previous handler, or SIG_ERR.
xsighandler_t xsignal(int signo, xsighandler_t handler);

// Sleeps ms milliseconds with one nanosleep; an interrupted sleep is not
// resumed.
void safe_msleep(int ms);

// The clock and the sleep behind the library's waits and time-based cuts
// (the closing wait, cut times, dated cut-file names). A test puts in its
// own pair so that waits of seconds pass at once while their number is
// still seen; nulls put the real ones back. Swapped only while no other
// thread is inside a wait or a cut.
typedef time_t (*xclock_now_t)();
typedef void (*xclock_sleep_t)(int ms);
void xset_clock(xclock_now_t now, xclock_sleep_t sleep);
// Seconds since the epoch by the current clock.
time_t xnow();
// Sleeps ms milliseconds by the current clock.
void xsleep_ms(int ms);

// Renames from to the name in dest without ever replacing a file already
// there: another process cutting the same log may take a name first, and
// then ".1", ".2", ... is put after the name and tried next. dest (size
// bytes) ends up holding the name used. 0, or -1 with errno set (the
// counter no longer fits, or the rename failed otherwise).
int rename_to_free_name(const char* from, char* dest, size_t size);

}  // namespace vexspace
