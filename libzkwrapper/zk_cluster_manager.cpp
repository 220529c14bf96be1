#include "libzkwrapper/zk_cluster_manager.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_error.h"
#include "libzkwrapper/zk_shared_library.h"

namespace {

const int kSessionTimeoutMs = 100000;
// How long connect() waits for a new session.
const std::chrono::seconds kConnectWait(10);
const int kReconnectPauseSeconds = 10;
const char kDigestScheme[] = "digest";
// How long the client goes on using the addresses it resolved before it
// looks the servers' names up again: without it, it does so at nearly every
// turn of its loop, a few look-ups per request.
const int kResolutionDelayMs = 10000;

// The digest library, opened by the first digest made: only a command that
// creates a node needs one, and the library's start costs more than a whole
// read-only command.
struct digest_calls {
    decltype(&SHA1) sha1;
    decltype(&EVP_EncodeBlock) encode_block;
};

zkwrapper::shared_library& digest_library() {
    static zkwrapper::shared_library library(VORLIN_CRYPTO_LIBRARY);
    return library;
}

// Filled once by the first load that succeeds; read only after a load.
digest_calls g_digest;

// What a creation is handed when no digest can be made.
const ACL_vector kNoAcl = {0, nullptr};

bool load_digest(std::string* reason) {
    const zkwrapper::shared_symbol symbols[] = {
        zkwrapper::symbol("SHA1", &g_digest.sha1),
        zkwrapper::symbol("EVP_EncodeBlock", &g_digest.encode_block),
    };
    return digest_library().load(symbols, sizeof(symbols) / sizeof(symbols[0]), reason);
}

}  // namespace

zk_safe_handle::zk_safe_handle() : m_handle(nullptr), m_expired(false) {
    pthread_rwlock_init(&m_lock, nullptr);
}

zk_safe_handle::~zk_safe_handle() {
    set_zk_handle_safe(nullptr);
    pthread_rwlock_destroy(&m_lock);
}

// The write hold, for storing the handle and the expiry mark.
class SCOPED_CAPABILITY zk_safe_handle::writer_hold {
public:
    explicit writer_hold(zk_safe_handle& handle) ACQUIRE(handle) : m_safe(handle) {
        pthread_rwlock_wrlock(&m_safe.m_lock);
    }
    ~writer_hold() RELEASE() { pthread_rwlock_unlock(&m_safe.m_lock); }
    writer_hold(const writer_hold&) = delete;
    writer_hold& operator=(const writer_hold&) = delete;

private:
    zk_safe_handle& m_safe;
};

// The lock primitives themselves are what the analysis takes on trust.
zhandle_t* zk_safe_handle::lock_zk_handle() NO_THREAD_SAFETY_ANALYSIS {
    pthread_rwlock_rdlock(&m_lock);
    return m_handle;
}

void zk_safe_handle::unlock_zk_handle() NO_THREAD_SAFETY_ANALYSIS {
    pthread_rwlock_unlock(&m_lock);
}

void zk_safe_handle::set_zk_handle_safe(zhandle_t* h) {
    zhandle_t* old;
    {
        writer_hold hold(*this);
        old = m_handle;
        m_handle = h;
        m_expired = false;
    }
    // Closing joins the client's threads, which may be waiting for this lock.
    if (old != nullptr) zookeeper_close(old);
}

bool zk_safe_handle::expire() {
    writer_hold hold(*this);
    bool claimed = !m_expired;
    m_expired = true;
    return claimed;
}

