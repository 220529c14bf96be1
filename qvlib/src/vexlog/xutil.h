// Small system helpers of the logging library. Any thread may call them.
#pragma once

#include <signal.h>

namespace vexspace {

typedef void (*xsighandler_t)(int);

// Installs handler for signo with sigaction: SA_INTERRUPT for SIGALRM (so a
// timed-out call returns), SA_RESTART for every other signal. Answers the
// previous handler, or SIG_ERR.
xsighandler_t xsignal(int signo, xsighandler_t handler);

// Sleeps ms milliseconds with one nanosleep; an interrupted sleep is not
// resumed.
void safe_msleep(int ms);

}  // namespace vexspace
