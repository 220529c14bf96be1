// The network output (type "NET"): sends the lines of one file to a log
// server of the device's server list. Logging threads render the line and
// queue it on the list's sender; the sender thread opens the file on the
// server (the handle becomes the output's id) and ships the lines. When no
// server can take them, lines go to a local FILE output, the backup. Owned
// by the registry; the handle and the open request belong to the sender
// thread.
#pragma once

#include <atomic>

#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/sendsvr/loghead.h"
#include "qvlib/src/vexlog/sendsvr/sendsvr.h"

namespace vexspace {

class NetAppender : public Appender {
public:
    struct req_t {
        loghead_t head;
        logsvr_req_t body;
    };
    struct res_t {
        loghead_t head;
        logsvr_res_t body;
    };

    NetAppender();
    ~NetAppender() override;

    // Null: binds the output to the sender of its list. A SendSvr::server_t:
    // opens the file on that server's connection. 0 or -1.
    int open(void* server) override;
    int close(void* param) override;
    // Stops the sender's thread.
    int stop() override;
    int print(Event* evt) override;
    int binprint(void* buf, int size) override;
    int syncid(void* param) override;

    static Appender* getAppender(vex_device_t& dev);
    static Appender* tryAppender(vex_device_t& dev);

private:
    req_t _req;
    res_t _res;
    std::atomic<SendSvr*> _sender{nullptr};
};

// The device of a network output's backup: type "FILE", host the path of
// the list's first server ("./" when it has none); -1 when the list cannot
// be read.
int deviceNetToFile(const vex_device_t& net, vex_device_t* file);

}  // namespace vexspace
