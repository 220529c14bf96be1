// The log-server protocol: every message starts with a 36-byte header; an
// open request carries a 112-byte body and is answered with a 12-byte
// body; a batch carries records of lines. Numbers travel in the sender's
// native byte order (the log servers run on the same kind of host), with
// no padding. The helpers move one whole message within a time limit on a
// socket the caller owns; they are reentrant.
#pragma once

#include <stddef.h>

namespace vexspace {

struct loghead_t {
    unsigned short id;
    unsigned short version;
    unsigned int log_id;  // 123 in an open request
    char provider[16];
    unsigned int magic_num;  // LOGHEAD_MAGICNUM in every message
    unsigned int reserved;   // message kind: LOGHEAD_OPEN or LOGHEAD_BATCH
    unsigned int body_len;   // bytes after the header
};

// Body of an open request.
struct logsvr_req_t {
    char path[32];      // the server's path from the list
    char filename[32];  // the device's file
    char auth[32];      // the device's authentication text
    unsigned int handle;
    unsigned int compress;  // 1 when the device asks for compression
    char reserved[8];
};

// Body of the reply to an open request.
struct logsvr_res_t {
    int error_code;       // 0: opened
    unsigned int handle;  // the file's handle on this connection
    int count;
};

static_assert(sizeof(loghead_t) == 36, "header is 36 bytes on the wire");
static_assert(sizeof(logsvr_req_t) == 112, "open request body is 112 bytes on the wire");
static_assert(sizeof(logsvr_res_t) == 12, "open reply body is 12 bytes on the wire");
static_assert(offsetof(loghead_t, magic_num) == 24 && offsetof(loghead_t, body_len) == 32,
              "header fields at their wire offsets");
static_assert(offsetof(logsvr_req_t, handle) == 96 && offsetof(logsvr_req_t, compress) == 100,
              "open request fields at their wire offsets");
static_assert(offsetof(logsvr_res_t, handle) == 4 && offsetof(logsvr_res_t, count) == 8,
              "open reply fields at their wire offsets");

const unsigned int LOGHEAD_MAGICNUM = 0xFB709394;
const unsigned int LOGHEAD_OPEN_LOGID = 123;
const unsigned int LOGHEAD_OPEN = 1;
const unsigned int LOGHEAD_BATCH = 6;

// Flags: set the magic number when writing, check it when reading; refuse a
// negative socket or a null header.
const unsigned int LOGHEAD_CHECK_MAGICNUM = 1;
const unsigned int LOGHEAD_CHECK_PARAM = 2;

// Results besides 0.
const int LOGHEAD_RET_PARAM = -1;
const int LOGHEAD_RET_BODYLEN = -2;
const int LOGHEAD_RET_WRITEBODY = -3;
const int LOGHEAD_RET_READBODY = -4;
const int LOGHEAD_RET_READHEAD = -5;
const int LOGHEAD_RET_WRITEHEAD = -6;
const int LOGHEAD_RET_CLOSED = -7;
const int LOGHEAD_RET_TIMEOUT = -8;
const int LOGHEAD_RET_MAGICNUM = -9;

// Sends the header, req_size bytes of req, then body_len - req_size bytes
// of buf, all within timeout_ms.
int loghead_write(int sock, loghead_t* head, void* req, size_t req_size, void* buf, int timeout_ms,
                  unsigned flags);
// The body is the body_len bytes that follow the header in memory.
int loghead_write(int sock, loghead_t* head, int timeout_ms, unsigned flags);
// Receives the header, req_size bytes into req and the rest of the body (at
// most buf_size) into buf, all within timeout_ms.
int loghead_read(int sock, loghead_t* head, void* req, size_t req_size, void* buf, size_t buf_size,
                 int timeout_ms, unsigned flags);
// The header at the start of buf, the body behind it (room buf_size - 36).
int loghead_read(int sock, void* buf, size_t buf_size, int timeout_ms, unsigned flags);

}  // namespace vexspace
