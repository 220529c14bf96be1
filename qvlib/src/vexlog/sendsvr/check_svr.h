// The watchdog of the log-server senders: one per process, with a thread
// that every period reconnects each registered sender's servers, and the
// wait for the senders' queues when the library closes. Its mutex guards
// the list of senders; it is taken before any sender's mutex.
#pragma once

#include <pthread.h>

#include <atomic>

#include "qvlib/src/vexlog/xlock.h"

namespace vexspace {

class SendSvr;

class CheckSvr {
public:
    static constexpr int MAXSVRS = 32;
    static constexpr int DEFPERIOD = 10;  // seconds between checks

    CheckSvr();
    CheckSvr(const CheckSvr&) = delete;
    CheckSvr& operator=(const CheckSvr&) = delete;

    // Adds a sender, starting the thread with the first; -1 when 32 are
    // registered or the thread cannot start.
    int registerServer(SendSvr* sender) EXCLUDES(_lock);
    // Forgets a sender that is being destroyed.
    void unregisterServer(SendSvr* sender) EXCLUDES(_lock);
    // Reconnects every registered sender's first usable server; 0.
    int check() EXCLUDES(_lock);
    // Waits in 100 ms steps, up to ms (negative: no limit), until no sender
    // has lines queued or in flight; 0.
    int checkOver(int ms) EXCLUDES(_lock);
    // Forgets every sender; the thread goes on, checking nothing.
    int clear() EXCLUDES(_lock);
    // Seconds between checks, from the next sleep on.
    void setPeriod(int seconds) { _period.store(seconds > 0 ? seconds : DEFPERIOD); }

private:
    static void* threadMain(void* self);

    xmutex_t _lock;
    SendSvr* _svrs[MAXSVRS] GUARDED_BY(_lock);
    int _num GUARDED_BY(_lock) = 0;
    bool _started GUARDED_BY(_lock) = false;
    pthread_t _tid GUARDED_BY(_lock);
    std::atomic<int> _period{DEFPERIOD};
};

}  // namespace vexspace
