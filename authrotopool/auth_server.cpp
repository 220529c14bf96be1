#include "authrotopool/auth_server.h"

#include <arpa/inet.h>
#include <string.h>

#include "configure/Configure.h"
#include "qvlib/src/qv_log.h"

auth_server g_auth_server;

namespace {

const char kSection[] = "auth_server";
enum { kWhiteList = 0, kToken = 1 };
// How to open a daemon that admits loopback peers only, told whenever a
// configuration leaves it so.
const char kHowToOpen[] =
    "only loopback peers (127.0.0.0/8) may run commands; write mode : 0 in [auth_server] to "
    "admit every peer, or mode 1 or 2 with @white_ip to admit the listed ones";

bool admitted(AuthResult result) {
    return result == AuthSucceed;
}

bool loopback(const auth_peer& peer) {
    return peer.addr != 0 && (ntohl(peer.addr) >> 24) == 127;
}

// Refused as an unlisted peer is by the white list.
void log_not_loopback(const auth_peer& peer) {
    qv_writelog(QV_LOG_WARNING, "white ip auth failed, request from invalid ip %s", peer.ip);
}

}  // namespace

auth_server::auth_server() : m_no_auth(true), m_current(0), m_mode(AUTH_MODE_LOOPBACK) {
    for (Authenticator** copy : m_tool) {
        copy[kWhiteList] = new WhiteIPAuthenticator();
        copy[kToken] = new TokenAuthenticator();
    }
}

auth_server::~auth_server() {
    pool_lock hold(m_lock);
    for (Authenticator** copy : m_tool) {
        delete copy[kWhiteList];
        delete copy[kToken];
    }
}

int auth_server::load_conf(const vexcfg::Configure& conf) {
    bool present = conf[kSection].selfType() != vexcfg::CONFIG_ERROR_TYPE;
    int mode = 0;
    vexcfg::ErrCode err = conf[kSection]["mode"].get_int32(&mode);
    if (!present) {
        // A peer left unchecked by default could run any command from
        // anywhere: without a word on it, only this host's may.
        qv_writelog(QV_LOG_WARNING, "no %s configed, %s", kSection, kHowToOpen);
        mode = AUTH_MODE_LOOPBACK;
    } else if (err == vexcfg::NOSUCHKEY) {
        qv_writelog(QV_LOG_WARNING, "%s/%s not configed, %s", kSection, "mode", kHowToOpen);
        mode = AUTH_MODE_LOOPBACK;
    } else if (err != vexcfg::OK) {
        // A mistyped mode must not quietly turn authentication off.
        qv_writelog(QV_LOG_WARNING, "read %s/%s failed error=%d, auth conf unchanged", kSection,
                    "mode", err);
        return -1;
    } else if (mode < AUTH_MODE_OPEN || mode > AUTH_MODE_HANDSHAKE) {
        mode = AUTH_MODE_OPEN;
    }

    pool_lock hold(m_lock);
    int next = (m_current + 1) % 2;
    for (int kind = kWhiteList; kind <= kToken; ++kind) {
        qv_writelog(QV_LOG_WARNING, "auth loading conf %d", kind);
        if (m_tool[next][kind]->load_conf(conf) != 0) {
            qv_writelog(QV_LOG_WARNING, "authenticator %d load conf failed", kind);
            return -1;
        }
    }
    m_mode = mode;
    m_no_auth = !present;
    m_current = next;
    return 0;
}

Authenticator* const* auth_server::get_current() {
    pool_lock hold(m_lock);
    return m_tool[m_current];
}

int auth_server::get_mode() {
    pool_lock hold(m_lock);
    return m_mode;
}

auth_verdict auth_server::judge_peer(int fd, const auth_peer& peer) {
    pool_lock hold(m_lock);
    Authenticator* const* tools = m_tool[m_current];
    qv_writelog(QV_LOG_WARNING, "insert new socket[%d] to rotopool peer information: IP[%s]", fd,
                peer.ip);
    switch (m_mode) {
        case AUTH_MODE_LOOPBACK:
            if (loopback(peer)) return AUTH_ADMIT;
            log_not_loopback(peer);
            return AUTH_REFUSE;
        case AUTH_MODE_WHITE_LIST:
            return admitted(tools[kWhiteList]->authenticate(peer, nullptr, nullptr)) ? AUTH_ADMIT
                                                                                     : AUTH_REFUSE;
        case AUTH_MODE_HANDSHAKE:
            return AUTH_OPENING;
        default:
            return AUTH_ADMIT;
    }
}

