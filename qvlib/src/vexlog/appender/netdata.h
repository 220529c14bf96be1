// One queued log line, as the asynchronous file writer and the log-server
// senders take it from their queue: the output that queued it, then the
// line's record head and the line's bytes in one allocation. The record
// head and the bytes lie back to back, so a sender ships them as one piece.
// Made by the logging thread, freed by whoever takes it from the queue.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "qvlib/src/vexlog/appender/xqueue.h"

namespace vexspace {

class Appender;

// The record head as it travels to a log server: 12 bytes, native order.
struct logitem_t {
    u_int handle;  // the output's handle on the server, set when sent
    u_int time;    // seconds of the line's time
    u_int size;    // bytes of text that follow
};

struct netdata_t {
    Appender* appender;
    logitem_t item;
};

static_assert(sizeof(logitem_t) == 12, "a record head is 12 bytes on the wire");

// The line's bytes, right behind the record head.
inline char* netdata_line(netdata_t* data) {
    return reinterpret_cast<char*>(&data->item) + sizeof(logitem_t);
}

// A record of len bytes of line (and 5 spare); null when memory runs out.
inline netdata_t* netdata_make(Appender* appender, u_int time, const char* line, int len) {
    netdata_t* data = static_cast<netdata_t*>(malloc(static_cast<size_t>(len) + 25));
    if (data == nullptr) {
        return nullptr;
    }
    data->appender = appender;
    data->item.handle = 0;
    data->item.time = time;
    data->item.size = static_cast<u_int>(len);
    memcpy(netdata_line(data), line, static_cast<size_t>(len));
    return data;
}

// Frees the first n records of a taken batch and clears their places.
inline void netdata_free_batch(netdata_t** batch, int n) {
    for (int i = 0; i < n; ++i) {
        free(batch[i]);
        batch[i] = nullptr;
    }
}

// Frees every record still queued, once no other thread uses the queue.
inline void netdata_free_queued(XSigQu<netdata_t*>& queue) {
    netdata_t* left[256];
    for (int n; (n = queue.pop_backs(left, 256, 0)) > 0;) {
        netdata_free_batch(left, n);
    }
}

}  // namespace vexspace
