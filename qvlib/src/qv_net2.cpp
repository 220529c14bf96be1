// Waiting, timed reads and writes, line readers and the transfers bounded
// by the socket's own time-outs.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "qvlib/src/qv_callwarn.h"
#include "qvlib/src/qv_net.h"

namespace {

const int kMaxVector = 1023;

// Microseconds from the monotonic clock, so the time-outs below are not moved by changes to the
// wall clock.
long long now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

long long elapsed_ms(long long start_us) {
    return (now_us() - start_us) / 1000;
}

// Waits for one event on one descriptor; a timeval is left with the time
// that remains, never below zero.
int wait_one(int fd, short events, struct timeval* tv) {
    pollfd one{fd, events, 0};
    if (tv == nullptr) {
        return qv_poll(&one, 1, -1);
    }
    long long start = now_us();
    // With a timeval of 1 s and 500000 us, limit_us is 1500000 and poll gets 1500 ms; if poll
    // returns after 400 ms, the timeval is left at 1 s and 100000 us.
    long long limit_us = static_cast<long long>(tv->tv_sec) * 1000000 + tv->tv_usec;
    long long limit_ms = limit_us <= 0 ? 0 : limit_us / 1000;
    int rc = qv_poll(&one, 1, limit_ms > INT_MAX ? INT_MAX : static_cast<int>(limit_ms));
    // errno is kept across the clock read so the caller sees poll's result.
    int saved = errno;
    long long left = limit_us - (now_us() - start);
    if (left < 0) {
        left = 0;
    }
    tv->tv_sec = static_cast<time_t>(left / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(left % 1000000);
    errno = saved;
    return rc;
}

int wait_one_ms(int fd, short events, int ms) {
    pollfd one{fd, events, 0};
    // Any negative ms becomes -1, which qv_poll and poll treat as waiting without limit.
    return qv_poll(&one, 1, ms < 0 ? -1 : ms);
}

// A write that answers EPIPE instead of raising SIGPIPE when the peer has
// gone: a log-server device must not kill a process that keeps the default
// signal disposition. Descriptors that are not sockets get a plain write.
ssize_t write_quietly(int fd, const void* buf, size_t n) {
    ssize_t rc = send(fd, buf, n, MSG_NOSIGNAL);
    if (rc < 0 && errno == ENOTSOCK) {
        rc = write(fd, buf, n);
    }
    return rc;
}

// The shared body of the line readers: read_byte answers 1 with a byte, 0
// at end of stream, or a negative error that is passed on.
template <typename ReadByte>
int read_line(char* buf, size_t maxlen, ReadByte read_byte) {
    // Only the newline case is followed below: reading "ab\n" stores 'a', 'b' and '\n' with n at
    // 1, 2 and 3, breaks, and returns 3 with buf holding "ab\n" and a terminator. At most maxlen -
    // 1 bytes are stored, so the terminator always fits.
    if (buf == nullptr || maxlen == 0) {
        errno = EINVAL;
        return -1;
    }
    char* out = buf;
    size_t n;
    for (n = 1; n < maxlen; ++n) {
        char c;
        int rc = read_byte(&c);
        if (rc == 1) {
            *out++ = c;
            if (c == '\n') {
                break;
            }
        } else if (rc == 0) {
            // End of stream before any byte gives an empty string and 0.
            if (n == 1) {
                *out = '\0';
                return 0;
            }
            break;
        } else {
            *out = '\0';
            return rc;
        }
    }
    *out = '\0';
    return static_cast<int>(n);
}

ssize_t transfer_msg(int fd, iovec* iov, int count, bool reading, int flags) {
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<size_t>(count);
    // Sends add MSG_NOSIGNAL for the same reason as write_quietly.
    return reading ? recvmsg(fd, &msg, flags) : sendmsg(fd, &msg, flags | MSG_NOSIGNAL);
}

// Moves a whole vector within ms in all through the socket's own time-out:
// one attempt without blocking, then blocking transfers, each bounded by
// what is left of the limit. The socket's blocking mode and time-out are
// put back afterwards. Bytes done (fewer at end of stream when reading) or
// -1 with errno.
ssize_t timed_transfer(int fd, std::vector<iovec>& vec, int ms, bool reading) {
    size_t total = 0;
    for (const iovec& one : vec) {
        total += one.iov_len;
    }
    iovec* cur = vec.data();
    int count = static_cast<int>(vec.size());
    // The non-blocking first try lets a transfer that completes at once return without touching
    // the socket's mode or time-out.
    ssize_t first = transfer_msg(fd, cur, count, reading, MSG_DONTWAIT);
    if (first >= 0 && static_cast<size_t>(first) == total) {
        return first;
    }
    if (first < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return -1;
    }
    if (first == 0 && reading) {
        return 0;  // end of stream
    }
    size_t done = first > 0 ? static_cast<size_t>(first) : 0;
    if (ms == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    cur = iovec_offset(cur, &count, done);
    // A negative ms is taken as INT_MAX milliseconds.
    long long remaining = ms < 0 ? INT_MAX : ms;
    int option = reading ? SO_RCVTIMEO : SO_SNDTIMEO;
    timeval saved_timeout{};
    socklen_t saved_len = sizeof(saved_timeout);
    // The flags and the current time-out are read before anything changes, so that they can be put
    // back once the loop ends.
    int saved_flags = qv_getsockflag(fd);
    if (saved_flags < 0 || qv_getsockopt(fd, SOL_SOCKET, option, &saved_timeout, &saved_len) < 0 ||
        qv_setsocktoblock(fd) < 0) {
        return -1;
    }
    bool failed = false;
    while (done < total) {
        timeval limit;
        cnvt_ms_timeval(static_cast<int>(remaining), &limit);
        if (qv_setsockopt(fd, SOL_SOCKET, option, &limit, sizeof(limit)) < 0) {
            failed = true;
            break;
        }
        long long start = now_us();
        // For reads, MSG_WAITALL asks recvmsg to wait for the whole remaining vector, or for the
        // time-out, rather than returning after the first bytes.
        ssize_t rc = transfer_msg(fd, cur, count, reading, reading ? MSG_WAITALL : 0);
        // Whole milliseconds only: with 500 left and a call taking 120.7 ms, 380 remain.
        remaining -= elapsed_ms(start);
        if (rc > 0) {
            done += static_cast<size_t>(rc);
            cur = iovec_offset(cur, &count, static_cast<size_t>(rc));
        } else if (rc == 0 && reading) {
            break;
        } else if (rc < 0 && errno != EINTR) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // An expired SO_RCVTIMEO or SO_SNDTIMEO shows up as EAGAIN or EWOULDBLOCK and is
                // reported as a time-out.
                errno = ETIMEDOUT;
            }
            failed = true;
            break;
        }
        if (done < total && remaining <= 0) {
            errno = ETIMEDOUT;
            failed = true;
            break;
        }
    }
    // The restoring calls may set errno, so the loop's errno is kept for the failure return.
    int err = errno;
    bool restored = fcntl(fd, F_SETFL, saved_flags) == 0 &&
                    qv_setsockopt(fd, SOL_SOCKET, option, &saved_timeout, saved_len) == 0;
    if (failed) {
        errno = err;
        return -1;
    }
    // A successful transfer whose settings could not be put back still answers -1.
    return restored ? static_cast<ssize_t>(done) : -1;
}

ssize_t timed_vector(int fd, const struct iovec* iov, int count, int ms, bool reading) {
    if (ms == 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    // count must lie between 1 and kMaxVector.
    if (iov == nullptr || count < 1 || count > kMaxVector) {
        errno = EINVAL;
        return -1;
    }
    // The caller's array is const, so it is copied into a vector that timed_transfer can change as
    // it advances.
    std::vector<iovec> vec(iov, iov + count);
    return timed_transfer(fd, vec, ms, reading);
}

}  // namespace

int qv_select(int n, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* tv) {
    int rc;
    do {
        // An interrupted select is retried with the same sets and timeval.
        rc = select(n, readfds, writefds, exceptfds, tv);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        QV_WARN_ERRNO("select() call error.error[%d] info is %s");
    } else if (rc == 0) {
        // A time-out returns 0 with errno set to ETIMEDOUT, so callers can tell it from a failure.
        errno = ETIMEDOUT;
    }
    return rc;
}

// Retries after EINTR but keeps the total wait within ms. With ms of 1000 and an interruption
// after 300 ms, the next poll waits 700. A negative ms keeps waiting without limit.
int qv_poll(struct pollfd* fds, nfds_t n, int ms) {
    long long start = now_us();
    int wait = ms;
    for (;;) {
        int rc = poll(fds, n, wait);
        if (rc > 0) {
            return rc;
        }
        if (rc == 0) {
            errno = ETIMEDOUT;
            return 0;
        }
        if (errno != EINTR) {
            QV_WARN_ERRNO("poll() call error.error[%d] info is %s");
            return -1;
        }
        if (ms >= 0) {
            long long used = elapsed_ms(start);
            // A limit that ran out during an interruption counts as a time-out, not as an error.
            if (used >= ms) {
                errno = ETIMEDOUT;
                return 0;
            }
            wait = static_cast<int>(ms - used);
        }
    }
}

int qv_sreadable_ms(int fd, int ms) {
    return wait_one_ms(fd, POLLIN, ms);
}

int qv_swriteable_ms(int fd, int ms) {
    return wait_one_ms(fd, POLLOUT, ms);
}

int qv_sreadable_tv(int fd, struct timeval* tv) {
    return wait_one(fd, POLLIN, tv);
}

int qv_swriteable_tv(int fd, struct timeval* tv) {
    return wait_one(fd, POLLOUT, tv);
}

namespace {

// The read of a timed read once its wait answered `ready`: -2 when the wait
// timed out, -3 when it failed.
ssize_t read_if_ready(int ready, int fd, void* buf, size_t n) {
    if (ready == 0) {
        return -2;
    }
    if (ready < 0) {
        return -3;
    }
    // The read itself can still answer -1 with errno, apart from the -2 and -3 of the wait.
    return read(fd, buf, n);
}

}  // namespace

ssize_t qv_reado_ms(int fd, void* buf, size_t n, int ms) {
    return read_if_ready(qv_sreadable_ms(fd, ms), fd, buf, n);
}

ssize_t qv_reado_tv(int fd, void* buf, size_t n, struct timeval* tv) {
    return read_if_ready(qv_sreadable_tv(fd, tv), fd, buf, n);
}

ssize_t qv_writeo_tv(int fd, const void* buf, size_t n, struct timeval* tv) {
    int ready = qv_swriteable_tv(fd, tv);
    if (ready == 0) {
        return -2;
    }
    if (ready < 0) {
        // A failed wait and a failed write both give -1; a time-out gives -2.
        return -1;
    }
    return write_quietly(fd, buf, n);
}

ssize_t qv_sreado_ms_ex(int fd, void* buf, size_t n, int ms) {
    timeval limit;
    timeval* tv = nullptr;
    // A single timeval serves the whole loop, and wait_one lowers it after every wait, so ms
    // bounds the full transfer. With 1000 ms and a first wait of 300 ms, the next wait gets 700.
    if (ms >= 0) {
        cnvt_ms_timeval(ms, &limit);
        tv = &limit;
    }
    char* bytes = static_cast<char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t rc = qv_reado_tv(fd, bytes + done, n - done, tv);
        if (rc > 0) {
            done += static_cast<size_t>(rc);
        } else if (rc == 0) {
            // At end of stream the bytes read so far are returned, which can be fewer than n.
            break;
        } else if (rc == -2) {
            errno = ETIMEDOUT;
            return -1;
        } else if (rc == -3) {
            errno = EIO;
            return -1;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            // EAGAIN after a ready wait is a spurious wake-up; the next wait
            // still counts against the limit.
            return -1;
        }
    }
    // Equals n unless the stream ended early.
    return static_cast<ssize_t>(done);
}

