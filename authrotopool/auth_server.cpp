#include "authrotopool/auth_server.h"

#include <sys/socket.h>

#include <string>

#include "configure/Configure.h"
#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_net.h"

auth_server g_auth_server;

namespace {

const char kSection[] = "auth_server";
enum { kWhiteList = 0, kToken = 1 };

bool admitted(AuthResult result) {
    return result == AuthSucceed;
}

}  // namespace

auth_server::auth_server() : m_no_auth(true), m_current(0), m_mode(0) {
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
    if (!present) qv_writelog(QV_LOG_WARNING, "no %s configed, no auth enabled", kSection);
    int mode = 0;
    vexcfg::ErrCode err = conf[kSection]["mode"].get_int32(&mode);
    if (err == vexcfg::NOSUCHKEY) {
        qv_writelog(QV_LOG_WARNING, "%s/%s not configed, no auth", kSection, "mode");
        mode = 0;
    } else if (err != vexcfg::OK) {
        // A mistyped mode must not quietly turn authentication off.
        qv_writelog(QV_LOG_WARNING, "read %s/%s failed error=%d, auth conf unchanged", kSection,
                    "mode", err);
        return -1;
    }
    if (mode < 0 || mode > 2) mode = 0;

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

int auth_server::authenticate(int fd) {
    pool_lock hold(m_lock);
    Authenticator* const* tools = m_tool[m_current];
    std::string ip = get_ip_from_fd(fd);
    qv_writelog(QV_LOG_WARNING, "insert new socket[%d] to rotopool peer information: IP[%s]", fd,
                ip.c_str());
    switch (m_mode) {
        case 1:
            return admitted(tools[kWhiteList]->authenticate(fd, nullptr)) ? 0 : -1;
        case 2:
            return handshake(fd, tools, m_no_auth, ip.c_str());
        default:
            return 0;
    }
}

// Mode 2: a handshake if the connection starts with one, else the white
// list. Every read is bounded in time; only the handshake is consumed.
int auth_server::handshake(int fd, Authenticator* const* tools, bool no_auth, const char* ip) {
    if (qv_sreadable_ms(fd, kAuthWaitMs) <= 0) {
        qv_writelog(QV_LOG_WARNING, "auth client %s blocked %d ms after connect, refused", ip,
                    kAuthWaitMs);
        return -1;
    }
    uint32_t magic = 0;
    ssize_t got = auth_recv_within(fd, &magic, sizeof(magic), MSG_PEEK, kAuthWaitMs);
    if (got != static_cast<ssize_t>(sizeof(magic))) {
        qv_writelog(QV_LOG_WARNING, "auth peek magic num from %s failed ret %d", ip,
                    static_cast<int>(got));
        return -1;
    }
    if (magic != kAuthMagic) {
        if (no_auth) return 0;
        return admitted(tools[kWhiteList]->authenticate(fd, nullptr)) ? 0 : -1;
    }
    auth_msg head;
    got = auth_recv_within(fd, &head, sizeof(head), 0, kAuthWaitMs);
    if (got != static_cast<ssize_t>(sizeof(head))) {
        qv_writelog(QV_LOG_WARNING, "auth peek head from %s failed ret %d", ip,
                    static_cast<int>(got));
        return -1;
    }
    AuthResult result;
    if (no_auth) {
        result = AuthSucceed;
    } else if (head.auth_type == kWhiteList || head.auth_type == kToken) {
        result = tools[head.auth_type]->authenticate(fd, &head);
    } else {
        // Answering AuthInvalid would read as success on the wire.
        qv_writelog(QV_LOG_WARNING, "invalid auth type from %s with %d", ip, head.auth_type);
        result = AuthError;
    }
    int32_t reply = result;
    ssize_t sent = send(fd, &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent != static_cast<ssize_t>(sizeof(reply))) {
        qv_writelog(QV_LOG_WARNING, "send auth result back to %s failed ret=%d", ip,
                    static_cast<int>(sent));
        return -1;
    }
    return admitted(result) ? 0 : -1;
}
