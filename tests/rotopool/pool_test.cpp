// The connection pool driven pass by pass from the test's own thread:
// refused settings, the ready ring's capacity, the time-out scan over a
// stepped clock (idle, stalled read, stalled write, held by a worker),
// peer hang-ups, refusal at insertion, serving in the pool thread through
// the callbacks, and the orderly drain.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rotopool/rotopool.h"
#include "tests/support/pool_echo_server.h"
#include "tests/support/test_util.h"

using vorlin_test::closed_by_peer;
using vorlin_test::connect_loopback;
using vorlin_test::g_step_clock;
using vorlin_test::listen_any_port;
using vorlin_test::open_and_quiet;
using vorlin_test::stderr_capture;
using vorlin_test::stdin_closed;

namespace {

// Runs passes until done() holds; false after `passes` passes.
bool drive_until(rotopool& pool, const std::function<bool()>& done, int passes = 2000) {
    // done() is checked before each pass, so no pass runs once it holds, and it is checked once
    // more after the last pass.
    for (int i = 0; i < passes; ++i) {
        if (done()) return true;
        pool.check_item();
    }
    return done();
}

void drive(rotopool& pool, int passes) {
    // A fixed number of passes, for when the test only needs time-outs scanned or events handled.
    for (int i = 0; i < passes; ++i) pool.check_item();
}

// Both ends of a stream pair; the pool gets end 0, the test keeps end 1.
struct pair_ends {
    int pool_end = -1;
    int peer = -1;
    pair_ends() {
        int fd[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) == 0) {
            pool_end = fd[0];
            peer = fd[1];
        }
    }
    // Only the peer is closed here: once inserted, the pool end belongs to the pool, and a test
    // that keeps the end closes it itself.
    ~pair_ends() {
        if (peer >= 0) close(peer);
    }
};

// Counts calls per slot and what the callbacks saw.
struct slot_counts {
    // One counter per event slot, zeroed again for each stepped_pool.
    int calls[SOCK_EVENT_NUM] = {};
};
slot_counts g_counts;

// A separate function for each slot and answer, so a plain callback pointer can both count calls
// and steer the pool through its return value.
template <int Slot, int Answer>
int counting(int, void**) {
    ++g_counts.calls[Slot];
    return Answer;
}

// A pool that polls briefly and reads the stepped clock from its start.
struct stepped_pool {
    rotopool pool;
    stepped_pool() {
        g_counts = slot_counts();
        // From here on the pool reads its time from g_step_clock, which the tests move by whole
        // seconds.
        vorlin_test::use_step_clock(pool);
        // Waits of 2 ms keep each check_item pass short.
        pool.set_epoll_timeo(2);
    }
};

}  // namespace

TEST(PoolSettings, RefusedValuesKeepTheOldOneAndSayWhy) {
    rotopool pool;
    struct Case {
        const char* what;
        std::function<int()> call;
        int answer;
        const char* line;
    } cases[] = {
        {"slot 12", [&] { return pool.set_event_callback(12, counting<0, 0>); }, -1,
         "[rotopool] [set_event_callback] : event must between [0, 11]"},
        {"slot -1", [&] { return pool.set_event_callback(-1, counting<0, 0>); }, -1,
         "event must between [0, 11]"},
        {"idle limit 0", [&] { return pool.set_conn_timeo(0); }, -1,
         "[rotopool] [set_conn_timeo] : invalid timeout 0 timeout. timeout keep unchanged, 2."},
        {"read limit -3", [&] { return pool.set_read_timeo(-3); }, -1,
         "invalid timeout -3 read timeout. timeout keep unchanged, 1."},
        {"write limit 0", [&] { return pool.set_write_timeo(0); }, -1,
         "invalid timeout 0 write timeout. timeout keep unchanged, 1."},
        {"wait -1 ms", [&] { return pool.set_epoll_timeo(-1); }, -1,
         "invalid timeout -1 milliseconds. time_out keep unchanged, 10."},
        {"table of 0", [&] { return pool.set_sock_num(0); }, -1,
         "invalid socket number 0. sock_num keep unchanged, 500."},
        {"listen fd -1", [&] { return pool.set_listen_fd(-1); }, -1, "invalid listen fd -1."},
        {"hand back -1", [&] { return pool.reset_item(-1, true); }, -1,
         "[rotopool] [reset_item] : invalid handle -1."},
        {"take out 7", [&] { return pool.clear_item(7); }, -1, "invalid handle 7."},
    };
    // Each refused call returns -1 and logs its reason; the messages give the defaults: idle 2 s,
    // read and write 1 s, wait 10 ms, and 500 sockets.
    for (const Case& c : cases) {
        stderr_capture err;
        EXPECT_EQ(c.answer, c.call()) << c.what;
        EXPECT_TRUE(err.contains(c.line)) << c.what << ": " << err.text();
    }
    // The refusals left those defaults in place.
    EXPECT_EQ(2, pool.get_conn_timeo());
    EXPECT_EQ(1, pool.get_read_timeo());
    EXPECT_EQ(1, pool.get_write_timeo());
    EXPECT_EQ(10, pool.get_epoll_timeo());

    stderr_capture err;
    // Slot 11 is SOCK_INSERTFAIL; registering a second callback there is still accepted with 0,
    // and a warning is logged once.
    EXPECT_EQ(0, pool.set_event_callback(SOCK_INSERTFAIL, counting<0, 0>));
    EXPECT_EQ(0, pool.set_event_callback(SOCK_INSERTFAIL, counting<1, 0>));
    EXPECT_EQ(1u, err.count("event 11 is no NULL"));
}

