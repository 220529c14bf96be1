#include "qvlib/src/vexlog/xutil.h"

#include <string.h>
#include <time.h>

namespace vexspace {

xsighandler_t xsignal(int signo, xsighandler_t handler) {
    struct sigaction action;
    struct sigaction previous;
    memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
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
    duration.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    nanosleep(&duration, nullptr);
}

}  // namespace vexspace
