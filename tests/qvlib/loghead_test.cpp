// test-labels: timing
// The log-server message helpers on a local socket pair: what a peer's
// bytes (or its silence, or its going away) make of a read, what a write
// puts on the wire, and the one report of each failure. Also the senders'
// queue, whose idle wait ends by itself.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "qvlib/src/vexlog/appender/xqueue.h"
#include "qvlib/src/vexlog/sendsvr/loghead.h"
#include "tests/support/test_util.h"

using vexspace::loghead_read;
using vexspace::loghead_t;
using vexspace::loghead_write;
using vorlin_test::stderr_capture;
using vorlin_test::stream_pair;

namespace {

// Builds the raw bytes a peer sends as a header: every field zero except the log id, the magic
// number, reserved (1) and the body length. The reports below give the header as 36 bytes, so
// header(m, 12) followed by 12 body bytes fills the 48-byte buffer exactly.
std::string header(unsigned magic, unsigned body_len, unsigned log_id = 123) {
    loghead_t head;
    memset(&head, 0, sizeof(head));
    head.log_id = log_id;
    head.magic_num = magic;
    head.reserved = 1;
    head.body_len = body_len;
    return std::string(reinterpret_cast<const char*>(&head), sizeof(head));
}

// A report without the library's "[pid][thread][unit:line]" prefix.
std::string unprefixed(const std::string& text) {
    // Steps past the third ']' so that "[12][34][unit.cc:5]<0> x" becomes "<0> x". With fewer than
    // three brackets, at turns npos and the text is returned whole.
    size_t at = 0;
    for (int i = 0; i < 3 && at != std::string::npos; ++i) {
        at = text.find(']', at);
        at = at != std::string::npos ? at + 1 : at;
    }
    return at != std::string::npos ? text.substr(at) : text;
}

TEST(LogheadRead, AnswersWhatThePeersBytesMake) {
    const unsigned kMagic = vexspace::LOGHEAD_MAGICNUM;
    // Each case reads into a 48-byte buffer unless buf_size says less. The two magic-number cases
    // show that flags 1 checks the magic number and flags 0 does not.
    struct Case {
        const char* name;
        std::string sent;  // by the peer before the read
        bool peer_closes;
        size_t buf_size;
        unsigned flags;
        int want;
        const char* report;  // its start; empty for none
    } cases[] = {
        {"a whole reply", header(kMagic, 12) + std::string(12, 'r'), false, 48, 1, 0, ""},
        {"another magic number", header(0x12345678, 12) + std::string(12, 'r'), false, 48, 1,
         vexspace::LOGHEAD_RET_MAGICNUM,
         "<123> loghead_read magic num mismatch: ret 12345678 want fb709394\n"},
        {"another magic number, unchecked", header(0x12345678, 12) + std::string(12, 'r'), false,
         48, 0, 0, ""},
        {"a body too large for the buffer", header(kMagic, 13) + std::string(13, 'r'), false, 48, 1,
         vexspace::LOGHEAD_RET_BODYLEN,
         "<123> loghead_read body_len error: req_size=0 buf_size=12 body_len=13\n"},
        {"half a header", header(kMagic, 12).substr(0, 10), true, 48, 1,
         vexspace::LOGHEAD_RET_READHEAD, "<123> loghead_read head fail: ret 10 want 36 ERR["},
        {"half a body", header(kMagic, 12) + "rrrrr", true, 48, 1, vexspace::LOGHEAD_RET_READBODY,
         "<123> loghead_read fail: ret 5 want 12 ERR["},
        {"nothing before closing", "", true, 48, 1, vexspace::LOGHEAD_RET_CLOSED,
         "<0> loghead_read head fail: ret 0 want 36 ERR["},
        {"nothing in time", "", false, 48, 1, vexspace::LOGHEAD_RET_TIMEOUT,
         "<0> loghead_read head fail: ret -1 want 36 ERR["},
        {"no room for a header", header(kMagic, 0), false, 35, 1, vexspace::LOGHEAD_RET_PARAM, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stream_pair pair;
        ASSERT_GE(pair.fd[1], 0);
        ASSERT_EQ(static_cast<ssize_t>(c.sent.size()),
                  write(pair.fd[1], c.sent.data(), c.sent.size()));
        if (c.peer_closes) {
            pair.close_end(1);
        }
        // The buffer is zeroed so a read that gets no header sees log id 0, which is why the
        // closing and timeout reports begin "<0>".
        char buf[48];
        memset(buf, 0, sizeof(buf));
        // Capture starts after the peer's write, so only what loghead_read reports is seen.
        stderr_capture err;
        EXPECT_EQ(c.want, loghead_read(pair.fd[0], buf, c.buf_size, 100, c.flags));
        std::string text = unprefixed(err.text());
        // Only the expected start is compared, because failing reads end with "ERR[" followed by
        // the system's error text.
        EXPECT_EQ(c.report, text.substr(0, strlen(c.report))) << text;
        if (c.report[0] == '\0') {
            EXPECT_EQ("", text);
        }
        // On success the buffer holds the header and body exactly as the peer sent them.
        if (c.want == 0) {
            EXPECT_EQ(c.sent, std::string(buf, c.sent.size()));
        }
    }
}

TEST(LogheadRead, RefusesANegativeSocketWhenAsked) {
    char buf[48];
    stderr_capture err;
    // With flags 2 a negative socket is refused with LOGHEAD_RET_PARAM, and nothing is reported.
    EXPECT_EQ(vexspace::LOGHEAD_RET_PARAM, loghead_read(-1, buf, sizeof(buf), 100, 2));
    EXPECT_EQ("", err.text());
}

TEST(LogheadWrite, SendsHeaderRequestAndRestOrRefuses) {
    stream_pair pair;
    ASSERT_GE(pair.fd[1], 0);
    loghead_t head;
    memset(&head, 0, sizeof(head));
    head.log_id = 7;
    head.body_len = 10;
    char req[4] = {'q', 'q', 'q', 'q'};
    char rest[6] = {'b', 'b', 'b', 'b', 'b', 'b'};
    // body_len 10 covers the 4 request bytes plus the 6 of the rest, so 36 + 10 = 46 bytes reach
    // the peer.
    ASSERT_EQ(0, loghead_write(pair.fd[0], &head, req, sizeof(req), rest, 100, 1));
    std::string got(46, '\0');
    ASSERT_EQ(46, read(pair.fd[1], &got[0], got.size()));
    // The header was given with magic number 0, but what arrives carries LOGHEAD_MAGICNUM, so
    // loghead_write fills it in before sending.
    loghead_t sent_head = head;
    sent_head.magic_num = vexspace::LOGHEAD_MAGICNUM;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent_head), 36) + "qqqqbbbbbb", got);

    stderr_capture err;
    // A body length of 3 cannot hold the 4-byte request, so the write is refused and the report
    // names both sizes.
    head.body_len = 3;
    EXPECT_EQ(vexspace::LOGHEAD_RET_BODYLEN,
              loghead_write(pair.fd[0], &head, req, sizeof(req), rest, 100, 1));
    EXPECT_EQ("<7> loghead_write body_len error: req_size=4 body_len=3\n", unprefixed(err.text()));
    // This shorter form takes only the header; flags 2 with socket -1 is refused the same way
    // loghead_read refuses it.
    EXPECT_EQ(vexspace::LOGHEAD_RET_PARAM, loghead_write(-1, &head, 100, 2));

    // A peer that has gone: the header cannot be written (and no signal
    // ends the process).
    pair.close_end(1);
    head.body_len = 0;
    EXPECT_EQ(vexspace::LOGHEAD_RET_WRITEHEAD, loghead_write(pair.fd[0], &head, 100, 1));
}

