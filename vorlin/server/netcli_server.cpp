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

// The listening socket's backlog.
const int kBacklog = 20;
// A request block starts this large and doubles as its bytes arrive, so a
// peer that only announces a large request holds no large block.
const size_t kFirstBlock = 64 * 1024;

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

struct free_text {
    void operator()(char* text) const { free(text); }
};
typedef std::unique_ptr<char, free_text> owned_text;

// Receives one whole request within the size and time limits: 0 with the
// block in *msg, or -1. A peer that closes before sending anything is the
// normal end of a kept connection and logs nothing.
int recv_request(int sock, const char* peer, cli_msg_head** msg) {
    long long deadline = now_ms() + CLI_SERVER_RECV_TIMEO_MS;
    cli_msg_head head;
    ssize_t got = qv_sreado_ms_ex(sock, &head, sizeof(head), CLI_SERVER_RECV_TIMEO_MS);
    if (got != static_cast<ssize_t>(sizeof(head))) {
        if (got != 0) {
            SERVER_LOG(QV_LOG_WARNING, "recv request head from %s failed ret %d", peer,
                       static_cast<int>(got));
        }
        return -1;
    }
    if (head.version != 0) {
        SERVER_LOG(QV_LOG_WARNING, "invalid request version %d from %s", head.version, peer);
        return -1;
    }
    if (head.msg_len > CLI_SERVER_MAX_REQUEST) {
        SERVER_LOG(QV_LOG_WARNING, "request of %u bytes from %s refused, the limit is %u",
                   head.msg_len, peer, CLI_SERVER_MAX_REQUEST);
        return -1;
    }
    size_t total = static_cast<size_t>(head.msg_len) + sizeof(head);
    size_t capacity = std::min(total, kFirstBlock);
    owned_text block(static_cast<char*>(malloc(capacity)));
    if (!block) {
        SERVER_LOG(QV_LOG_WARNING, "no memory for a request of %zu bytes from %s", total, peer);
        return -1;
    }
    memcpy(block.get(), &head, sizeof(head));
    size_t have = sizeof(head);
    while (have < total) {
        if (have == capacity) {
            size_t grown = std::min(capacity * 2, total);
            char* bigger = static_cast<char*>(realloc(block.get(), grown));
            if (bigger == nullptr) {
                SERVER_LOG(QV_LOG_WARNING, "no memory for a request of %zu bytes from %s", total,
                           peer);
                return -1;
            }
            block.release();
            block.reset(bigger);
            capacity = grown;
        }
        long long left = deadline - now_ms();
        if (left <= 0) {
            SERVER_LOG(QV_LOG_WARNING,
                       "recv request from %s timed out after %d ms, %zu of %zu bytes came", peer,
                       CLI_SERVER_RECV_TIMEO_MS, have, total);
            return -1;
        }
        ssize_t n = qv_reado_ms(sock, block.get() + have, capacity - have, static_cast<int>(left));
        if (n > 0) {
            have += static_cast<size_t>(n);
        } else if (n == -2 || (n == -1 && (errno == EINTR || errno == EAGAIN))) {
            continue;
        } else {
            SERVER_LOG(QV_LOG_WARNING, "recv request from %s failed after %zu of %zu bytes", peer,
                       have, total);
            return -1;
        }
    }
    *msg = reinterpret_cast<cli_msg_head*>(block.release());
    return 0;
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
      m_func_work(nullptr),
      m_func_init(nullptr),
      m_func_destroy(nullptr),
      m_started(0),
      m_main_started(false) {
    // The pool runs from its construction; the server runs it from start.
    m_pool.stop();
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
    return 0;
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

bool cli_server::serve(int sock, void** ctx) {
    std::string peer = get_ip_from_fd(sock);
    cli_msg_head* received = nullptr;
    if (recv_request(sock, peer.c_str(), &received) != 0) return false;
    std::unique_ptr<cli_msg_head, cli_msg_free> request(received);
    cli_msg_req* req = reinterpret_cast<cli_msg_req*>(received);
    // Checked before unpacking, which allocates a pointer per argument.
    if (received->msg_len >= sizeof(cli_msg_req) - sizeof(cli_msg_head) &&
        req->argc > CLI_SERVER_MAX_ARGC) {
        SERVER_LOG(QV_LOG_WARNING, "request of %d arguments from %s refused, the limit is %d",
                   req->argc, peer.c_str(), CLI_SERVER_MAX_ARGC);
        return false;
    }
    int argc = 0;
    char** argv = nullptr;
    if (unpack_req(req, argc, &argv) != 0) {
        SERVER_LOG(QV_LOG_WARNING, "invalid request from %s", peer.c_str());
        return false;
    }
    std::unique_ptr<char*[]> args(argv);
    SERVER_LOG(QV_LOG_NOTICE, "handle request from %s", peer.c_str());

    if (*ctx == nullptr && m_func_init != nullptr) call_init(ctx);
    command_streams streams;
    if (!streams.open()) {
        SERVER_LOG(QV_LOG_WARNING, "open memory streams for %s failed", peer.c_str());
        return false;
    }
    int code = run_hook(argc, argv, streams.out, streams.err, *ctx);
    if (!streams.close()) {
        SERVER_LOG(QV_LOG_WARNING, "the output of the command from %s was lost", peer.c_str());
        return false;
    }
    cli_msg_res* built = nullptr;
    if (pack_res(code, streams.out_text, streams.out_len + 1, streams.err_text, streams.err_len + 1,
                 &built) != 0) {
        SERVER_LOG(QV_LOG_WARNING, "pack response for %s failed", peer.c_str());
        return false;
    }
    std::unique_ptr<cli_msg_res, cli_msg_free> response(built);
    size_t total = static_cast<size_t>(built->head.msg_len) + sizeof(cli_msg_head);
    if (qv_swriteo_ms_ex(sock, built, total, CLI_SERVER_SEND_TIMEO_MS) !=
        static_cast<ssize_t>(total)) {
        SERVER_LOG(QV_LOG_WARNING, "send response to %s failed: %s", peer.c_str(), strerror(errno));
        return false;
    }
    return true;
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
        bool keep = server->serve(sock, &ctx);
        server->m_pool.reset_item(handle, keep);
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
