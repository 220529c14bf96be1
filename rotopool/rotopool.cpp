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
const unsigned kArmWrite = EPOLLOUT | EPOLLERR | EPOLLHUP;
const unsigned kArmListen = EPOLLIN | EPOLLERR | EPOLLHUP;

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

int wall_clock() {
    return static_cast<int>(time(nullptr));
}

long long now_us() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec * 1000000LL + tv.tv_usec;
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
      m_least_last_update(INT_MAX),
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
      m_listen_fd(-1),
      m_todo_event_user_arg(nullptr),
      m_todo_event_callback(nullptr),
      pool_run(1),
      m_read_socket_num(0),
      m_write_socket_num(0),
      m_clock(wall_clock) {
    {
        pool_lock hold(m_mutex);
        queue_create(kDefaultQueueLen);
    }
    m_ay_sock = new (std::nothrow) _sock_item[m_sock_num]();
    if (m_ay_sock == nullptr) POOL_FATAL("calloc m_ay_sock fail");
    m_ay_events = new (std::nothrow) epoll_event[m_sock_num]();
    if (m_ay_events == nullptr) POOL_FATAL("calloc m_ay_events fail");
    m_epfd = epoll_create(m_sock_num);
    if (m_epfd < 0) POOL_FATAL("create epoll descriptor failed. [%d]: %m.", errno);
    for (rotopool_callback& slot : m_callbacklist) slot = nullptr;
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
    if (fd <= 0) {
        POOL_WARN("invalid listen fd %d.", fd);
        return -1;
    }
    m_listen_fd = fd;
    // Without this one peer that resets between the readiness report and the
    // accept would block the pool thread inside accept.
    qv_setsocktonoblock(fd);
    return pool_epoll_add(fd, -1, kArmListen);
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
    int epfd = epoll_create(n);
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
    m_least_last_update = INT_MAX;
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
    if (event < 0 || event >= SOCK_EVENT_NUM) {
        POOL_WARN("event must between [0, %d]", SOCK_EVENT_NUM - 1);
        return -1;
    }
    if (m_callbacklist[event] != nullptr) POOL_WARN("event %d is no NULL", event);
    m_callbacklist[event] = callback;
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

void rotopool::set_clock(rotopool_clock clock) {
    m_clock = clock != nullptr ? clock : wall_clock;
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
    // Stored under the ring's lock so that no worker can test the flag and
    // then miss the wake-up.
    pool_lock hold(m_mutex);
    pool_run = 0;
    while (!m_waiters.empty()) wake_worker();
}

// Wakes the worker that went idle last: its thread is the likeliest to be
// still on a processor with warm caches, and the others stay asleep. The
// waiter leaves the stack here, so each hand-over wakes a different one.
void rotopool::wake_worker() {
    if (m_waiters.empty()) return;
    rotopool_waiter* waiter = m_waiters.back();
    m_waiters.pop_back();
    waiter->signalled = true;
    // Under the lock: the waiter may not leave fetch_item, and so free
    // itself, before this call is done.
    waiter->wake.notify_one();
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
int epoll_change(const char* op, int epfd, int ctl, int sock, int data, unsigned events,
                 const char* what, const char* done) {
    if (!epoll_ready(op, epfd)) return -1;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = data;
    if (epoll_ctl(epfd, ctl, sock, &ev) != 0) {
        pool_log(QV_LOG_FATAL, op, "%s socket %d failed. [%d]: %m.", what, sock, errno);
        return -1;
    }
    pool_log(QV_LOG_DEBUG, op, "socket %d fd %d %s", sock, data, done);
    return 0;
}

}  // namespace

int rotopool::pool_epoll_add(int sock, int data, unsigned events) {
    return epoll_change(__func__, m_epfd, EPOLL_CTL_ADD, sock, data, events, "epoll_ctl add",
                        "add into epoll");
}

int rotopool::pool_epoll_del(int sock, int data) {
    return epoll_change(__func__, m_epfd, EPOLL_CTL_DEL, sock, data, 0, "epoll_ctl del",
                        "delete form epoll");
}

int rotopool::pool_epoll_mod(int sock, int data, unsigned events) {
    return epoll_change(__func__, m_epfd, EPOLL_CTL_MOD, sock, data, events, "epoll_mod mod",
                        "mod in epoll");
}

int rotopool::pool_epoll_offset_add(int handle, unsigned events) {
    return handle < 0 ? -1 : pool_epoll_add(m_ay_sock[handle].sock, handle, events);
}

int rotopool::pool_epoll_offset_del(int handle) {
    return handle < 0 ? -1 : pool_epoll_del(m_ay_sock[handle].sock, handle);
}

int rotopool::pool_epoll_offset_mod(int handle, unsigned events) {
    return handle < 0 ? -1 : pool_epoll_mod(m_ay_sock[handle].sock, handle, events);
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
    return m_callbacklist[slot](item.sock, &item.arg);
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
        if (m_callbacklist[SOCK_INSERTFAIL] != nullptr)
            m_callbacklist[SOCK_INSERTFAIL](sock, nullptr);
        return -1;
    }
    _sock_item& item = m_ay_sock[handle];
    item.sock = sock;
    item.arg = nullptr;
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
    pool_lock hold(m_arm_lock);
    if (registered) pool_epoll_offset_del(handle);
    if (m_callbacklist[SOCK_CLEAR] != nullptr) call(SOCK_CLEAR, handle);
    item.arg = nullptr;
    item.sock = -1;
    item.sock_status.store(STATUS_FREE);
}

