// The sender of the network outputs: takes up to 640 queued lines at a
// time, sorts them by output and time, picks the first usable server of its
// list (every output opening its file there when the server changes) and
// ships the batch in one gathered write, lines of one output merged into
// one record. A batch that cannot be sent goes to the outputs' local backup
// files. Threads as for SendSvr.
#pragma once

#include <sys/uio.h>

#include "qvlib/src/vexlog/sendsvr/sendsvr.h"

namespace vexspace {

class NetAppenderSvr : public SendSvr {
public:
    NetAppenderSvr() = default;
    ~NetAppenderSvr() override;

    // The sender of a list, made and registered when new; null after a
    // report when the list cannot be read or the sender cannot be made.
    static SendSvr* getServer(const char* list);

    int initServer(const char* list) override;
    // Queues the rendered line of the event; 0, or -1 when memory runs out
    // or the queue is full.
    int push(void* event) override;
    int run() override;
    // Closes server i; no server is current afterwards.
    void clearsock(int i) REQUIRES(_lock);

private:
    int synchandle() REQUIRES(_lock);
    int reopens(server_t* server) REQUIRES(_lock);
    int openMissing(int n) REQUIRES(_lock);
    int senddata(int n) REQUIRES(_lock);
    // Outside _lock: the backups are files of their own.
    void toBackups(int n);

    int _now GUARDED_BY(_lock) = -1;  // the current server
    struct iovec _iov[MAXREADITEMS + 1] GUARDED_BY(_lock);
};

}  // namespace vexspace
