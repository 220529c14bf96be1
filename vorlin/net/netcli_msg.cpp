#include "vorlin/net/netcli_msg.h"

#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <new>

namespace {

// Bytes after the head that a response needs for its three fields, and a
// request for its two.
constexpr uint32_t RES_FIELDS_LEN = 12;
constexpr uint32_t REQ_FIELDS_LEN = 8;
// Two zero bytes close every response; receivers ignore them.
constexpr uint32_t RES_PADDING_LEN = 2;

}  // namespace

int send_msg(int sock, const cli_msg_head* msg) {
    const char* bytes = reinterpret_cast<const char*>(msg);
    size_t total = static_cast<size_t>(msg->msg_len) + sizeof(cli_msg_head);
    size_t sent = 0;
    while (sent < total) {
        // The clients keep SIGPIPE's default action: a peer that has reset the
        // connection must cost a -1 here, not the process.
        ssize_t n = send(sock, bytes + sent, total - sent, MSG_NOSIGNAL);
        if (n < 0) return -1;
        sent += static_cast<size_t>(n);
    }
    return 0;
}

int recv_msg(int sock, cli_msg_head** msg) {
    cli_msg_head head;
    if (recv(sock, &head, sizeof(head), MSG_WAITALL) != static_cast<ssize_t>(sizeof(head))) {
        return -1;
    }
    if (head.msg_len > CLI_MSG_MAX_LEN) return -1;
    size_t total = static_cast<size_t>(head.msg_len) + sizeof(head);
    char* block = static_cast<char*>(malloc(total));
    if (block == nullptr) return -1;
    memcpy(block, &head, sizeof(head));
    size_t have = sizeof(head);
    while (have < total) {
        ssize_t n = recv(sock, block + have, total - have, MSG_WAITALL);
        // 0 is the end of the stream: waiting on would never end.
        if (n <= 0) {
            free(block);
            *msg = nullptr;
            return -1;
        }
        have += static_cast<size_t>(n);
    }
    *msg = reinterpret_cast<cli_msg_head*>(block);
    return 0;
}

int pack_req(int argc, char** argv, cli_msg_req** req) {
    if (argc < 0 || (argc > 0 && argv == nullptr)) return -1;
    uint64_t argv_len = 0;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) return -1;
        argv_len += strlen(argv[i]) + 1;
        // Lengths the fields cannot hold would reach the daemon as another
        // message than the one meant.
        if (argv_len + REQ_FIELDS_LEN > CLI_MSG_MAX_LEN) return -1;
    }
    cli_msg_req* msg = static_cast<cli_msg_req*>(malloc(sizeof(cli_msg_req) + argv_len));
    if (msg == nullptr) return -1;
    size_t pos = 0;
    for (int i = 0; i < argc; ++i) {
        size_t with_nul = strlen(argv[i]) + 1;
        memcpy(msg->argv + pos, argv[i], with_nul);
        pos += with_nul;
    }
    msg->argc = argc;
    msg->argv_len = static_cast<uint32_t>(argv_len);
    msg->head.msg_len = static_cast<uint32_t>(argv_len) + REQ_FIELDS_LEN;
    msg->head.version = 0;
    *req = msg;
    return 0;
}

int unpack_req(cli_msg_req* req, int& argc, char*** argv) {
    const uint32_t msg_len = req->head.msg_len;
    if (req->head.version != 0) return -1;
    // A shorter message ends before the fields themselves.
    if (msg_len < REQ_FIELDS_LEN) return -1;
    // Every argument takes at least its NUL byte, and the area must lie
    // inside the message.
    if (req->argc < 0 || static_cast<uint32_t>(req->argc) > req->argv_len ||
        req->argv_len > msg_len - REQ_FIELDS_LEN) {
        return -1;
    }
    char** args = new (std::nothrow) char*[static_cast<size_t>(req->argc)];
    if (args == nullptr) return -1;
    size_t pos = 0;
    for (int i = 0; i < req->argc; ++i) {
        char* start = req->argv + pos;
        const void* nul = memchr(start, '\0', req->argv_len - pos);
        if (nul == nullptr) {
            delete[] args;
            return -1;
        }
        args[i] = start;
        pos += static_cast<size_t>(static_cast<const char*>(nul) - start) + 1;
    }
    argc = req->argc;
    *argv = args;
    return 0;
}

int pack_res(int return_code, const char* out, unsigned long out_len, const char* err,
             unsigned long err_len, cli_msg_res** res) {
    if (out == nullptr || err == nullptr) return -1;
    if (out_len > CLI_MSG_MAX_LEN || err_len > CLI_MSG_MAX_LEN ||
        static_cast<uint64_t>(out_len) + err_len + RES_FIELDS_LEN + RES_PADDING_LEN >
            CLI_MSG_MAX_LEN) {
        return -1;
    }
    size_t texts_len = static_cast<size_t>(out_len) + err_len;
    cli_msg_res* msg =
        static_cast<cli_msg_res*>(malloc(sizeof(cli_msg_res) + texts_len + RES_PADDING_LEN));
    if (msg == nullptr) return -1;
    memcpy(msg->data, out, out_len);
    memcpy(msg->data + out_len, err, err_len);
    memset(msg->data + texts_len, 0, RES_PADDING_LEN);
    msg->return_code = return_code;
    msg->stdout_len = static_cast<uint32_t>(out_len);
    msg->stderr_len = static_cast<uint32_t>(err_len);
    msg->head.version = 0;
    msg->head.msg_len = static_cast<uint32_t>(texts_len) + RES_FIELDS_LEN + RES_PADDING_LEN;
    *res = msg;
    return 0;
}

int unpack_res(cli_msg_res* res, int& return_code, char** out, char** err) {
    const uint32_t msg_len = res->head.msg_len;
    if (res->head.version != 0) return -1;
    if (msg_len < RES_FIELDS_LEN) return -1;
    // 64 bits: two lengths near 4 GiB must not wrap into a small sum.
    uint64_t texts_len = static_cast<uint64_t>(res->stdout_len) + res->stderr_len;
    if (texts_len + RES_FIELDS_LEN > msg_len) return -1;
    // Each text is printed with "%s": it must end in its NUL inside the message.
    if (res->stdout_len == 0 || res->data[res->stdout_len - 1] != '\0') return -1;
    if (res->stderr_len == 0 || res->data[texts_len - 1] != '\0') return -1;
    return_code = res->return_code;
    *out = res->data;
    *err = res->data + res->stdout_len;
    return 0;
}
