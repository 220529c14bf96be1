// The watchdog of the log-server senders: one per process, with a thread
// that every period reconnects each registered sender's servers, and the
// wait for the senders' queues when the library closes. Its mutex guards
// the list of senders; it is taken before any sender's mutex.
#pragma once

#include <pthread.h>

#include <atomic>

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
    int registerServer(SendSvr* sender);
    // Forgets a sender that is being destroyed.
    void unregisterServer(SendSvr* sender);
    // Reconnects every registered sender's first usable server; 0.
    int check();
    // Waits in 100 ms steps, up to ms (negative: no limit), until no sender
    // has lines queued or in flight; 0.
    int checkOver(int ms);
    // Forgets every sender; the thread goes on, checking nothing.
    int clear();
    // Seconds between checks, from the next sleep on.
    void setPeriod(int seconds) { _period.store(seconds > 0 ? seconds : DEFPERIOD); }

private:
    static void* threadMain(void* self);

    pthread_mutex_t _lock;
    SendSvr* _svrs[MAXSVRS];  // guarded by _lock
    int _num = 0;             // guarded by _lock
    bool _started = false;    // guarded by _lock
    pthread_t _tid;
    std::atomic<int> _period{DEFPERIOD};
};

}  // namespace vexspace
