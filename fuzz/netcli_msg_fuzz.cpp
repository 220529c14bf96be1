// Feeds arbitrary bytes to the protocol's decoders as a received message:
// first through recv_msg over a socket pair, then, as a whole block with its
// head's length made to match, to the request and the response parsers.
// Whatever a parser accepts must point inside the block and pack back to the
// same bytes; anything else (a crash, a sanitizer report, a mismatch) is a
// finding.
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "vorlin/net/netcli_msg.h"

namespace {

void check(bool holds) {
    if (!holds) abort();
}

// The bytes through a socket: recv_msg either refuses them or hands back
// exactly the message they start with.
void receive(const uint8_t* data, size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    // Inputs are capped far below the socket's buffer, so one write holds all.
    check(write(ends[0], data, size) == static_cast<ssize_t>(size));
    close(ends[0]);
    cli_msg_head* msg = nullptr;
    if (recv_msg(ends[1], &msg) == 0) {
        std::unique_ptr<cli_msg_head, cli_msg_free> owner(msg);
        size_t total = static_cast<size_t>(msg->msg_len) + sizeof(cli_msg_head);
        check(total <= size && memcmp(msg, data, total) == 0);
    }
    close(ends[1]);
}

void parse_request(const uint8_t* block, size_t size) {
    cli_msg_req* req = reinterpret_cast<cli_msg_req*>(const_cast<uint8_t*>(block));
    int argc = 0;
    char** argv = nullptr;
    if (unpack_req(req, argc, &argv) != 0) return;
    std::unique_ptr<char*[]> argv_owner(argv);
    for (int i = 0; i < argc; ++i) {
        check(argv[i] >= req->argv && argv[i] < reinterpret_cast<const char*>(block) + size);
    }
    cli_msg_req* again = nullptr;
    check(pack_req(argc, argv, &again) == 0);
    std::unique_ptr<cli_msg_req, cli_msg_free> again_owner(again);
    // Bytes after the last argument are not part of the parsed request.
    check(again->argc == argc && again->argv_len <= req->argv_len &&
          memcmp(again->argv, req->argv, again->argv_len) == 0);
}

void parse_response(const uint8_t* block) {
    cli_msg_res* res = reinterpret_cast<cli_msg_res*>(const_cast<uint8_t*>(block));
    int code = 0;
    char* out = nullptr;
    char* err = nullptr;
    if (unpack_res(res, code, &out, &err) != 0) return;
    cli_msg_res* again = nullptr;
    check(pack_res(code, out, res->stdout_len, err, res->stderr_len, &again) == 0);
    std::unique_ptr<cli_msg_res, cli_msg_free> again_owner(again);
    check(again->return_code == res->return_code && again->stdout_len == res->stdout_len &&
          again->stderr_len == res->stderr_len &&
          memcmp(again->data, res->data, static_cast<size_t>(res->stdout_len) + res->stderr_len) ==
              0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    cli_msg_head head{};
    memcpy(&head, data, size < sizeof(head) ? size : sizeof(head));
    // A head asking for far more than the input holds only makes recv_msg
    // allocate and then meet the end of the stream; the tests cover that,
    // and gigabyte blocks would slow the search to a crawl.
    if (size < sizeof(head) || head.msg_len <= size) receive(data, size);
    if (size < sizeof(head)) return 0;
    // A block of exactly the input's bytes, as recv_msg would hand it over:
    // its head's length is what the block holds after the head.
    std::unique_ptr<uint8_t, cli_msg_free> block(static_cast<uint8_t*>(malloc(size)));
    memcpy(block.get(), data, size);
    uint32_t msg_len = static_cast<uint32_t>(size - sizeof(cli_msg_head));
    memcpy(block.get() + offsetof(cli_msg_head, msg_len), &msg_len, sizeof(msg_len));
    parse_request(block.get(), size);
    parse_response(block.get());
    return 0;
}