TEST(PoolSettings, DescriptorZeroListensLikeAnyOther) {
    // A process started with its standard input closed gets its listening
    // socket as descriptor 0.
    stepped_pool p;
    p.pool.set_event_callback(SOCK_INIT, counting<SOCK_INIT, 0>);
    int port;
    int listen_fd = listen_any_port(16, &port);
    ASSERT_GE(listen_fd, 0);
    stdin_closed no_input;
    // With standard input closed, dup2 gives the listener the number 0, and set_listen_fd must
    // take 0 as valid, unlike -1.
    ASSERT_EQ(0, dup2(listen_fd, 0));
    close(listen_fd);
    EXPECT_EQ(0, p.pool.set_listen_fd(0));
    int fd = connect_loopback(port);
    // The connection is accepted through descriptor 0, so SOCK_INIT runs once.
    EXPECT_TRUE(drive_until(p.pool, [&] { return g_counts.calls[SOCK_INIT] == 1; }));
    close(fd);
}

TEST(PoolRing, KeepsOnePlaceEmptyAndClosesTheRequestItCannotQueue) {
    struct Case {
        int queue_len;  // 0: the default of 100 places
        int clients;
        int queued;
        const char* overflow;
    } cases[] = {
        {0, 100, 99, "queue overflow socket"},
        {1, 2, 1, "queue len 2"},
        {3, 3, 2, "queue len 3"},
    };
    // The ring keeps one place empty, so 100 places queue 99 requests; a length of 1 becomes 2
    // places, as its overflow line shows, and queues 1; a length of 3 queues 2.
    for (const Case& c : cases) {
        stepped_pool p;
        if (c.queue_len != 0) {
            ASSERT_EQ(0, p.pool.set_queue_len(c.queue_len));
        }
        int port;
        int listen_fd = listen_any_port(256, &port);
        ASSERT_GE(listen_fd, 0);
        ASSERT_EQ(0, p.pool.set_listen_fd(listen_fd));

        stderr_capture err;
        std::vector<int> clients;
        for (int i = 0; i < c.clients; ++i) {
            int fd = connect_loopback(port);
            ASSERT_GE(fd, 0);
            // One byte from each client turns every client into a request, one more than the ring
            // can hold.
            ASSERT_EQ(1, write(fd, "x", 1));
            clients.push_back(fd);
        }
        // Waits for the single overflow, then gives five more passes for the rest to settle.
        ASSERT_TRUE(drive_until(p.pool, [&] { return err.count("queue overflow socket") == 1; }))
            << c.queue_len;
        drive(p.pool, 5);
        EXPECT_EQ(c.queued, p.pool.get_queue_len()) << c.queue_len;
        EXPECT_TRUE(err.contains(c.overflow)) << err.text();
        int closed = 0;
        for (int fd : clients) closed += closed_by_peer(fd, 0) ? 1 : 0;
        // Only the request that could not be queued is closed.
        EXPECT_EQ(1, closed) << c.queue_len;

        // First in, first out; the waiting time is measured.
        int handle, sock;
        long long stay = -1;
        ASSERT_EQ(0, p.pool.fetch_item(&handle, &sock, &stay));
        // The waiting time must be filled in, with a value no lower than 0.
        EXPECT_GE(stay, 0);
        EXPECT_EQ(c.queued - 1, p.pool.get_queue_len());
        EXPECT_EQ(-1, p.pool.fetch_item(&handle, &sock, nullptr));
        for (int fd : clients) close(fd);
        close(listen_fd);
    }
}

