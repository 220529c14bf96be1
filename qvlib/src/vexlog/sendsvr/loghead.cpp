/*
 * Moves one whole log-server message over a socket: the header, then an optional fixed request
 * part, then the rest of the body. All parts share one deadline, so a slow header leaves less time
 * for the body. A bad argument, a short transfer or a bad header is reported and mapped to a
 * LOGHEAD_RET code, with a closed peer and a timeout told apart. The read side checks the magic
 * number and body_len before it reads any of the body.
 */
#include "qvlib/src/vexlog/sendsvr/loghead.h"

#include <errno.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

#include "qvlib/src/qv_net.h"
#include "qvlib/src/vexlog/vexlog_diag.h"

namespace vexspace {

namespace {

// One limit for the whole message: each part gets what the earlier parts
// left of it.
class Deadline {
public:
    // The end is taken from the monotonic clock, so a change of wall time neither stretches nor
    // cuts the limit. For example, ms 2500 at 10 s 800 ms gives 12 s 1300 ms, carried to 13 s 300
    // ms.
    explicit Deadline(int ms) : _unlimited(ms < 0) {
        clock_gettime(CLOCK_MONOTONIC, &_end);
        if (!_unlimited) {
            _end.tv_sec += ms / 1000;
            _end.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
            if (_end.tv_nsec >= 1000000000L) {
                _end.tv_sec += 1;
                _end.tv_nsec -= 1000000000L;
            }
        }
    }
    // Answers -1 when unlimited; otherwise the milliseconds left, never below 0, so a spent
    // deadline passes 0 to the next transfer.
    int left() const {
        if (_unlimited) {
            return -1;
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: with end 13.100 and now 12.900 this gives 1000 -
        // 800 = 200 ms.
        long long ms = (static_cast<long long>(_end.tv_sec) - now.tv_sec) * 1000 +
                       (_end.tv_nsec - now.tv_nsec) / 1000000;
        return ms > 0 ? static_cast<int>(ms) : 0;
    }

private:
    bool _unlimited;
    struct timespec _end;
};

// What a failed or short transfer of one part means: the peer closed, the
// time ran out, or the code of that part.
int transfer_fault(ssize_t got, int saved_errno, int part_code) {
    // A transfer that returned 0 bytes means the peer closed the connection.
    if (got == 0) {
        return LOGHEAD_RET_CLOSED;
    }
    // ETIMEDOUT counts only when the call itself failed; a short positive count gives the part's
    // own code.
    if (got < 0 && saved_errno == ETIMEDOUT) {
        return LOGHEAD_RET_TIMEOUT;
    }
    return part_code;
}

}  // namespace

int loghead_write(int sock, loghead_t* head, void* req, size_t req_size, void* buf, int timeout_ms,
                  unsigned flags) {
    // A null header is always refused; a negative socket only when LOGHEAD_CHECK_PARAM is set.
    if (head == nullptr || ((flags & LOGHEAD_CHECK_PARAM) != 0 && sock < 0)) {
        return LOGHEAD_RET_PARAM;
    }
    // body_len must cover the request part, or the unsigned rest computed below would wrap round;
    // body_len 100 with req_size 112 gives LOGHEAD_RET_BODYLEN.
    if (head->body_len < req_size) {
        VEXLOG_REPORT("<%u> loghead_write body_len error: req_size=%u body_len=%u\n", head->log_id,
                      static_cast<unsigned>(req_size), head->body_len);
        return LOGHEAD_RET_BODYLEN;
    }
    if ((flags & LOGHEAD_CHECK_MAGICNUM) != 0) {
        // The magic number is written into the caller's header before it is sent.
        head->magic_num = LOGHEAD_MAGICNUM;
    }
    Deadline deadline(timeout_ms);
    ssize_t sent = qv_swriteo_ms_ex(sock, head, sizeof(*head), deadline.left());
    if (sent != static_cast<ssize_t>(sizeof(*head))) {
        // errno is saved before the report, which could change it, and is used for both the
        // message and the fault code.
        int saved = errno;
        VEXLOG_REPORT("<%u> loghead_write head fail: ret %d want %u ERR[%s]\n", head->log_id,
                      static_cast<int>(sent), static_cast<unsigned>(sizeof(*head)),
                      strerror(saved));
        return transfer_fault(sent, saved, LOGHEAD_RET_WRITEHEAD);
    }
    if (req_size > 0) {
        sent = qv_swriteo_ms_ex(sock, req, req_size, deadline.left());
        if (sent != static_cast<ssize_t>(req_size)) {
            int saved = errno;
            VEXLOG_REPORT("<%u> loghead_write fail: ret %d want %u ERR[%s]\n", head->log_id,
                          static_cast<int>(sent), static_cast<unsigned>(req_size), strerror(saved));
            return transfer_fault(sent, saved, LOGHEAD_RET_WRITEBODY);
        }
    }
    // With body_len 112 and req_size 112 the rest is 0, and buf is not touched.
    size_t rest = head->body_len - req_size;
    if (rest > 0) {
        sent = qv_swriteo_ms_ex(sock, buf, rest, deadline.left());
        if (sent != static_cast<ssize_t>(rest)) {
            int saved = errno;
            VEXLOG_REPORT("<%u> loghead_write fail: ret=%d ERR[%s]\n", head->log_id,
                          static_cast<int>(sent), strerror(saved));
            return transfer_fault(sent, saved, LOGHEAD_RET_WRITEBODY);
        }
    }
    return 0;
}

int loghead_write(int sock, loghead_t* head, int timeout_ms, unsigned flags) {
    // The caller's buffer must hold the header directly followed by body_len bytes of body.
    return loghead_write(sock, head, nullptr, 0, head + 1, timeout_ms, flags);
}

int loghead_read(int sock, loghead_t* head, void* req, size_t req_size, void* buf, size_t buf_size,
                 int timeout_ms, unsigned flags) {
    if (head == nullptr || ((flags & LOGHEAD_CHECK_PARAM) != 0 && sock < 0)) {
        return LOGHEAD_RET_PARAM;
    }
    Deadline deadline(timeout_ms);
    ssize_t got = qv_sreado_ms_ex(sock, head, sizeof(*head), deadline.left());
    if (got != static_cast<ssize_t>(sizeof(*head))) {
        int saved = errno;
        VEXLOG_REPORT("<%u> loghead_read head fail: ret %d want %u ERR[%s]\n", head->log_id,
                      static_cast<int>(got), static_cast<unsigned>(sizeof(*head)), strerror(saved));
        return transfer_fault(got, saved, LOGHEAD_RET_READHEAD);
    }
    // The magic number is checked before body_len, so a header that is not from this protocol is
    // refused before its length is trusted.
    if ((flags & LOGHEAD_CHECK_MAGICNUM) != 0 && head->magic_num != LOGHEAD_MAGICNUM) {
        VEXLOG_REPORT("<%u> loghead_read magic num mismatch: ret %x want %x\n", head->log_id,
                      head->magic_num, LOGHEAD_MAGICNUM);
        return LOGHEAD_RET_MAGICNUM;
    }
    // Both checks happen before any body byte is read: body_len below req_size would wrap, and a
    // rest larger than buf would overflow it. For example, req 0, buf_size 100 and body_len 120
    // give LOGHEAD_RET_BODYLEN.
    if (head->body_len < req_size || head->body_len - req_size > buf_size) {
        VEXLOG_REPORT("<%u> loghead_read body_len error: req_size=%u buf_size=%u body_len=%u\n",
                      head->log_id, static_cast<unsigned>(req_size),
                      static_cast<unsigned>(buf_size), head->body_len);
        return LOGHEAD_RET_BODYLEN;
    }
    if (req_size > 0) {
        got = qv_sreado_ms_ex(sock, req, req_size, deadline.left());
        if (got != static_cast<ssize_t>(req_size)) {
            int saved = errno;
            VEXLOG_REPORT("<%u> loghead_read fail: ret %d want %u ERR[%s]\n", head->log_id,
                          static_cast<int>(got), static_cast<unsigned>(req_size), strerror(saved));
            return transfer_fault(got, saved, LOGHEAD_RET_READBODY);
        }
    }
    size_t rest = head->body_len - req_size;
    if (rest > 0) {
        got = qv_sreado_ms_ex(sock, buf, rest, deadline.left());
        if (got != static_cast<ssize_t>(rest)) {
            int saved = errno;
            // A failed read reports only the error; a short read also reports how many bytes were
            // wanted.
            if (got < 0) {
                VEXLOG_REPORT("<%u> loghead_read fail: ret=%d ERR[%s]\n", head->log_id,
                              static_cast<int>(got), strerror(saved));
            } else {
                VEXLOG_REPORT("<%u> loghead_read fail: ret %d want %d ERR[%s]\n", head->log_id,
                              static_cast<int>(got), static_cast<int>(rest), strerror(saved));
            }
            return transfer_fault(got, saved, LOGHEAD_RET_READBODY);
        }
    }
    return 0;
}

int loghead_read(int sock, void* buf, size_t buf_size, int timeout_ms, unsigned flags) {
    // The buffer must at least hold the header; the body then gets buf_size - 36 bytes behind it.
    if (buf == nullptr || buf_size < sizeof(loghead_t)) {
        return LOGHEAD_RET_PARAM;
    }
    loghead_t* head = static_cast<loghead_t*>(buf);
    return loghead_read(sock, head, nullptr, 0, head + 1, buf_size - sizeof(loghead_t), timeout_ms,
                        flags);
}

}  // namespace vexspace