namespace zkwrapper {

void set_digest_library(const std::string& file) {
    digest_library().set_name(file);
}

std::string sha_base64_encode(const char* input, unsigned len) {
    std::string reason;
    if (!load_digest(&reason)) {
        zk_log(1, "no digest can be made: %s", reason.c_str());
        return std::string();
    }
    unsigned char digest[SHA_DIGEST_LENGTH];
    g_digest.sha1(reinterpret_cast<const unsigned char*>(input), len, digest);
    unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    int n = g_digest.encode_block(text, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(text), n > 0 ? static_cast<size_t>(n) : 0);
}

const char* state2String(int state) {
    // The client's state values are objects, not constants: no switch.
    if (state == 0) return "CLOSED_STATE";
    if (state == ZOO_CONNECTING_STATE) return "CONNECTING_STATE";
    if (state == ZOO_ASSOCIATING_STATE) return "ASSOCIATING_STATE";
    if (state == ZOO_CONNECTED_STATE) return "CONNECTED_STATE";
    if (state == ZOO_EXPIRED_SESSION_STATE) return "EXPIRED_SESSION_STATE";
    if (state == ZOO_AUTH_FAILED_STATE) return "AUTH_FAILED_STATE";
    return "INVALID_STATE";
}

void class_zoo_watcher(zhandle_t* zh, int type, int state, const char* path, void* context) {
    static_cast<zk_cluster_manager*>(context)->default_zoo_watcher(zh, type, state, path, context);
}

zk_cluster_manager::zk_cluster_manager(const std::string& id)
    : network_err_handler(nullptr),
      network_err_context(nullptr),
      session_expired_handler(nullptr),
      session_expired_context(nullptr),
      id_(id),
      myid_(),
      m_settings_stored(false),
      m_acl{0, nullptr},
      acl_data(),
      m_acl_built(false),
      m_auth_pending(nullptr),
      m_stop_reconnecting(false),
      m_reconnecting(false) {}

zk_cluster_manager::~zk_cluster_manager() {
    disconnect();
}

void zk_cluster_manager::store_settings(const std::string& server_list,
                                        const std::string& root_path, const std::string& username,
                                        const std::string& password) {
    server_list_ = server_list;
    root_path_ = root_path;
    if (m_settings_stored && username == m_username && password == m_password) return;
    m_username = username;
    m_password = password;
    m_credentials = username + ":" + password;
    {
        std::lock_guard<std::mutex> lock(m_acl_lock);
        m_acl_built = false;
    }
    m_settings_stored = true;
}

const ACL_vector* zk_cluster_manager::creation_acl() {
    std::lock_guard<std::mutex> lock(m_acl_lock);
    if (!m_acl_built) {
        std::string digest =
            sha_base64_encode(m_credentials.data(), static_cast<unsigned>(m_credentials.size()));
        if (digest.empty()) {
            // An empty list, which the server refuses: a node created without
            // the cluster's identity could never be reached again with it.
            // The next creation tries the digest again. A list of its own:
            // the caller reads it outside the lock, while another creation
            // may be building m_acl.
            return &kNoAcl;
        }
        m_acl_id = m_username + ":" + digest;
        acl_data.perms = ZOO_PERM_ALL;
        acl_data.id.scheme = const_cast<char*>(kDigestScheme);
        acl_data.id.id = &m_acl_id[0];
        m_acl.count = 1;
        m_acl.data = &acl_data;
        m_acl_built = true;
    }
    return &m_acl;
}

int zk_cluster_manager::connect(const std::string& server_list, const std::string& root_path,
                                const std::string& username, const std::string& password,
                                bool auto_reconnect) {
    store_settings(server_list, root_path, username, password);
    return open_session(auto_reconnect);
}

int zk_cluster_manager::reconnect() {
    return connect(server_list_, root_path_, m_username, m_password, true);
}

bool zk_cluster_manager::stop_reconnecting() {
    std::lock_guard<std::mutex> lock(m_reconnect_lock);
    return m_stop_reconnecting;
}

void zk_cluster_manager::session_watcher(zhandle_t*, int, int, const char*, void* context) {
    static_cast<zk_cluster_manager*>(context)->wake_session_waiter();
}

void zk_cluster_manager::wake_session_waiter() {
    // Taking the lock orders this after the waiter's look at the state, so
    // the wake-up cannot fall between that look and its wait.
    std::lock_guard<std::mutex> lock(m_reconnect_lock);
    m_reconnect_cond.notify_all();
}

bool zk_cluster_manager::wait_connected(zhandle_t* zh, int* state) {
    auto deadline = std::chrono::steady_clock::now() + kConnectWait;
    std::unique_lock<std::mutex> lock(m_reconnect_lock);
    m_reconnect_cond.wait_until(lock, deadline, [&] {
        *state = zoo_state(zh);
        return *state == ZOO_CONNECTED_STATE || m_stop_reconnecting;
    });
    return *state == ZOO_CONNECTED_STATE;
}

int zk_cluster_manager::open_session(bool auto_reconnect) {
    // Either watcher wakes the wait below as soon as the session is up.
    watcher_fn watcher = auto_reconnect ? class_zoo_watcher : session_watcher;
    zhandle_t* zh =
        zookeeper_init(server_list_.c_str(), watcher, kSessionTimeoutMs, nullptr, this, 0);
    if (zh == nullptr) {
        zk_log(16, "zookeeper_init() error: ip_port_list=%s error=%s", server_list_.c_str(),
               strerror(errno));
        return 9;
    }
    zoo_set_servers_resolution_delay(zh, kResolutionDelayMs);

    int state = 0;
    if (!wait_connected(zh, &state)) {
        zk_log(2, "zoo_state() not connected: state=%d", state);
        zhandle_t* stored;
        {
            zk_handle_lease lease(m_handle);
            stored = lease.get();
        }
        if (stored != nullptr || stop_reconnecting()) {
            zookeeper_close(zh);
        } else {
            // Keep the connecting session: the client goes on trying in the
            // background, and whoever sees it connected first authenticates.
            m_auth_pending.store(zh);
            m_handle.set_zk_handle_safe(zh);
            if (zoo_state(zh) == ZOO_CONNECTED_STATE) claim_pending_auth(zh);
        }
        return 9;
    }

    auth(zh);
    zk_log(16, "zookeeper negotiated timeout is %d", zoo_recv_timeout(zh));
    m_auth_pending.store(nullptr);
    m_handle.set_zk_handle_safe(zh);
    const clientid_t* session = zoo_client_id(zh);
    if (session != nullptr) myid_ = *session;
    return 0;
}

int zk_cluster_manager::disconnect() {
    // A reconnection left running would store a new session behind this
    // call, and closing the expired session would wait for it to get through.
    {
        std::unique_lock<std::mutex> lock(m_reconnect_lock);
        m_stop_reconnecting = true;
        m_reconnect_cond.notify_all();
        m_reconnect_cond.wait(lock, [this] { return !m_reconnecting; });
    }
    m_auth_pending.store(nullptr);
    // Closing joins the client's threads; an expiry they still report while
    // the flag is up starts nothing.
    m_handle.set_zk_handle_safe(nullptr);
    std::lock_guard<std::mutex> lock(m_reconnect_lock);
    m_stop_reconnecting = false;
    return 0;
}

int zk_cluster_manager::auth(zhandle_t* zh) {
    if (m_username.empty()) {
        zk_log(16, "username is null, no digest acl used");
    }
    // Also with an empty user name: the nodes carry the digest identity of
    // ":" and the password, and the manager must be able to use them.
    int rc = zoo_add_auth(zh, kDigestScheme, m_credentials.data(),
                          static_cast<int>(m_credentials.size()), nullptr, nullptr);
    if (rc != ZOK) {
        zk_log(16, "zoo_add_auth() error: auth=%s ret=%s", m_username.c_str(), zerror(rc));
        return 9;
    }
    return 0;
}

void zk_cluster_manager::claim_pending_auth(zhandle_t* zh) {
    zhandle_t* expected = zh;
    if (m_auth_pending.compare_exchange_strong(expected, nullptr)) auth(zh);
}

void zk_cluster_manager::default_zoo_watcher(zhandle_t* zh, int type, int state, const char* path,
                                             void*) {
    wake_session_waiter();
    zk_log(16, "Watcher %d state = %s", type, state2String(state));
    if (path != nullptr && *path != '\0') zk_log(16, "zoo watcher for path %s", path);
    if (state == ZOO_CONNECTING_STATE && network_err_handler != nullptr) {
        zk_log(2, "network err handler called");
        network_err_handler(network_err_context);
    }
    if (state == ZOO_CONNECTED_STATE) claim_pending_auth(zh);
    if (type == ZOO_SESSION_EVENT && state == ZOO_EXPIRED_SESSION_STATE) {
        zk_log(2, "Session expired. try to reconnecting...");
        if (session_expired_handler != nullptr) session_expired_handler(session_expired_context);
        if (!m_handle.expire()) return;
        reconnect_after_expiry();
    }
}

void zk_cluster_manager::reconnect_after_expiry() {
    {
        std::lock_guard<std::mutex> lock(m_reconnect_lock);
        if (m_stop_reconnecting) return;
        m_reconnecting = true;
    }
    for (;;) {
        int result = open_session(true);
        zk_log(2, "zookeeper reconnect result:%d", result);
        if (result == 0) {
            zk_log(2, "zokeeper reconnect succeed");
            break;
        }
        std::unique_lock<std::mutex> lock(m_reconnect_lock);
        if (m_reconnect_cond.wait_for(lock, std::chrono::seconds(kReconnectPauseSeconds),
                                      [this] { return m_stop_reconnecting; }))
            break;
    }
    // Last touch of this manager on this thread: the destructor may run as
    // soon as the flag is down.
    std::lock_guard<std::mutex> lock(m_reconnect_lock);
    m_reconnecting = false;
    m_reconnect_cond.notify_all();
}

int zk_cluster_manager::connection_state() {
    zk_handle_lease lease(m_handle);
    return (lease.get() != nullptr && zoo_state(lease.get()) == ZOO_CONNECTED_STATE) ? 0 : 1;
}

int zk_cluster_manager::get_zk_state() {
    zk_handle_lease lease(m_handle);
    return zoo_state(lease.get());
}

int zk_cluster_manager::clear() {
    zk_handle_lease lease(m_handle);
    return delete_zk_path_recursive(lease.get(), root_path_);
}

int zk_cluster_manager::session_timeout_ms() {
    zk_handle_lease lease(m_handle);
    return lease.get() != nullptr ? zoo_recv_timeout(lease.get()) : 0;
}

void zk_cluster_manager::set_session_expired_handler(network_err_callback callback, void* context) {
    session_expired_handler = callback;
    session_expired_context = context;
}

void zk_cluster_manager::set_network_err_handler(network_err_callback callback, void* context) {
    network_err_handler = callback;
    network_err_context = context;
}

}  // namespace zkwrapper
