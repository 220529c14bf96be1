// test-labels: timing
// The socket functions' time limits on the real clock: a connect to a peer
// that never answers, waits and reads that time out on time, and limits
// that hold while signals keep interrupting the calls.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "qvlib/src/qv_net.h"
#include "tests/support/test_services.h"

using vorlin_test::listening_port;

namespace {

// Scheduling on a loaded machine may add delay, never take it away.
const long kSlackMs = 600;

// Reads CLOCK_MONOTONIC, so changes to the wall clock cannot stretch or shrink a measured span.
// The result is in whole milliseconds: 3 s plus 250,000,000 ns gives 3250.
long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// F_GETFD fails with -1 on a descriptor that is not open, so this shows whether a library call
// closed the caller's socket.
bool fd_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// The lower bound is one below the limit to allow for rounding to whole milliseconds. The upper
// bound adds kSlackMs. For a 300 ms limit, any span from 299 through 899 ms passes.
#define EXPECT_WITHIN_LIMIT(start, limit_ms)      \
    do {                                          \
        long long spent_ = now_ms() - (start);    \
        EXPECT_GE(spent_, (limit_ms)-1);          \
        EXPECT_LT(spent_, (limit_ms) + kSlackMs); \
    } while (0)

// SIGALRM every period_us without SA_RESTART, so blocking calls see EINTR;
// the handler may also write one byte into a pipe after a number of ticks.
volatile sig_atomic_t g_ticks = 0;
// Stays at -1 unless a test sets it. g_ticks only counts up from 0, so -1 never matches and the
// handler never writes.
volatile sig_atomic_t g_write_after = -1;
// Read end of nothing while -1. The handler writes only when this is a real descriptor.
volatile sig_atomic_t g_write_fd = -1;

// Saves errno and puts it back around the write, so the EINTR that the interrupted call reports is
// not overwritten.
void on_tick(int) {
    ++g_ticks;
    if (g_ticks == g_write_after && g_write_fd >= 0) {
        int saved = errno;
        (void)!write(g_write_fd, "!", 1);
        errno = saved;
    }
}

// Constructing it resets g_ticks, installs on_tick with no SA_RESTART, and starts a repeating
// real-time timer. Destroying it stops the timer first, then puts back the saved action. It also
// disables the pipe write, so a later test starts without one.
class ticking_alarm {
public:
    explicit ticking_alarm(long period_us) {
        g_ticks = 0;
        struct sigaction action {};
        action.sa_handler = on_tick;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, &saved_);
        // Both the first expiry and the interval are period_us, placed in the microsecond field.
        // The value must therefore stay below 1,000,000; 20000 gives a tick every 20 ms.
        itimerval timer{{0, period_us}, {0, period_us}};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~ticking_alarm() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &saved_, nullptr);
        g_write_after = -1;
        g_write_fd = -1;
    }

private:
    // The SIGALRM action in place before construction, handed back by the destructor.
    struct sigaction saved_;
};

// fd[0] is the read end and fd[1] the write end. While nothing is written and fd[1] stays open,
// every read or wait on fd[0] runs to its limit.
struct pipe_pair {
    int fd[2] = {-1, -1};
    pipe_pair() { (void)!pipe(fd); }
    ~pipe_pair() {
        close(fd[0]);
        close(fd[1]);
    }
};

}  // namespace