TEST(PoolTimeOut, WholeSecondClockClosesIdleAndStalledEntriesOnly) {
    struct Case {
        const char* what;
        int slot;  // time-out callback expected
        const char* line;
        int flags;                   // insertion for writing
        rotopool_callback read_cb;   // keeps the entry in READ
        rotopool_callback write_cb;  // keeps the entry in WRITE
        bool send_first;
    } cases[] = {
        {"idle", SOCK_CONNTIMEOUT,
         "time out last_active[1000000], m_conn_timeo[2], "
         "current_time[1000002]",
         0, nullptr, nullptr, false},
        {"stalled read", SOCK_READTIMEOUT, "read time out last_active[1000000]", 0,
         counting<SOCK_READ, 1>, nullptr, true},
        {"stalled write", SOCK_WRITETIMEOUT, "write time out last_active[1000000]", 1, nullptr,
         counting<SOCK_WRITE, 1>, false},
    };
    // The entry is inserted at 1000000 on the stepped clock, as the expected lines show: after +1
    // nothing times out, and after +2 each case calls its own time-out slot and then SOCK_CLEAR
    // once, and the peer sees the close.
    for (const Case& c : cases) {
        stepped_pool p;
        p.pool.set_event_callback(SOCK_CONNTIMEOUT, counting<SOCK_CONNTIMEOUT, 0>);
        p.pool.set_event_callback(SOCK_READTIMEOUT, counting<SOCK_READTIMEOUT, 0>);
        p.pool.set_event_callback(SOCK_WRITETIMEOUT, counting<SOCK_WRITETIMEOUT, 0>);
        p.pool.set_event_callback(SOCK_CLEAR, counting<SOCK_CLEAR, 0>);
        if (c.read_cb) p.pool.set_event_callback(SOCK_READ, c.read_cb);
        if (c.write_cb) p.pool.set_event_callback(SOCK_WRITE, c.write_cb);
        pair_ends ends;
        stderr_capture err;
        // A c.flags of 1 inserts the entry for writing.
        ASSERT_EQ(0, p.pool.insert_item_sock(ends.pool_end, nullptr, c.flags));
        if (c.send_first) {
            // Input is sent first, so the read callback runs and keeps the entry reading until the
            // read limit runs out.
            ASSERT_EQ(1, write(ends.peer, "x", 1));
        }
        drive(p.pool, 3);

        g_step_clock += 1;
        drive(p.pool, 3);
        EXPECT_EQ(0, g_counts.calls[c.slot]) << c.what;
        EXPECT_EQ(0, g_counts.calls[SOCK_CLEAR]) << c.what;

        g_step_clock += 1;
        drive(p.pool, 3);
        EXPECT_EQ(1, g_counts.calls[c.slot]) << c.what;
        EXPECT_EQ(1, g_counts.calls[SOCK_CLEAR]) << c.what;
        EXPECT_TRUE(closed_by_peer(ends.peer, 0)) << c.what;
        EXPECT_TRUE(err.contains(c.line)) << c.what << ": " << err.text();
    }
}

TEST(PoolTimeOut, AClockSetBackDelaysAnIdleTimeOutByOneLimitAtMost) {
    stepped_pool p;
    pair_ends ends;
    ASSERT_EQ(0, p.pool.insert_item_sock(ends.pool_end, nullptr, 0));
    drive(p.pool, 3);
    // The clock goes back an hour after insertion; if idle time were counted from the old activity
    // time, it would stay negative for that whole hour.
    g_step_clock -= 3600;
    drive(p.pool, 3);
    g_step_clock += 1;
    drive(p.pool, 3);
    // One second by the new clock: still open.
    EXPECT_TRUE(open_and_quiet(ends.peer));
    // Two seconds idle as the clock counts now, not an hour and two.
    g_step_clock += 1;
    drive(p.pool, 3);
    EXPECT_TRUE(closed_by_peer(ends.peer, 0));
}

namespace {

// SOCK_INIT with the pool as user argument: gives the entry a limit of its
// own, g_deadline_ms.
int g_deadline_ms;
// Registered with the pool as the user argument; the callback returns whatever set_item_deadline
// returns, so a refused deadline refuses the entry the same way an init answer of -1 does.
int init_with_deadline(rotopool_event_t* event) {
    ++g_counts.calls[SOCK_INIT];
    EXPECT_GE(event->handle, 0);
    EXPECT_NE(nullptr, event->arg);
    return static_cast<rotopool*>(event->user_arg)->set_item_deadline(event->handle, g_deadline_ms);
}

}  // namespace

