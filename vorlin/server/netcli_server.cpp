#include "vorlin/server/netcli_server.h"

#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_net.h"
#include "vorlin/net/netcli_msg.h"
#include "vorlin/server/server_log.h"

namespace {

// The listening socket's backlog: peers the pool closes together (silent
// ones, say, all refused after the same wait) come back together, and a
// queue that cannot hold them drops the connection attempts of everyone,
// who then retry only a second later. It holds as many as the pool's table.
const int kBacklog = 512;

long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void* pool_thread(void* server) {
    cli_main_func(server);
    return nullptr;
}

void* worker_thread(void* server) {
    cli_worker_func(server);
    return nullptr;
}

// The streams of one command: both open, or neither.
struct command_streams {
    char* out_text = nullptr;
    size_t out_len = 0;
    char* err_text = nullptr;
    size_t err_len = 0;
    FILE* out = nullptr;
    FILE* err = nullptr;

    bool open() {
        out = open_memstream(&out_text, &out_len);
        err = open_memstream(&err_text, &err_len);
        return out != nullptr && err != nullptr;
    }
    // Closes both; true when both texts are whole.
    bool close() {
        bool whole = true;
        if (out != nullptr) whole = fclose(out) == 0 && whole;
        if (err != nullptr) whole = fclose(err) == 0 && whole;
        out = nullptr;
        err = nullptr;
        return whole && out_text != nullptr && err_text != nullptr;
    }
    ~command_streams() {
        close();
        free(out_text);
        free(err_text);
    }
};

}  // namespace

void cli_control_signals(sigset_t* set) {
    sigemptyset(set);
    sigaddset(set, SIGUSR1);
    sigaddset(set, SIGTERM);
}

cli_server::cli_server()
    : m_port(0),
      m_thread_num(0),
      m_pid(nullptr),
      m_pid_main(),
      m_sock(-1),
      m_totals(CLI_SERVER_MAX_BUFFERED),
      m_func_work(nullptr),
      m_func_init(nullptr),
      m_func_destroy(nullptr),
      m_started(0),
      m_main_started(false) {
    // The pool runs from its construction; the server runs it from start.
    m_pool.stop();
    // The pool thread reads requests and finishes replies; the workers
    // never wait on a peer.
    m_pool.set_read_timeo(CLI_SERVER_RECV_TIMEO_MS / 1000);
    m_pool.set_write_timeo(CLI_SERVER_SEND_TIMEO_MS / 1000);
    // The pool thread reads each socket until it has nothing more or a
    // request is whole: a connection stays registered while it is read, and
    // is armed again only when a worker hands it back after a request.
    m_pool.set_edge_input(1);
    m_pool.set_event_callback_ex(SOCK_INIT, on_accepted, this);
    m_pool.set_event_callback_ex(SOCK_READ, on_readable, this);
    m_pool.set_event_callback_ex(SOCK_WRITE, on_writable, this);
    m_pool.set_event_callback_ex(SOCK_CONNTIMEOUT, on_expired, this);
    m_pool.set_event_callback_ex(SOCK_READTIMEOUT, on_expired, this);
    m_pool.set_event_callback_ex(SOCK_WRITETIMEOUT, on_expired, this);
    m_pool.set_event_callback_ex(SOCK_CLEAR, on_released, this);
}

cli_server::~cli_server() {
    if (is_running()) stop();
    delete[] m_pid;
}

int cli_server::init(uint32_t port, uint32_t thread_num, cli_func work, cli_func_help init,
                     cli_func_help destroy) {
    if (is_running()) {
        SERVER_LOG(QV_LOG_WARNING, "cli server is running, init failed");
        return -1;
    }
    pthread_t* ids = nullptr;
    if (thread_num > 0) {
        ids = new (std::nothrow) pthread_t[thread_num];
        if (ids == nullptr) {
            SERVER_LOG(QV_LOG_WARNING, "no memory for %u threads, init failed", thread_num);
            return -1;
        }
    }
    delete[] m_pid;
    m_pid = ids;
    m_port = port;
    m_thread_num = thread_num;
    m_func_work = work;
    m_func_init = init;
    m_func_destroy = destroy;
    return 0;
}

