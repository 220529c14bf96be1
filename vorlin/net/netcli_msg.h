// Messages of the command protocol: one request carries a whole argument
// vector to the daemon, one response brings back the command's return code,
// output text and error text. Integers travel in host byte order with no
// conversion: the daemon and its clients always run on the same kind of host.
//
// Every message is one block from the C allocator, head first, exactly as it
// travels; whoever builds or receives one owns it and releases it with free().
// The functions keep no state and may be called from any number of threads,
// each on its own socket and its own messages.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

struct cli_msg_head {
    int32_t version;   // always 0; receivers refuse anything else
    uint32_t msg_len;  // bytes that follow the head
};

struct cli_msg_req {
    cli_msg_head head;  // msg_len = 8 + argv_len
    int32_t argc;       // argument 0, the program name, included
    uint32_t argv_len;  // sum over the arguments of (length + 1)
    char argv[];        // the arguments, each followed by its NUL
};

struct cli_msg_res {
    cli_msg_head head;    // msg_len = 14 + stdout_len + stderr_len
    int32_t return_code;  // the command's return code
    uint32_t stdout_len;  // output text with its NUL
    uint32_t stderr_len;  // error text with its NUL
    char data[];          // output text, error text, then two zero bytes
};

static_assert(sizeof(cli_msg_head) == 8, "the head is 8 bytes on the wire");
static_assert(sizeof(cli_msg_req) == 16 && offsetof(cli_msg_req, argv) == 16,
              "a request's argument area starts at byte 16");
static_assert(sizeof(cli_msg_res) == 20 && offsetof(cli_msg_res, data) == 20,
              "a response's texts start at byte 20");

// The largest msg_len a receiver accepts: the whole message, head included,
// must fit a signed 32-bit size.
constexpr uint32_t CLI_MSG_MAX_LEN = 2147483639u;

// Releases a message block; for std::unique_ptr over any message type.
struct cli_msg_free {
    void operator()(void* msg) const { free(msg); }
};

// Sends all msg_len + 8 bytes of the message that starts with `msg`. Never
// raises SIGPIPE. 0, or -1 at the first failed send (no retry).
int send_msg(int sock, const cli_msg_head* msg);

// Receives one whole message into a new block stored in *msg. 0, or -1 on a
// short head, a head above CLI_MSG_MAX_LEN, a failed allocation, a read error
// or the end of the stream before the message is complete; *msg is set to
// NULL when the failure comes after the block was allocated, else untouched.
int recv_msg(int sock, cli_msg_head** msg);

// Builds a request of the argc arguments. 0, or -1 when an argument pointer is
// NULL, argc is negative, the message would exceed CLI_MSG_MAX_LEN or the
// block cannot be allocated.
int pack_req(int argc, char** argv, cli_msg_req** req);

// Points *argv at a new array (release it with delete[]) of argc pointers into
// the request's own block, which must outlive them. The request must be a
// whole block of msg_len + 8 bytes, as recv_msg gives it. 0, or -1 for a
// malformed request (nothing allocated then).
int unpack_req(cli_msg_req* req, int& argc, char*** argv);

// Builds a response; each length counts its text's terminating NUL. 0, or -1
// when a text pointer is NULL, the message would exceed CLI_MSG_MAX_LEN or the
// block cannot be allocated.
int pack_res(int return_code, const char* out, unsigned long out_len, const char* err,
             unsigned long err_len, cli_msg_res** res);

// Points *out and *err at the texts inside the response's own block, which
// must be whole (msg_len + 8 bytes). 0, or -1 for a malformed response: a
// version other than 0, texts that do not lie inside the message or do not
// end in their NUL.
int unpack_res(cli_msg_res* res, int& return_code, char** out, char** err);
