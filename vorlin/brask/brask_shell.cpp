#include "vorlin/brask/brask_shell.h"

#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libzkwrapper/zk_error.h"
#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_log_init.h"
#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_semaphore.h"
#include "vorlin/version.h"
#include "vorlin/vorlin_getopt.h"

namespace {

const char kWriteSemaphore[] = "bash_wlock";
const char kReadSemaphore[] = "bash_rlock";
const char kConfFile[] = "vorlin.conf";
const char kSettingsSection[] = "brask";
// The logged command lines are cut here; the log cuts any longer message.
const size_t kCommandLogSize = 1024 * 1024;

// The words each followed by a blank, cut to the log's size.
std::string command_text(char* const* words, int count) {
    std::string text;
    for (int i = 0; i < count && text.size() < kCommandLogSize; ++i) {
        text += words[i];
        text += ' ';
    }
    if (text.size() >= kCommandLogSize) text.resize(kCommandLogSize - 1);
    return text;
}

// An optional positive number of milliseconds of the settings section:
// `*out` keeps its default when the key is absent; false when it is given
// but is not a number from 1 to 2^32-1.
bool read_interval(const vexcfg::Configure& conf, const char* key, long* out) {
    u_int32_t value = 0;
    vexcfg::ErrCode err = conf[kSettingsSection][key].get_uint32(&value);
    if (err == vexcfg::NOSUCHKEY) return true;
    if (err != vexcfg::OK || value == 0) return false;
    *out = static_cast<long>(value);
    return true;
}

// The session hooks of the ZooKeeper client's thread.
void note_connection_lost(void*) {
    brask_note_connection_lost();
}
void note_session_expired(void*) {
    brask_note_session_expired();
}

// The send time rides as the answer's data: nothing to free should no
// answer ever come.
const void* sent_time_data(long sent_ms) {
    return reinterpret_cast<const void*>(static_cast<intptr_t>(sent_ms));
}

void on_probe_answer(int rc, const Stat*, const void* data) {
    if (rc == ZOK || rc == ZNONODE)
        brask_note_heard(static_cast<long>(reinterpret_cast<intptr_t>(data)));
}

// The shell's session as the wait for the script follows it; the probe
// asks whether the semaphore of the lock exists.
class shell_session : public brask_session {
public:
    shell_session(zkwrapper::zk_cluster_manager* manager, const std::string& probed_path)
        : m_manager(manager), m_probed_path(probed_path) {}

    long timeout_ms() override { return m_manager->session_timeout_ms(); }
    void probe() override {
        int rc = zkwrapper::zk_object::zk_node_exists_async(
            m_manager, m_probed_path, on_probe_answer, sent_time_data(brask_monotonic_ms()));
        // Refused only once the session has ended, which stops the script
        // anyway.
        if (rc != ZOK) zk_log(16, "probe of the session not sent, error=%d", rc);
    }
    bool connected() override { return m_manager->connection_state() == 0; }

private:
    zkwrapper::zk_cluster_manager* m_manager;
    std::string m_probed_path;
};

}  // namespace

brask_conf_t::brask_conf_t()
    : m_manager(new zkwrapper::zk_cluster_manager("brask_cm")),
      m_cluster(nullptr),
      m_lock(MODE_NOT_CHOSEN),
      m_argv(nullptr),
      script_pos(-1),
      opt_pos(0),
      m_reader_poll_ms(DEFAULT_READER_POLL_MS),
      m_lock_retry_ms(zkwrapper::zk_semaphore::retry_interval_ms()) {}

brask_conf_t::~brask_conf_t() {
    delete[] m_argv;
    close_zk();
}

void brask_conf_t::close_zk() {
    delete m_cluster;
    m_cluster = nullptr;
    m_manager.reset();
}

