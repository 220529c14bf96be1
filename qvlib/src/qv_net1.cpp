// Socket-call wrappers, small socket utilities, the grant list, listening,
// accepting, connecting and look-ups.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "qvlib/src/qv_callwarn.h"
#include "qvlib/src/qv_net.h"
#include "qvlib/src/vexlog/xlock.h"

namespace {

// Used by qv_tcplisten and qv_tcpdomainlisten whenever the caller's backlog is 0 or negative.
const int kDefaultBacklog = 5;
// The grant list keeps at most this many characters. is_ip_allowed copies each entry into a buffer
// of this size, so an entry of 256 or more characters is passed over and never admits anyone.
const size_t kGrantChars = 256;
// copy_bounded is given one more than this as its size, so a socket path keeps at most its first
// 100 bytes. Binding, unlinking and connecting all use that shortened path.
const size_t kUnixPathChars = 100;
const size_t kHostBufSize = 8192;
const size_t kServBufSize = 4096;

// The grant list; qv_accept copies it under the lock, so a reload never
// tears a list a connection is being checked against.
xmutex_t g_grant_lock = PTHREAD_MUTEX_INITIALIZER;
// Zero-initialised, so the list starts empty and qv_accept admits every peer until
// qv_set_ipaccess_grant stores a list.
char qv_ipaccess_grant[kGrantChars + 1] GUARDED_BY(g_grant_lock);

// The fields the connect and bind messages print, read from however much
// of an IPv4 address the caller passed.
struct printable_sockaddr {
    // All three stay 0 for a null address. Port and address keep the stored network byte order and
    // are not converted.
    int family = 0;
    int port = 0;
    unsigned int address = 0;
};

// Reads the caller's bytes as a sockaddr_in. Only min(len, sizeof(sockaddr_in)) bytes are copied
// into a zeroed local, so a short len leaves the later fields 0. For a non-IPv4 family, the port
// and address show whatever bytes sit at those offsets.
printable_sockaddr printable(const struct sockaddr* addr, socklen_t len) {
    printable_sockaddr out;
    if (addr == nullptr) {
        return out;
    }
    sockaddr_in in{};
    memcpy(&in, addr, len < sizeof(in) ? len : sizeof(in));
    out.family = in.sin_family;
    out.port = in.sin_port;
    out.address = in.sin_addr.s_addr;
    return out;
}

// The failure line of connect and bind, with the IPv4 fields as stored.
void warn_address_call(const char* call, int fd, const struct sockaddr* addr, socklen_t len) {
    printable_sockaddr p = printable(addr, len);
    QV_WARN_ERRNO("%s(%d,<%d,%d,%u>,%d) call failed.error[%d] info is %s.", call, fd, p.family,
                  p.port, p.address, static_cast<int>(len));
}

// Copies at most size - 1 bytes and always writes the terminating NUL. For example, size 5 and
// "abcdefg" give "abcd". strnlen keeps the read inside those bytes. Precondition: size is at least
// 1 and src is not null.
void copy_bounded(char* dst, size_t size, const char* src) {
    size_t len = strnlen(src, size - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

// Sets or gets one socket option; the shared body of the qv_opsockopt_*
// functions.
int option_op(int fd, int name, void* value, socklen_t len, int mode) {
    // Rejected arguments answer -1 without a system call, so errno is not set for them.
    if (fd < 0 || value == nullptr || (mode != 0 && mode != 1)) {
        return -1;
    }
    if (mode == 0) {
        return qv_setsockopt(fd, SOL_SOCKET, name, value, len);
    }
    // len is this function's own copy, so the length the kernel reports back is not passed to the
    // caller. value must have room for len bytes.
    return qv_getsockopt(fd, SOL_SOCKET, name, value, &len);
}

// Sets or clears O_NONBLOCK while leaving every other status flag as it was. A failed read of the
// flags has already been logged by qv_getsockflag.
int set_nonblock_flag(int fd, bool nonblocking) {
    int flags = qv_getsockflag(fd);
    if (flags < 0) {
        return -1;
    }
    int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    // Nothing to change, so F_SETFL is skipped and the call answers 0.
    if (wanted == flags) {
        return 0;
    }
    int rc;
    do {
        rc = fcntl(fd, F_SETFL, wanted);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        QV_WARN_ERRNO("fcntl(%d,F_SETFL,%d) call failed.error[%d] info is %s.", fd, wanted);
        return -1;
    }
    return 0;
}

// Parses one decimal number ending at one of the given stop characters (or
// the end); null when there is no digit or another character follows.
const char* decimal(const char* text, const char* stops, long* value) {
    // Once number has reached the cap, each further digit sets it to the cap. Any over-long run
    // compares as at least 1000000000, which is outside every dotted part.
    const long cap = 1000000000L;  // keeps long runs of digits from overflowing
    long number = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        number = number < cap ? number * 10 + (*p - '0') : cap;
        ++p;
    }
    // '\0' is always accepted as the end. For example, "12.5" with stops "." stores 12 and answers
    // a pointer to the '.', while "12a" or "x" answer null.
    if (p == text || (*p != '\0' && strchr(stops, *p) == nullptr)) {
        return nullptr;
    }
    *value = number;
    return p;
}

int unix_socket_address(const char* path, sockaddr_un* addr) {
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    copy_bounded(addr->sun_path, kUnixPathChars + 1, path);
    return 0;
}

// One look-up with the library's buffer size; the entry's storage lives in
// the object.
struct host_lookup {
    // entry's pointers point into buf, so the result is usable only while this object lives.
    // Callers allocate it on the heap because buf is 8 KiB.
    hostent entry{};
    hostent* result = nullptr;
    int h_err = 0;
    char buf[kHostBufSize];

    bool run(const char* host) {
        return qv_gethostbyname_r(host, &entry, buf, sizeof(buf), &result, &h_err) == 0;
    }
};

// Answers -1 for an empty host, a failed allocation or an unusable output argument. It answers -2
// with h_errno set when the look-up fails or finds no address.
int host_address(const char* host, sockaddr_in* sa, int mode, char* text, sip_group* group) {
    if (host == nullptr || host[0] == '\0') {
        return -1;
    }
    std::unique_ptr<host_lookup> lookup(new (std::nothrow) host_lookup());
    if (lookup == nullptr) {
        return -1;
    }
    if (!lookup->run(host)) {
        h_errno = lookup->h_err;
        return -2;
    }
    const hostent* found = lookup->result;
    // qv_gethostbyname_r answers 0 only with a non-null result, so found is safe to read here. An
    // entry with an empty address list is reported as NO_ADDRESS.
    if (found->h_addr_list[0] == nullptr) {
        h_errno = NO_ADDRESS;
        return -2;
    }
    if (mode != 0) {
        // mode non-zero needs a 4-byte IPv4 address. Only sin_addr is filled, with family and port
        // zeroed, so the caller must set both before using sa.
        if (sa == nullptr || found->h_addrtype != AF_INET || found->h_length != 4) {
            return -1;
        }
        sa->sin_family = 0;
        sa->sin_port = 0;
        memcpy(&sa->sin_addr, found->h_addr_list[0], 4);
    } else {
        if (text == nullptr) {
            return -1;
        }
        // text must hold at least this many bytes: 46 for an IPv6 entry, 16 otherwise.
        socklen_t room = found->h_addrtype == AF_INET6 ? INET6_ADDRSTRLEN : INET_ADDRSTRLEN;
        if (inet_ntop(found->h_addrtype, found->h_addr_list[0], text, room) == nullptr) {
            return -1;
        }
    }
    // The group is zeroed first, so unused slots read 0. For an address length other than 4, only
    // addrtype is filled.
    if (group != nullptr) {
        memset(group, 0, sizeof(*group));
        group->addrtype = found->h_addrtype;
        if (found->h_length == 4) {
            for (int i = 0; i < 10 && found->h_addr_list[i] != nullptr; ++i) {
                memcpy(&group->ip[i], found->h_addr_list[i], 4);
            }
        }
    }
    return 0;
}

}  // namespace

int qv_socket(int family, int type, int protocol) {
    int fd = socket(family, type, protocol);
    if (fd == -1) {
        QV_WARN_ERRNO("socket(%d,%d,%d) call failed.error[%d] info is %s.", family, type, protocol);
    }
    return fd;
}

int qv_connect(int fd, const struct sockaddr* addr, socklen_t len) {
    int rc = connect(fd, addr, len);
    if (rc == -1) {
        warn_address_call("connect", fd, addr, len);
    }
    return rc;
}

int qv_bind(int fd, const struct sockaddr* addr, socklen_t len) {
    int rc = bind(fd, addr, len);
    if (rc == -1) {
        warn_address_call("bind", fd, addr, len);
    }
    return rc;
}

int qv_listen(int fd, int backlog) {
    int rc = listen(fd, backlog);
    if (rc == -1) {
        QV_WARN_ERRNO("listen(%d,%d) call failed.error[%d] info is %s.", fd, backlog);
    }
    return rc;
}

int qv_getsockname(int fd, struct sockaddr* addr, socklen_t* len) {
    int rc = getsockname(fd, addr, len);
    if (rc == -1) {
        QV_WARN_ERRNO("getsockname(%d) call failed.error[%d] info is %s.", fd);
    }
    return rc;
}

int qv_getpeername(int fd, struct sockaddr* addr, socklen_t* len) {
    int rc = getpeername(fd, addr, len);
    if (rc == -1) {
        QV_WARN_ERRNO("getpeername(%d) call failed.error[%d] info is %s.\n", fd);
    }
    return rc;
}

int qv_setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
    int rc = setsockopt(fd, level, name, value, len);
    if (rc == -1) {
        QV_WARN_ERRNO("setsockopt(%d,%d,%d) call failed.error[%d] info is %s.", fd, level, name);
    }
    return rc;
}