TEST(PoolTimeOut, AnEntrysOwnDeadlineReplacesItsStatesLimitUntilItChangesHands) {
    struct Case {
        bool input;  // the peer sends, and the entry is queued
        bool closed_after_a_second;
    } cases[] = {{false, true}, {true, false}};
    // Idle, the 500 ms deadline closes the entry at the first one-second step, where the idle
    // limit of 2 s would not; once input has queued the entry, the deadline no longer applies and
    // the entry outlives that step.
    for (const Case& c : cases) {
        stepped_pool p;
        g_deadline_ms = 500;
        p.pool.set_event_callback_ex(SOCK_INIT, init_with_deadline, &p.pool);
        p.pool.set_event_callback(SOCK_CONNTIMEOUT, counting<SOCK_CONNTIMEOUT, 0>);
        pair_ends ends;
        ASSERT_EQ(0, p.pool.insert_item_sock(ends.pool_end, nullptr, 0));
        // SOCK_INIT runs within insert_item_sock itself.
        EXPECT_EQ(1, g_counts.calls[SOCK_INIT]);
        if (c.input) {
            ASSERT_EQ(1, write(ends.peer, "q", 1));
            ASSERT_TRUE(drive_until(p.pool, [&] { return p.pool.get_queue_len() == 1; }));
        }
        drive(p.pool, 3);
        EXPECT_TRUE(open_and_quiet(ends.peer)) << c.input;
        g_step_clock += 1;
        drive(p.pool, 3);
        EXPECT_EQ(c.closed_after_a_second, closed_by_peer(ends.peer, 0)) << c.input;
        EXPECT_EQ(c.closed_after_a_second ? 1 : 0, g_counts.calls[SOCK_CONNTIMEOUT]) << c.input;
    }
}

TEST(PoolTimeOut, HeldEntryNeverExpiresAndIdleTimeCountsFromTheReply) {
    stepped_pool p;
    pair_ends ends;
    ASSERT_EQ(0, p.pool.insert_item_sock(ends.pool_end, nullptr, 0));
    ASSERT_EQ(1, write(ends.peer, "q", 1));
    ASSERT_TRUE(drive_until(p.pool, [&] { return p.pool.get_queue_len() == 1; }));
    int handle, sock;
    ASSERT_EQ(0, p.pool.fetch_item(&handle, &sock));
    ASSERT_EQ(ends.pool_end, sock);

    // A worker holds the connection for ten minutes.
    for (int i = 0; i < 600; i += 5) {
        g_step_clock += 5;
        drive(p.pool, 1);
    }
    char c;
    ASSERT_EQ(1, read(sock, &c, 1));
    ASSERT_EQ(1, write(sock, "a", 1));
    // true hands the entry back for reading, and idle time starts at this hand-back: +1 keeps the
    // entry and +2 closes it.
    ASSERT_EQ(0, p.pool.reset_item(handle, true));
    ASSERT_EQ(1, read(ends.peer, &c, 1));

    g_step_clock += 1;
    drive(p.pool, 3);
    EXPECT_TRUE(open_and_quiet(ends.peer));
    g_step_clock += 1;
    drive(p.pool, 3);
    EXPECT_TRUE(closed_by_peer(ends.peer, 0));
}

TEST(PoolEvents, PeerHangUpOnAnIdleConnectionClosesItInTheNextPass) {
    stepped_pool p;
    p.pool.set_event_callback(SOCK_CLEAR, counting<SOCK_CLEAR, 0>);
    pair_ends ends;
    ASSERT_EQ(0, p.pool.insert_item_sock(ends.pool_end, nullptr, 0));
    drive(p.pool, 2);
    stderr_capture err;
    close(ends.peer);
    // Marked closed, so pair_ends does not close the number a second time.
    ends.peer = -1;
    drive(p.pool, 1);
    EXPECT_EQ(1, g_counts.calls[SOCK_CLEAR]);
    EXPECT_TRUE(err.contains("socket " + std::to_string(ends.pool_end) + " closed by peer."))
        << err.text();
    // F_GETFD failing shows that the pool closed its end.
    EXPECT_EQ(-1, fcntl(ends.pool_end, F_GETFD));
}