int brask_conf_t::parse_opt(int argc, char** argv) {
    delete[] m_argv;
    m_argv = new char*[argc + 1];
    for (int i = 0; i < argc; ++i) m_argv[i] = argv[i];
    m_argv[argc] = nullptr;
    script_pos = -1;
    opt_pos = argc;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        if (script_pos < 0) {
            script_pos = i;
            continue;
        }
        opt_pos = i;
        break;
    }

    static const vorlin_getopt::option long_options[] = {
        {"safe", 0, nullptr, 0},    {"rlock", 0, nullptr, 1}, {"wlock", 0, nullptr, 2},
        {"version", 0, nullptr, 3}, {nullptr, 0, nullptr, 0},
    };
    vorlin_getopt::opterr = 0;
    vorlin_getopt::optind = 0;
    // Only the shell's own words are scanned: everything from the script's
    // first argument on belongs to the script, dashes or not.
    int code;
    while ((code = vorlin_getopt::getopt_long(opt_pos, argv, "srwv", long_options, nullptr)) !=
           -1) {
        switch (code) {
            case 0:
            case 's':
                m_lock = MODE_NO_LOCK;
                break;
            case 1:
            case 'r':
                m_lock = MODE_READ_LOCK;
                break;
            case 2:
            case 'w':
                m_lock = MODE_WRITE_LOCK;
                break;
            case 3:
            case 'v':
                get_version();
                exit(0);
            default:
                fprintf(stderr, "unkonw option:[%s]\n", argv[vorlin_getopt::optind - 1]);
                exit(1);
        }
    }
    if (m_lock == MODE_NOT_CHOSEN) {
        fprintf(stderr, "lock type must be specified[-s|safe,-r|rlock,-w|wlock]\n");
        return -1;
    }
    return 1;
}

int brask_conf_t::load_conf(const char* file) {
    if (m_conf.parse_conf(file) != 0) return -1;
    if (!read_interval(m_conf.m_conf, "reader_poll_ms", &m_reader_poll_ms)) {
        fprintf(stderr, "%s.reader_poll_ms must be a positive number of milliseconds\n",
                kSettingsSection);
        return -1;
    }
    if (!read_interval(m_conf.m_conf, "lock_retry_ms", &m_lock_retry_ms)) {
        fprintf(stderr, "%s.lock_retry_ms must be a positive number of milliseconds\n",
                kSettingsSection);
        return -1;
    }
    return 0;
}

int brask_conf_t::lock_zk() {
    if (m_lock == MODE_READ_LOCK || m_lock == MODE_WRITE_LOCK) {
        m_manager->set_network_err_handler(note_connection_lost, nullptr);
        m_manager->set_session_expired_handler(note_session_expired, nullptr);
        int ret = m_manager->connect(m_conf.zk_cluster, m_conf.zk_root, m_conf.zk_username,
                                     m_conf.zk_password, true);
        if (ret != 0) {
            zk_log(1, "connect to zk failed, error=%d", ret);
            brask_deliver_stop_signals();
            return -1;
        }
        zk_log(16, "connect to zk %s succeed", m_conf.zk_cluster.c_str());
        delete m_cluster;
        m_cluster = new zkwrapper::zk_cluster(m_manager.get());
    }
    // The session's threads exist now and keep the stop signals blocked:
    // they reach this thread alone.
    brask_deliver_stop_signals();

    int result;
    switch (m_lock) {
        case MODE_NO_LOCK:
            zk_log(4, "this operation does NOT need lock");
            result = 0;
            break;
        case MODE_READ_LOCK:
            zk_log(4, "trying to get read lock");
            result = read_lock_zk();
            break;
        case MODE_WRITE_LOCK:
            zk_log(4, "trying to get write lock");
            result = write_lock_zk();
            break;
        default:
            result = -1;
    }
    if (result == 0) zk_log(4, "successfully got lock");
    return result;
}

int brask_conf_t::acquire_waiting(const char* key, bool holding_nothing) {
    for (;;) {
        if (brask_stop_signal() != 0) return -1;
        // A session that expired before this attempt took no place of this
        // shell's with it: only what expires from here on may cost the lock.
        if (holding_nothing) brask_forget_session_expiry();
        int ret = m_cluster->try_acquire_semaphore(key);
        if (ret == zkwrapper::ZK_RET_OK) return 0;
        if (ret != zkwrapper::ZK_RET_SEM_BUSY) return -1;
        zk_log(16, "semaphore %s busy, asking again in %ld ms", key, m_lock_retry_ms);
        if (!brask_pause(m_lock_retry_ms)) return -1;
    }
}