TEST(TimedConnect, PeerWithAFullBacklogNeverAnswersAndConnectsReturnWithinTheirLimit) {
    // Backlog 0 means 5; the kernel queues one more than the backlog and
    // drops later handshakes, so the seventh connect never gets an answer.
    int listener = qv_tcplisten(0, 0);
    ASSERT_GE(listener, 0);
    int port = listening_port(listener);
    sockaddr_in addr;
    qv_fillsa4(&addr, "127.0.0.1", port);
    const sockaddr* sa = reinterpret_cast<sockaddr*>(&addr);
    std::vector<int> queued;
    // The six connections fill the queue and are never accepted. They stay open until the end of
    // the test, so the queue stays full for the three timed connects below.
    for (int i = 0; i < 6; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(qv_connecto_ms_ex(fd, sa, sizeof(addr), 2000), 0) << "connection " << i;
        queued.push_back(fd);
    }

    int kept = socket(AF_INET, SOCK_STREAM, 0);
    long long start = now_ms();
    errno = 0;
    // The library must give up with -1 and ETIMEDOUT after about 300 ms, not hang on the
    // unanswered handshake.
    EXPECT_EQ(qv_connecto_ms_ex(kept, sa, sizeof(addr), 300), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_WITHIN_LIMIT(start, 300);
    EXPECT_TRUE(fd_open(kept)) << "a time-out leaves the caller's socket open";
    close(kept);

    start = now_ms();
    errno = 0;
    // This form makes its own socket, so only its answer, errno and duration are checked.
    EXPECT_EQ(qv_tcpconnecto_ms("127.0.0.1", port, 250), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_WITHIN_LIMIT(start, 250);

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // 200000 microseconds is 200 ms.
    timeval limit{0, 200000};
    start = now_ms();
    // This form is expected to write the unused part of the limit back into limit, which must come
    // back as zero, and to close fd on failure. That is why fd is not closed here.
    EXPECT_EQ(qv_xconnecto_tv(fd, sa, sizeof(addr), &limit, 1), -1);
    EXPECT_WITHIN_LIMIT(start, 200);
    EXPECT_EQ(limit.tv_sec, 0);
    EXPECT_EQ(limit.tv_usec, 0) << "nothing of the limit is left";
    EXPECT_FALSE(fd_open(fd));

    for (int q : queued) close(q);
    close(listener);
}

TEST(Waits, TimeOutsAnswerOnTimeWithTheirCodes) {
    pipe_pair p;
    long long start = now_ms();
    errno = 0;
    // A limit of 0 checks readiness once. An empty pipe must answer 0 with ETIMEDOUT at once.
    EXPECT_EQ(qv_sreadable_ms(p.fd[0], 0), 0);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_LT(now_ms() - start, 100);

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(p.fd[0], &readable);
    // A zero timeval makes the wait return immediately. The test expects errno set to ETIMEDOUT on
    // that 0 answer.
    timeval none{0, 0};
    errno = 0;
    EXPECT_EQ(qv_select(p.fd[0] + 1, &readable, nullptr, nullptr, &none), 0);
    EXPECT_EQ(errno, ETIMEDOUT);

    char buf[8];
    // Each case names a call, its limit in ms, the answer expected on time-out, and the errno to
    // check. qv_reado_ms answers -2 and its errno is left unchecked. The others answer -1, or 0
    // for qv_sreadable_ms, with ETIMEDOUT.
    struct Case {
        const char* what;
        int limit;
        long answer;
        int err;  // 0: errno not checked
        long (*call)(int fd, char* buf, int ms);
    } cases[] = {
        {"qv_reado_ms", 150, -2, 0,
         [](int fd, char* b, int ms) { return static_cast<long>(qv_reado_ms(fd, b, 8, ms)); }},
        {"qv_sreado_ms_ex", 150, -1, ETIMEDOUT,
         [](int fd, char* b, int ms) { return static_cast<long>(qv_sreado_ms_ex(fd, b, 8, ms)); }},
        {"qv_readlineo_ms", 150, -1, ETIMEDOUT,
         [](int fd, char* b, int ms) { return static_cast<long>(qv_readlineo_ms(fd, b, 8, ms)); }},
        {"qv_sreadable_ms", 150, 0, ETIMEDOUT,
         [](int fd, char*, int ms) { return static_cast<long>(qv_sreadable_ms(fd, ms)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start = now_ms();
        errno = 0;
        // The pipe is empty and its write end is open, so each call waits for its whole limit.
        EXPECT_EQ(c.call(p.fd[0], buf, c.limit), c.answer);
        if (c.err != 0) {
            EXPECT_EQ(errno, c.err);
        }
        EXPECT_WITHIN_LIMIT(start, c.limit);
    }

    // 150000 microseconds is 150 ms.
    timeval limit{0, 150000};
    start = now_ms();
    EXPECT_EQ(qv_reado_tv(p.fd[0], buf, 8, &limit), -2);
    EXPECT_WITHIN_LIMIT(start, 150);
    // After a time-out, the time left, summed in microseconds, must be zero.
    EXPECT_EQ(limit.tv_sec * 1000000 + limit.tv_usec, 0);
    // With two bytes waiting, the read returns 2 at once. The 5 s limit should keep more than
    // 4,000,000 microseconds.
    ASSERT_EQ(write(p.fd[1], "ab", 2), 2);
    timeval plenty{5, 0};
    EXPECT_EQ(qv_reado_tv(p.fd[0], buf, 8, &plenty), 2);
    EXPECT_GT(plenty.tv_sec * 1000000 + plenty.tv_usec, 4000000) << "the time left is returned";
}

TEST(Waits, PollCountsTheTimeAcrossInterruptions) {
    pipe_pair p;
    // A tick every 20 ms interrupts a 300 ms wait about 15 times. A wait that restarted its full
    // limit after each EINTR would never end, so the span check shows the time is counted across
    // interruptions.
    ticking_alarm alarm(20000);
    pollfd one{p.fd[0], POLLIN, 0};
    long long start = now_ms();
    errno = 0;
    EXPECT_EQ(qv_poll(&one, 1, 300), 0);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_WITHIN_LIMIT(start, 300);
    EXPECT_GE(g_ticks, 5) << "the wait was interrupted on the way";

    // A negative limit waits on through interruptions until input comes.
    g_write_fd = p.fd[1];
    // The handler writes one byte five ticks from now, about 100 ms later.
    g_write_after = g_ticks + 5;
    // The wait can only end when the handler's byte arrives. Hence g_ticks must have reached
    // g_write_after by then.
    EXPECT_GT(qv_sreadable_ms(p.fd[0], -5), 0);
    EXPECT_GE(g_ticks, g_write_after);
}

TEST(TimeLimits, WriteToAPeerThatNeverReadsTimesOutAndRestoresBlocking) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // 8 MiB is far more than the socket's buffers can take, and pair[1] is never read, so the
    // write must block until its limit.
    std::vector<char> big(8 << 20, 'x');
    long long start = now_ms();
    errno = 0;
    EXPECT_EQ(qv_swriteo_ms_ex(pair[0], big.data(), big.size(), 200), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_WITHIN_LIMIT(start, 200);
    // After the time-out, the socket must be back in blocking mode, with O_NONBLOCK clear.
    EXPECT_EQ(qv_getsockflag(pair[0]) & O_NONBLOCK, 0);

    start = now_ms();
    errno = 0;
    EXPECT_EQ(qv_swriteo_ms_ex2(pair[0], big.data(), big.size(), 200), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_WITHIN_LIMIT(start, 200);
    timeval after{};
    // With the last argument 1, the send time-out option is read into after. It must read back as
    // zero.
    EXPECT_EQ(qv_opsockopt_sndtimeo(pair[0], &after, 1), 0);
    EXPECT_EQ(after.tv_sec * 1000000 + after.tv_usec, 0) << "the socket's own time-out is back";
    close(pair[0]);
    close(pair[1]);
}

TEST(TimeLimits, SocketTimeOutFormsKeepTheirTotalLimitWhileSignalsInterrupt) {
    // A peer sending one byte every 20 ms: each blocking pass ends early
    // (a signal every 10 ms), so only the total limit can end the call.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The child writes one byte every 20 ms, up to 300 bytes. It exits as soon as a write fails,
    // or after about 6 s.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pair[0]);
        for (int i = 0; i < 300; ++i) {
            if (write(pair[1], "t", 1) != 1) _exit(0);
            usleep(20000);
        }
        _exit(0);
    }
    // The parent drops its copy of the child's end.
    close(pair[1]);
    timeval original{7, 0};
    // Sets a 7 s receive time-out on the socket. It is read back at the end to check that both
    // timed reads restored it.
    qv_opsockopt_rcvtimeo(pair[0], &original, 0);
    // A tick every 10 ms interrupts each blocking pass before the next byte, sent every 20 ms, can
    // arrive.
    ticking_alarm alarm(10000);

    char buf[400];
    long long start = now_ms();
    errno = 0;
    // Only about 15 bytes arrive in 300 ms, far short of the 400 asked for. The call must stop on
    // the total limit with -1 and ETIMEDOUT.
    EXPECT_EQ(qv_sreado_ms_ex2(pair[0], buf, sizeof(buf), 300), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_WITHIN_LIMIT(start, 300);

    // Two 200-byte segments that together cover buf.
    iovec vec[] = {{buf, 200}, {buf + 200, 200}};
    start = now_ms();
    errno = 0;
    EXPECT_EQ(qv_sreadv_ms(pair[0], vec, 2, 300), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_WITHIN_LIMIT(start, 300);

    timeval after{};
    EXPECT_EQ(qv_opsockopt_rcvtimeo(pair[0], &after, 1), 0);
    // Both calls must have put the 7 s receive time-out back.
    EXPECT_EQ(after.tv_sec, 7);
    close(pair[0]);
    // Kills and reaps the child so it does not outlive the test.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}