int qv_getsockopt(int fd, int level, int name, void* value, socklen_t* len) {
    int rc = getsockopt(fd, level, name, value, len);
    if (rc == -1) {
        QV_WARN_ERRNO("getsockopt(%d,%d,%d) call failed.error[%d] info is %s.", fd, level, name);
    }
    return rc;
}

ssize_t qv_recv(int fd, void* buf, size_t n, int flags) {
    ssize_t rc = recv(fd, buf, n, flags);
    if (rc == -1) {
        QV_WARN_ERRNO("recv(%d,%ld,%d) call failed.error[%d] info is %s.", fd, static_cast<long>(n),
                      flags);
    }
    return rc;
}

ssize_t qv_send(int fd, const void* buf, size_t n, int flags) {
    ssize_t rc = send(fd, buf, n, flags);
    if (rc == -1) {
        QV_WARN_ERRNO("send(%d,%ld,%d) call failed.error[%d] info is %s.", fd, static_cast<long>(n),
                      flags);
    }
    return rc;
}

int qv_shutdown(int fd, int how) {
    int rc = shutdown(fd, how);
    if (rc == -1) {
        QV_WARN_ERRNO("shutdown(%d,%d) call failed.error[%d] info is %s.", fd, how);
    }
    return rc;
}

int qv_gethostname(char* buf, size_t len) {
    int rc = gethostname(buf, len);
    if (rc == -1) {
        QV_WARN_ERRNO("gethostname(%ld) call failed.error[%d] info is %s.", static_cast<long>(len));
    }
    return rc;
}

