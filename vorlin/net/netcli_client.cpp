#include "vorlin/net/netcli_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "vorlin/net/netcli_msg.h"

namespace {

// Closes `sock` and leaves errno as `err`, whatever close does to it.
int fail_closing(int sock, int err) {
    close(sock);
    errno = err;
    return -1;
}

// The first IPv4 address of `host`, looked up with the reentrant resolver
// and a work buffer of this call's own. 0, or -1 when nothing is found.
int resolve_ipv4(const char* host, in_addr* addr) {
    char work[8192];
    hostent entry;
    hostent* found = nullptr;
    int lookup_error = 0;
    if (gethostbyname_r(host, &entry, work, sizeof(work), &found, &lookup_error) != 0 ||
        found == nullptr || found->h_addrtype != AF_INET ||
        found->h_length != static_cast<int>(sizeof(in_addr)) || found->h_addr_list[0] == nullptr) {
        return -1;
    }
    memcpy(addr, found->h_addr_list[0], sizeof(in_addr));
    return 0;
}

// The exchange over a connected socket; the caller closes it.
int exchange(int sock, const char* ip, unsigned int port, int argc, char** argv) {
    cli_msg_req* request = nullptr;
    if (pack_req(argc, argv, &request) != 0) {
        fprintf(stderr, "create request msg failed\n");
        return -1;
    }
    std::unique_ptr<cli_msg_req, cli_msg_free> request_owner(request);
    if (send_msg(sock, &request->head) != 0) {
        fprintf(stderr, "send requst to %s:%u failed\n", ip, port);
        return -1;
    }
    cli_msg_head* reply = nullptr;
    if (recv_msg(sock, &reply) != 0) {
        fprintf(stderr, "recv response from %s:%u failed\n", ip, port);
        return -1;
    }
    std::unique_ptr<cli_msg_head, cli_msg_free> reply_owner(reply);
    int return_code = 0;
    char* out = nullptr;
    char* err = nullptr;
    if (unpack_res(reinterpret_cast<cli_msg_res*>(reply), return_code, &out, &err) != 0) {
        fprintf(stderr, "recv invalid response from %s:%u\n", ip, port);
        return -1;
    }
    fprintf(stdout, "%s", out);
    // Output before errors also when both streams go to one file.
    fflush(stdout);
    fprintf(stderr, "%s", err);
    return return_code;
}

}  // namespace

int my_tcpconnecto_ms(const char* host, unsigned int port, int timeout_ms) {
    // Close-on-exec from birth: a program the client starts later has no
    // business with its connection to the daemon.
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;

    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    // The all-ones answer also stands for "not a dotted address", so
    // 255.255.255.255 goes to the resolver as well.
    addr.sin_addr.s_addr = inet_addr(host);
    if (addr.sin_addr.s_addr == INADDR_NONE && resolve_ipv4(host, &addr.sin_addr) != 0) {
        return fail_closing(sock, errno);
    }
    addr.sin_port = htons(static_cast<uint16_t>(port & 0xffffu));

    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) return fail_closing(sock, errno);

    if (connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno != EINPROGRESS) {
            int err = errno;
            fprintf(stderr, "connect to %s:%u failed with %s\n", host, port, strerror(err));
            return fail_closing(sock, err);
        }
        // poll, not select: a process with many files open gets descriptors
        // beyond what an fd_set can hold.
        pollfd wait_for{sock, POLLIN | POLLOUT, 0};
        int ready = poll(&wait_for, 1, timeout_ms < 0 ? 0 : timeout_ms);
        if (ready == 0) return fail_closing(sock, ETIMEDOUT);
        if (ready < 0) return fail_closing(sock, errno);
        int pending = 0;
        socklen_t pending_len = sizeof(pending);
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &pending_len) != 0) {
            return fail_closing(sock, errno);
        }
        if (pending != 0) return fail_closing(sock, pending);
    }
    if (fcntl(sock, F_SETFL, flags) < 0) return fail_closing(sock, errno);
    return sock;
}

int net_invoke(const char* ip, unsigned int port, int timeout_ms, int argc, char** argv) {
    int sock = my_tcpconnecto_ms(ip, port, timeout_ms);
    if (sock < 0) {
        fprintf(stderr, "connect to %s:%u failed\n", ip, port);
        return -1;
    }
    int return_code = exchange(sock, ip, port, argc, argv);
    close(sock);
    return return_code;
}