int brask_conf_t::read_lock_zk() {
    if (acquire_waiting(kWriteSemaphore, true) != 0) return -1;
    bool got_read = acquire_waiting(kReadSemaphore, false) == 0;
    long sent = brask_monotonic_ms();
    if (m_cluster->release_semaphore(kWriteSemaphore) != zkwrapper::ZK_RET_OK) {
        // Without the write semaphore given back, no writer could ever come
        // in: report the failure and hold nothing.
        if (got_read) m_cluster->release_semaphore(kReadSemaphore);
        return -1;
    }
    brask_note_heard(sent);
    if (!got_read) return -1;
    zk_log(16, "successfully got read lock");
    return 0;
}

int brask_conf_t::get_readers(std::vector<std::string>* readers) {
    // One holder node per reader. Only the nodes are listed, straight from
    // the server: the count needs no holder texts, and the node listing's
    // own answer tells a missing semaphore (no readers) from one that cannot
    // be read (a failed lock).
    int ret = zkwrapper::zk_object::zk_node_children_raw(
        m_manager.get(), m_cluster->semaphore_path(kReadSemaphore), readers);
    if (ret == zkwrapper::ZK_RET_NODE_NOTEXIST) return 1;
    return ret == zkwrapper::ZK_RET_OK ? 0 : -1;
}

int brask_conf_t::write_lock_zk() {
    zk_log(16, "acquire write lock ing...");
    if (acquire_waiting(kWriteSemaphore, true) != 0) return -1;
    zk_log(16, "got write lock, waiting for no reader");
    int result = 0;
    std::vector<std::string> readers;
    for (;;) {
        readers.clear();
        long sent = brask_monotonic_ms();
        if (get_readers(&readers) < 0) {
            zk_log(1, "get readers failed");
            result = -1;
            break;
        }
        brask_note_heard(sent);
        if (readers.empty()) break;
        zk_log(16, "current readers: %u", static_cast<unsigned>(readers.size()));
        if (!brask_pause(m_reader_poll_ms)) {
            result = -1;
            break;
        }
    }
    if (result != 0) {
        zk_log(4, "release write lock result=%d", write_unlock_zk());
        return -1;
    }
    zk_log(16, "successfully got write lock");
    return 0;
}

int brask_conf_t::read_unlock_zk() {
    return m_cluster->release_semaphore(kReadSemaphore) == zkwrapper::ZK_RET_OK ? 0 : -1;
}

int brask_conf_t::write_unlock_zk() {
    return m_cluster->release_semaphore(kWriteSemaphore) == zkwrapper::ZK_RET_OK ? 0 : -1;
}

int brask_conf_t::unlock_zk() {
    zk_log(16, "try to unlock %d", m_lock);
    int result;
    switch (m_lock) {
        case MODE_NO_LOCK:
            result = 0;
            break;
        case MODE_READ_LOCK:
            result = read_unlock_zk();
            zk_log(4, "release read lock result=%d", result);
            break;
        case MODE_WRITE_LOCK:
            result = write_unlock_zk();
            zk_log(4, "release write lock result=%d", result);
            break;
        default:
            result = -1;
    }
    zk_log(16, "unlock finished");
    return result;
}

const char* brask_conf_t::lock_semaphore() const {
    return m_lock == MODE_READ_LOCK ? kReadSemaphore : kWriteSemaphore;
}

long brask_conf_t::stop_grace_ms() {
    int timeout_ms = m_cluster != nullptr ? m_manager->session_timeout_ms() : 0;
    return timeout_ms > 0 ? timeout_ms / 6 : NO_SESSION_GRACE_MS;
}

int brask_conf_t::prepare_script(int argc, std::vector<char*>* list) {
    if (argc >= MAX_ARGS) {
        zk_log(1, "too many parameters %d>%d", argc, MAX_ARGS);
        return -1;
    }
    if (script_pos < 0) {
        zk_log(1, "no script specified");
        return -1;
    }
    zk_log(4, "raw command:\t%s", command_text(m_argv, argc).c_str());
    static char bash[] = "bash";
    list->clear();
    list->push_back(bash);
    list->push_back(m_argv[script_pos]);
    for (int i = opt_pos; i < argc; ++i) list->push_back(m_argv[i]);
    zk_log(4, "real command:\t%s",
           command_text(list->data(), static_cast<int>(list->size())).c_str());
    list->push_back(nullptr);
    return 0;
}

