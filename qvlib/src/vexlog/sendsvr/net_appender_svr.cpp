#include "qvlib/src/vexlog/sendsvr/net_appender_svr.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>

#include "qvlib/src/qv_net.h"
#include "qvlib/src/vexlog/appender/appender.h"
#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/namemg.h"
#include "qvlib/src/vexlog/vexlog_diag.h"
#include "qvlib/src/vexlog/xlock.h"

namespace vexspace {

namespace {

const int kReconnectMs = 1000;

// A log server never writes on its own after answering an open request, so
// a readable connection means the server has closed it (or failed): a
// batch written there now would be lost without a trace.
bool peer_closed(int sock) {
    struct pollfd poller = {sock, POLLIN, 0};
    if (poll(&poller, 1, 0) <= 0) {
        return false;
    }
    char byte;
    ssize_t got = recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool usable(int sock) {
    return qv_swriteable_ms(sock, SendSvr::CHECKTIMEOUT) > 0 && !peer_closed(sock);
}

// Writes the whole vector, going on after a partial write; answers the
// bytes written (fewer after a failure). A closed peer gives an error, not
// a signal.
ssize_t send_all(int sock, struct iovec* iov, int count) {
    ssize_t total = 0;
    while (count > 0) {
        struct msghdr message;
        memset(&message, 0, sizeof(message));
        message.msg_iov = iov;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t sent = sendmsg(sock, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        total += sent;
        iov = iovec_offset(iov, &count, static_cast<size_t>(sent));
        if (iov == nullptr) {
            break;
        }
    }
    return total;
}

}  // namespace

NetAppenderSvr::~NetAppenderSvr() {
    // The thread runs this class's turns: it must end before this part of
    // the object goes.
    stop();
}

SendSvr* NetAppenderSvr::getServer(const char* list) {
    xAutoLock guard(get_sendsvr_lock());
    std::unique_ptr<server_t[]> servers(new (std::nothrow) server_t[MAXSERVERS]);
    int count = servers != nullptr ? xparserSvrConf(list, servers.get(), MAXSERVERS) : 0;
    if (count == 0) {
        VEXLOG_REPORT("parser %s err\n", list != nullptr ? list : "");
        return nullptr;
    }
    // Paths are not part of the name: lists that differ only in paths
    // share the first one's sender.
    char name[MAXSVRNAMESIZE];
    size_t used = 0;
    name[0] = '\0';
    for (int i = 0; i < count && used < sizeof(name) - 1; ++i) {
        int wrote =
            snprintf(name + used, sizeof(name) - used, "%s:%d", servers[i].host, servers[i].port);
        used += wrote > 0 ? static_cast<size_t>(wrote) : 0;
    }
    NameMg* registry = vexlog_get_nameMg();
    if (registry == nullptr) {
        return nullptr;
    }
    SendSvr* found = static_cast<SendSvr*>(registry->get(NameMg::SENDSVR, name));
    if (found != nullptr) {
        return found;
    }
    NetAppenderSvr* made = new (std::nothrow) NetAppenderSvr();
    if (made == nullptr) {
        return nullptr;
    }
    if (made->createServer(list, true) != 0) {
        delete made;
        VEXLOG_REPORT("crete server err[%s]\n", list);
        return nullptr;
    }
    if (registry->set(NameMg::SENDSVR, name, made) != 0) {
        delete made;
        VEXLOG_REPORT("set server err[%s]\n", list);
        return nullptr;
    }
    return made;
}

int NetAppenderSvr::initServer(const char* list) {
    xAutoLock guard(&_lock);
    int count = xparserSvrConf(list, _servers, MAXSERVERS);
    if (count == 0) {
        VEXLOG_REPORT("parser %s err\n", list);
        return -1;
    }
    _svrnum = count;
    snprintf(_svrname, sizeof(_svrname), "%s", list);
    return 0;
}

int NetAppenderSvr::push(void* data) {
    Event* evt = static_cast<Event*>(data);
    netdata_t* record = netdata_make(evt->_cur_appender, static_cast<u_int>(evt->_tv.tv_sec),
                                     evt->_renderbuf, evt->_renderbuf_len);
    if (record == nullptr) {
        return -1;
    }
    if (SendSvr::push(record) != 0) {
        free(record);
        return -1;
    }
    return 0;
}

int NetAppenderSvr::run() {
    int taken = _queue.pop_backs(_batch, MAXREADITEMS, DEFPOPTO);
    if (taken == 0) {
        return 0;
    }
    // By output, then by time; lines of one output keep their order.
    std::stable_sort(_batch, _batch + taken, [](const netdata_t* a, const netdata_t* b) {
        if (a->appender != b->appender) {
            return std::less<const Appender*>()(a->appender, b->appender);
        }
        return a->item.time < b->item.time;
    });
    bool sent = false;
    {
        xAutoLock guard(&_lock);
        if (synchandle() == 0) {
            if (openMissing(taken) == 0 && senddata(taken) == 0) {
                sent = true;
            } else {
                clearsock(_now);
            }
        }
    }
    if (!sent) {
        toBackups(taken);
    }
    erasedata(taken);
    _queue.done(taken);
    return 0;
}

void NetAppenderSvr::clearsock(int i) {
    if (i >= 0 && i < _svrnum) {
        close_safe(i);
    }
    _now = -1;
}

int NetAppenderSvr::synchandle() {
    int i = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (i = 0; i < _svrnum; ++i) {
            server_t& server = _servers[i];
            if (!server.isvalid) {
                continue;
            }
            if (i == _now) {
                if (usable(server.sock)) {
                    return 0;
                }
                int saved = errno;
                VEXLOG_REPORT("invalid sock[%d] %s\n", server.sock, strerror(saved));
                close_safe(i);
                continue;
            }
            if (usable(server.sock) && reopens(&server) == 0) {
                if (_now >= 0) {
                    close_safe(_now);
                }
                _now = i;
                return 0;
            }
            int saved = errno;
            VEXLOG_REPORT("invalid sock[%d] or reopen err %s\n", server.sock, strerror(saved));
            close_safe(i);
        }
        _now = -1;
        if (pass == 0 && _tryalive(kReconnectMs) != 0) {
            break;
        }
    }
    VEXLOG_REPORT("can't find valid sd _now[%d] i[%d]\n", _now, i);
    return -1;
}

int NetAppenderSvr::reopens(server_t* server) {
    for (int k = 0; k < _appnum; ++k) {
        if (_appenders[k]->open(server) != 0) {
            VEXLOG_REPORT("can't open %s server\n", _svrname);
            return -1;
        }
    }
    return 0;
}

int NetAppenderSvr::openMissing(int n) {
    // An output made after the server became current has no file there
    // yet: open it now rather than ship its lines under no handle.
    for (int i = 0; i < n; ++i) {
        Appender* appender = _batch[i]->appender;
        if (appender->_id == -1 && appender->open(&_servers[_now]) != 0) {
            VEXLOG_REPORT("can't open %s server\n", _svrname);
            return -1;
        }
    }
    return 0;
}

int NetAppenderSvr::senddata(int n) {
    server_t& server = _servers[_now];
    memset(&_head, 0, sizeof(_head));
    _head.magic_num = LOGHEAD_MAGICNUM;
    _head.reserved = LOGHEAD_BATCH;
    int count = 0;
    _iov[count].iov_base = &_head;
    _iov[count++].iov_len = sizeof(_head);
    // A run of one output's lines travels as one record whose size is the
    // run's total; each record's own size comes back afterwards, since a
    // batch that fails goes to the backups line by line.
    u_int sizes[MAXREADITEMS];
    size_t body = 0;
    netdata_t* run_head = nullptr;
    for (int i = 0; i < n; ++i) {
        netdata_t* record = _batch[i];
        Appender* appender = record->appender;
        sizes[i] = record->item.size;
        if (appender->_id == -1) {
            VEXLOG_REPORT("debug- faint _id=%d handle=%d when senddata at i[%d]\n", appender->_id,
                          static_cast<int>(record->item.handle), i);
        }
        record->item.handle = static_cast<u_int>(appender->_id);
        if (run_head != nullptr && run_head->appender == appender) {
            _iov[count].iov_base = netdata_line(record);
            _iov[count++].iov_len = record->item.size;
            run_head->item.size += record->item.size;
            body += record->item.size;
        } else {
            _iov[count].iov_base = &record->item;
            _iov[count++].iov_len = sizeof(logitem_t) + record->item.size;
            run_head = record;
            body += sizeof(logitem_t) + record->item.size;
        }
    }
    _head.body_len = static_cast<unsigned int>(body);
    ssize_t written = send_all(server.sock, _iov, count);
    int saved = errno;
    for (int i = 0; i < n; ++i) {
        _batch[i]->item.size = sizes[i];
    }
    if (written < static_cast<ssize_t>(body + sizeof(_head))) {
        VEXLOG_REPORT("send err %s sock[%d] now[%d] svr{[%d][%d]}, ret[%d]\n", strerror(saved),
                      server.sock, _now, server.sock, server.isvalid ? 1 : 0,
                      static_cast<int>(written));
        return -1;
    }
    return 0;
}

void NetAppenderSvr::toBackups(int n) {
    for (int i = 0; i < n; ++i) {
        Appender* backup = _batch[i]->appender->_bkappender;
        if (backup != nullptr) {
            backup->binprint(netdata_line(_batch[i]), static_cast<int>(_batch[i]->item.size));
        }
    }
}

}  // namespace vexspace