// A handshake if the connection starts with one, else the white list. Only
// a handshake's own bytes are counted as used; a token's data only once all
// of them came.
auth_verdict auth_server::judge_opening(const auth_peer& peer, const char* bytes, size_t n,
                                        size_t* used, int* reply) {
    *used = 0;
    *reply = -1;
    uint32_t magic = 0;
    if (n < sizeof(magic)) return AUTH_OPENING;
    memcpy(&magic, bytes, sizeof(magic));
    pool_lock hold(m_lock);
    Authenticator* const* tools = m_tool[m_current];
    // Accepted in the handshake mode, judged after a reload that named no
    // mode: the daemon is loopback-only now, whatever the connection says,
    // and a loopback peer is admitted as it would be at its accept.
    bool loopback_only = m_mode == AUTH_MODE_LOOPBACK;
    bool remote_refused = loopback_only && !loopback(peer);
    bool unchecked = m_no_auth || loopback_only;
    if (magic != kAuthMagic) {
        if (remote_refused) {
            log_not_loopback(peer);
            return AUTH_REFUSE;
        }
        if (unchecked) return AUTH_ADMIT;
        return admitted(tools[kWhiteList]->authenticate(peer, nullptr, nullptr)) ? AUTH_ADMIT
                                                                                 : AUTH_REFUSE;
    }
    auth_msg head;
    if (n < sizeof(head)) return AUTH_OPENING;
    memcpy(&head, bytes, sizeof(head));
    size_t length = sizeof(head);
    AuthResult result;
    if (remote_refused) {
        log_not_loopback(peer);
        result = AuthFailed;
    } else if (unchecked) {
        // A client sends no data here: what follows is its first request.
        result = AuthSucceed;
    } else if (head.auth_type == kWhiteList) {
        result = tools[kWhiteList]->authenticate(peer, &head, nullptr);
    } else if (head.auth_type == kToken) {
        if (head.auth_len > kMaxAuthLen) {
            qv_writelog(QV_LOG_WARNING, "token auth got too long msg from %s, %u>%u", peer.ip,
                        head.auth_len, kMaxAuthLen);
            result = AuthError;
        } else if (n - sizeof(head) < head.auth_len) {
            return AUTH_OPENING;
        } else {
            length += head.auth_len;
            result = tools[kToken]->authenticate(peer, &head, bytes + sizeof(head));
        }
    } else {
        // Answering AuthInvalid would read as success on the wire.
        qv_writelog(QV_LOG_WARNING, "invalid auth type from %s with %d", peer.ip, head.auth_type);
        result = AuthError;
    }
    *used = length;
    *reply = result;
    return admitted(result) ? AUTH_ADMIT : AUTH_REFUSE;
}

int auth_server::opening_cut(const auth_peer& peer, const char* bytes, size_t n, bool timed_out) {
    uint32_t magic = 0;
    if (n == 0 && timed_out) {
        qv_writelog(QV_LOG_WARNING, "auth client %s blocked %d ms after connect, refused", peer.ip,
                    kAuthWaitMs);
        return -1;
    }
    if (n < sizeof(magic)) {
        qv_writelog(QV_LOG_WARNING, "auth peek magic num from %s failed ret %d", peer.ip,
                    static_cast<int>(n));
        return -1;
    }
    auth_msg head;
    if (n < sizeof(head)) {
        qv_writelog(QV_LOG_WARNING, "auth peek head from %s failed ret %d", peer.ip,
                    static_cast<int>(n));
        return -1;
    }
    memcpy(&head, bytes, sizeof(head));
    // Only a token's data can still be missing once the head came.
    qv_writelog(QV_LOG_WARNING, "token auth got too short msg ******, %d<%d",
                static_cast<int>(n - sizeof(head)), static_cast<int>(head.auth_len));
    return AuthError;
}
