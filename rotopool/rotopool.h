// The connection pool under the command server. One pool thread owns a
// listening socket and every accepted connection: it waits on epoll, closes
// idle and stalled connections and hands connections that have input to the
// workers through a bounded ready ring; a worker serves the connection and
// hands it back, kept or closed. Twelve callback slots let a server hook
// into each step (a read callback may assemble whole requests in the pool
// thread, a write callback finish replies there); a server that installs
// none gets whole connections handed to its workers. Accepted sockets are
// non-blocking and close-on-exec; every time-out runs on the monotonic clock.
//
// Threads: the setters belong to start-up, before the pool thread runs. One
// pool thread calls check_item (and insert_item_sock, unless the thread-safe
// insertion mode is set); any number of workers call fetch_item and then
// reset_item, write_reset_item or clear_item on the handle they got; stop
// may come from any thread. The pool owns the sockets it holds and closes
// them when it is destroyed; a socket taken out with clear_item belongs to
// the caller.
#pragma once

#include <limits.h>
#include <netinet/in.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/time.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <vector>

#include "rotopool/pool_lock.h"

// States of a table entry.
enum {
    STATUS_FREE = 0,
    STATUS_READY = 1,  // idle connection, armed for one input event
    STATUS_READ = 2,   // a read callback has started reading a request
    STATUS_BUSY = 3,   // queued for a worker, held by one, or in the to-do callback
    STATUS_WRITE = 4   // a response is being written from the pool thread
};

// Callback slots, in slot order.
enum {
    SOCK_ACCEPT = 0,
    SOCK_INIT = 1,
    SOCK_CONNTIMEOUT = 2,
    SOCK_READ = 3,
    SOCK_READTIMEOUT = 4,
    SOCK_TODO = 5,
    SOCK_WRITE = 6,
    SOCK_WRITETIMEOUT = 7,
    SOCK_CLEAR = 8,
    SOCK_FETCH = 9,
    SOCK_QUEUEFAIL = 10,
    SOCK_INSERTFAIL = 11,
    SOCK_EVENT_NUM = 12
};

// Every callback gets the entry's socket and the address of the entry's
// per-connection pointer (NULL for SOCK_ACCEPT and SOCK_INSERTFAIL).
typedef int (*rotopool_callback)(int sock, void** arg);

// An answer of SOCK_READ beyond the table's 0 to 3: the peer ended the
// connection in an orderly way; close it without a warning.
const int SOCK_READ_DONE = 4;
// An answer of SOCK_WRITE beyond 0 to 3: the reply is out and the
// connection stays, and its reader already holds the next request: read it
// at once instead of waiting for input that has come already.
const int SOCK_WRITE_READ_NEXT = 4;

// What the extended to-do callback is handed.
struct rotopool_task_t {
    int sock;
    int offset;  // the entry's handle
    void* arg;
    void* user_arg;
};
typedef int (*rotopool_todo_callback)(rotopool_task_t* task);

// What an extended callback (set_event_callback_ex) is handed: the slot's
// plain arguments, the entry's handle (-1 for SOCK_ACCEPT and
// SOCK_INSERTFAIL) and the user argument given with the callback, so that a
// server can keep its state per pool instead of in globals.
struct rotopool_event_t {
    int sock;
    int handle;
    void** arg;
    void* user_arg;
};
typedef int (*rotopool_event_callback)(rotopool_event_t* event);

// The clock of the time-outs, in milliseconds. By default the monotonic
// clock, which no one can set back or forward; a seam for tests, which step
// it instead of waiting on the real one.
typedef long long (*rotopool_clock)();

// One table entry; its offset in the table is its handle. The state is
// written by one thread and read by the other, so it is atomic: storing it
// publishes the other fields to whoever reads it next. last_active is
// refreshed by the pool thread while a worker holds the entry.
struct _sock_item {
    std::atomic<int> sock_status;
    int sock;                            // -1 when none
    std::atomic<long long> last_active;  // on the pool's clock
    void* arg;
    struct timeval queue_time;  // when the entry entered the ready ring (monotonic)
    // A limit of the entry's own on the pool's clock, in place of its
    // state's (0: none); dropped at every change of hands.
    long long deadline;
    sockaddr_in peer;  // as accepted; family AF_UNSPEC when not known
    bool read_next;    // woken to read a request its reader holds already
    // Edge-triggered input: whether the entry is registered for it now, and
    // the events that came while a worker held the entry (the pool thread
    // adds, the worker handing it back takes them).
    std::atomic<bool> input_armed;
    std::atomic<unsigned> held_events;
    // Counts the connections the entry has held; every registration carries
    // it beside the handle. A batch of events is collected before any is
    // handled, and a worker may close its connection meanwhile (and a new
    // one take the entry): an event of an earlier connection is told by its
    // count and dropped.
    std::atomic<unsigned> generation;
    // Arming the entry (a worker handing it back kept) and closing or
    // taking it out never overlap: the pool thread may handle the armed
    // event at once, and a socket must not be closed under an epoll call.
    // One per entry, so that workers handing back different connections
    // never wait for each other. Callbacks run under it (SOCK_CLEAR) must
    // not hand their own entry back.
    pool_mutex arm_lock;
};

