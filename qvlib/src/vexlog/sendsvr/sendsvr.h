// A log-server sender: one per server list, shared by every network output
// naming that list. Logging threads only queue their lines; the sender's
// own thread does all network input and output on one connection to the
// first usable server of the list. A process-wide watchdog (CheckSvr)
// reconnects the senders' servers meanwhile.
//
// Locks: the sender's mutex guards the server table and the list of
// outputs; the sender thread holds it for a whole selection and send, and
// the watchdog holds it to reconnect, so the two never use one socket at
// the same time. The queue has its own mutex and is never taken before the
// sender's. Senders belong to the registry (kind SENDSVR) and are deleted
// before the outputs when the library closes.
#pragma once

#include <pthread.h>

#include <atomic>

#include "qvlib/src/vexlog/appender/netdata.h"
#include "qvlib/src/vexlog/appender/xqueue.h"
#include "qvlib/src/vexlog/sendsvr/loghead.h"
#include "qvlib/src/vexlog/xlock.h"

namespace vexspace {

class Appender;
class CheckSvr;

class SendSvr {
public:
    static constexpr int MAXREADITEMS = 640;     // lines per batch
    static constexpr int MAXSVRNAMESIZE = 1024;  // the list text
    static constexpr int MAXSERVERS = 32;
    static constexpr int DEFMAXAPPENDER = 1024;
    static constexpr int QUEUESIZE = 20480;
    static constexpr int DEFPOPTO = 5;          // seconds the sender sleeps on an empty queue
    static constexpr int CHECKTIMEOUT = 10000;  // ms a socket may take to become writable

    struct server_t {
        char host[1024];
        char path[256];
        int port;
        int sock;      // -1 when not connected
        bool isvalid;  // connected
    };

    SendSvr();
    // Queues one record; -1 when the queue is full.
    virtual int push(void* data);
    // Reads the list, connects (with checkalive) and joins the watchdog,
    // makes the queue and starts the sender thread; 0 or -1.
    virtual int createServer(const char* list, bool checkalive);
    // One turn of the sender thread.
    virtual int run();
    // Frees the first n records of the batch array.
    virtual int erasedata(int n);
    // Stops the thread, closes every socket, drops what is still queued.
    virtual ~SendSvr();
    // Ends the sender thread after its current turn; 0.
    virtual int stop();
    virtual int initServer(const char* list) = 0;

    SendSvr(const SendSvr&) = delete;
    SendSvr& operator=(const SendSvr&) = delete;

    // 0 when added or already there, -1 when 1024 are registered.
    int registAppender(Appender* appender) EXCLUDES(_lock);
    // Forgets an output that is going away before the sender does.
    void removeAppender(Appender* appender) EXCLUDES(_lock);
    // Connects the servers in list order until one is connected; 0 when
    // one is, else -1.
    int checkalive(int ms) EXCLUDES(_lock);
    // The same, but nothing when any server is connected already.
    int tryalive(int ms) EXCLUDES(_lock);
    bool isRun() const { return _run.load() != 0; }
    // Lines queued or being sent right now.
    int pending();
    const char* listText() const { return _svrname; }

    // Serialises making senders.
    static xmutex_t* get_sendsvr_lock();
    // The process-wide watchdog, made on first use and never destroyed (its
    // thread runs until the process ends).
    static CheckSvr* vexlog_get_gcheckSvr();

protected:
    int _checkalive(int ms) REQUIRES(_lock);
    int _tryalive(int ms) REQUIRES(_lock);
    void close_safe(int i) REQUIRES(_lock);

    xmutex_t _lock;
    XSigQu<netdata_t*> _queue;
    netdata_t* _batch[MAXREADITEMS];  // the sender thread's
    server_t _servers[MAXSERVERS] GUARDED_BY(_lock);
    // Written once before the sender is shared, read by any thread after.
    char _svrname[MAXSVRNAMESIZE];
    int _svrnum GUARDED_BY(_lock) = 0;
    Appender* _appenders[DEFMAXAPPENDER] GUARDED_BY(_lock);
    int _appnum GUARDED_BY(_lock) = 0;
    loghead_t _head GUARDED_BY(_lock);

private:
    static void* threadMain(void* self);

    std::atomic<int> _run{0};
    std::atomic<bool> _thread_started{false};
    bool _watched = false;
    pthread_t _tid;
};

// Reads up to max servers of a list "host:port[/path] host:port[/path] ...";
// answers how many, or 0 after one report when any entry is faulty.
int xparserSvrConf(const char* text, SendSvr::server_t* servers, int max);

}  // namespace vexspace