ssize_t qv_swriteo_ms_ex(int fd, const void* buf, size_t n, int ms) {
    int flags = qv_getsockflag(fd);
    if (flags < 0) {
        return -1;
    }
    // The socket is made non-blocking so that a write after a POLLOUT wait takes what fits rather
    // than blocking; the original mode is put back at the end.
    bool was_blocking = (flags & O_NONBLOCK) == 0;
    if (was_blocking && qv_setsocktonoblock(fd) < 0) {
        return -1;
    }
    timeval limit;
    timeval* tv = nullptr;
    if (ms >= 0) {
        cnvt_ms_timeval(ms, &limit);
        tv = &limit;
    }
    const char* bytes = static_cast<const char*>(buf);
    // On success the result is n; any failure or time-out changes it to -1.
    ssize_t result = static_cast<ssize_t>(n);
    size_t done = 0;
    while (done < n) {
        ssize_t rc = qv_writeo_tv(fd, bytes + done, n - done, tv);
        if (rc > 0) {
            done += static_cast<size_t>(rc);
            continue;
        }
        if (rc == -1 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (rc == -2) {
            errno = ETIMEDOUT;
        }
        result = -1;
        break;
    }
    if (was_blocking) {
        int err = errno;
        // errno is kept so that restoring blocking mode does not hide the write's error.
        qv_setsocktoblock(fd);
        errno = err;
    }
    return result;
}

int qv_readlineo_ms(int fd, char* buf, size_t maxlen, int ms) {
    return read_line(buf, maxlen,
                     [fd, ms](char* c) { return static_cast<int>(qv_sreado_ms_ex(fd, c, 1, ms)); });
}

int qv_readlineo(int fd, char* buf, size_t maxlen, int seconds) {
    // The conversion is done in long long and capped at INT_MAX ms; a negative seconds value gives
    // a negative ms, which waits without limit.
    long long ms = static_cast<long long>(seconds) * 1000;
    return qv_readlineo_ms(fd, buf, maxlen, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
}

int qv_myread_tv(int fd, char* c, Rline* rl, struct timeval* tv) {
    if (c == nullptr || rl == nullptr) {
        return -1;
    }
    // Bytes come from rl's buffer and a new read happens only when it is empty, so one Rline
    // should be used for a single descriptor for as long as it holds bytes.
    if (rl->rl_cnt <= 0) {
        ssize_t rc;
        do {
            rc = qv_reado_tv(fd, rl->rl_buf, sizeof(rl->rl_buf), tv);
        } while (rc == -1 && errno == EINTR);
        // A time-out (-2) or a failed wait (-3) gives -1, end of stream gives 0, and either way
        // the buffer is left empty.
        if (rc <= 0) {
            rl->rl_cnt = 0;
            return rc == 0 ? 0 : -1;
        }
        rl->rl_cnt = static_cast<int>(rc);
        rl->rl_bufptr = rl->rl_buf;
    }
    --rl->rl_cnt;
    *c = *rl->rl_bufptr++;
    return 1;
}

int qv_readline_speedo_ms_ex(int fd, char* buf, size_t maxlen, Rline* rl, int ms) {
    timeval limit;
    timeval* tv = nullptr;
    // Only a positive ms sets a limit; zero or a negative value waits without one. The same
    // timeval is lowered by every refill, so ms bounds the whole line.
    if (ms > 0) {
        cnvt_ms_timeval(ms, &limit);
        tv = &limit;
    }
    return read_line(buf, maxlen, [fd, rl, tv](char* c) { return qv_myread_tv(fd, c, rl, tv); });
}

ssize_t qv_sreado_ms_ex2(int fd, void* buf, size_t n, int ms) {
    // One buffer as a one-element vector, so it moves through the same socket time-out path as the
    // vector calls.
    std::vector<iovec> vec{{buf, n}};
    return timed_transfer(fd, vec, ms, true);
}

ssize_t qv_swriteo_ms_ex2(int fd, const void* buf, size_t n, int ms) {
    std::vector<iovec> vec{{const_cast<void*>(buf), n}};
    return timed_transfer(fd, vec, ms, false);
}

ssize_t qv_sreadv_ms(int fd, const struct iovec* iov, int count, int ms) {
    return timed_vector(fd, iov, count, ms, true);
}

ssize_t qv_swritev_ms(int fd, const struct iovec* iov, int count, int ms) {
    return timed_vector(fd, iov, count, ms, false);
}