namespace {

int report_lost_lock(const brask_conf_t& shell) {
    zk_log(1, "lost lock %s, script stopped", shell.lock_semaphore());
    fprintf(stderr, "lost lock %s, script stopped\n", shell.lock_semaphore());
    return 1;
}

// Runs the script while the lock is held; answers the shell's exit code.
int run_locked_script(brask_conf_t& shell, int argc) {
    if (brask_stop_signal() != 0) return 128 + brask_stop_signal();
    if (brask_session_lost()) return report_lost_lock(shell);
    zk_log(16, "=======================[script started]");
    std::vector<char*> list;
    if (shell.prepare_script(argc, &list) != 0) return 1;
    bool foreground = false;
    int terminal = brask_open_terminal(&foreground);
    int exec_errno = 0;
    pid_t pid = brask_spawn(list, foreground ? terminal : -1, &exec_errno);
    if (pid < 0) {
        int fork_errno = errno;
        zk_log(1, "create script process failed, error%s", strerror(fork_errno));
        fprintf(stderr, "create script process failed: %s\n", strerror(fork_errno));
        if (terminal >= 0) close(terminal);
        return 1;
    }
    if (exec_errno != 0) zk_log(1, "exec script failed, error%s", strerror(exec_errno));
    brask_script run;
    run.pid = pid;
    run.terminal = terminal;
    run.grace_ms = shell.stop_grace_ms();
    pid_t guard = brask_guard_group(pid, run.grace_ms);
    if (guard < 0) zk_log(2, "no watcher for the script's process group, error%s", strerror(errno));
    int status = 0;
    int waited = brask_wait(run, &status);
    if (terminal >= 0) {
        if (tcgetpgrp(terminal) == pid) brask_hand_terminal(terminal, getpgrp());
        close(terminal);
    }
    // A wait that failed leaves the watcher to end the group with the shell.
    if (waited != 0) return 1;
    brask_call_off_guard(guard);
    zk_log(4, "exec script result %d", status);
    zk_log(16, "=======================[script done]");
    if (run.lost) return report_lost_lock(shell);
    // A script that caught a passed-on signal and chose its own exit code
    // ends the shell with that code.
    return brask_exit_code(status);
}

}  // namespace

int brask_main(brask_conf_t& shell, int argc, char** argv) {
    brask_note_callers_fds();
    if (shell.parse_opt(argc, argv) < 0) return 1;
    if (shell.load_conf(kConfFile) < 0) {
        fprintf(stderr, "loading conf file [%s/%s] error", shell.get_conf_path(), kConfFile);
        return 1;
    }
    // Before the log starts any thread: every thread started from here on
    // keeps the stop signals blocked.
    if (brask_watch_stop_signals() != 0) {
        fprintf(stderr, "cannot catch the stop signals: %s\n", strerror(errno));
        return 1;
    }
    zk_log_init(shell.get_conf().m_conf, shell.get_conf().m_log_path, "brask");
    int code;
    if (shell.lock_zk() < 0) {
        if (brask_stop_signal() != 0) {
            zk_log(4, "stopped by signal %d before the lock was taken", brask_stop_signal());
            code = 128 + brask_stop_signal();
        } else {
            fprintf(stderr, "lock zk error, check conf or repair cluster");
            code = 1;
        }
    } else {
        std::unique_ptr<shell_session> session;
        if (shell.m_cluster != nullptr)
            session.reset(new shell_session(
                shell.m_manager.get(), shell.m_cluster->semaphore_path(shell.lock_semaphore())));
        brask_watch_session(session.get());
        code = run_locked_script(shell, argc);
        brask_watch_session(nullptr);
        if (shell.unlock_zk() < 0) zk_log(1, "unlock zk failed");
        zk_log(16, "zk job finished");
    }
    shell.close_zk();
    return code;
}
