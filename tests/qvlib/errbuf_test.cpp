// Per-thread error number and error text.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "qvlib/src/qv_error.h"

// The error number and text are per thread. A new thread starts at 0 with empty text, and what it
// writes never reaches the main thread's values.
TEST(ErrorState, NewThreadStartsWithZeroAndEmptyText) {
    qv_seterrno(5);
    qv_seterrbuf("main thread");
    std::thread worker([] {
        EXPECT_EQ(0, qv_geterrno());
        EXPECT_STREQ("", qv_geterrbuf());
        EXPECT_EQ(0, qv_seterrno(7));
        EXPECT_EQ(0, qv_seterrbuf("worker %d", 2));
        EXPECT_STREQ("worker 2", qv_geterrbuf());
    });
    worker.join();
    EXPECT_EQ(5, qv_geterrno());
    EXPECT_STREQ("main thread", qv_geterrbuf());
}

TEST(ErrorState, ThreadsKeepTheirOwnTextsWhileRunningTogether) {
    std::vector<std::thread> workers;
    // Eight threads, each making 2000 passes, interleave their writes. A value mixed up with
    // another thread's fails the ASSERT, which returns only from that thread's lambda.
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                qv_seterrbuf("thread %d step %d", t, i);
                qv_seterrno(t * 10000 + i);
                ASSERT_EQ("thread " + std::to_string(t) + " step " + std::to_string(i),
                          qv_geterrbuf());
                ASSERT_EQ(t * 10000 + i, qv_geterrno());
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
}

// Text longer than 1023 characters keeps only its first 1023. Text of exactly 1023 is kept whole,
// and a later short text replaces it completely.
TEST(ErrorState, LongTextIsCutTo1023Characters) {
    std::string longer(3000, 'k');
    ASSERT_EQ(0, qv_seterrbuf("%s", longer.c_str()));
    EXPECT_EQ(std::string(1023, 'k'), qv_geterrbuf());
    ASSERT_EQ(0, qv_seterrbuf("%s", std::string(1023, 'j').c_str()));
    EXPECT_EQ(std::string(1023, 'j'), qv_geterrbuf());
    ASSERT_EQ(0, qv_seterrbuf("short"));
    EXPECT_STREQ("short", qv_geterrbuf());
}

// Number 1 has no fixed text: it answers whatever qv_seterrbuf stored last. Every number outside 0
// to 9, negative or huge, gets "INVALID ERRNO".
TEST(ErrorState, ErrorNumbersHaveFixedTexts) {
    qv_seterrbuf("key a.b.c not found");
    struct Case {
        int err;
        const char* text;
    } cases[] = {
        {0, "CALL SUCCESS"},
        {1, "key a.b.c not found"},
        {2, "ALLOC MEMORY FAIL"},
        {3, "MEMORY SEGMENT"},
        {4, "READ ERR"},
        {5, "WRITE ERR"},
        {6, "INVALID FILE[NET] HANDLE"},
        {7, "NET CONNECT FAIL"},
        {8, "INVALID INPUT PARAM"},
        {9, "OPEN FILE ERR"},
        {10, "INVALID ERRNO"},
        {-1, "INVALID ERRNO"},
        {1 << 30, "INVALID ERRNO"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.text, qv_geterrstr(c.err)) << c.err;
    }
}
