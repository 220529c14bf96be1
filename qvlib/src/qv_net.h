// qvlib's network layer: socket-call wrappers that log their failures at
// warning level and pass the call's answer (and errno) on unchanged, a
// listening socket in one call, accept with an address grant list, connects
// with a time limit, waits and reads and writes bounded by a total time in
// milliseconds, line readers and host and service look-ups.
//
// Every function is reentrant; the grant list is the one process-wide
// state and is guarded by its own lock. Descriptors handed back belong to
// the caller. Time limits are milliseconds (negative: no limit) or a
// timeval that the _tv functions overwrite with the time that remains.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/uio.h>

// Buffer of the buffered line reader; the caller zeroes it before the first
// use and keeps it with its descriptor.
struct Rline {
    int read_fd;
    char* read_ptr;  // next unread byte
    size_t read_maxlen;
    int rl_cnt;  // bytes left in rl_buf
    char* rl_bufptr;
    char rl_buf[1240];
};

// Every IPv4 address of a host, network byte order.
struct sip_group {
    int addrtype;
    uint32_t ip[10];
};

// Wrappers: one call; on -1 a warning naming the call and its arguments.
int qv_socket(int family, int type, int protocol);
int qv_connect(int fd, const struct sockaddr* addr, socklen_t len);
int qv_bind(int fd, const struct sockaddr* addr, socklen_t len);
int qv_listen(int fd, int backlog);
int qv_getsockname(int fd, struct sockaddr* addr, socklen_t* len);
int qv_getpeername(int fd, struct sockaddr* addr, socklen_t* len);
int qv_setsockopt(int fd, int level, int name, const void* value, socklen_t len);
int qv_getsockopt(int fd, int level, int name, void* value, socklen_t* len);
ssize_t qv_recv(int fd, void* buf, size_t n, int flags);
ssize_t qv_send(int fd, const void* buf, size_t n, int flags);
int qv_shutdown(int fd, int how);
int qv_gethostname(char* buf, size_t len);
// These answer the look-up's error number (0: success, also when nothing
// was found, which leaves *result null); a non-zero answer is put in errno.
int qv_getservbyname_r(const char* name, const char* proto, struct servent* entry, char* buf,
                       size_t buflen, struct servent** result);
int qv_getservbyport_r(int port, const char* proto, struct servent* entry, char* buf, size_t buflen,
                       struct servent** result);

// Small utilities.
int qv_sclose(int fd);
// 1234 on a little-endian host, 4321 on a big-endian one.
int qv_gethostbyteorder();
void cnvt_ms_timeval(int ms, struct timeval* tv);
int cnvt_timeval_ms(const struct timeval* tv);  // -1 for null
// Zeroes *sa and fills an IPv4 address (null ip: any address) and port;
// 0, or -1 for an address that does not parse or is 255.255.255.255.
int qv_fillsa4(struct sockaddr_in* sa, const char* ip, int port);
int qv_issocket(int fd);  // 1 socket, 0 other, -1 fstat failed
int qv_getsockflag(int fd);
int qv_setsocktoblock(int fd);
int qv_setsocktonoblock(int fd);
// Bytes waiting to be read (peeked without blocking); -1 when none can be
// read, nothing waiting included.
int qv_getrecvqueuesize(int fd);
// mode 0 sets, mode 1 gets the socket option; -1 for a negative fd, another mode
// or a null value.
int qv_opsockopt_rcvbuf(int fd, int* value, int mode);
int qv_opsockopt_sndbuf(int fd, int* value, int mode);
int qv_opsockopt_ruseaddr(int fd, int* value, int mode);
int qv_opsockopt_keepalive(int fd, int* value, int mode);
int qv_opsockopt_rcvtimeo(int fd, struct timeval* value, int mode);
int qv_opsockopt_sndtimeo(int fd, struct timeval* value, int mode);
// Skips offset bytes of the vector in place: spent entries are dropped from
// *count, a partly spent one is advanced. The new first entry, or null when
// nothing is left.
struct iovec* iovec_offset(struct iovec* iov, int* count, size_t offset);

// The address grant list of qv_accept: ";"-separated dotted IPv4 patterns
// whose parts are a number, a range "low-high" or "*"; "" admits everyone
// (the state at start). At most 256 characters are kept; the setter answers
// 0. The getter copies the list like qv_strlcpy and answers its length.
int qv_set_ipaccess_grant(const char* list);
size_t qv_get_ipaccess_grant(char* buf, size_t size);
// 1 when ip fits an entry of pattern (an empty or null pattern admits), else 0.
int is_ip_allowed(const char* ip, const char* pattern);
// 1 all four parts fit, 0 outside, 2 malformed (either side not four parts).
int is_in_subnet(const char* ip, const char* subnet);
// One dotted part against one pattern part: 1 fits, 0 outside, 2 malformed.
int is_onepart_fit(const char* ip_part, const char* pattern_part);