// The _r look-ups answer an error number instead of setting errno, so it is copied into errno
// here. Not found is rc 0 with a null *result and is not logged.
int qv_getservbyname_r(const char* name, const char* proto, struct servent* entry, char* buf,
                       size_t buflen, struct servent** result) {
    int rc = getservbyname_r(name, proto, entry, buf, buflen, result);
    if (rc != 0) {
        errno = rc;
        qv_warn_call("getservbyname_r(%s,%s) call failed.error[%d] info is %s.",
                     name != nullptr ? name : "", proto != nullptr ? proto : "", rc, strerror(rc));
    }
    return rc;
}

int qv_getservbyport_r(int port, const char* proto, struct servent* entry, char* buf, size_t buflen,
                       struct servent** result) {
    int rc = getservbyport_r(port, proto, entry, buf, buflen, result);
    if (rc != 0) {
        errno = rc;
        qv_warn_call("getservbyport_r(%d,%s) call failed.error[%d] info is %s.", port,
                     proto != nullptr ? proto : "", rc, strerror(rc));
    }
    return rc;
}

int qv_sclose(int fd) {
    return close(fd);
}

// Decided at compile time from the compiler's byte-order macro. Any host that is not big-endian
// reports 1234.
int qv_gethostbyteorder() {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return 4321;
#else
    return 1234;
#endif
}