TEST(PoolEvents, RefusedByTheInitCallbackIsClosedAtAccept) {
    stepped_pool p;
    p.pool.set_event_callback(SOCK_INIT, counting<SOCK_INIT, -1>);
    p.pool.set_event_callback(SOCK_CLEAR, counting<SOCK_CLEAR, 0>);
    int port;
    int listen_fd = listen_any_port(16, &port);
    ASSERT_EQ(0, p.pool.set_listen_fd(listen_fd));
    stderr_capture err;
    int fd = connect_loopback(port);
    // SOCK_INIT returning -1 refuses the connection: it is closed, SOCK_CLEAR still runs once, and
    // the failure is reported.
    ASSERT_TRUE(drive_until(p.pool, [&] { return g_counts.calls[SOCK_INIT] == 1; }));
    EXPECT_TRUE(closed_by_peer(fd, 1000));
    EXPECT_TRUE(err.contains("SOCK_INIT callback return < 0"));
    EXPECT_TRUE(err.contains("] fail"));
    EXPECT_TRUE(err.contains("insert_item_sock work_sock ["));
    // Never registered, so nothing was taken out of epoll for it.
    EXPECT_FALSE(err.contains("epoll_ctl del socket"));
    EXPECT_EQ(1, g_counts.calls[SOCK_CLEAR]);
    close(fd);
    close(listen_fd);
}

namespace {

// A request is one line; the pool thread answers it with the line upper-cased.
struct line_service {
    // State of the one connection each case serves, shared by the static callbacks and reset for
    // each case.
    static std::string pending;
    static int todo_result;
    static int write_result;
    static int tasks;
    static int read(int sock, void**) {
        char buf[256];
        ssize_t n = recv(sock, buf, sizeof(buf), 0);
        if (n <= 0) return -1;
        pending.append(buf, static_cast<size_t>(n));
        return pending.find('\n') == std::string::npos ? 1 : 2;
    }
    static int todo(rotopool_task_t* task) {
        ++tasks;
        // user_arg is the pointer passed to set_todo_event_ex.
        EXPECT_EQ(&tasks, task->user_arg);
        for (char& c : pending) c = static_cast<char>(toupper(c));
        return todo_result;
    }
    static int write(int sock, void**) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
        send(sock, pending.data(), pending.size(), MSG_NOSIGNAL);
        pending.clear();
        // The case picks the answer: 2 keeps the connection open for a second round, and 0 closes
        // it.
        return write_result;
    }
};
std::string line_service::pending;
int line_service::todo_result;
int line_service::write_result;
int line_service::tasks;

}  // namespace

TEST(PoolEvents, ServesInThePoolThreadThroughReadTodoAndWrite) {
    struct Case {
        int write_result;
        bool kept;
    } cases[] = {{2, true}, {0, false}};
    for (const Case& c : cases) {
        stepped_pool p;
        line_service::pending.clear();
        line_service::todo_result = 0;
        line_service::write_result = c.write_result;
        line_service::tasks = 0;
        p.pool.set_event_callback(SOCK_READ, line_service::read);
        p.pool.set_event_callback(SOCK_WRITE, line_service::write);
        p.pool.set_todo_event_ex(line_service::todo, &line_service::tasks);
        pair_ends ends;
        ASSERT_EQ(0, p.pool.insert_item_sock(ends.pool_end, nullptr, 0));
        // A kept connection serves two rounds; a closed one serves only one.
        for (int round = 0; round < (c.kept ? 2 : 1); ++round) {
            // The request arrives in two pieces: the first leaves it reading.
            ASSERT_EQ(3, write(ends.peer, "abc", 3));
            drive(p.pool, 3);
            ASSERT_EQ(3, write(ends.peer, "de\n", 3));
            char buf[16] = {};
            ASSERT_TRUE(
                drive_until(p.pool, [&] { return recv(ends.peer, buf, 6, MSG_DONTWAIT) == 6; }));
            EXPECT_EQ("ABCDE\n", std::string(buf, 6));
        }
        EXPECT_EQ(c.kept ? 2 : 1, line_service::tasks);
        drive(p.pool, 3);
        EXPECT_EQ(c.kept, open_and_quiet(ends.peer)) << c.write_result;
    }
}

