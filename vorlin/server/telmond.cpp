/*
 * Runs the daemon process. main blocks the control signals, parses vorlin.conf, opens the logs,
 * stores the hooks and starts the inherited command server, then serve_signals waits for SIGUSR1
 * and SIGTERM in one-second slices. The handler only sets two atomic flags, which the main thread
 * reads and clears, so reload and stop run on that thread. The worker hooks reach the daemon
 * through a process-wide pointer set by the constructor, and build, free and use a per-worker
 * manager map from its configuration.
 */
#include "vorlin/server/telmond.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <exception>

#include "configure/Configure.h"
#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_log_init.h"
#include "qvlib/src/qv_log.h"
#include "vorlin/server/server_log.h"
#include "vorlin/vorlin.h"

namespace {

const char kConfFile[] = "vorlin.conf";

// The daemon the hooks read: the most recently constructed one.
std::atomic<telmond*> s_current{nullptr};
// Signals recorded for the main thread. Lock-free, so a handler may set them.
std::atomic<int> s_reload_asked{0};
std::atomic<int> s_stop_asked{0};

}  // namespace

telmond::telmond() {
    s_current.store(this);
}

telmond::~telmond() {
    // The workers may still call the hooks, which read this daemon.
    if (is_running()) stop();
    // Cleared only while it still names this object, so destroying some other daemon leaves the
    // current one's pointer in place.
    telmond* self = this;
    s_current.compare_exchange_strong(self, nullptr);
}

telmond* telmond::current() {
    return s_current.load();
}

int telmond::main() {
    // Blocked before any thread exists, so every thread of the process,
    // the logging library's and ZooKeeper's included, inherits the mask and
    // only serve_signals takes them.
    sigset_t control;
    cli_control_signals(&control);
    pthread_sigmask(SIG_BLOCK, &control, nullptr);

    if (m_conf.parse_conf(kConfFile) != 0) {
        fprintf(stderr, "load conf failed\n");
        return -1;
    }
    zk_log_init(m_conf.m_conf, m_conf.m_log_path, "daemon");
    if (!m_conf.m_destroy_password.empty()) cli_set_destroy_password(m_conf.m_destroy_password);
    if (init(m_conf.m_daemon_port, m_conf.m_daemon_thread, zk_work_func, zk_init_func,
             zk_destroy_func) != 0) {
        return -1;
    }
    // A write to a peer that has closed then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = process_signal_telmond;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);

    // Applied before start so the pool has its authentication settings before the first
    // connection; a failed reload is only logged and the start goes ahead.
    reload();
    if (g_auth_server.get_mode() == 0) {
        SERVER_LOG(QV_LOG_WARNING, "authentication is off, every peer may run commands");
    }
    if (start() != 0) {
        fprintf(stderr, "start telmond failed\n");
        return -1;
    }
    return serve_signals();
}

int telmond::serve_signals() {
    sigset_t control;
    cli_control_signals(&control);
    // The one-second limit lets a stop that did not come from a signal end the loop within a
    // second.
    while (is_running()) {
        timespec second = {1, 0};
        int signum = sigtimedwait(&control, nullptr, &second);
        if (signum > 0) process_signal_telmond(signum);
        // exchange clears each flag as it reads it, so several SIGUSR1 arriving between two passes
        // cause a single reload.
        if (s_reload_asked.exchange(0) != 0) reload();
        if (s_stop_asked.exchange(0) != 0) stop();
    }
    return 0;
}

void telmond::reload() {
    const char* dir = m_conf.m_conf_path;
    const char* file = m_conf.m_conf_file;
    vexcfg::Configure conf;
    int loaded = -1;
    // The loader may throw; that case leaves loaded at -1 and is handled like a failed load.
    try {
        loaded = conf.load(dir, file);
    } catch (const std::exception& e) {
        SERVER_LOG(QV_LOG_WARNING, "reading %s/%s stopped: %s", dir, file, e.what());
    }
    if (loaded != 0) {
        SERVER_LOG(QV_LOG_WARNING, "reload failed, whilte load conf %s/%s", dir, file);
        return;
    }
    if (loadconf(conf) != 0) {
        SERVER_LOG(QV_LOG_WARNING, "reload failed, while pool load conf %s/%s", dir, file);
        return;
    }
    SERVER_LOG(QV_LOG_WARNING, "reload auth conf %s/%s succeed", dir, file);
}

void zk_init_func(void** ctx) {
    telmond* daemon = telmond::current();
    *ctx = daemon == nullptr ? nullptr : create_managers(daemon->m_conf, true);
}

void zk_destroy_func(void** ctx) {
    free_managers(static_cast<zk_search_cluster_managers*>(*ctx));
    *ctx = nullptr;
}

int zk_work_func(int argc, char** argv, FILE* out, FILE* err, void* ctx) {
    cli_request request;
    log_vorlin_command(argc, argv);
    request.set_io(out, err);
    // A parse failure has already written its message to err.
    if (cli_parse_options(argc, argv, request) != 0) return -1;
    int code;
    if (ctx == nullptr) {
        // The worker's sessions could not be opened; the server tries again
        // before the next request.
        fprintf(err, "connect to zookeeper failed, refer log for detail\n");
        code = 1;
    } else {
        code = cli_invoke(request, *static_cast<zk_search_cluster_managers*>(ctx));
    }
    zk_log(4, "vorlin cmd return %d", code);
    return code;
}

void process_signal_telmond(int signum) {
    switch (signum) {
        case SIGUSR1:
            s_reload_asked.store(1);
            break;
        case SIGTERM:
            s_stop_asked.store(1);
            break;
        default:
            SERVER_LOG(QV_LOG_WARNING, "invalid signal %d received", signum);
            break;
    }
}