// Integer division and remainder. 2500 becomes 2 s and 500000 µs, and -1500 becomes -1 s and
// -500000 µs.
void cnvt_ms_timeval(int ms, struct timeval* tv) {
    if (tv == nullptr) {
        return;
    }
    tv->tv_sec = ms / 1000;
    tv->tv_usec = (ms % 1000) * 1000;
}

// Microseconds are rounded down, so 1 s 999999 µs gives 1999. The result is clamped to INT_MAX,
// but a negative result is not clamped.
int cnvt_timeval_ms(const struct timeval* tv) {
    if (tv == nullptr) {
        return -1;
    }
    long long ms = static_cast<long long>(tv->tv_sec) * 1000 + tv->tv_usec / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

int qv_fillsa4(struct sockaddr_in* sa, const char* ip, int port) {
    if (sa == nullptr) {
        return -1;
    }
    memset(sa, 0, sizeof(*sa));
    sa->sin_family = AF_INET;
    if (ip == nullptr) {
        sa->sin_addr.s_addr = htonl(INADDR_ANY);
    } else {
        in_addr_t address = inet_addr(ip);
        if (address == INADDR_NONE) {
            return -1;
        }
        sa->sin_addr.s_addr = address;
    }
    sa->sin_port = htons(static_cast<uint16_t>(port));
    return 0;
}

int qv_issocket(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    return S_ISSOCK(st.st_mode) ? 1 : 0;
}

int qv_getsockflag(int fd) {
    int flags;
    do {
        flags = fcntl(fd, F_GETFL);
    } while (flags < 0 && errno == EINTR);
    if (flags < 0) {
        QV_WARN_ERRNO("fcntl(%d,F_GETFL) call failed.error[%d] info is %s.", fd);
        return -1;
    }
    return flags;
}

int qv_setsocktoblock(int fd) {
    return set_nonblock_flag(fd, false);
}

int qv_setsocktonoblock(int fd) {
    return set_nonblock_flag(fd, true);
}

// MSG_PEEK leaves the data queued and MSG_DONTWAIT keeps the call from blocking. The answer is
// capped at 65535 bytes, and it is 0 when the peer has shut down its side.
int qv_getrecvqueuesize(int fd) {
    const size_t kPeekSize = 65535;
    // Heap, not stack: pool threads may run on small stacks.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kPeekSize]);
    if (buf == nullptr) {
        return -1;
    }
    ssize_t n;
    do {
        n = recv(fd, buf.get(), kPeekSize, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int qv_opsockopt_rcvbuf(int fd, int* value, int mode) {
    return option_op(fd, SO_RCVBUF, value, sizeof(int), mode);
}

int qv_opsockopt_sndbuf(int fd, int* value, int mode) {
    return option_op(fd, SO_SNDBUF, value, sizeof(int), mode);
}

int qv_opsockopt_ruseaddr(int fd, int* value, int mode) {
    return option_op(fd, SO_REUSEADDR, value, sizeof(int), mode);
}

int qv_opsockopt_keepalive(int fd, int* value, int mode) {
    return option_op(fd, SO_KEEPALIVE, value, sizeof(int), mode);
}

int qv_opsockopt_rcvtimeo(int fd, struct timeval* value, int mode) {
    return option_op(fd, SO_RCVTIMEO, value, sizeof(timeval), mode);
}

int qv_opsockopt_sndtimeo(int fd, struct timeval* value, int mode) {
    return option_op(fd, SO_SNDTIMEO, value, sizeof(timeval), mode);
}

// Example: lengths {10, 20} with offset 15. The first entry is dropped, offset becomes 5 and
// *count becomes 1. The second entry is then advanced by 5 and left with length 15. An offset
// equal to the total answers null with *count 0. Leading zero-length entries are always dropped.
struct iovec* iovec_offset(struct iovec* iov, int* count, size_t offset) {
    if (iov == nullptr || count == nullptr) {
        return nullptr;
    }
    while (*count > 0 && offset >= iov->iov_len) {
        offset -= iov->iov_len;
        ++iov;
        --*count;
    }
    if (*count <= 0) {
        return nullptr;
    }
    iov->iov_base = static_cast<char*>(iov->iov_base) + offset;
    iov->iov_len -= offset;
    return iov;
}

// A null list is stored as "", which admits everyone. A list longer than 256 characters is cut to
// its first 256.
int qv_set_ipaccess_grant(const char* list) {
    xAutoLock guard(&g_grant_lock);
    copy_bounded(qv_ipaccess_grant, sizeof(qv_ipaccess_grant), list != nullptr ? list : "");
    return 0;
}

// Answers the full stored length even when buf is too small for it, so a caller can compare the
// answer against size to detect a cut copy.
size_t qv_get_ipaccess_grant(char* buf, size_t size) {
    xAutoLock guard(&g_grant_lock);
    size_t len = strlen(qv_ipaccess_grant);
    if (buf != nullptr && size > 0) {
        copy_bounded(buf, size, qv_ipaccess_grant);
    }
    return len;
}

// Both arguments may run on past the current part, since parsing stops at '.'. A pattern part
// starting with '*' fits without the ip part being examined. For "10-20", 15 fits and 25 is
// outside. A reversed range such as "20-10" fits nothing, and "-5" is malformed.
int is_onepart_fit(const char* ip_part, const char* pattern_part) {
    if (ip_part == nullptr || pattern_part == nullptr) {
        return 2;
    }
    if (pattern_part[0] == '*') {
        return 1;
    }
    long value;
    if (decimal(ip_part, ".", &value) == nullptr) {
        return 2;
    }
    long low;
    const char* end = decimal(pattern_part, ".-", &low);
    if (end == nullptr) {
        return 2;
    }
    long high = low;
    if (*end == '-' && decimal(end + 1, ".", &high) == nullptr) {
        return 2;
    }
    return low <= value && value <= high ? 1 : 0;
}

// Compares part by part and answers the first result that is not 1. Each side advances past its
// next dot, or to its NUL when there is none, so a side with fewer than four parts meets '\0' and
// answers 2. Anything after the fourth part is not examined.
int is_in_subnet(const char* ip, const char* subnet) {
    if (ip == nullptr || subnet == nullptr) {
        return 2;
    }
    for (int part = 0; part < 4; ++part) {
        if (*ip == '\0' || *subnet == '\0') {
            return 2;
        }
        int fit = is_onepart_fit(ip, subnet);
        if (fit != 1) {
            return fit;
        }
        const char* ip_dot = strchr(ip, '.');
        const char* subnet_dot = strchr(subnet, '.');
        ip = ip_dot != nullptr ? ip_dot + 1 : ip + strlen(ip);
        subnet = subnet_dot != nullptr ? subnet_dot + 1 : subnet + strlen(subnet);
    }
    return 1;
}

int is_ip_allowed(const char* ip, const char* pattern) {
    if (pattern == nullptr || pattern[0] == '\0') {
        return 1;
    }
    const char* entry = pattern;
    for (;;) {
        size_t len = strcspn(entry, ";");
        if (len < kGrantChars) {
            char one[kGrantChars];
            memcpy(one, entry, len);
            one[len] = '\0';
            if (is_in_subnet(ip, one) == 1) {
                return 1;
            }
        }
        if (entry[len] == '\0') {
            return 0;
        }
        entry += len + 1;
    }
}

// Listens on every local IPv4 address. SO_REUSEADDR lets a restarted server bind the port while
// old connections still linger in TIME_WAIT.
int qv_tcplisten(int port, int backlog) {
    int fd = qv_socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    sockaddr_in addr;
    qv_fillsa4(&addr, nullptr, port);
    if (qv_setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0 ||
        qv_bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 ||
        qv_listen(fd, backlog > 0 ? backlog : kDefaultBacklog) < 0) {
        // close may overwrite errno, so the failing call's errno is saved and put back for the
        // caller.
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int qv_tcpdomainlisten(const char* path, int backlog) {
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    sockaddr_un addr;
    unix_socket_address(path, &addr);
    // Removes whatever file is at the path, usually a socket left by an earlier run; bind would
    // otherwise fail with EADDRINUSE.
    unlink(addr.sun_path);
    int fd = qv_socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (qv_bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 ||
        qv_listen(fd, backlog > 0 ? backlog : kDefaultBacklog) < 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// A blocking connect with no time limit. On failure the socket is closed and the connect's errno
// is kept.
int qv_tcpdomainconnect(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    sockaddr_un addr;
    unix_socket_address(path, &addr);
    int fd = qv_socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (qv_connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Every socket made here is close-on-exec from birth (SOCK_CLOEXEC,
// accept4): a program the process starts must not inherit it.
int qv_accept(int fd, struct sockaddr* addr, socklen_t* len) {
    int conn;
    for (;;) {
        // EPROTO and ECONNABORTED mean the pending connection died before it was accepted, so the
        // loop waits for the next one without logging. Any other error, EINTR included, is logged
        // and answers -1.
        conn = accept4(fd, addr, len, SOCK_CLOEXEC);
        if (conn >= 0) {
            break;
        }
        if (errno != EPROTO && errno != ECONNABORTED) {
            QV_WARN_ERRNO("accept(%d) call failed.error[%d] info is %s.", fd);
            return -1;
        }
    }
    char grant[kGrantChars + 1];
    // The copy is taken under the lock in one step, so the whole check uses a single version of
    // the list.
    qv_get_ipaccess_grant(grant, sizeof(grant));
    if (grant[0] == '\0') {
        return conn;
    }
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof(peer);
    if (qv_getpeername(conn, reinterpret_cast<sockaddr*>(&peer), &peer_len) < 0) {
        close(conn);
        return -1;
    }
    sockaddr_in local{};
    socklen_t local_len = sizeof(local);
    // The local port is used only in the refusal warning. It prints as 0 when it cannot be read.
    if (qv_getsockname(conn, reinterpret_cast<sockaddr*>(&local), &local_len) < 0) {
        local.sin_port = 0;
    }
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, text, sizeof(text));
    } else if (peer.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, text, sizeof(text));
    }
    // text stays empty for families other than IPv4 and IPv6, so such peers are refused while a
    // list is set. An IPv6 text without dots fits no entry either.
    if (text[0] != '\0' && is_ip_allowed(text, grant) == 1) {
        return conn;
    }
    close(conn);
    // The connection is already closed when this is logged. The warning names the local port and
    // the refused peer's address.
    qv_warn_call("When server listened on port %d a client from ip %s try to connect.",
                 static_cast<int>(ntohs(local.sin_port)), text);
    return -1;
}

int qv_xconnecto_tv(int fd, const struct sockaddr* addr, socklen_t len, struct timeval* tv,
                    int isclose) {
    // -1 is "no socket": 0 is a socket like any other in a process started
    // without standard input.
    if (fd < 0 || addr == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    // The socket is made non-blocking for the wait. The saved flags are put back on success, and
    // on failure when the caller keeps the socket.
    int flags = qv_getsockflag(fd);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        int err = errno;
        if (isclose) {
            close(fd);
        }
        errno = err;
        return -1;
    }
    // Every failure below ends here: the socket is closed only when the
    // caller gave it up, so a caller keeping it never closes it twice.
    auto fail = [fd, flags, isclose](int err) {
        if (isclose) {
            close(fd);
        } else {
            fcntl(fd, F_SETFL, flags);
        }
        errno = err;
        return -1;
    };
    // An immediate success, as on a local socket, needs no wait.
    if (connect(fd, addr, len) == 0) {
        fcntl(fd, F_SETFL, flags);
        return 0;
    }
    if (errno != EINPROGRESS) {
        int err = errno;
        warn_address_call("connect", fd, addr, len);
        return fail(err);
    }
    // A connect in progress makes the socket writable once it is decided,
    // either way.
    int ready = qv_swriteable_tv(fd, tv);
    if (ready == 0) {
        return fail(ETIMEDOUT);
    }
    if (ready < 0) {
        return fail(errno);
    }
    // SO_ERROR carries the outcome of the finished connect: 0 means connected, otherwise it is the
    // connect's errno.
    int so_error = 0;
    socklen_t so_len = sizeof(so_error);
    if (qv_getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &so_len) < 0) {
        return fail(errno);
    }
    if (so_error != 0) {
        return fail(so_error);
    }
    fcntl(fd, F_SETFL, flags);
    return 0;
}

// ms of 0 or less passes a null limit, which means wait without limit rather than fail at once.
// 1500 becomes 1 s 500000 µs.
int qv_connecto_sclose_ms(int fd, const struct sockaddr* addr, socklen_t len, int ms) {
    timeval limit;
    cnvt_ms_timeval(ms, &limit);
    return qv_xconnecto_tv(fd, addr, len, ms > 0 ? &limit : nullptr, 1);
}

int qv_connecto_ms_ex(int fd, const struct sockaddr* addr, socklen_t len, int ms) {
    timeval limit;
    cnvt_ms_timeval(ms, &limit);
    return qv_xconnecto_tv(fd, addr, len, ms > 0 ? &limit : nullptr, 0);
}

// A blocking connect with no time limit. The socket is closed on failure.
int qv_tcpconnect2(struct sockaddr_in* addr) {
    if (addr == nullptr) {
        return -1;
    }
    int fd = qv_socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (qv_connect(fd, reinterpret_cast<sockaddr*>(addr), sizeof(*addr)) < 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// inet_aton takes numeric text first, and only other text goes to the look-up. A failed look-up
// closes the socket here, whereas a failed connect has already closed it inside
// qv_connecto_sclose_ms.
int qv_tcpconnecto_ms(const char* host, int port, int ms) {
    if (host == nullptr) {
        return -1;
    }
    int fd = qv_socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_aton(host, &addr.sin_addr) == 0) {
        std::unique_ptr<host_lookup> lookup(new (std::nothrow) host_lookup());
        if (lookup == nullptr || !lookup->run(host) || lookup->result->h_addrtype != AF_INET ||
            lookup->result->h_addr_list[0] == nullptr) {
            close(fd);
            return -1;
        }
        memcpy(&addr.sin_addr, lookup->result->h_addr_list[0], sizeof(addr.sin_addr));
    }
    if (qv_connecto_sclose_ms(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr), ms) != 0) {
        return -1;
    }
    return fd;
}

int qv_gethostbyname_r(const char* host, struct hostent* entry, char* buf, size_t buflen,
                       struct hostent** result, int* h_err) {
    // A null h_err is redirected to a local, so the code below can always write through it.
    int local_err = 0;
    if (h_err == nullptr) {
        h_err = &local_err;
    }
    *h_err = 0;
    struct hostent* found = nullptr;
    int rc = -1;
    // A null host, entry or buf skips the look-up and falls through as a failure reported as
    // NETDB_INTERNAL.
    if (host != nullptr && entry != nullptr && buf != nullptr) {
        rc = gethostbyname_r(host, entry, buf, buflen, &found, h_err);
    }
    if (result != nullptr) {
        *result = found;
    }
    // glibc may leave a non-zero h_err behind on a successful look-up (the
    // files source does for a name it finds on a later line), so success is
    // judged by the answer and the result alone.
    if (rc == 0 && found != nullptr) {
        *h_err = 0;
        return 0;
    }
    if (*h_err == 0) {
        // A failure must never read as success to a caller testing h_err.
        *h_err = rc == 0 ? HOST_NOT_FOUND : NETDB_INTERNAL;
    }
    qv_warn_call("gethostbyname_r(%s) call failed.return value is %d,error[%d] info is %s",
                 host != nullptr ? host : "", rc, *h_err, hstrerror(*h_err));
    return -1;
}

int qv_gethostipbyname_r(const char* host, struct sockaddr_in* sa, int mode, char* text) {
    return host_address(host, sa, mode, text, nullptr);
}

int qv_gethostallipbyname_r(const char* host, struct sockaddr_in* sa, int mode, char* text,
                            sip_group* group) {
    return host_address(host, sa, mode, text, group);
}

// s_port is in network byte order. A service listed at port 80 answers 20480 on a little-endian
// host; use ntohs for the number.
int qv_getportbyserv(const char* name, const char* proto, int* port) {
    if (name == nullptr || name[0] == '\0' || proto == nullptr || proto[0] == '\0') {
        return -1;
    }
    servent entry{};
    servent* found = nullptr;
    // 4 KiB on the stack for the entry's strings. A look-up needing more room fails through
    // qv_getservbyname_r and answers -1.
    char buf[kServBufSize];
    if (qv_getservbyname_r(name, proto, &entry, buf, sizeof(buf), &found) != 0 ||
        found == nullptr) {
        return -1;
    }
    if (port != nullptr) {
        *port = found->s_port;
    }
    return found->s_port;
}