namespace {

// Reads everything the socket holds: a request when anything came.
std::string g_drained;
int drain(int sock, void**) {
    char buf[256];
    ssize_t n, got = 0;
    // MSG_DONTWAIT reads until the socket is empty, which edge-triggered input needs, since bytes
    // left unread bring no new edge.
    while ((n = recv(sock, buf, sizeof(buf), MSG_DONTWAIT)) > 0) {
        g_drained.append(buf, static_cast<size_t>(n));
        got += n;
    }
    // A recv result of 0 is the peer's end.
    if (n == 0) return SOCK_READ_DONE;
    // Bytes that arrived make a request, and 0 queues it; no bytes means keep reading, which is 1.
    return got > 0 ? 0 : 1;
}

}  // namespace

TEST(PoolEvents, EdgeTriggeredInputNeedsNoArmingAtAHandBackAndLosesNothingThatCameMeanwhile) {
    struct Case {
        const char* what;
        std::function<void(int peer)> while_held;
        bool rearmed;
        std::string then_read;  // "" : closed
    } cases[] = {
        {"nothing came", [](int) {}, false, "ab"},
        {"input came", [](int peer) { ASSERT_EQ(1, write(peer, "b", 1)); }, true, "ab"},
        {"the peer hung up", [](int peer) { shutdown(peer, SHUT_WR); }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stepped_pool p;
        ASSERT_EQ(0, p.pool.set_edge_input(1));
        p.pool.set_event_callback(SOCK_READ, drain);
        g_drained.clear();
        pair_ends ends;
        fcntl(ends.pool_end, F_SETFL, O_NONBLOCK);
        ASSERT_EQ(0, p.pool.insert_item_sock(ends.pool_end, nullptr, 0));
        ASSERT_EQ(1, write(ends.peer, "a", 1));
        ASSERT_TRUE(drive_until(p.pool, [&] { return p.pool.get_queue_len() == 1; }));
        int handle, sock;
        ASSERT_EQ(0, p.pool.fetch_item(&handle, &sock));
        // Acts while the test holds the entry; the passes then run before the hand-back.
        c.while_held(ends.peer);
        drive(p.pool, 3);
        stderr_capture err;
        ASSERT_EQ(0, p.pool.reset_item(handle, true));
        // Re-arming ('mod in epoll') is logged only when input or a hang-up came while the entry
        // was held; with nothing pending the hand-back arms nothing, yet a byte sent afterwards is
        // still read.
        EXPECT_EQ(c.rearmed, err.contains("mod in epoll")) << err.text();
        if (!c.rearmed) {
            ASSERT_EQ(1, write(ends.peer, "b", 1));
        }
        if (c.then_read.empty()) {
            EXPECT_TRUE(drive_until(p.pool, [&] { return closed_by_peer(ends.peer, 0); }));
        } else {
            EXPECT_TRUE(drive_until(p.pool, [&] { return p.pool.get_queue_len() == 1; }));
            // g_drained holds the first request's 'a' followed by 'b'.
            EXPECT_EQ(c.then_read, g_drained);
        }
    }
}

namespace {

// A pass of the pool thread collects every event before it handles any,
// and a worker may act on its connection in between. These callbacks play
// that worker: reading the connection `trigger`, the pool thread first
// does to the held entry `victim` what its worker would do at that moment.
struct worker_between {
    rotopool* pool = nullptr;
    int trigger = -1;
    int victim = -1;
    std::function<void(rotopool&, int)> act;
    std::string read_by[8];    // what the read callback took, per handle
    int reads_of_nothing = 0;  // called for an entry without a connection
    // SOCK_INIT calls per handle; a count of 2 on the victim means a new connection took its freed
    // entry.
    int inits_at[8] = {};
    std::string written;
};
worker_between g_between;

int read_playing_worker(rotopool_event_t* event) {
    worker_between& w = g_between;
    // An entry with no socket, or without the marker that init_with_marker sets, is counted rather
    // than read.
    if (event->sock < 0 || *event->arg == nullptr) {
        ++w.reads_of_nothing;
        return 1;
    }
    if (event->handle == w.trigger && w.act) {
        // act runs only once, during the trigger's read, which falls between the pass collecting
        // its events and the pass handling the victim's event.
        w.act(*w.pool, w.victim);
        w.act = nullptr;
    }
    char buf[64];
    ssize_t n, got = 0;
    while ((n = recv(event->sock, buf, sizeof(buf), MSG_DONTWAIT)) > 0) {
        w.read_by[event->handle].append(buf, static_cast<size_t>(n));
        got += n;
    }
    if (n == 0) return SOCK_READ_DONE;
    // The trigger only reads; the others are queued for a worker.
    return got > 0 && event->handle != w.trigger ? 0 : 1;
}

int init_with_marker(rotopool_event_t* event) {
    ++g_between.inits_at[event->handle];
    *event->arg = &g_between;
    return 0;
}

// The reply of the test's worker: one byte, and the connection kept.
int write_reply(int sock, void**) {
    g_between.written += "R";
    // Returns 2 to keep the connection after the reply, or -1 if the byte did not go out.
    return send(sock, "R", 1, MSG_NOSIGNAL) == 1 ? 2 : -1;
}

// An edge-triggered pool with two connections, trigger and victim, and a
// listener; the test holds the victim's entry as its worker.
struct held_victim {
    stepped_pool p;
    pair_ends trigger, victim;
    int listen_fd = -1;
    int port = 0;
    int held = -1;
    held_victim() {
        g_between = worker_between();
        g_between.pool = &p.pool;
        p.pool.set_edge_input(1);
        p.pool.set_event_callback_ex(SOCK_INIT, init_with_marker, nullptr);
        p.pool.set_event_callback_ex(SOCK_READ, read_playing_worker, nullptr);
        p.pool.set_event_callback(SOCK_WRITE, write_reply);
        listen_fd = listen_any_port(16, &port);
        p.pool.set_listen_fd(listen_fd);
        // Each end is made non-blocking before insertion; they are inserted in order, and the test
        // then treats handles 0 and 1 as trigger and victim.
        for (pair_ends* ends : {&trigger, &victim}) {
            fcntl(ends->pool_end, F_SETFL, O_NONBLOCK);
            p.pool.insert_item_sock(ends->pool_end, nullptr, 0);
        }
        g_between.trigger = 0;
        g_between.victim = 1;
    }
    ~held_victim() { close(listen_fd); }
    // The victim's request queued and taken by the test.
    bool hold() {
        if (write(victim.peer, "q", 1) != 1) return false;
        if (!drive_until(p.pool, [&] { return p.pool.get_queue_len() == 1; })) return false;
        int sock;
        // hold succeeds only if the fetched handle is the victim's.
        return p.pool.fetch_item(&held, &sock) == 0 && held == g_between.victim;
    }
};

}  // namespace

TEST(PoolEvents, AnEventCollectedBeforeAWorkerClosedItsConnectionIsDropped) {
    struct Case {
        const char* what;
        bool hang_up;  // else input
        bool accept_between;
    } cases[] = {
        {"input for the closed entry", false, false},
        // The entry is free when the accept comes, so the new connection
        // takes it; the old peer's hang-up must not close the new one.
        {"a hang-up, the entry taken by a new connection meanwhile", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        held_victim h;
        ASSERT_TRUE(h.hold());
        // During the trigger's read, the worker hands the victim back closed; the victim's event,
        // already collected in that pass, must then be dropped.
        g_between.act = [](rotopool& pool, int victim) { pool.reset_item(victim, false); };
        // Collected in this order by the next pass.
        ASSERT_EQ(1, write(h.trigger.peer, "x", 1));
        int client = -1;
        // The new connection arrives between the two, within the same pass.
        if (c.accept_between) {
            client = connect_loopback(h.port);
            ASSERT_GE(client, 0);
        }
        if (c.hang_up) {
            close(h.victim.peer);
            h.victim.peer = -1;
        } else {
            ASSERT_EQ(1, write(h.victim.peer, "y", 1));
        }
        drive(h.p.pool, 3);
        // No read callback ran for the emptied entry.
        EXPECT_EQ(0, g_between.reads_of_nothing);
        if (c.accept_between) {
            ASSERT_EQ(2, g_between.inits_at[g_between.victim]) << "the entry was not taken again";
            ASSERT_TRUE(open_and_quiet(client));
            // And it is served.
            ASSERT_EQ(1, write(client, "z", 1));
            EXPECT_TRUE(drive_until(h.p.pool, [&] { return h.p.pool.get_queue_len() == 1; }));
            // The record for the victim's handle starts with the old 'q', so the new client's byte
            // follows it.
            EXPECT_EQ("z", g_between.read_by[g_between.victim].substr(1));
            close(client);
        } else {
            EXPECT_TRUE(closed_by_peer(h.victim.peer, 0));
            // Only the first request was read; the 'y' was dropped together with the entry.
            EXPECT_EQ("q", g_between.read_by[g_between.victim]);
        }
    }
}

TEST(PoolEvents, InputCollectedBeforeAWorkerHandedOverItsReplyWaitsForTheReply) {
    held_victim h;
    ASSERT_TRUE(h.hold());
    // Here the worker hands over its reply during the trigger's read, so the victim's collected
    // input has to wait.
    g_between.act = [](rotopool& pool, int victim) { pool.write_reset_item(victim); };
    ASSERT_EQ(1, write(h.trigger.peer, "x", 1));
    ASSERT_EQ(1, write(h.victim.peer, "y", 1));
    char reply = 0;
    ASSERT_TRUE(
        drive_until(h.p.pool, [&] { return recv(h.victim.peer, &reply, 1, MSG_DONTWAIT) == 1; }));
    EXPECT_EQ('R', reply);
    EXPECT_EQ("R", g_between.written);
    // Read once the reply is out, not lost: the next request.
    ASSERT_TRUE(drive_until(h.p.pool, [&] { return h.p.pool.get_queue_len() == 1; }));
    // The 'y' is read after the reply, joins 'q' in the record, and queues the entry again.
    EXPECT_EQ("qy", g_between.read_by[g_between.victim]);
    int handle, sock;
    ASSERT_EQ(0, h.p.pool.fetch_item(&handle, &sock));
    EXPECT_EQ(g_between.victim, handle);
}

namespace {

int g_accepts;
int accept_out_of_descriptors(int, void**) {
    ++g_accepts;
    // Every accept fails with EMFILE, so the pool stops accepting for 100 ms and logs that it did.
    errno = EMFILE;
    return -1;
}

}  // namespace

TEST(PoolEvents, AStoppedPoolNeverWatchesItsListeningNumberAgain) {
    stepped_pool p;
    g_accepts = 0;
    p.pool.set_event_callback(SOCK_ACCEPT, accept_out_of_descriptors);
    int port;
    int listen_fd = listen_any_port(16, &port);
    ASSERT_EQ(0, p.pool.set_listen_fd(listen_fd));
    int client = connect_loopback(port);
    stderr_capture err;
    // Out of descriptors: the listener rests.
    ASSERT_TRUE(drive_until(p.pool, [&] { return g_accepts == 1; }));
    ASSERT_TRUE(err.contains("not accepting for 100 ms"));
    // Stopped, the owner closes it and its number goes to a readable socket.
    pair_ends other;
    ASSERT_EQ(1, write(other.peer, "x", 1));
    // Stop, close and reuse the number: dup2 puts a readable socket under the old listener's
    // number.
    p.pool.stop();
    close(listen_fd);
    ASSERT_EQ(listen_fd, dup2(other.pool_end, listen_fd));
    close(other.pool_end);
    for (bool restarted : {false, true}) {
        if (restarted) p.pool.restart_run();
        // One second is past the 100 ms rest, in both the stopped and the restarted pool.
        g_step_clock += 1;
        drive(p.pool, 5);
        // No further accept: in neither state is the number watched again, and nothing is added to
        // epoll.
        EXPECT_EQ(1, g_accepts) << restarted;
    }
    EXPECT_FALSE(err.contains("accept error")) << err.text();
    EXPECT_FALSE(err.contains("epoll_ctl add")) << err.text();
    close(listen_fd);
    close(client);
}

TEST(PoolDrain, WaitForStopClosesQueuedAndIdleConnections) {
    stepped_pool p;
    pair_ends queued, idle;
    ASSERT_EQ(0, p.pool.insert_item_sock(queued.pool_end, nullptr, 0));
    ASSERT_EQ(0, p.pool.insert_item_sock(idle.pool_end, nullptr, 0));
    ASSERT_EQ(1, write(queued.peer, "q", 1));
    ASSERT_TRUE(drive_until(p.pool, [&] { return p.pool.get_queue_len() == 1; }));
    // waitforstop(50) returns 0, stops the pool and closes both the queued and the idle
    // connection, which empties the queue.
    EXPECT_EQ(0, p.pool.waitforstop(50));
    EXPECT_FALSE(p.pool.is_run());
    EXPECT_EQ(0, p.pool.get_queue_len());
    EXPECT_TRUE(closed_by_peer(queued.peer, 0));
    EXPECT_TRUE(closed_by_peer(idle.peer, 0));
    // A stopped pool takes no new connection.
    pair_ends late;
    // Refused after the stop, so the test closes that end itself.
    EXPECT_EQ(-1, p.pool.insert_item_sock(late.pool_end, nullptr, 0));
    close(late.pool_end);
}
