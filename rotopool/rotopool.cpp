#include "rotopool/rotopool.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_net.h"

namespace {

const char kUnit[] = "rotopool";
const int kDefaultSockNum = 500;
const int kDefaultQueueLen = 100;
// A waiting worker re-checks the ring at least this often.
const std::chrono::milliseconds kFetchWait(5000);

const unsigned kArmOnce = EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLONESHOT;
// Registered once: each arrival of input is one event.
const unsigned kArmEdge = EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLET;
const unsigned kArmWrite = EPOLLOUT | EPOLLERR | EPOLLHUP;
const unsigned kArmListen = EPOLLIN | EPOLLERR | EPOLLHUP;
// One event at once (the socket is writable), for an entry whose reader
// already holds its next request.
const unsigned kArmWake = EPOLLIN | EPOLLOUT | EPOLLERR | EPOLLHUP | EPOLLONESHOT;

// Connections taken per readiness of the listening socket: a burst of
// reconnecting peers empties the backlog in a few passes, while one pass
// never spends long accepting.
const int kAcceptBatch = 16;
// Out of descriptors, the listening socket is left unwatched this long:
// a level-triggered socket with a connection waiting would wake the pool
// thread at once, again and again, for an accept that cannot succeed.
const long long kAcceptPauseMs = 100;
const long long kAcceptWarnEveryMs = 1000;

const char kHandBack[] = "reset_item";

void pool_log(int level, const char* op, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// "[rotopool] [<operation>] : <text>". The text is formatted only when the
// level is written: the tracing lines sit on the hot path. errno survives,
// so "%m" shows the caller's error.
void pool_log(int level, const char* op, const char* fmt, ...) {
    int saved = errno;
    if (qv_log_enabled(level)) {
        char text[1024];
        va_list args;
        va_start(args, fmt);
        errno = saved;
        vsnprintf(text, sizeof(text), fmt, args);
        va_end(args);
        qv_writelog(level, "[%s] [%s] : %s", kUnit, op, text);
    }
    errno = saved;
}

#define POOL_FATAL(...) pool_log(QV_LOG_FATAL, __func__, __VA_ARGS__)
#define POOL_WARN(...) pool_log(QV_LOG_WARNING, __func__, __VA_ARGS__)
#define POOL_DEBUG(...) pool_log(QV_LOG_DEBUG, __func__, __VA_ARGS__)

// Time-outs are measured on the clock no one can set: a wall clock set
// back an hour would keep every idle connection for that hour.
long long now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

long long monotonic_ms() {
    return now_us() / 1000;
}

void monotonic_timeval(timeval* tv) {
    long long us = now_us();
    tv->tv_sec = static_cast<time_t>(us / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(us % 1000000);
}

// The event data of a registration: the handle, and the generation of the
// entry's connection that it was made for.
uint64_t event_data(int handle, unsigned generation) {
    return static_cast<uint64_t>(generation) << 32 | static_cast<uint32_t>(handle);
}
int event_handle(uint64_t data) {
    return static_cast<int32_t>(static_cast<uint32_t>(data));
}
unsigned event_generation(uint64_t data) {
    return static_cast<unsigned>(data >> 32);
}
const uint64_t kListenData = event_data(-1, 0);

bool out_of_descriptors(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

// One close, never repeated: Linux releases the descriptor even when close
// is interrupted, and a second call could close one another thread has
// just been given.
int close_socket(int sock) {
    int rc = close(sock);
    return rc == 0 || errno == EINTR ? 0 : -1;
}

}  // namespace

rotopool::rotopool()
    : m_sock_num(kDefaultSockNum),
      m_ay_sock(nullptr),
      m_sock_len(0),
      m_least_last_update(LLONG_MAX),
      m_earliest_deadline(LLONG_MAX),
      m_last_scan(LLONG_MIN),
      m_queue_len(0),
      m_ay_ready(nullptr),
      m_get(0),
      m_put(0),
      m_ay_events(nullptr),
      m_free_thr(0),
      m_conn_timeo(2),
      m_read_timeo(1),
      m_write_timeo(1),
      m_min_timeo(1),
      m_epfd(-1),
      m_ep_timeo(10),
      m_insert_item_sock_thrsafe(0),
      m_edge_input(false),
      m_listen_fd(-1),
      m_todo_event_user_arg(nullptr),
      m_todo_event_callback(nullptr),
      pool_run(1),
      m_read_socket_num(0),
      m_write_socket_num(0),
      m_clock(monotonic_ms),
      m_listen_paused_until(0),
      m_accept_warned_at(LLONG_MIN) {
    {
        pool_lock hold(m_mutex);
        queue_create(kDefaultQueueLen);
    }
    m_ay_sock = new (std::nothrow) _sock_item[m_sock_num]();
    if (m_ay_sock == nullptr) POOL_FATAL("calloc m_ay_sock fail");
    m_ay_events = new (std::nothrow) epoll_event[m_sock_num]();
    if (m_ay_events == nullptr) POOL_FATAL("calloc m_ay_events fail");
    m_epfd = epoll_create1(EPOLL_CLOEXEC);
    if (m_epfd < 0) POOL_FATAL("create epoll descriptor failed. [%d]: %m.", errno);
    for (int i = 0; i < SOCK_EVENT_NUM; ++i) {
        m_callbacklist[i] = nullptr;
        m_callback_ex[i] = nullptr;
        m_callback_ex_arg[i] = nullptr;
    }
}

rotopool::~rotopool() {
    if (m_epfd >= 0) close(m_epfd);
    m_epfd = -1;
    if (m_ay_sock != nullptr) {
        for (int i = 0; i < m_sock_len.load(); ++i) {
            if (m_ay_sock[i].sock_status.load() != STATUS_FREE) reset_item(i, false);
        }
    }
    delete[] m_ay_sock;
    delete[] m_ay_events;
    pool_lock hold(m_mutex);
    queue_destroy();
}

// ------------------------------------------------------------ configuration

int rotopool::set_listen_fd(int fd) {
    // Descriptor 0 is a socket like any other in a process started with
    // its standard input closed.
    if (fd < 0) {
        POOL_WARN("invalid listen fd %d.", fd);
        return -1;
    }
    m_listen_fd = fd;
    // Without this one peer that resets between the readiness report and the
    // accept would block the pool thread inside accept.
    qv_setsocktonoblock(fd);
    return pool_epoll_add(fd, kListenData, kArmListen);
}

int rotopool::set_sock_num(int n) {
    if (n <= 0) {
        POOL_WARN("invalid socket number %d. sock_num keep unchanged, %d.", n, m_sock_num);
        return -1;
    }
    _sock_item* table = new (std::nothrow) _sock_item[n]();
    if (table == nullptr) {
        errno = ENOMEM;
        POOL_WARN("m_ay_sock calloc memory failed. [%d]: %m.", errno);
        return -1;
    }
    epoll_event* events = new (std::nothrow) epoll_event[n]();
    if (events == nullptr) {
        delete[] table;
        errno = ENOMEM;
        POOL_WARN("m_ay_events calloc memory failed. [%d]: %m.", errno);
        return -1;
    }
    int epfd = epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) {
        POOL_WARN("create epoll descriptor failed. [%d]: %m.", errno);
        delete[] table;
        delete[] events;
        return -1;
    }
    delete[] m_ay_sock;
    delete[] m_ay_events;
    if (m_epfd >= 0) close(m_epfd);
    m_ay_sock = table;
    m_ay_events = events;
    m_epfd = epfd;
    m_sock_num = n;
    m_sock_len = 0;
    m_least_last_update = LLONG_MAX;
    m_earliest_deadline = LLONG_MAX;
    return 0;
}

int rotopool::set_queue_len(int n) {
    pool_lock hold(m_mutex);
    queue_destroy();
    return queue_create(n < 3 ? 2 : n);
}

namespace {

// A time limit in seconds; the lowest one bounds how often the time-out
// scan must look at the table, and it is only ever lowered.
int set_timeo(const char* op, int seconds, const char* what, int* field, int other1, int other2,
              int* least) {
    if (seconds < 1) {
        pool_log(QV_LOG_WARNING, op, "invalid timeout %d %s. timeout keep unchanged, %d.", seconds,
                 what, *field);
        return -1;
    }
    *field = seconds;
    if (seconds < other1 && seconds < other2 && seconds < *least) *least = seconds;
    return 0;
}

}  // namespace

int rotopool::set_conn_timeo(int seconds) {
    return set_timeo(__func__, seconds, "timeout", &m_conn_timeo, m_read_timeo, m_write_timeo,
                     &m_min_timeo);
}

int rotopool::set_read_timeo(int seconds) {
    return set_timeo(__func__, seconds, "read timeout", &m_read_timeo, m_conn_timeo, m_write_timeo,
                     &m_min_timeo);
}

int rotopool::set_write_timeo(int seconds) {
    return set_timeo(__func__, seconds, "write timeout", &m_write_timeo, m_conn_timeo, m_read_timeo,
                     &m_min_timeo);
}

int rotopool::set_epoll_timeo(int ms) {
    if (ms < 0) {
        POOL_WARN("invalid timeout %d milliseconds. time_out keep unchanged, %d.", ms, m_ep_timeo);
        return -1;
    }
    m_ep_timeo = ms;
    return 0;
}

int rotopool::set_event_callback(int event, rotopool_callback callback) {
    return install_callback(__func__, event, callback, nullptr, nullptr);
}

int rotopool::set_event_callback_ex(int event, rotopool_event_callback callback, void* user_arg) {
    return install_callback(__func__, event, nullptr, callback, user_arg);
}

// A slot holds one callback, plain or extended: installing either form
// replaces whatever the slot held.
int rotopool::install_callback(const char* op, int event, rotopool_callback plain,
                               rotopool_event_callback extended, void* user_arg) {
    if (event < 0 || event >= SOCK_EVENT_NUM) {
        pool_log(QV_LOG_WARNING, op, "event must between [0, %d]", SOCK_EVENT_NUM - 1);
        return -1;
    }
    if (has_callback(event)) pool_log(QV_LOG_WARNING, op, "event %d is no NULL", event);
    m_callbacklist[event] = plain;
    m_callback_ex[event] = extended;
    m_callback_ex_arg[event] = user_arg;
    return 0;
}

int rotopool::set_todo_event_ex(rotopool_todo_callback callback, void* user_arg) {
    m_todo_event_callback = callback;
    m_todo_event_user_arg = user_arg;
    return 0;
}

int rotopool::set_insert_item_sock_thrsafe(int flag) {
    m_insert_item_sock_thrsafe = flag;
    return 0;
}

int rotopool::set_edge_input(int flag) {
    m_edge_input = flag != 0;
    return 0;
}

void rotopool::set_clock(rotopool_clock clock) {
    m_clock = clock != nullptr ? clock : monotonic_ms;
}

int rotopool::get_queue_len() {
    pool_lock hold(m_mutex);
    return queued_count();
}

int rotopool::get_free_thread() {
    pool_lock hold(m_mutex);
    return m_free_thr;
}

void rotopool::restart_run() {
    pool_lock hold(m_mutex);
    pool_run = 1;
}

void rotopool::stop() {
    std::vector<rotopool_waiter*> woken;
    {
        // Stored under the ring's lock so that no worker can test the flag
        // and then miss the wake-up.
        pool_lock hold(m_mutex);
        pool_run = 0;
        while (!m_waiters.empty()) woken.push_back(wake_worker());
    }
    for (rotopool_waiter* waiter : woken) waiter->wake.notify_one();
}

// Picks the worker that went idle last: its thread is the likeliest to be
// still on a processor with warm caches, and the others stay asleep. The
// waiter leaves the stack here, so each hand-over wakes a different one. It
// belongs to the pool: a notify after the lock is released reaches a live
// object, at worst one another worker waits on by then, which wakes,
// finds nothing for it and waits again.
rotopool_waiter* rotopool::wake_worker() {
    if (m_waiters.empty()) return nullptr;
    rotopool_waiter* waiter = m_waiters.back();
    m_waiters.pop_back();
    waiter->signalled = true;
    return waiter;
}

// ------------------------------------------------------------ the ready ring

int rotopool::queue_create(int len) {
    m_ay_ready = new (std::nothrow) int[len]();
    if (m_ay_ready == nullptr) {
        POOL_WARN("calloc queue fail");
        m_queue_len = 0;
        return -1;
    }
    m_queue_len = len;
    m_get = 0;
    m_put = 0;
    return 0;
}

void rotopool::queue_destroy() {
    delete[] m_ay_ready;
    m_ay_ready = nullptr;
    m_queue_len = 0;
    m_get = 0;
    m_put = 0;
}

// One place always stays empty so that a full ring differs from an empty one.
bool rotopool::queue_full() {
    return m_queue_len == 0 || (m_put + 1) % m_queue_len == m_get;
}

bool rotopool::queue_empty() {
    return m_put == m_get;
}

int rotopool::queued_count() {
    return m_queue_len == 0 ? 0 : (m_put - m_get + m_queue_len) % m_queue_len;
}

int rotopool::queue_push(int handle) {
    if (queue_full()) return -1;
    m_ay_ready[m_put] = handle;
    m_put = (m_put + 1) % m_queue_len;
    return 0;
}

int rotopool::queue_pop(int* handle) {
    if (queue_empty()) return -1;
    *handle = m_ay_ready[m_get];
    m_get = (m_get + 1) % m_queue_len;
    return 0;
}

// ------------------------------------------------------------ epoll

namespace {

bool epoll_ready(const char* op, int epfd) {
    if (epfd >= 0) return true;
    pool_log(QV_LOG_FATAL, op, "invalid epoll fd %d.", epfd);
    return false;
}

// One registration change. `what` names the change in the failure line and
// `done` in the tracing one; the kernel ignores the event for a removal.
int epoll_change(const char* op, int epfd, int ctl, int sock, uint64_t data, unsigned events,
                 const char* what, const char* done) {
    if (!epoll_ready(op, epfd)) return -1;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = data;
    if (epoll_ctl(epfd, ctl, sock, &ev) != 0) {
        pool_log(QV_LOG_FATAL, op, "%s socket %d failed. [%d]: %m.", what, sock, errno);
        return -1;
    }
    pool_log(QV_LOG_DEBUG, op, "socket %d fd %d %s", sock, event_handle(data), done);
    return 0;
}

}  // namespace

int rotopool::pool_epoll_add(int sock, uint64_t data, unsigned events) {
    return epoll_change(__func__, m_epfd, EPOLL_CTL_ADD, sock, data, events, "epoll_ctl add",
                        "add into epoll");
}

int rotopool::pool_epoll_del(int sock, uint64_t data) {
    return epoll_change(__func__, m_epfd, EPOLL_CTL_DEL, sock, data, 0, "epoll_ctl del",
                        "delete form epoll");
}

int rotopool::pool_epoll_mod(int sock, uint64_t data, unsigned events) {
    return epoll_change(__func__, m_epfd, EPOLL_CTL_MOD, sock, data, events, "epoll_mod mod",
                        "mod in epoll");
}

int rotopool::pool_epoll_offset_add(int handle, unsigned events) {
    if (handle < 0) return -1;
    const _sock_item& item = m_ay_sock[handle];
    return pool_epoll_add(item.sock, event_data(handle, item.generation.load()), events);
}

int rotopool::pool_epoll_offset_del(int handle) {
    if (handle < 0) return -1;
    const _sock_item& item = m_ay_sock[handle];
    return pool_epoll_del(item.sock, event_data(handle, item.generation.load()));
}

int rotopool::pool_epoll_offset_mod(int handle, unsigned events) {
    if (handle < 0) return -1;
    const _sock_item& item = m_ay_sock[handle];
    return pool_epoll_mod(item.sock, event_data(handle, item.generation.load()), events);
}

int rotopool::arm_input(int handle) {
    _sock_item& item = m_ay_sock[handle];
    int rc = pool_epoll_offset_mod(handle, m_edge_input ? kArmEdge : kArmOnce);
    item.input_armed.store(m_edge_input && rc == 0);
    return rc;
}

int rotopool::pool_epoll_wait() {
    if (!epoll_ready(__func__, m_epfd)) return -1;
    int n;
    do {
        n = epoll_wait(m_epfd, m_ay_events, m_sock_num, m_ep_timeo);
    } while (n < 0 && errno == EINTR);
    if (n < 0) POOL_WARN("epoll_wait failed. [%d]: %m", errno);
    return n;
}

// ------------------------------------------------------------ entries

int rotopool::call(int slot, int handle) {
    _sock_item& item = m_ay_sock[handle];
    return call(slot, item.sock, handle, &item.arg);
}

// The slot's callback in the form it was installed in; the slot must hold
// one.
int rotopool::call(int slot, int sock, int handle, void** arg) {
    if (m_callback_ex[slot] != nullptr) {
        rotopool_event_t event = {sock, handle, arg, m_callback_ex_arg[slot]};
        return m_callback_ex[slot](&event);
    }
    return m_callbacklist[slot](sock, arg);
}

void rotopool::touch(int handle) {
    m_ay_sock[handle].last_active.store(now(), std::memory_order_relaxed);
}

int rotopool::get_offset() {
    int len = m_sock_len.load();
    for (int i = 0; i < len; ++i) {
        if (m_ay_sock[i].sock_status.load() == STATUS_FREE) return i;
    }
    if (len < m_sock_num) {
        m_sock_len = len + 1;
        return len;
    }
    return -1;
}

int rotopool::insert_item(int sock) {
    if (sock < 0) {
        POOL_FATAL("insert socket fail, invalid socket %d.", sock);
        return -1;
    }
    if (!m_insert_item_sock_thrsafe) return take_entry(sock);
    // Held until the entry is READY: a FREE entry is what the next
    // inserter looks for.
    pool_lock hold(m_insert_sock);
    return take_entry(sock);
}

int rotopool::take_entry(int sock) {
    int handle = get_offset();
    if (handle < 0) {
        pool_log(QV_LOG_WARNING, "insert_item",
                 "insert socket[%d] fail, socket array[max_size:%d] overflow.", sock, m_sock_num);
        if (has_callback(SOCK_INSERTFAIL)) call(SOCK_INSERTFAIL, sock, -1, nullptr);
        return -1;
    }
    _sock_item& item = m_ay_sock[handle];
    item.sock = sock;
    item.arg = nullptr;
    item.deadline = 0;
    item.peer = sockaddr_in{};
    item.read_next = false;
    item.input_armed.store(false);
    item.held_events.store(0);
    item.generation.fetch_add(1);
    touch(handle);
    item.sock_status.store(STATUS_READY);
    pool_log(QV_LOG_DEBUG, "insert_item",
             "socket %d inserted into sock array[offset:%d] [sock_len:%d].", sock, handle,
             m_sock_len.load());
    return handle;
}

// Frees an entry without closing its socket; `registered` says whether it
// has to leave epoll first.
void rotopool::release_entry(int handle, bool registered) {
    _sock_item& item = m_ay_sock[handle];
    pool_lock hold(item.arm_lock);
    if (registered) pool_epoll_offset_del(handle);
    if (has_callback(SOCK_CLEAR)) call(SOCK_CLEAR, handle);
    item.arg = nullptr;
    item.sock = -1;
    item.sock_status.store(STATUS_FREE);
}

int rotopool::insert_item_sock(int sock, void* arg, int flags) {
    return insert_with_peer(sock, arg, flags, nullptr);
}

int rotopool::insert_with_peer(int sock, void* arg, int flags, const sockaddr_in* peer) {
    if (!is_run()) return -1;
    int handle = insert_item(sock);
    if (handle < 0) return -1;
    _sock_item& item = m_ay_sock[handle];
    if (peer != nullptr) item.peer = *peer;
    if (arg != nullptr) {
        item.arg = arg;
    } else if (has_callback(SOCK_INIT) && call(SOCK_INIT, handle) < 0) {
        POOL_WARN("SOCK_INIT callback return < 0");
        release_entry(handle, false);
        return -1;
    }
    unsigned input = m_edge_input ? kArmEdge : kArmOnce;
    item.input_armed.store(m_edge_input && flags == 0);
    if (pool_epoll_offset_add(handle, flags != 0 ? kArmWrite : input) != 0) {
        if (arg != nullptr) item.arg = nullptr;
        POOL_WARN("register socket %d handle %d into epoll failed", sock, handle);
        release_entry(handle, false);
        return -1;
    }
    return 0;
}

int rotopool::check_handle(int handle, const char* op, int* answer) {
    if (handle < 0 || handle >= m_sock_len.load()) {
        pool_log(QV_LOG_WARNING, op, "invalid handle %d.", handle);
        *answer = -1;
        return 0;
    }
    _sock_item& item = m_ay_sock[handle];
    if (item.sock_status.load() == STATUS_FREE) {
        pool_log(QV_LOG_WARNING, op, "no found socket in handle %d.", handle);
        *answer = 0;
        return 0;
    }
    if (item.sock < 0) {
        pool_log(QV_LOG_WARNING, op, "invalid handle %d sock %d.", handle, item.sock);
        *answer = -1;
        return 0;
    }
    return 1;
}

int rotopool::reset_item(int handle, bool keep) {
    return hand_back(handle, keep, STATUS_READY);
}

int rotopool::reset_item_reading(int handle) {
    return hand_back(handle, true, STATUS_READ);
}

// Kept, the entry goes to `status`: READY, or READ when part of its next
// request has come already. Logged as the hand-back of a worker.
int rotopool::hand_back(int handle, bool keep, int status) {
    int answer;
    if (!check_handle(handle, kHandBack, &answer)) return answer;
    _sock_item& item = m_ay_sock[handle];
    pool_lock hold(item.arm_lock);
    // The other side may have closed it while this one waited for the lock.
    if (item.sock_status.load() == STATUS_FREE) {
        pool_log(QV_LOG_WARNING, kHandBack, "no found socket in handle %d.", handle);
        return 0;
    }
    int sock = item.sock;
    item.deadline = 0;
    if (keep && is_run()) {
        touch(handle);
        // The state must be visible before the arming: the event may be
        // handled by the pool thread the moment it is armed. Still
        // registered for edge-triggered input, with nothing come meanwhile,
        // the connection needs no arming: the pool thread takes any event
        // from here on, as it sees the entry READY or READ (the store and
        // the exchange below, and its add to the held events and reading of
        // the state, are ordered so that one of the two sides sees what the
        // other did).
        item.sock_status.store(status);
        bool held = item.held_events.exchange(0) != 0;
        if ((item.input_armed.load() && !held) || arm_input(handle) == 0) {
            pool_log(QV_LOG_DEBUG, kHandBack, "socket %d handle %d, reseted, %s", sock, handle,
                     "alive");
            return 0;
        }
        // Never armed, so no event will come: close it rather than leave it
        // idle until its time-out.
    }
    pool_log(QV_LOG_DEBUG, kHandBack, "close sock[%d]", sock);
    if (has_callback(SOCK_CLEAR)) call(SOCK_CLEAR, handle);
    item.arg = nullptr;
    if (close_socket(sock) != 0) {
        pool_log(QV_LOG_WARNING, kHandBack, "close socket handle[%d], %d failed, [%d]: %m.", handle,
                 sock, errno);
        return -1;
    }
    item.sock = -1;
    item.sock_status.store(STATUS_FREE);
    pool_log(QV_LOG_DEBUG, kHandBack, "socket %d handle %d, reseted, %s", sock, handle,
             keep ? "alive" : "closed");
    return 0;
}

int rotopool::clear_item(int handle) {
    int answer;
    if (!check_handle(handle, "clear_item", &answer)) return answer;
    release_entry(handle, true);
    return 0;
}

int rotopool::write_reset_item(int handle) {
    int answer;
    if (!check_handle(handle, "write_reset_item", &answer)) return answer;
    POOL_DEBUG("write rest handle[%d]", handle);
    // A worker hands its entry over here: the arming must not overlap a
    // close, as in reset_item.
    pool_lock hold(m_ay_sock[handle].arm_lock);
    touch(handle);
    m_ay_sock[handle].deadline = 0;
    m_ay_sock[handle].input_armed.store(false);
    m_ay_sock[handle].sock_status.store(STATUS_WRITE);
    return pool_epoll_offset_mod(handle, kArmWrite);
}

int rotopool::fetch_handle_arg(int handle, void** arg) {
    if (arg == nullptr || handle < 0 || handle >= m_sock_len.load()) return -1;
    *arg = m_ay_sock[handle].arg;
    return 0;
}

int rotopool::get_peer(int handle, sockaddr_in* peer) {
    if (peer == nullptr || handle < 0 || handle >= m_sock_len.load()) return -1;
    const _sock_item& item = m_ay_sock[handle];
    if (item.peer.sin_family != AF_INET) return -1;
    *peer = item.peer;
    return 0;
}

void rotopool::input_left(int handle) {
    if (handle >= 0 && handle < m_sock_len.load()) m_ay_sock[handle].held_events.fetch_or(EPOLLIN);
}

int rotopool::set_item_deadline(int handle, int ms) {
    if (handle < 0 || handle >= m_sock_len.load() || ms < 0) return -1;
    _sock_item& item = m_ay_sock[handle];
    if (ms == 0) {
        item.deadline = 0;
        return 0;
    }
    item.deadline = now() + ms;
    // The scan skips while nothing can have expired: this one may.
    if (item.deadline < m_earliest_deadline) m_earliest_deadline = item.deadline;
    return 0;
}

int rotopool::close_ready_socket() {
    int closed = 0;
    int len = m_sock_len.load();
    POOL_DEBUG("close ready socket m_sock_len:%d", len);
    for (int i = 0; i < len; ++i) {
        if (m_ay_sock[i].sock_status.load() == STATUS_READY && reset_item(i, false) == 0) ++closed;
    }
    return closed;
}

// ------------------------------------------------------------ the pool thread

// The accepted socket is non-blocking and close-on-exec from birth, and
// the peer's address comes with it: nothing is asked again per request.
int rotopool::accept_sock(sockaddr_in* peer) {
    int sock;
    if (has_callback(SOCK_ACCEPT)) {
        sock = call(SOCK_ACCEPT, m_listen_fd, -1, nullptr);
        peer->sin_family = AF_UNSPEC;
    } else {
        socklen_t len = sizeof(*peer);
        sock = accept4(m_listen_fd, reinterpret_cast<sockaddr*>(peer), &len,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    }
    if (sock >= 0) POOL_DEBUG("accept [%d] success", sock);
    return sock;
}

void rotopool::accept_and_insert() {
    for (int i = 0; i < kAcceptBatch; ++i) {
        sockaddr_in peer{};
        int sock = accept_sock(&peer);
        if (sock < 0) {
            int err = errno;
            // Nothing left waiting, or a peer that gave up before its turn.
            if (err == EAGAIN || err == EWOULDBLOCK || err == ECONNABORTED || err == EINTR) return;
            if (out_of_descriptors(err)) {
                pause_listening();
                long long current = now();
                if (m_accept_warned_at == LLONG_MIN ||
                    current - m_accept_warned_at >= kAcceptWarnEveryMs) {
                    m_accept_warned_at = current;
                    errno = err;
                    POOL_WARN(
                        "accept failed, out of descriptors [%d]: %m; not accepting for %lld ms",
                        err, kAcceptPauseMs);
                }
                return;
            }
            errno = err;
            POOL_WARN(has_callback(SOCK_ACCEPT) ? "accept sock callback fail" : "accept sock fail");
            POOL_WARN("accept error");
            return;
        }
        if (insert_with_peer(sock, nullptr, 0, peer.sin_family == AF_INET ? &peer : nullptr) != 0) {
            close_socket(sock);
            POOL_WARN("insert_item_sock work_sock [%d] fail", sock);
        }
    }
}

void rotopool::pause_listening() {
    if (m_listen_paused_until != 0) return;
    if (pool_epoll_del(m_listen_fd, -1) == 0) m_listen_paused_until = now() + kAcceptPauseMs;
}

void rotopool::resume_listening() {
    if (m_listen_paused_until == 0 || now() < m_listen_paused_until) return;
    // Tried again at the next pass when it fails.
    if (pool_epoll_add(m_listen_fd, kListenData, kArmListen) == 0) m_listen_paused_until = 0;
}

// Stopped, the owner closes the listening socket, and its number may soon
// name another descriptor: the pool must never register it again.
void rotopool::forget_listening() {
    m_listen_fd = -1;
    m_listen_paused_until = 0;
}

int rotopool::check_item() {
    check_time_out();
    if (is_run()) {
        resume_listening();
    } else {
        forget_listening();
    }
    m_read_socket_num = 0;
    m_write_socket_num = 0;
    int n = pool_epoll_wait();
    if (n <= 0) return n < 0 ? -1 : 0;
    for (int i = 0; i < n; ++i) {
        uint64_t data = m_ay_events[i].data.u64;
        int handle = event_handle(data);
        if (handle == -1) {
            if (m_listen_fd >= 0 && m_listen_paused_until == 0) accept_and_insert();
        } else if (handle >= 0) {
            handle_event(handle, event_generation(data), m_ay_events[i].events);
        }
    }
    return 0;
}

void rotopool::handle_event(int handle, unsigned generation, unsigned events) {
    POOL_DEBUG("events handle is [%d]", handle);
    if (handle >= m_sock_len.load()) return;
    _sock_item& item = m_ay_sock[handle];
    // Collected before a worker closed the entry's connection, or before a
    // new connection took the entry: it concerns nothing the entry holds.
    if (item.generation.load() != generation || item.sock_status.load() == STATUS_FREE) {
        POOL_DEBUG("stale events %#x of handle %d dropped", events, handle);
        return;
    }
    int status = item.sock_status.load();
    if (m_edge_input && status == STATUS_BUSY) {
        // Held by a worker, which looks at these when it hands the entry
        // back; handed back meanwhile, the entry is this thread's again.
        item.held_events.fetch_or(events);
        status = item.sock_status.load();
        if (status != STATUS_READY && status != STATUS_READ) return;
        events = item.held_events.exchange(0);
        if (events == 0) return;
    } else if (m_edge_input && status == STATUS_WRITE &&
               (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) {
        // Input collected while a worker held the entry, before it handed
        // the reply over: the reply leaves first, and the hand-back after
        // it arms the entry for input again.
        item.held_events.fetch_or(events);
        return;
    }
    // Woken to read what its reader holds: the writable report stands for
    // input.
    bool read_next = item.read_next;
    item.read_next = false;
    if (events & EPOLLHUP) {
        POOL_WARN("socket %d closed by peer.", item.sock);
        reset_item(handle, false);
    } else if (events & EPOLLERR) {
        POOL_WARN("socket %d error.", item.sock);
        reset_item(handle, false);
    } else if ((events & EPOLLIN || (read_next && (events & EPOLLOUT))) && is_run()) {
        do_read_event(handle);
    } else if ((events & EPOLLOUT) && !read_next) {
        do_write_event(handle);
    } else {
        POOL_WARN("offset %d is close", handle);
        reset_item(handle, false);
    }
}

int rotopool::queue_in(int handle) {
    _sock_item& item = m_ay_sock[handle];
    if (!is_run()) {
        POOL_WARN("pool is stop");
        return -1;
    }
    int status = item.sock_status.load();
    if (status != STATUS_READY && status != STATUS_READ) {
        POOL_WARN("status of socket %d offset %d is not ready!", item.sock, handle);
        return -1;
    }
    // Once queued the entry belongs to whichever worker takes it.
    int sock = item.sock;
    int head, tail;
    rotopool_waiter* woken = nullptr;
    {
        pool_lock hold(m_mutex);
        if (queue_push(handle) != 0) {
            POOL_WARN("queue overflow socket %d, queue len %d", sock, m_queue_len);
            return -1;
        }
        monotonic_timeval(&item.queue_time);
        item.deadline = 0;
        touch(handle);
        item.sock_status.store(STATUS_BUSY);
        woken = wake_worker();
        head = m_get;
        tail = m_put;
    }
    if (woken != nullptr) woken->wake.notify_one();
    POOL_DEBUG("socket %d offset %d added into ready queue, head=%d, tail=%d", sock, handle, head,
               tail);
    return 0;
}

// What a read and a write readiness share: the handle is checked and
// counted, then the slot's callback, if any, runs with the entry moved to
// `status` (its clock restarted when the state changes). False for a bad
// handle; else `*ret` holds the callback's answer, 0 without one.
bool rotopool::run_event_callback(const char* op, int handle, int slot, int status,
                                  const char* what, int* counter, int* ret) {
    if (handle < 0 || handle >= m_sock_len.load()) {
        pool_log(QV_LOG_WARNING, op, "invalid offset %d.", handle);
        return false;
    }
    _sock_item& item = m_ay_sock[handle];
    ++*counter;
    *ret = 0;
    if (has_callback(slot)) {
        pool_log(QV_LOG_DEBUG, op, "run %s callback..., arg [%p]", what, item.arg);
        if (item.sock_status.load() != status) {
            touch(handle);
            item.sock_status.store(status);
        }
        *ret = call(slot, handle);
    }
    return true;
}

int rotopool::do_read_event(int handle) {
    int ret;
    if (!run_event_callback(__func__, handle, SOCK_READ, STATUS_READ, "read", &m_read_socket_num,
                            &ret)) {
        return -1;
    }
    _sock_item& item = m_ay_sock[handle];
    switch (ret) {
        case 0:
            if (queue_in(handle) != 0) {
                int fail = -1;
                POOL_WARN("queue_in offset[%d] error[%d] sock[%d]", handle, fail, item.sock);
                if (has_callback(SOCK_QUEUEFAIL)) fail = call(SOCK_QUEUEFAIL, handle);
                if (fail == 1) {
                    clear_item(handle);
                } else {
                    if (fail != 0) {
                        POOL_WARN("SOCK_QUEUEFAIL callback return ret[%d], sock[%d]", fail,
                                  item.sock);
                    }
                    reset_item(handle, false);
                }
            }
            break;
        case 1:
            POOL_DEBUG("read no end ret[%d], sock reset to EPOLLIN", ret);
            arm_input(handle);
            break;
        case 2:
            finish_todo(handle);
            break;
        case 3:
            POOL_DEBUG("read end call clear item");
            clear_item(handle);
            break;
        case SOCK_READ_DONE:
            POOL_DEBUG("read end, peer done, close sock[%d]", item.sock);
            reset_item(handle, false);
            break;
        default:
            POOL_WARN("read call error [%d]", ret);
            reset_item(handle, false);
            break;
    }
    return ret;
}

// A complete request served in the pool thread by the to-do callbacks.
void rotopool::finish_todo(int handle) {
    _sock_item& item = m_ay_sock[handle];
    int ret = 0;
    if (has_callback(SOCK_TODO)) {
        POOL_DEBUG("read call success, not put into epoll, callSOCK_TODO");
        item.sock_status.store(STATUS_BUSY);
        ret = call(SOCK_TODO, handle);
    }
    if (ret == 0 && m_todo_event_callback != nullptr) {
        item.sock_status.store(STATUS_BUSY);
        rotopool_task_t task = {item.sock, handle, item.arg, m_todo_event_user_arg};
        ret = m_todo_event_callback(&task);
    }
    switch (ret) {
        case 0:
            write_reset_item(handle);
            break;
        case 1:
            reset_item(handle, true);
            break;
        case 2:
            clear_item(handle);
            break;
        case 3:
            break;
        default:
            POOL_WARN("call back SOCK_TODO run result is err[%d]", ret);
            reset_item(handle, false);
            break;
    }
}

int rotopool::do_write_event(int handle) {
    int ret;
    if (!run_event_callback(__func__, handle, SOCK_WRITE, STATUS_WRITE, "write",
                            &m_write_socket_num, &ret)) {
        return -1;
    }
    _sock_item& item = m_ay_sock[handle];
    switch (ret) {
        case 0:
            POOL_DEBUG("write end sock, close sock[%d]", item.sock);
            reset_item(handle, false);
            break;
        case 1:
            POOL_DEBUG("write no end ret, continue");
            break;
        case 2:
            POOL_DEBUG("write end sock, no close sock[%d]", item.sock);
            reset_item(handle, true);
            break;
        case 3:
            POOL_DEBUG("write end sock, clear item");
            clear_item(handle);
            break;
        case SOCK_WRITE_READ_NEXT:
            POOL_DEBUG("write end sock, read next sock[%d]", item.sock);
            // No input will be reported for bytes already read: one
            // writable report comes at once and is taken as input.
            touch(handle);
            item.read_next = true;
            item.input_armed.store(false);
            item.sock_status.store(STATUS_READY);
            if (pool_epoll_offset_mod(handle, kArmWake) != 0) reset_item(handle, false);
            break;
        default:
            POOL_WARN("write call error [%d]", ret);
            reset_item(handle, false);
            break;
    }
    return ret;
}

void rotopool::check_time_out() {
    long long current = now();
    // The pool's own clock never steps back; an injected one may. Activity
    // then lies in the future: it is taken as now, so that a step back
    // delays a time-out by at most one limit, not by the step.
    bool stepped_back = current < m_last_scan;
    long long step = stepped_back ? current - m_last_scan : 0;
    m_last_scan = current;
    // The oldest activity seen at the last scan bounds every entry: until
    // the shortest limit has passed since then, and no entry's own limit is
    // due, nothing can have expired.
    if (!stepped_back && m_least_last_update != LLONG_MAX &&
        current - m_least_last_update <= m_min_timeo * 1000LL && current < m_earliest_deadline) {
        return;
    }
    m_least_last_update = LLONG_MAX;
    m_earliest_deadline = LLONG_MAX;
    int len = m_sock_len.load();
    int last_in_use = -1;
    int ready = 0, busy = 0, reading = 0, writing = 0;
    for (int i = 0; i < len; ++i) {
        _sock_item& item = m_ay_sock[i];
        int status = item.sock_status.load();
        long long last = item.last_active.load(std::memory_order_relaxed);
        if (last > current && status != STATUS_FREE) {
            // A worker handing an entry back stores a fresh reading of the
            // clock: only a value from before the step is replaced.
            item.last_active.compare_exchange_strong(last, current, std::memory_order_relaxed);
            last = current;
        }
        int limit = 0, slot = -1;
        const char* fmt = nullptr;
        switch (status) {
            case STATUS_FREE:
                continue;
            case STATUS_READY:
                limit = m_conn_timeo;
                slot = SOCK_CONNTIMEOUT;
                fmt = "handle %d time out last_active[%lld], m_conn_timeo[%d], current_time[%lld]";
                break;
            case STATUS_READ:
                limit = m_read_timeo;
                slot = SOCK_READTIMEOUT;
                fmt =
                    "handle %d read time out last_active[%lld], m_conn_timeo[%d], "
                    "current_time[%lld]";
                break;
            case STATUS_WRITE:
                limit = m_write_timeo;
                slot = SOCK_WRITETIMEOUT;
                fmt =
                    "handle %d write time out last_active[%lld], m_conn_timeo[%d], "
                    "current_time[%lld]";
                break;
            case STATUS_BUSY:
                // Held by a worker or queued: never expires.
                item.last_active.store(current, std::memory_order_relaxed);
                last_in_use = i;
                ++busy;
                continue;
            default:
                POOL_WARN("unknow status %d", status);
                continue;
        }
        // Only the pool thread sets deadlines, on the entries it holds, as
        // these are: they keep what was left of them.
        if (item.deadline != 0) item.deadline += step;
        bool expired =
            item.deadline != 0 ? current >= item.deadline : current >= last + limit * 1000LL;
        if (expired) {
            // Whole seconds in the line, as an operator reads them.
            pool_log(QV_LOG_WARNING, "check_time_out", fmt, i, last / 1000, m_conn_timeo,
                     current / 1000);
            if (has_callback(slot)) call(slot, i);
            if (reset_item(i, false) == 0) continue;
        }
        last_in_use = i;
        if (last < m_least_last_update) m_least_last_update = last;
        if (item.deadline != 0 && item.deadline < m_earliest_deadline) {
            m_earliest_deadline = item.deadline;
        }
        if (status == STATUS_READY) ++ready;
        if (status == STATUS_READ) ++reading;
        if (status == STATUS_WRITE) ++writing;
    }
    if (!m_insert_item_sock_thrsafe) m_sock_len = last_in_use + 1;
    if (ready == 0 && busy + reading + writing > 0) {
        POOL_DEBUG("%d socket READY, %d BUSY, %d READ %d WRITE %d Total", ready, busy, reading,
                   writing, m_sock_len.load());
    }
}

// ------------------------------------------------------------ workers

int rotopool::fetch_item(int* handle, int* sock) {
    long long stay_time;
    return fetch_item(handle, sock, &stay_time);
}

int rotopool::fetch_item(int* handle, int* sock, long long* stay_time) {
    if (m_ay_sock == nullptr || handle == nullptr || sock == nullptr || stay_time == nullptr) {
        return -1;
    }
    *handle = -1;
    *sock = -1;
    int got = -1;
    int head, tail, waiting;
    rotopool_waiter* next = nullptr;
    {
        pool_lock hold(m_mutex);
        ++m_free_thr;
        if (m_idle_waiters.empty()) {
            m_waiter_store.emplace_back(new rotopool_waiter);
            m_idle_waiters.push_back(m_waiter_store.back().get());
        }
        rotopool_waiter* me = m_idle_waiters.back();
        m_idle_waiters.pop_back();
        while (queue_empty() && is_run()) {
            me->signalled = false;
            m_waiters.push_back(me);
            hold.wait_for(me->wake, kFetchWait);
            if (!me->signalled) m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), me));
        }
        m_idle_waiters.push_back(me);
        --m_free_thr;
        if (!is_run()) {
            POOL_DEBUG("pool is stop");
            return -1;
        }
        if (queue_pop(&got) != 0) {
            POOL_WARN("get invalid handle [%d] from queue.", got);
            return -1;
        }
        _sock_item& item = m_ay_sock[got];
        int status = item.sock_status.load();
        if (item.sock < 0) {
            POOL_FATAL("get invalid socket %d from queue.", item.sock);
            return -1;
        }
        if (status != STATUS_BUSY) {
            POOL_WARN("get error handle %d socket %d from queue, status is %d", got, item.sock,
                      status);
            return -1;
        }
        if (!queue_empty()) next = wake_worker();
        *handle = got;
        *sock = item.sock;
        *stay_time = now_us() - (item.queue_time.tv_sec * 1000000LL + item.queue_time.tv_usec);
        head = m_get;
        tail = m_put;
        waiting = m_free_thr;
    }
    if (next != nullptr) next->wake.notify_one();
    POOL_DEBUG("handle[%d] socket [%d] geted, head=%d, tail=%d, free_thr [%d].", got, *sock, head,
               tail, waiting);
    if (!has_callback(SOCK_FETCH)) return 0;
    int ret = call(SOCK_FETCH, got);
    switch (ret) {
        case 0:
            break;
        case 1:
            reset_item(got, false);
            break;
        case 2:
            reset_item(got, true);
            break;
        case 3:
            clear_item(got);
            break;
        default:
            POOL_WARN("SOCK_FETCH callback return unknown ret[%d]", ret);
            reset_item(got, false);
            break;
    }
    return ret;
}

int rotopool::waitforstop(int ms) {
    POOL_DEBUG("queue_len is %d", get_queue_len());
    stop();
    {
        pool_lock hold(m_mutex);
        int handle;
        while (queue_pop(&handle) == 0) reset_item(handle, false);
    }
    POOL_DEBUG("queue all close, queue is empty");
    long long start = now_us();
    do {
        if (check_item() != 0) break;
    } while (m_read_socket_num + m_write_socket_num > 0 && now_us() - start < ms * 1000LL);
    int closed = close_ready_socket();
    POOL_DEBUG("close socket num is %d, queue_len is %d", closed, get_queue_len());
    return 0;
}