int rotopool::insert_item_sock(int sock, void* arg, int flags) {
    if (!is_run()) return -1;
    int handle = insert_item(sock);
    if (handle < 0) return -1;
    _sock_item& item = m_ay_sock[handle];
    if (arg != nullptr) {
        item.arg = arg;
    } else if (m_callbacklist[SOCK_INIT] != nullptr && call(SOCK_INIT, handle) < 0) {
        POOL_WARN("SOCK_INIT callback return < 0");
        release_entry(handle, false);
        return -1;
    }
    if (pool_epoll_offset_add(handle, flags != 0 ? kArmWrite : kArmOnce) != 0) {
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
    int answer;
    if (!check_handle(handle, "reset_item", &answer)) return answer;
    _sock_item& item = m_ay_sock[handle];
    pool_lock hold(m_arm_lock);
    // The other side may have closed it while this one waited for the lock.
    if (item.sock_status.load() == STATUS_FREE) {
        POOL_WARN("no found socket in handle %d.", handle);
        return 0;
    }
    int sock = item.sock;
    if (keep && is_run()) {
        touch(handle);
        // READY must be visible before the arming: the event may be handled
        // by the pool thread the moment it is armed.
        item.sock_status.store(STATUS_READY);
        if (pool_epoll_offset_mod(handle, kArmOnce) == 0) {
            POOL_DEBUG("socket %d handle %d, reseted, %s", sock, handle, "alive");
            return 0;
        }
        // Never armed, so no event will come: close it rather than leave it
        // idle until its time-out.
    }
    POOL_DEBUG("close sock[%d]", sock);
    if (m_callbacklist[SOCK_CLEAR] != nullptr) call(SOCK_CLEAR, handle);
    item.arg = nullptr;
    if (close_socket(sock) != 0) {
        POOL_WARN("close socket handle[%d], %d failed, [%d]: %m.", handle, sock, errno);
        return -1;
    }
    item.sock = -1;
    item.sock_status.store(STATUS_FREE);
    POOL_DEBUG("socket %d handle %d, reseted, %s", sock, handle, keep ? "alive" : "closed");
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
    touch(handle);
    m_ay_sock[handle].sock_status.store(STATUS_WRITE);
    return pool_epoll_offset_mod(handle, kArmWrite);
}

int rotopool::fetch_handle_arg(int handle, void** arg) {
    if (arg == nullptr || handle < 0 || handle >= m_sock_len.load()) return -1;
    *arg = m_ay_sock[handle].arg;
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

int rotopool::accept_sock() {
    int sock;
    if (m_callbacklist[SOCK_ACCEPT] != nullptr) {
        sock = m_callbacklist[SOCK_ACCEPT](m_listen_fd, nullptr);
        if (sock < 0) POOL_WARN("accept sock callback fail");
    } else {
        sock = qv_accept(m_listen_fd, nullptr, nullptr);
        if (sock < 0) POOL_WARN("accept sock fail");
    }
    if (sock >= 0) POOL_DEBUG("accept [%d] success", sock);
    return sock;
}

void rotopool::accept_and_insert() {
    int sock = accept_sock();
    if (sock < 0) {
        POOL_WARN("accept error");
        return;
    }
    if (insert_item_sock(sock, nullptr, 0) != 0) {
        close_socket(sock);
        POOL_WARN("insert_item_sock work_sock [%d] fail", sock);
    }
}

int rotopool::check_item() {
    check_time_out();
    m_read_socket_num = 0;
    m_write_socket_num = 0;
    int n = pool_epoll_wait();
    if (n <= 0) return n < 0 ? -1 : 0;
    for (int i = 0; i < n; ++i) {
        int handle = m_ay_events[i].data.fd;
        if (handle == -1) {
            if (m_listen_fd >= 0) accept_and_insert();
        } else if (handle >= 0) {
            handle_event(handle, m_ay_events[i].events);
        }
    }
    return 0;
}

void rotopool::handle_event(int handle, unsigned events) {
    POOL_DEBUG("events handle is [%d]", handle);
    _sock_item& item = m_ay_sock[handle];
    if (events & EPOLLHUP) {
        POOL_WARN("socket %d closed by peer.", item.sock);
        reset_item(handle, false);
    } else if (events & EPOLLERR) {
        POOL_WARN("socket %d error.", item.sock);
        reset_item(handle, false);
    } else if ((events & EPOLLIN) && is_run()) {
        do_read_event(handle);
    } else if (events & EPOLLOUT) {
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
    {
        pool_lock hold(m_mutex);
        if (queue_push(handle) != 0) {
            POOL_WARN("queue overflow socket %d, queue len %d", sock, m_queue_len);
            return -1;
        }
        gettimeofday(&item.queue_time, nullptr);
        touch(handle);
        item.sock_status.store(STATUS_BUSY);
        if (m_free_thr > 0) wake_worker();
        head = m_get;
        tail = m_put;
    }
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
    if (m_callbacklist[slot] != nullptr) {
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
                if (m_callbacklist[SOCK_QUEUEFAIL] != nullptr) fail = call(SOCK_QUEUEFAIL, handle);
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
            pool_epoll_offset_mod(handle, kArmOnce);
            break;
        case 2:
            finish_todo(handle);
            break;
        case 3:
            POOL_DEBUG("read end call clear item");
            clear_item(handle);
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
    if (m_callbacklist[SOCK_TODO] != nullptr) {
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
        default:
            POOL_WARN("write call error [%d]", ret);
            reset_item(handle, false);
            break;
    }
    return ret;
}

void rotopool::check_time_out() {
    int current = now();
    // The oldest activity seen at the last scan bounds every entry: until
    // the shortest limit has passed since then, nothing can have expired.
    if (m_least_last_update != INT_MAX && current - m_least_last_update <= m_min_timeo) return;
    m_least_last_update = INT_MAX;
    int len = m_sock_len.load();
    int last_in_use = -1;
    int ready = 0, busy = 0, reading = 0, writing = 0;
    for (int i = 0; i < len; ++i) {
        _sock_item& item = m_ay_sock[i];
        int status = item.sock_status.load();
        int last = item.last_active.load(std::memory_order_relaxed);
        int limit = 0, slot = -1;
        const char* fmt = nullptr;
        switch (status) {
            case STATUS_FREE:
                continue;
            case STATUS_READY:
                limit = m_conn_timeo;
                slot = SOCK_CONNTIMEOUT;
                fmt = "handle %d time out last_active[%d], m_conn_timeo[%d], current_time[%d]";
                break;
            case STATUS_READ:
                limit = m_read_timeo;
                slot = SOCK_READTIMEOUT;
                fmt = "handle %d read time out last_active[%d], m_conn_timeo[%d], current_time[%d]";
                break;
            case STATUS_WRITE:
                limit = m_write_timeo;
                slot = SOCK_WRITETIMEOUT;
                fmt =
                    "handle %d write time out last_active[%d], m_conn_timeo[%d], "
                    "current_time[%d]";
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
        if (current >= last + limit) {
            pool_log(QV_LOG_WARNING, "check_time_out", fmt, i, last, m_conn_timeo, current);
            if (m_callbacklist[slot] != nullptr) call(slot, i);
            if (reset_item(i, false) == 0) continue;
        }
        last_in_use = i;
        if (last < m_least_last_update) m_least_last_update = last;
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
    {
        pool_lock hold(m_mutex);
        ++m_free_thr;
        rotopool_waiter me;
        while (queue_empty() && is_run()) {
            me.signalled = false;
            m_waiters.push_back(&me);
            hold.wait_for(me.wake, kFetchWait);
            if (!me.signalled) m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &me));
        }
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
        if (!queue_empty() && m_free_thr > 0) wake_worker();
        *handle = got;
        *sock = item.sock;
        *stay_time = now_us() - (item.queue_time.tv_sec * 1000000LL + item.queue_time.tv_usec);
        head = m_get;
        tail = m_put;
        waiting = m_free_thr;
    }
    POOL_DEBUG("handle[%d] socket [%d] geted, head=%d, tail=%d, free_thr [%d].", got, *sock, head,
               tail, waiting);
    if (m_callbacklist[SOCK_FETCH] == nullptr) return 0;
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
