/*
 * Runs the watchdog's list of senders under one mutex. The first successful registerServer starts
 * a detached thread that calls check(), then sleeps the current period, and repeats. checkOver
 * polls the senders' pending counts in 100 ms steps, and unregisterServer and clear shrink the
 * list the thread walks.
 */
#include "qvlib/src/vexlog/sendsvr/check_svr.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>

#include "qvlib/src/vexlog/sendsvr/sendsvr.h"
#include "qvlib/src/vexlog/vexlog_diag.h"
#include "qvlib/src/vexlog/xlock.h"
#include "qvlib/src/vexlog/xutil.h"

namespace vexspace {

namespace {

const int kCheckConnectMs = 1000;
const int kStepMs = 100;

// True as soon as one sender reports a positive pending count; callers hold the watchdog's mutex,
// so the list cannot change during the scan.
bool any_pending(SendSvr* const* senders, int count) {
    for (int i = 0; i < count; ++i) {
        if (senders[i]->pending() > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

CheckSvr::CheckSvr() {
    pthread_mutex_init(&_lock, nullptr);
}

int CheckSvr::registerServer(SendSvr* sender) {
    xAutoLock guard(&_lock);
    if (_num >= MAXSVRS) {
        return -1;
    }
    if (!_started) {
        if (pthread_create(&_tid, nullptr, threadMain, this) != 0) {
            return -1;
        }
        // Nothing joins the thread, so it is detached at once.
        pthread_detach(_tid);
        _started = true;
    }
    _svrs[_num++] = sender;
    return 0;
}

void CheckSvr::unregisterServer(SendSvr* sender) {
    xAutoLock guard(&_lock);
    // std::remove packs the other senders to the front in their order; a sender not in the list
    // leaves _num as it was, and a duplicate loses every copy.
    _num = static_cast<int>(std::remove(_svrs, _svrs + _num, sender) - _svrs);
}

int CheckSvr::check() {
    xAutoLock guard(&_lock);
    for (int i = 0; i < _num; ++i) {
        // A failed reconnect is only reported; the sender stays in the list for the next round.
        if (_svrs[i]->checkalive(kCheckConnectMs) != 0) {
            VEXLOG_REPORT("[%d][%s]server invalid\n", i, _svrs[i]->listText());
        }
    }
    return 0;
}

int CheckSvr::checkOver(int ms) {
    xAutoLock guard(&_lock);
    if (_num == 0) {
        return 0;
    }
    if (ms < 0) {
        ms = INT_MAX;
    }
    // With ms 250 the loop runs at most three steps: 250, 150, 50, then -50 ends it.
    while (ms > 0 && any_pending(_svrs, _num)) {
        safe_msleep(kStepMs);
        ms -= kStepMs;
    }
    // One more step follows every wait, even when nothing was pending from the start.
    safe_msleep(kStepMs);
    return 0;
}

int CheckSvr::clear() {
    xAutoLock guard(&_lock);
    _num = 0;
    return 0;
}

void* CheckSvr::threadMain(void* self) {
    CheckSvr* watchdog = static_cast<CheckSvr*>(self);
    for (;;) {
        watchdog->check();
        sleep(static_cast<unsigned>(watchdog->_period.load()));
    }
    return nullptr;
}

}  // namespace vexspace
