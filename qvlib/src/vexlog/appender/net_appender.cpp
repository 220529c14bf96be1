#include "qvlib/src/vexlog/appender/net_appender.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "qvlib/src/vexlog/appender/file_appender.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/sendsvr/net_appender_svr.h"
#include "qvlib/src/vexlog/vexlog_diag.h"

namespace vexspace {

namespace {

// Each handshake step, the write and the read, may wait up to this many milliseconds.
const int kOpenTimeoutMs = 1000;

void net_name(const vex_device_t& dev, char* name, size_t size) {
    snprintf(name, size, "NET:%s/%s", dev.host, dev.file);
}

// Copies src cut to fit, always terminated.
template <size_t N>
void copy_cut(char (&dst)[N], const char* src) {
    // For N of 8 and a source of "ABCDEFGHIJ", the length is 7 and dst becomes "ABCDEFG".
    size_t length = strnlen(src, N - 1);
    memcpy(dst, src, length);
    dst[length] = '\0';
}

}  // namespace

// Only the first server listed in net.host is parsed. The copy keeps the file name and the size
// and cutting settings, takes that server's path as its host (or "./" when the path is empty) and
// becomes type FILE. When nothing parses, -1 is returned and *file is left untouched.
int deviceNetToFile(const vex_device_t& net, vex_device_t* file) {
    SendSvr::server_t first;
    if (xparserSvrConf(net.host, &first, 1) == 0) {
        VEXLOG_REPORT("can't parser host[%s]\n", net.host);
        return -1;
    }
    *file = net;
    copy_cut(file->type, "FILE");
    copy_cut(file->host, first.path[0] != '\0' ? first.path : "./");
    return 0;
}

NetAppender::NetAppender() {
    memset(&_req, 0, sizeof(_req));
    memset(&_res, 0, sizeof(_res));
}

NetAppender::~NetAppender() = default;

int NetAppender::open(void* param) {
    if (param == nullptr) {
        SendSvr* sender = NetAppenderSvr::getServer(_device.host);
        if (sender == nullptr || sender->registAppender(this) != 0) {
            VEXLOG_REPORT("sorry get server err[%s] or regist appender err\n", _device.host);
            return -1;
        }
        _sender.store(sender);
        return 0;
    }
    SendSvr::server_t* server = static_cast<SendSvr::server_t*>(param);
    // The request and response are cleared on every open, so a reopen carries nothing over from an
    // earlier handshake.
    memset(&_req, 0, sizeof(_req));
    _req.head.log_id = LOGHEAD_OPEN_LOGID;
    _req.head.reserved = LOGHEAD_OPEN;
    _req.head.body_len = sizeof(_req.body);
    copy_cut(_req.body.path, server->path);
    copy_cut(_req.body.filename, _device.file);
    copy_cut(_req.body.auth, _device.auth);
    // Any nonzero compress setting is sent as 1; for example, 5 goes out as 1.
    _req.body.compress = _device.compress != 0 ? 1 : 0;
    if (loghead_write(server->sock, &_req.head, kOpenTimeoutMs, LOGHEAD_CHECK_MAGICNUM) != 0) {
        int saved = errno;
        VEXLOG_REPORT("open:write netappend fd[%d] err[%s]\n", server->sock, strerror(saved));
        return -1;
    }
    memset(&_res, 0, sizeof(_res));
    if (loghead_read(server->sock, &_res, sizeof(_res), kOpenTimeoutMs, LOGHEAD_CHECK_MAGICNUM) !=
        0) {
        int saved = errno;
        VEXLOG_REPORT("open:read netappend fd[%d] err[%s]\n", server->sock, strerror(saved));
        return -1;
    }
    if (_res.body.error_code != 0) {
        // The authentication text is a secret: the report names the file
        // only.
        VEXLOG_REPORT("open log err[%s] errno[%d]\n", _device.file, _res.body.error_code);
        return -1;
    }
    _id = static_cast<int>(_res.body.handle);
    return 0;
}

// Only the remote handle is forgotten; the sender registration made by open(nullptr) stays in
// place.
int NetAppender::close(void*) {
    _id = -1;
    return 0;
}

// Stops the sender itself, not just this output's use of it. When no open or print has set a
// sender, nothing happens.
int NetAppender::stop() {
    SendSvr* sender = _sender.load();
    if (sender != nullptr) {
        sender->stop();
    }
    return 0;
}

int NetAppender::syncid(void*) {
    return 0;
}

int NetAppender::binprint(void*, int) {
    VEXLOG_REPORT("NetAppender::binprint() is not implemented.\n");
    return 0;
}

int NetAppender::print(Event* evt) {
    if (evt == nullptr || unInMask(evt->_level) != 0) {
        return 0;
    }
    // The sender is fetched here when open(nullptr) did not set one. If the lookup fails, the line
    // is lost with -1 and the backup is not tried.
    SendSvr* sender = _sender.load();
    if (sender == nullptr) {
        sender = NetAppenderSvr::getServer(_device.host);
        if (sender == nullptr) {
            return -1;
        }
        _sender.store(sender);
    }
    if (layout()->format(evt) != 0) {
        return -1;
    }
    evt->_cur_appender = this;
    int result = sender->push(evt);
    // The backup file output renders the event again with its own layout and writes it locally;
    // its result replaces the failed push.
    if (result != 0 && _bkappender != nullptr) {
        return _bkappender->print(evt);
    }
    return result;
}

Appender* NetAppender::tryAppender(vex_device_t& dev) {
    char name[sizeof(dev.host) + sizeof(dev.file) + 8];
    net_name(dev, name, sizeof(name));
    return registeredAppender(name);
}

Appender* NetAppender::getAppender(vex_device_t& dev) {
    char name[sizeof(dev.host) + sizeof(dev.file) + 8];
    net_name(dev, name, sizeof(name));
    // The net output is returned even when no backup can be made; in that case this code does not
    // set _bkappender.
    auto make = [](vex_device_t& dev, const char* name) -> Appender* {
        NetAppender* made = new (std::nothrow) NetAppender();
        if (made == nullptr) {
            return nullptr;
        }
        made->setDeviceInfo(dev);
        // open(nullptr) registers the new output with its host's sender. On failure the output is
        // deleted before anything else has seen it.
        if (made->open(nullptr) != 0) {
            VEXLOG_REPORT("sorry failt to open %s\n", name);
            delete made;
            return nullptr;
        }
        std::unique_ptr<vex_device_t> backup(new (std::nothrow) vex_device_t());
        if (backup != nullptr && deviceNetToFile(dev, backup.get()) == 0) {
            // The backup may be a file output other threads already write to:
            // only what differs is written.
            Appender* file = FileAppender::getAppender(*backup);
            if (file != nullptr) {
                file->updateShared(*backup);
            }
            made->_bkappender = file;
        }
        return made;
    };
    // Registered with its sender by open: taken off it before it goes.
    auto drop = [](Appender* refused) {
        // Any output made by make has passed open(nullptr), which stored its sender, so the load
        // below finds that sender set.
        NetAppender* made = static_cast<NetAppender*>(refused);
        made->_sender.load()->removeAppender(made);
        delete made;
    };
    return sharedAppender(name, dev, make, drop);
}

}  // namespace vexspace