// Listening, accepting, connecting; each answers a descriptor or 0, or -1.
// Backlogs <= 0 mean 5.
int qv_tcplisten(int port, int backlog);
int qv_tcpdomainlisten(const char* path, int backlog);
int qv_tcpdomainconnect(const char* path);
// accept, then the grant list: a refused peer is closed and logged, -1.
int qv_accept(int fd, struct sockaddr* addr, socklen_t* len);
// Connects within the time limit (null: none), which is left with the time
// that remains. On failure fd is closed when isclose is non-zero and left
// open otherwise.
int qv_xconnecto_tv(int fd, const struct sockaddr* addr, socklen_t len, struct timeval* tv,
                    int isclose);
int qv_connecto_sclose_ms(int fd, const struct sockaddr* addr, socklen_t len, int ms);
int qv_connecto_ms_ex(int fd, const struct sockaddr* addr, socklen_t len, int ms);
int qv_tcpconnect2(struct sockaddr_in* addr);
int qv_tcpconnecto_ms(const char* host, int port, int ms);

// Waiting. A time-out answers 0 with errno ETIMEDOUT.
int qv_select(int n, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* tv);
// poll counting the time across interruptions.
int qv_poll(struct pollfd* fds, nfds_t n, int ms);
int qv_sreadable_ms(int fd, int ms);
int qv_swriteable_ms(int fd, int ms);
int qv_sreadable_tv(int fd, struct timeval* tv);
int qv_swriteable_tv(int fd, struct timeval* tv);

// One wait, then one read or write: the transfer's answer; -2 time-out;
// a failed wait -3 (reads) or -1 (writes).
ssize_t qv_reado_ms(int fd, void* buf, size_t n, int ms);
ssize_t qv_reado_tv(int fd, void* buf, size_t n, struct timeval* tv);
ssize_t qv_writeo_tv(int fd, const void* buf, size_t n, struct timeval* tv);
// Exactly n bytes within ms in all: n; fewer at end of stream (reads); -1
// with errno ETIMEDOUT on time-out, EIO on a failed wait, else the
// transfer's own. Writes never raise SIGPIPE.
ssize_t qv_sreado_ms_ex(int fd, void* buf, size_t n, int ms);
ssize_t qv_swriteo_ms_ex(int fd, const void* buf, size_t n, int ms);

// Line readers: the line with its newline, NUL-terminated, at most
// maxlen - 1 bytes. Answer: bytes stored when a newline ended the line, one
// more than that at end of stream or when the buffer filled; 0 at end of
// stream before any byte; -1 on error or time-out.
int qv_readlineo_ms(int fd, char* buf, size_t maxlen, int ms);
int qv_readlineo(int fd, char* buf, size_t maxlen, int seconds);
// Next byte through the Rline buffer: 1, 0 at end of stream, -1.
int qv_myread_tv(int fd, char* c, Rline* rl, struct timeval* tv);
// A line over qv_myread_tv, all bytes sharing one limit (ms <= 0: none).
int qv_readline_speedo_ms_ex(int fd, char* buf, size_t maxlen, Rline* rl, int ms);

// Exactly n bytes (or the vector's total) within ms in all, through the
// socket's own time-outs: bytes done (fewer at end of stream), or -1.
ssize_t qv_sreado_ms_ex2(int fd, void* buf, size_t n, int ms);
ssize_t qv_swriteo_ms_ex2(int fd, const void* buf, size_t n, int ms);
// Vectors of 1 to 1023 entries (else EINVAL); ms 0 fails with ETIMEDOUT.
ssize_t qv_sreadv_ms(int fd, const struct iovec* iov, int count, int ms);
ssize_t qv_swritev_ms(int fd, const struct iovec* iov, int count, int ms);

// Look-ups.
// 0 when a host was found, else -1 with *h_err set and a warning.
int qv_gethostbyname_r(const char* host, struct hostent* entry, char* buf, size_t buflen,
                       struct hostent** result, int* h_err);
// mode non-zero: the first address into *sa (family and port zeroed);
// mode 0: the first address as text (16 bytes of room for IPv4, 46 for
// IPv6). 0; -2 when the look-up fails (h_errno set); -1 for an empty host.
int qv_gethostipbyname_r(const char* host, struct sockaddr_in* sa, int mode, char* text);
// The same, and every address (at most 10) into *group.
int qv_gethostallipbyname_r(const char* host, struct sockaddr_in* sa, int mode, char* text,
                            sip_group* group);
// The service's port in network byte order, also stored through port; -1
// when not found or name or proto is empty.
int qv_getportbyserv(const char* name, const char* proto, int* port);