// A worker waiting in fetch_item for a queued connection. Owned by the
// pool, so that a waker may signal it after releasing the ring's lock: the
// woken worker then does not find the lock still held.
struct rotopool_waiter {
    std::condition_variable wake;
    bool signalled = false;  // taken off the waiting stack by a waker
};

class rotopool {
public:
    rotopool();
    ~rotopool();
    rotopool(const rotopool&) = delete;
    rotopool& operator=(const rotopool&) = delete;

    // Configuration: 0, or -1 with a warning and the old value kept.
    // set_sock_num replaces the table, the events and the epoll instance, so
    // it must come before set_listen_fd and before any insertion.
    int set_listen_fd(int fd);
    int set_sock_num(int n);
    int set_queue_len(int n);  // below 3: 2 places, one usable
    int set_conn_timeo(int seconds);
    int set_read_timeo(int seconds);
    int set_write_timeo(int seconds);
    int set_epoll_timeo(int ms);
    int set_event_callback(int event, rotopool_callback callback);
    // Installs a callback that is called instead of the slot's plain one,
    // with the handle and `user_arg` besides the plain arguments.
    int set_event_callback_ex(int event, rotopool_event_callback callback, void* user_arg);
    int set_todo_event_ex(rotopool_todo_callback callback, void* user_arg);
    int set_insert_item_sock_thrsafe(int flag);
    // Non-zero: a connection stays registered for input, edge-triggered,
    // instead of being armed anew for each input event, and a worker hands
    // it back without a system call unless input or a hang-up came while it
    // held it. Only for a pool whose SOCK_READ callback reads until the
    // socket has nothing more, answers 1 to be looked at again, or says
    // input_left. Before any insertion.
    int set_edge_input(int flag);
    void set_clock(rotopool_clock clock);  // NULL: the monotonic clock

    int get_queue_len();  // entries waiting in the ring now
    int get_conn_timeo() const { return m_conn_timeo; }
    int get_read_timeo() const { return m_read_timeo; }
    int get_write_timeo() const { return m_write_timeo; }
    int get_epoll_timeo() const { return m_ep_timeo; }
    int get_free_thread();  // workers waiting in fetch_item

    void restart_run();
    // Ends the pool thread's loop and wakes every worker in fetch_item.
    // Connections stay open until destruction. The listening socket is the
    // owner's to close once the pool thread is gone: the next pass of the
    // stopped pool forgets it, and a restart needs set_listen_fd again.
    void stop();
    int is_run() const { return pool_run.load(); }

