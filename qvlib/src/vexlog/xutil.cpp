/*
 * Wraps sigaction and nanosleep and keeps the swappable clock and sleep in atomics that are read
 * on each call. It also renames cut files without overwriting, retrying under numbered suffixes.
 */
#include "qvlib/src/vexlog/xutil.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace vexspace {

xsighandler_t xsignal(int signo, xsighandler_t handler) {
    struct sigaction action;
    struct sigaction previous;
    memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Where SA_INTERRUPT is not defined, SIGALRM gets no flags at all, so it does not restart
    // calls either.
    if (signo == SIGALRM) {
#ifdef SA_INTERRUPT
        action.sa_flags |= SA_INTERRUPT;
#endif
    } else {
        action.sa_flags |= SA_RESTART;
    }
    if (sigaction(signo, &action, &previous) < 0) {
        return SIG_ERR;
    }
    return previous.sa_handler;
}

void safe_msleep(int ms) {
    if (ms <= 0) {
        return;
    }
    struct timespec duration;
    duration.tv_sec = ms / 1000;
    // 1500 ms gives 1 s and 500000000 ns.
    duration.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&duration, nullptr);
}

namespace {

time_t real_now() {
    return time(nullptr);
}

std::atomic<xclock_now_t> g_clock_now{real_now};
std::atomic<xclock_sleep_t> g_clock_sleep{safe_msleep};

int rename_without_replacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL or ENOSYS means the flag is not supported; any other error, EEXIST included, goes
    // back to the caller.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // A file system without the flag: a hard link refuses a taken name too.
    if (link(from, to) != 0) {
        return -1;
    }
    unlink(from);
    return 0;
}

}  // namespace

void xset_clock(xclock_now_t now, xclock_sleep_t sleep) {
    g_clock_now.store(now != nullptr ? now : real_now);
    g_clock_sleep.store(sleep != nullptr ? sleep : safe_msleep);
}

time_t xnow() {
    return g_clock_now.load()();
}

void xsleep_ms(int ms) {
    g_clock_sleep.load()(ms);
}

int rename_to_free_name(const char* from, char* dest, size_t size) {
    // The suffix is always written at base, so app.log is tried as app.log.1 and then app.log.2,
    // never app.log.1.2.
    const size_t base = strlen(dest);
    for (int suffix = 1;; ++suffix) {
        if (rename_without_replacing(from, dest) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
        int n = base < size ? snprintf(dest + base, size - base, ".%d", suffix) : -1;
        if (n < 0 || static_cast<size_t>(n) >= size - base) {
            // The name is cut back to what it was before the suffix that did not fit.
            dest[base < size ? base : size - 1] = '\0';
            errno = ENAMETOOLONG;
            return -1;
        }
    }
}

}  // namespace vexspace