int cli_server::start() {
    if (is_running()) {
        SERVER_LOG(QV_LOG_WARNING, "cli server is running, start failed");
        return -1;
    }
    if (m_port == 0) {
        SERVER_LOG(QV_LOG_WARNING, "cli server is not inited, start failed");
        return -1;
    }
    // Requests would be queued and never answered.
    if (m_thread_num == 0) {
        SERVER_LOG(QV_LOG_WARNING, "cli server has no worker thread, start failed");
        return -1;
    }
    // A port beyond the range would be cut to its low bits and the server
    // would listen where nobody looks for it.
    m_sock = m_port <= 65535 ? qv_tcplisten(static_cast<int>(m_port), kBacklog) : -1;
    if (m_sock < 0) {
        SERVER_LOG(QV_LOG_WARNING, "cli server bind to %u failed", m_port);
        return -1;
    }
    if (m_pool.set_listen_fd(m_sock) != 0) {
        SERVER_LOG(QV_LOG_WARNING, "cli server set roto pool fd failed");
        close(m_sock);
        m_sock = -1;
        return -1;
    }
    m_pool.restart_run();

    // The threads, and every thread they start (ZooKeeper's among them),
    // inherit the blocked control signals.
    sigset_t control, saved;
    cli_control_signals(&control);
    pthread_sigmask(SIG_BLOCK, &control, &saved);
    bool all = true;
    for (m_started = 0; m_started < m_thread_num; ++m_started) {
        if (pthread_create(&m_pid[m_started], nullptr, worker_thread, this) != 0) {
            all = false;
            break;
        }
    }
    if (all) {
        all = pthread_create(&m_pid_main, nullptr, pool_thread, this) == 0;
        m_main_started = all;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (!all) {
        SERVER_LOG(QV_LOG_WARNING, "cli server create thread failed, start failed");
        stop();
        return -1;
    }
    return 0;
}

int cli_server::stop() {
    if (!is_running()) {
        SERVER_LOG(QV_LOG_WARNING, "cli server is not running, stop failed");
        return 0;
    }
    m_pool.stop();
    // The pool thread goes first: it must not accept on a listening socket
    // already closed, whose descriptor another thread may have been given.
    if (m_main_started) pthread_join(m_pid_main, nullptr);
    m_main_started = false;
    close(m_sock);
    m_sock = -1;
    for (uint32_t i = 0; i < m_started; ++i) pthread_join(m_pid[i], nullptr);
    m_started = 0;
    send_held_replies();
    return 0;
}

void cli_server::send_held_replies() {
    long long until = now_ms() + CLI_SERVER_SEND_TIMEO_MS;
    while (m_totals.replies_held() > 0 && now_ms() < until) {
        if (m_pool.check_item() != 0) break;
    }
}

int cli_server::loadconf(const vexcfg::Configure& conf) {
    return m_pool.load_conf(conf);
}

void cli_server::call_init(void** ctx) {
    try {
        m_func_init(ctx);
    } catch (const std::exception& e) {
        SERVER_LOG(QV_LOG_WARNING, "worker init failed: %s", e.what());
    } catch (...) {
        SERVER_LOG(QV_LOG_WARNING, "worker init failed with an unknown exception");
    }
}

int cli_server::run_hook(int argc, char** argv, FILE* out, FILE* err, void* ctx) {
    if (m_func_work == nullptr) {
        fprintf(err, "this cli server has null worker func\n");
        return -1;
    }
    // Nothing a command throws may end the worker, and so the daemon.
    try {
        return m_func_work(argc, argv, out, err, ctx);
    } catch (const std::exception& e) {
        SERVER_LOG(QV_LOG_WARNING, "command stopped by an exception: %s", e.what());
    } catch (...) {
        SERVER_LOG(QV_LOG_WARNING, "command stopped by an unknown exception");
    }
    fprintf(err, "command failed on the server, refer log for detail\n");
    return 1;
}

cli_server::served cli_server::serve(int sock, cli_connection* conn, void** ctx) {
    for (;;) {
        cli_msg_res* built = nullptr;
        bool answered = answer(conn, &built, ctx);
        conn->finish_request();
        if (!answered) return CLOSE;
        switch (conn->send_reply(sock, built)) {
            case cli_connection::SENT:
                break;
            case cli_connection::LEFT_TO_POOL:
                return HAND_TO_POOL;
            case cli_connection::SEND_FAILED:
                return CLOSE;
        }
        // A request sent right behind the last one may be whole already.
        switch (conn->next_input()) {
            case cli_connection::REQUEST_WHOLE:
                continue;
            case cli_connection::MORE_TO_COME:
                return KEEP;
            default:
                return CLOSE;
        }
    }
}

bool cli_server::answer(cli_connection* conn, cli_msg_res** reply, void** ctx) {
    const char* peer = conn->peer_ip();
    cli_msg_req* req = conn->request();
    // Checked before unpacking, which allocates a pointer per argument.
    if (req->head.msg_len >= sizeof(cli_msg_req) - sizeof(cli_msg_head) &&
        req->argc > CLI_SERVER_MAX_ARGC) {
        SERVER_LOG(QV_LOG_WARNING, "request of %d arguments from %s refused, the limit is %d",
                   req->argc, peer, CLI_SERVER_MAX_ARGC);
        return false;
    }
    int argc = 0;
    char** argv = nullptr;
    if (unpack_req(req, argc, &argv) != 0) {
        SERVER_LOG(QV_LOG_WARNING, "invalid request from %s", peer);
        return false;
    }
    std::unique_ptr<char*[]> args(argv);
    SERVER_LOG(QV_LOG_NOTICE, "handle request from %s", peer);

    if (*ctx == nullptr && m_func_init != nullptr) call_init(ctx);
    command_streams streams;
    if (!streams.open()) {
        SERVER_LOG(QV_LOG_WARNING, "open memory streams for %s failed", peer);
        return false;
    }
    int code = run_hook(argc, argv, streams.out, streams.err, *ctx);
    if (!streams.close()) {
        SERVER_LOG(QV_LOG_WARNING, "the output of the command from %s was lost", peer);
        return false;
    }
    if (pack_res(code, streams.out_text, streams.out_len + 1, streams.err_text, streams.err_len + 1,
                 reply) != 0) {
        SERVER_LOG(QV_LOG_WARNING, "pack response for %s failed", peer);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ the pool thread

int cli_server::on_accepted(rotopool_event_t* event) {
    cli_server* server = static_cast<cli_server*>(event->user_arg);
    sockaddr_in peer{};
    if (server->m_pool.get_peer(event->handle, &peer) != 0) {
        socklen_t len = sizeof(peer);
        if (getpeername(event->sock, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
            peer.sin_family = AF_UNSPEC;
        }
    }
    cli_connection* conn = new (std::nothrow) cli_connection(peer, &server->m_totals);
    if (conn == nullptr) return -1;
    auth_verdict verdict = g_auth_server.judge_peer(event->sock, conn->peer());
    if (verdict == AUTH_REFUSE) {
        delete conn;
        return -1;
    }
    *event->arg = conn;
    if (verdict == AUTH_OPENING) {
        conn->expect_opening();
        // The opening must start within its limit, not the idle one.
        server->m_pool.set_item_deadline(event->handle, kAuthWaitMs);
    }
    return 0;
}

int cli_server::on_readable(rotopool_event_t* event) {
    cli_server* server = static_cast<cli_server*>(event->user_arg);
    cli_connection* conn = static_cast<cli_connection*>(*event->arg);
    bool opening = conn->opening();
    bool first_bytes = opening && conn->buffered() == 0;
    cli_connection::input got = conn->receive(event->sock);
    if (opening && !conn->opening()) {
        // Admitted: the request's own time limit counts from here.
        server->m_pool.set_item_deadline(event->handle, 0);
    } else if (first_bytes && conn->buffered() > 0) {
        // The handshake, once begun, must be whole within the same again.
        server->m_pool.set_item_deadline(event->handle, kAuthWaitMs);
    }
    switch (got) {
        case cli_connection::REQUEST_WHOLE:
            // Reading stops at a whole request, before the socket answered
            // EAGAIN: what stays in it, the peer's end of input too, raises
            // no new edge, so the hand-back must arm the connection again.
            server->m_pool.input_left(event->handle);
            return 0;
        case cli_connection::MORE_TO_COME:
            return 1;
        default:
            // The end of a kept connection, or a failure already logged.
            return SOCK_READ_DONE;
    }
}

int cli_server::on_writable(rotopool_event_t* event) {
    cli_connection* conn = static_cast<cli_connection*>(*event->arg);
    switch (conn->send_rest(event->sock)) {
        case cli_connection::LEFT_TO_POOL:
            return 1;
        case cli_connection::SENT:
            // What came meanwhile has been read already: no input will tell.
            return conn->buffered() > 0 ? SOCK_WRITE_READ_NEXT : 2;
        default:
            return 0;
    }
}

int cli_server::on_expired(rotopool_event_t* event) {
    cli_connection* conn = static_cast<cli_connection*>(*event->arg);
    if (conn != nullptr) conn->expired(event->sock);
    return 0;
}

int cli_server::on_released(rotopool_event_t* event) {
    delete static_cast<cli_connection*>(*event->arg);
    *event->arg = nullptr;
    return 0;
}

int cli_main_func(void* arg) {
    cli_server* server = static_cast<cli_server*>(arg);
    vex_openlog_r();
    while (server->m_pool.is_run()) {
        if (server->m_pool.check_item() != 0) {
            SERVER_LOG(QV_LOG_WARNING, "rotopool check item failed");
        }
    }
    vex_closelog_r();
    return 0;
}

int cli_worker_func(void* arg) {
    cli_server* server = static_cast<cli_server*>(arg);
    vex_openlog_r();
    void* ctx = nullptr;
    if (server->m_func_init != nullptr) server->call_init(&ctx);
    while (server->is_running()) {
        int handle = -1;
        int sock = -1;
        long long stay_us = 0;
        if (server->m_pool.fetch_item(&handle, &sock, &stay_us) != 0) continue;
        void* arg = nullptr;
        server->m_pool.fetch_handle_arg(handle, &arg);
        cli_connection* conn = static_cast<cli_connection*>(arg);
        cli_server::served done =
            conn == nullptr ? cli_server::CLOSE : server->serve(sock, conn, &ctx);
        if (done == cli_server::HAND_TO_POOL && server->m_pool.write_reset_item(handle) == 0) {
            continue;
        }
        if (done == cli_server::KEEP && conn->buffered() > 0) {
            // The next request has begun: its own time limit runs, not the
            // idle one.
            server->m_pool.reset_item_reading(handle);
        } else {
            server->m_pool.reset_item(handle, done == cli_server::KEEP);
        }
    }
    if (server->m_func_destroy != nullptr) {
        try {
            server->m_func_destroy(&ctx);
        } catch (const std::exception& e) {
            SERVER_LOG(QV_LOG_WARNING, "worker destroy failed: %s", e.what());
        } catch (...) {
            SERVER_LOG(QV_LOG_WARNING, "worker destroy failed with an unknown exception");
        }
    }
    vex_closelog_r();
    return 0;
}