TEST(LogheadWrite, APeerThatNeverReadsRunsOutTheTime) {
    stream_pair pair;
    ASSERT_GE(pair.fd[1], 0);
    // 8 << 20 is 8 MiB. The test counts on the pair not buffering that much, so with the peer
    // never reading, the write stalls until its time limit.
    std::string body(8 << 20, 'b');
    loghead_t head;
    memset(&head, 0, sizeof(head));
    head.body_len = static_cast<unsigned>(body.size());
    stderr_capture err;
    EXPECT_EQ(vexspace::LOGHEAD_RET_TIMEOUT,
              loghead_write(pair.fd[0], &head, nullptr, 0, &body[0], 100, 1));
}

TEST(XSigQu, AnIdleWaitEndsAtItsTimeLimit) {
    vexspace::XSigQu<int> queue;
    // The pop below asks for up to 4 items with a limit of 1; the bounds of 0.9 and 10 seconds
    // checked below show that limit is in seconds.
    ASSERT_EQ(0, queue.create(4));
    int out[4];
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The queue is empty and nothing pushes to it, so pop_backs returns 0 items only after waiting
    // out its limit.
    EXPECT_EQ(0, queue.pop_backs(out, 4, 1));
    clock_gettime(CLOCK_MONOTONIC, &end);
    // Seconds and nanoseconds are subtracted separately; a negative nanosecond part still adds up
    // correctly, as 5.9 s to 6.8 s gives 1 + (-0.1) = 0.9.
    double waited = static_cast<double>(end.tv_sec - start.tv_sec) +
                    static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    // A wait that returns well short of its one-second limit fails here.
    EXPECT_GE(waited, 0.9);
    // A loaded machine may add delay, but the wait is bounded.
    EXPECT_LT(waited, 10.0);
}

}  // namespace
