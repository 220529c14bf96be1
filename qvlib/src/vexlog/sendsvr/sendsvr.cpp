/*
 * Base of the log-server senders. It parses the list of "host:port[/path]" entries separated by
 * blanks into a fixed array of servers, and keeps the line queue and a worker thread that calls
 * run() while _run is set. Connections are made in list order by _checkalive, and the first valid
 * server ends the search. createServer may register the sender with the process-wide watchdog. The
 * destructor stops the thread first, then unregisters the sender, closes every socket and frees
 * the lines still queued.
 */
#include "qvlib/src/vexlog/sendsvr/sendsvr.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "qvlib/src/qv_net.h"
#include "qvlib/src/vexlog/sendsvr/check_svr.h"
#include "qvlib/src/vexlog/vexlog.h"
#include "qvlib/src/vexlog/vexlog_diag.h"
#include "qvlib/src/vexlog/xlock.h"

namespace vexspace {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool ends_entry(char c) {
    return c == '\0' || is_blank(c);
}

// One entry at text; answers the character after it, or null after the
// report of its fault.
const char* parse_entry(const char* text, SendSvr::server_t* server) {
    const char* colon = text;
    // The host runs up to a colon, a blank or the end of the text.
    while (!ends_entry(*colon) && *colon != ':') {
        ++colon;
    }
    int host_len = static_cast<int>(colon - text);
    // The host length must leave room for the terminator.
    if (host_len >= static_cast<int>(sizeof(server->host))) {
        VEXLOG_REPORT("host len is too long[%d]\n", host_len);
        return nullptr;
    }
    // An entry without a port makes the whole list fail.
    if (*colon != ':') {
        VEXLOG_REPORT("parser port err\n");
        return nullptr;
    }
    const char* digits = colon + 1;
    long port = 0;
    const char* p = digits;
    // The loop stops once the value passes 65535, so a long run of digits cannot overflow. For
    // example, "655350" stops at 655350 and is refused, and "h:" with no digits gives 0 and is
    // refused.
    while (*p >= '0' && *p <= '9' && port <= 65535) {
        port = port * 10 + (*p - '0');
        ++p;
    }
    if (port <= 0 || port > 65535) {
        VEXLOG_REPORT("invalid port[%d]\n", static_cast<int>(port));
        return nullptr;
    }
    memcpy(server->host, text, static_cast<size_t>(host_len));
    server->host[host_len] = '\0';
    server->port = static_cast<int>(port);
    server->path[0] = '\0';
    // An optional path follows a slash and runs to the next blank or the end.
    if (*p == '/') {
        const char* path = ++p;
        while (!ends_entry(*p)) {
            ++p;
        }
        int path_len = static_cast<int>(p - path);
        if (path_len >= static_cast<int>(sizeof(server->path))) {
            VEXLOG_REPORT("path lenth is too long[%d]\n", path_len);
            return nullptr;
        }
        memcpy(server->path, path, static_cast<size_t>(path_len));
        server->path[path_len] = '\0';
    }
    // Every parsed server starts with no connection.
    server->sock = -1;
    server->isvalid = false;
    return p;
}

xmutex_t g_sendsvr_lock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

// Answers the number of entries parsed, at most max; entries beyond max are ignored. A null
// argument or any bad entry gives 0, even after good ones. For example, "h1:80 h2:81/p" gives two
// servers, the second with path "p".
int xparserSvrConf(const char* text, SendSvr::server_t* servers, int max) {
    if (text == nullptr || servers == nullptr) {
        return 0;
    }
    int count = 0;
    const char* p = text;
    while (count < max) {
        while (is_blank(*p)) {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        p = parse_entry(p, &servers[count]);
        if (p == nullptr) {
            return 0;
        }
        ++count;
        // Entries are separated by one character, normally a blank.
        if (*p != '\0') {
            ++p;
        }
    }
    return count;
}

xmutex_t* SendSvr::get_sendsvr_lock() {
    return &g_sendsvr_lock;
}

CheckSvr* SendSvr::vexlog_get_gcheckSvr() {
    // Never destroyed: its thread may still be checking while the process
    // runs its exit handlers.
    static CheckSvr* watchdog = new CheckSvr();
    return watchdog;
}

// Unused slots get socket -1 rather than the 0 left by memset, so close_safe never closes
// descriptor 0 for a slot that was never connected.
SendSvr::SendSvr() {
    pthread_mutex_init(&_lock, nullptr);
    memset(_servers, 0, sizeof(_servers));
    for (server_t& server : _servers) {
        server.sock = -1;
    }
    _svrname[0] = '\0';
    memset(&_head, 0, sizeof(_head));
}

SendSvr::~SendSvr() {
    // The worker thread must end before the servers and the queue go; unregistering then stops the
    // watchdog from reconnecting this sender.
    stop();
    if (_watched) {
        vexlog_get_gcheckSvr()->unregisterServer(this);
    }
    {
        xAutoLock guard(&_lock);
        for (int i = 0; i < _svrnum; ++i) {
            close_safe(i);
        }
    }
    // Lines still queued are freed before the queue itself is destroyed.
    netdata_free_queued(_queue);
    _queue.destroy();
    pthread_mutex_destroy(&_lock);
}

int SendSvr::push(void* data) {
    return _queue.push_front(static_cast<netdata_t*>(data));
}

int SendSvr::run() {
    return 0;
}

int SendSvr::erasedata(int n) {
    netdata_free_batch(_batch, n);
    return 0;
}

int SendSvr::pending() {
    return _queue.pending();
}

// The steps run in order: parse, one first connection attempt whose failure is only reported,
// registration with the watchdog, the queue, then the thread. After a failure, _watched and
// _thread_started tell the destructor what to undo.
int SendSvr::createServer(const char* list, bool checkalive) {
    if (list == nullptr || initServer(list) != 0) {
        return -1;
    }
    if (checkalive) {
        if (this->checkalive(200) != 0) {
            VEXLOG_REPORT("can't find valid server\n");
        }
        if (vexlog_get_gcheckSvr()->registerServer(this) != 0) {
            return -1;
        }
        _watched = true;
    }
    if (_queue.create(QUEUESIZE) != 0) {
        VEXLOG_REPORT("create queue error\n");
        return -1;
    }
    // _run is set before the thread starts, so its first isRun() check sees it.
    _run.store(1);
    if (pthread_create(&_tid, nullptr, threadMain, this) != 0) {
        _run.store(0);
        VEXLOG_REPORT("Failed to create new thread for SendSvr [%s]\n", list);
        return -1;
    }
    // Set only after a successful start, so stop() joins only a thread that exists.
    _thread_started.store(true);
    return 0;
}

void* SendSvr::threadMain(void* self) {
    SendSvr* sender = static_cast<SendSvr*>(self);
    while (sender->isRun()) {
        sender->run();
    }
    // The thread may have opened a handle by logging a connection failure.
    if (vex_logstatus() == 1) {
        vex_closelog_r();
    }
    return nullptr;
}

int SendSvr::stop() {
    // The exchanges make stop() repeatable: only the first call wakes the queue, so a worker
    // waiting on an empty queue sees _run cleared, and only the first call joins.
    if (_run.exchange(0) != 0) {
        _queue.wake();
    }
    if (_thread_started.exchange(false)) {
        pthread_join(_tid, nullptr);
    }
    return 0;
}

int SendSvr::registAppender(Appender* appender) {
    xAutoLock guard(&_lock);
    // A second registration of the same output adds nothing and answers 0.
    for (int i = 0; i < _appnum; ++i) {
        if (_appenders[i] == appender) {
            return 0;
        }
    }
    if (_appnum >= DEFMAXAPPENDER) {
        return -1;
    }
    _appenders[_appnum++] = appender;
    return 0;
}

void SendSvr::removeAppender(Appender* appender) {
    xAutoLock guard(&_lock);
    _appnum =
        static_cast<int>(std::remove(_appenders, _appenders + _appnum, appender) - _appenders);
}

int SendSvr::checkalive(int ms) {
    xAutoLock guard(&_lock);
    return _checkalive(ms);
}

int SendSvr::tryalive(int ms) {
    xAutoLock guard(&_lock);
    return _tryalive(ms);
}

// Any valid server is enough, and nothing is reconnected then; otherwise every server is tried.
int SendSvr::_tryalive(int ms) {
    for (int i = 0; i < _svrnum; ++i) {
        if (_servers[i].isvalid) {
            return 0;
        }
    }
    return _checkalive(ms);
}

// Invalid servers before the first valid one are closed and reconnected in turn. For example, with
// A invalid and B valid, A is tried, its failure is reported, and B then gives 0.
int SendSvr::_checkalive(int ms) {
    for (int i = 0; i < _svrnum; ++i) {
        server_t& server = _servers[i];
        if (server.isvalid) {
            return 0;
        }
        close_safe(i);
        int sock = qv_tcpconnecto_ms(server.host, server.port, ms);
        // 0 is a socket too, in a process started without standard input.
        if (sock >= 0) {
            // A server that stops reading must not hold the sender for
            // ever: a send that cannot finish in this time fails.
            struct timeval limit;
            cnvt_ms_timeval(CHECKTIMEOUT, &limit);
            setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
            server.sock = sock;
            server.isvalid = true;
            return 0;
        }
        int saved = errno;
        VEXLOG_REPORT("connect[%d] %s:%d err[%s]\n", i, server.host, server.port, strerror(saved));
    }
    return -1;
}

// Calling this on a slot that is already closed only resets its fields.
void SendSvr::close_safe(int i) {
    server_t& server = _servers[i];
    if (server.sock >= 0) {
        close(server.sock);
    }
    server.sock = -1;
    server.isvalid = false;
}

}  // namespace vexspace
