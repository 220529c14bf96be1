// test-labels: threads
// The matcher recurses on the stack of the thread that calls it: on a small
// stack a long subject answers a limit's code instead of overrunning it, and
// a large one lets the matcher go as deep as it allows.
#include <pthread.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quorx/quorx.h"

namespace {

struct job {
    const quorx_t* re;
    int length;
    int answer;
};

// quorx_match of `length` times "a" on a thread whose stack has
// `stack_size` bytes.
int match_on_stack(const quorx_t* re, int length, size_t stack_size) {
    job work = {re, length, 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    EXPECT_EQ(0, pthread_attr_setstacksize(&attr, stack_size));
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            job* w = static_cast<job*>(arg);
            std::string text(w->length, 'a');
            w->answer = quorx_match(w->re, text.data(), w->length, NULL, 0, 0);
            return NULL;
        },
        &work);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(0, rc);
    if (rc == 0) pthread_join(thread, NULL);
    return work.answer;
}

TEST(QuorxStack, TheMatchersDepthFollowsTheCallingThreadsStack) {
    const char* err = NULL;
    std::unique_ptr<quorx_t, int (*)(quorx_t*)> re(quorx_init("(a|b)*c", &err, 0), quorx_destroy);
    ASSERT_NE(nullptr, re.get()) << err;
    // 1500 characters take some 1.5 MB of the matcher's levels.
    int small = match_on_stack(re.get(), 1500, 256 * 1024);
    EXPECT_TRUE(small == -1 || small == PCRE_ERROR_RECURSIONLIMIT) << small;
    EXPECT_EQ(-1, match_on_stack(re.get(), 1500, 4 * 1024 * 1024));
}

// A short subject needs a few levels: however small the thread's stack,
// what is kept back for the rest of the thread leaves room for them, and a
// long one still stops at the limit instead of running past the stack.
TEST(QuorxStack, AShortSubjectMatchesOnASmallStackALongOneStopsAtTheLimit) {
    const char* err = NULL;
    std::unique_ptr<quorx_t, int (*)(quorx_t*)> re(quorx_init("(a|b)*", &err, 0), quorx_destroy);
    ASSERT_NE(nullptr, re.get()) << err;
    for (size_t kib : {64, 128, 136, 256}) {
        // The whole match and the one group.
        EXPECT_EQ(2, match_on_stack(re.get(), 10, kib * 1024)) << kib << " KiB of stack";
        EXPECT_EQ(PCRE_ERROR_RECURSIONLIMIT, match_on_stack(re.get(), 100000, kib * 1024))
            << kib << " KiB of stack";
    }
}

}  // namespace