    // One pass of the pool thread: time-outs, one epoll wait, its events.
    // 0, or -1 when the wait failed.
    int check_item();
    // Adds a connection: 0, or -1 (the caller then closes sock). A non-NULL
    // arg is stored and SOCK_INIT skipped; non-zero flags register the
    // socket for writing instead of for one input event.
    int insert_item_sock(int sock, void* arg, int flags);
    // A worker takes the next queued connection, waiting for one while the
    // pool runs; -1 (both out-values -1) once it is stopped. The second
    // form also answers the microseconds the entry waited in the ring.
    int fetch_item(int* handle, int* sock);
    int fetch_item(int* handle, int* sock, long long* stay_time);
    // Hands an entry back: kept (READY and re-armed) while the pool runs,
    // else closed.
    int reset_item(int handle, bool keep);
    // Hands back, kept, an entry whose reader holds the start of its next
    // request: it stays in READ, so the request's time limit applies from
    // now instead of the idle one.
    int reset_item_reading(int handle);
    // Takes an entry out of the pool without closing its socket.
    int clear_item(int handle);
    // Switches an entry to writing: from the pool thread, or from the
    // worker that holds it, which hands it over so.
    int write_reset_item(int handle);
    int fetch_handle_arg(int handle, void** arg);
    // The peer's address as the built-in accept took it: 0, or -1 when it
    // is not known (an accept callback, or a socket inserted by hand).
    int get_peer(int handle, sockaddr_in* peer);
    // Closes the entry, as its state's time-out would, `ms` from now unless
    // it changes hands first (queued, handed back, switched to writing);
    // 0 drops the limit. Only for the pool thread (its callbacks).
    int set_item_deadline(int handle, int ms);
    // With edge-triggered input, from the read callback that queues the
    // entry: it stopped with input maybe left in the socket, which the
    // hand-back must look at (no new edge will tell).
    void input_left(int handle);
    // Closes every READY entry; answers how many.
    int close_ready_socket();
    // Stops, closes what waits in the ring, runs passes while they still
    // handle events (at most ms), then closes every idle connection.
    int waitforstop(int ms);

private:
    int install_callback(const char* op, int event, rotopool_callback plain,
                         rotopool_event_callback extended, void* user_arg);
    int insert_item(int sock);
    int take_entry(int sock);
    int insert_with_peer(int sock, void* arg, int flags, const sockaddr_in* peer);
    int get_offset();
    int queue_in(int handle);
    int queue_create(int len) REQUIRES(m_mutex);
    int queue_push(int handle) REQUIRES(m_mutex);
    int queue_pop(int* handle) REQUIRES(m_mutex);
    bool queue_empty() REQUIRES(m_mutex);
    bool queue_full() REQUIRES(m_mutex);
    void queue_destroy() REQUIRES(m_mutex);
    // Takes the worker that went idle last off the waiting stack: notify it
    // once the lock is released. NULL when none waits.
    rotopool_waiter* wake_worker() REQUIRES(m_mutex);
    int queued_count() REQUIRES(m_mutex);
    int accept_sock(sockaddr_in* peer);
    void accept_and_insert();
    void pause_listening();
    void resume_listening();
    void forget_listening();
    void handle_event(int handle, unsigned generation, unsigned events);
    int hand_back(int handle, bool keep, int status);
    bool run_event_callback(const char* op, int handle, int slot, int status, const char* what,
                            int* counter, int* ret);
    int do_read_event(int handle);
    void finish_todo(int handle);
    int do_write_event(int handle);
    void check_time_out();
    int pool_epoll_wait();
    // `data`: the handle in the low 32 bits (-1 for the listening socket),
    // the entry's generation in the high ones.
    int pool_epoll_add(int sock, uint64_t data, unsigned events);
    int pool_epoll_del(int sock, uint64_t data);
    int pool_epoll_mod(int sock, uint64_t data, unsigned events);
    int pool_epoll_offset_add(int handle, unsigned events);
    int pool_epoll_offset_del(int handle);
    int pool_epoll_offset_mod(int handle, unsigned events);
    // Registers the entry for input again, as the pool's mode wants.
    int arm_input(int handle);
    // The checks every hand-back starts with: 1 go on, else the answer.
    int check_handle(int handle, const char* op, int* answer);
    void release_entry(int handle, bool registered);
    int call(int slot, int handle);
    int call(int slot, int sock, int handle, void** arg);
    bool has_callback(int slot) const {
        return m_callbacklist[slot] != nullptr || m_callback_ex[slot] != nullptr;
    }
    void touch(int handle);
    long long now() const { return m_clock(); }

    int m_sock_num;
    _sock_item* m_ay_sock;
    // Read by workers checking the handles they hand back.
    std::atomic<int> m_sock_len;
    long long m_least_last_update;  // LLONG_MAX: none
    // The earliest entry deadline seen since the last scan (LLONG_MAX: none),
    // and the clock at the last scan, which tells a clock set back.
    long long m_earliest_deadline;
    long long m_last_scan;
    int m_queue_len GUARDED_BY(m_mutex);
    int* m_ay_ready GUARDED_BY(m_mutex);
    int m_get GUARDED_BY(m_mutex);
    int m_put GUARDED_BY(m_mutex);
    struct epoll_event* m_ay_events;
    int m_free_thr GUARDED_BY(m_mutex);
    int m_conn_timeo;
    int m_read_timeo;
    int m_write_timeo;
    int m_min_timeo;
    int m_epfd;
    int m_ep_timeo;
    int m_insert_item_sock_thrsafe;
    bool m_edge_input;
    int m_listen_fd;
    rotopool_callback m_callbacklist[SOCK_EVENT_NUM];
    rotopool_event_callback m_callback_ex[SOCK_EVENT_NUM];
    void* m_callback_ex_arg[SOCK_EVENT_NUM];
    void* m_todo_event_user_arg;
    rotopool_todo_callback m_todo_event_callback;
    std::atomic<int> pool_run;
    int m_read_socket_num;
    int m_write_socket_num;
    pool_mutex m_mutex;
    // Workers waiting in fetch_item, the one that went idle last on top;
    // every waiter the pool made, and those no worker uses now.
    std::vector<rotopool_waiter*> m_waiters GUARDED_BY(m_mutex);
    std::vector<std::unique_ptr<rotopool_waiter>> m_waiter_store GUARDED_BY(m_mutex);
    std::vector<rotopool_waiter*> m_idle_waiters GUARDED_BY(m_mutex);
    pool_mutex m_insert_sock;
    rotopool_clock m_clock;
    // Out of descriptors, the listening socket is left unwatched until this
    // time on the pool's clock (0: watched), and the failure is told at most
    // once a second. Pool thread only.
    long long m_listen_paused_until;
    long long m_accept_warned_at;
};
