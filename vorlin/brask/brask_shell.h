// The locking shell: runs one bash script while this process holds the
// cluster-wide read or write lock (the cluster semaphores "bash_wlock" and
// "bash_rlock"), or no lock at all. A program holds one shell object for its
// whole life and drives it from its main thread; the object owns its
// configuration, its ZooKeeper session and the cluster object.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "libzkwrapper/zk_cluster.h"
#include "libzkwrapper/zk_cluster_manager.h"
#include "vorlin/brask/brask_script.h"
#include "vorlin/zkconf.h"

class brask_conf_t {
public:
    // The values of m_lock, as the log shows them. (The C library's file
    // lock header takes LOCK_READ and LOCK_WRITE for macros of its own.)
    enum {
        MODE_NOT_CHOSEN = -1,
        MODE_NO_LOCK = 0,
        MODE_READ_LOCK = 1,
        MODE_WRITE_LOCK = 2,
    };
    // Most words the script's bash may be given, the closing null included.
    static const int MAX_ARGS = 1024;
    // A write lock looks this often whether readers are still inside.
    static const long DEFAULT_READER_POLL_MS = 10000;
    // Between the SIGTERM and the SIGKILL that end the script's group
    // without a session: a sixth of its time-out with one.
    static const long NO_SESSION_GRACE_MS = 1000;

    brask_conf_t();
    ~brask_conf_t();
    brask_conf_t(const brask_conf_t&) = delete;
    brask_conf_t& operator=(const brask_conf_t&) = delete;

    // 1 when a lock mode was chosen, -1 (after a message) when none was; ends
    // the process for the version option and for an unknown option.
    int parse_opt(int argc, char** argv);
    // 0, or -1 after the configuration reader's message.
    int load_conf(const char* file);
    vorlin_conf& get_conf() { return m_conf; }
    const char* get_conf_path() const { return m_conf.m_conf_path; }

    // 0 with the chosen lock held, negative on failure (nothing held then).
    int lock_zk();
    // 0 once the held lock is given back, negative on failure.
    int unlock_zk();
    int read_lock_zk();
    int read_unlock_zk();
    int write_lock_zk();
    int write_unlock_zk();

    // The script's bash command line: "bash", the script word and the words
    // from opt_pos on, ending in a null entry (the pointers are this object's
    // words). Logged as given and as run; -1 after a log line when there is
    // no script or too many words.
    int prepare_script(int argc, std::vector<char*>* list);

    // The semaphore of the chosen lock, by name.
    const char* lock_semaphore() const;
    // How long a script's group may take to end after SIGTERM before
    // SIGKILL follows, once the lock is lost or the shell has died: a sixth
    // of the session's time-out, or NO_SESSION_GRACE_MS without a session.
    // A script stopped for a lost connection is stopped a third of the
    // time-out before the server may end the session.
    long stop_grace_ms();

    // Ends the ZooKeeper session (and with it the client's threads) and
    // drops the cluster object; the destructor does the same if still due.
    void close_zk();

    vorlin_conf m_conf;
    // Held by pointer so that the session can end before the process's
    // exit-time clean-up: the client's threads log, and must be gone before
    // the logging library's own globals are destroyed.
    std::unique_ptr<zkwrapper::zk_cluster_manager> m_manager;
    zkwrapper::zk_cluster* m_cluster;
    int m_lock;
    char** m_argv;  // the words in the order given, before the scanner reorders argv
    int script_pos;
    int opt_pos;
    // Pauses in milliseconds: between two looks for readers while the write
    // lock waits, and between two attempts on a full semaphore. The
    // section "brask" of the configuration may set both.
    long m_reader_poll_ms;
    long m_lock_retry_ms;

private:
    // Takes a place on the semaphore `key`, trying again after every busy
    // answer until a stop signal arrives: 0 or -1. `holding_nothing` while
    // the shell holds no other semaphore.
    int acquire_waiting(const char* key, bool holding_nothing);
    // The holder nodes of "bash_rlock": 0 with their names, 1 with an empty
    // list when the semaphore does not exist, -1 when they cannot be listed.
    int get_readers(std::vector<std::string>* readers);
};

// The whole run: options, configuration, log, lock, script, unlock.
// Answers the process's exit code.
int brask_main(brask_conf_t& shell, int argc, char** argv);
