#include "authrotopool/authenticator.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include "configure/Configure.h"
#include "qvlib/src/qv_log.h"
#include "qvlib/src/qv_net.h"

namespace {

// Tokens are secrets: their place in a log line is taken by this.
const char kHidden[] = "******";
// Configured items are read as text of at most 1023 characters.
const size_t kItemSize = 1024;

long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Compares without stopping at the first difference, so the time taken
// does not tell a prober how much of a token was right.
bool same_secret(const std::string& known, const std::string& given) {
    unsigned char diff = known.size() == given.size() ? 0 : 1;
    size_t n = known.size() > given.size() ? known.size() : given.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = i < known.size() ? static_cast<unsigned char>(known[i]) : 0;
        unsigned char b = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned char>(a ^ b);
    }
    return diff == 0;
}

// The number of configured items; none when the key is absent.
size_t item_count(const vexcfg::ConfigUnit& items) {
    return items.selfType() == vexcfg::CONFIG_ERROR_TYPE ? 0 : items.size();
}

// Hands each item to `add`, read as text: -1 at the first that is not text
// or that `add` refuses.
template <class Add>
int load_items(const vexcfg::ConfigUnit& items, Add add) {
    size_t n = item_count(items);
    for (size_t i = 0; i < n; ++i) {
        char text[kItemSize];
        if (items[static_cast<int>(i)].get_cstr(text, sizeof(text)) != vexcfg::OK) return -1;
        if (add(text) != 0) return -1;
    }
    return 0;
}

}  // namespace

std::string get_ip_from_fd(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    char text[INET_ADDRSTRLEN];
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET ||
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)) == nullptr) {
        return "unknown";
    }
    return text;
}

ssize_t auth_recv_within(int fd, void* buf, size_t n, int flags, int ms) {
    if (n == 0) return 0;
    timeval saved{};
    socklen_t saved_len = sizeof(saved);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &saved, &saved_len) != 0) return -1;
    long long deadline = now_ms() + ms;
    ssize_t got = -1;
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            got = 0;
            break;
        }
        timeval limit;
        cnvt_ms_timeval(static_cast<int>(left), &limit);
        if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) != 0) break;
        // The socket's own time limit bounds the wait for all n bytes; a
        // short count means the peer closed or the time ran out.
        got = recv(fd, buf, n, flags | MSG_WAITALL);
        if (got >= 0) break;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            got = 0;
            break;
        }
        if (errno != EINTR) break;
    }
    int err = errno;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &saved, sizeof(saved));
    errno = err;
    return got;
}

// ------------------------------------------------------------ white list

int WhiteIPAuthenticator::load_conf(const vexcfg::Configure& conf) {
    m_whiteips.clear();
    const vexcfg::ConfigUnit& items = conf["auth_server"]["white_ip"];
    size_t n = item_count(items);
    if (n > 0)
        qv_writelog(QV_LOG_WARNING, "whiteip authenticator enabled %d items", static_cast<int>(n));
    qv_writelog(QV_LOG_WARNING, "load whiteip conf");
    return load_items(items, [this](const char* text) {
        in_addr addr;
        int rc = inet_pton(AF_INET, text, &addr);
        if (rc != 1) {
            qv_writelog(QV_LOG_WARNING, "convert white ip %s failed %d", text, rc);
            return -1;
        }
        qv_writelog(QV_LOG_WARNING, "add white ip:%s", text);
        m_whiteips.insert(addr.s_addr);
        return 0;
    });
}

AuthResult WhiteIPAuthenticator::authenticate(int fd, auth_msg* /*msg*/) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        qv_writelog(QV_LOG_WARNING, "failed to get peername when auth");
        return AuthError;
    }
    if (addr.sin_family == AF_INET && m_whiteips.count(addr.sin_addr.s_addr) != 0) {
        return AuthSucceed;
    }
    qv_writelog(QV_LOG_WARNING, "white ip auth failed, request from invalid ip %s",
                get_ip_from_fd(fd).c_str());
    return AuthFailed;
}

// ------------------------------------------------------------ tokens

int TokenAuthenticator::load_conf(const vexcfg::Configure& conf) {
    m_tokens.clear();
    const vexcfg::ConfigUnit& items = conf["auth_server"]["token"];
    size_t n = item_count(items);
    if (n > 0) {
        qv_writelog(QV_LOG_WARNING, "token authenticator enabled, %u items",
                    static_cast<unsigned>(n));
    }
    qv_writelog(QV_LOG_WARNING, "load token conf");
    return load_items(items, [this](const char* text) {
        qv_writelog(QV_LOG_WARNING, "load token conf %s", kHidden);
        m_tokens.insert(text);
        return 0;
    });
}

AuthResult TokenAuthenticator::authenticate(int fd, auth_msg* msg) {
    if (msg == nullptr) return AuthError;
    if (msg->auth_len > kMaxAuthLen) {
        qv_writelog(QV_LOG_WARNING, "token auth got too long msg from %s, %u>%u",
                    get_ip_from_fd(fd).c_str(), msg->auth_len, kMaxAuthLen);
        return AuthError;
    }
    char data[kMaxAuthLen + 1];
    ssize_t got = auth_recv_within(fd, data, msg->auth_len, 0, kAuthWaitMs);
    if (got != static_cast<ssize_t>(msg->auth_len)) {
        qv_writelog(QV_LOG_WARNING, "token auth got too short msg %s, %d<%d", kHidden,
                    got < 0 ? 0 : static_cast<int>(got), static_cast<int>(msg->auth_len));
        return AuthError;
    }
    data[msg->auth_len] = '\0';
    std::string token(data, strlen(data));
    // Every configured token is compared, so the time taken does not say
    // which one (or how much of one) matched.
    bool known = false;
    for (const std::string& candidate : m_tokens) known |= same_secret(candidate, token);
    if (known) return AuthSucceed;
    qv_writelog(QV_LOG_WARNING, "token auth failed, request from %s with invalid token %s",
                get_ip_from_fd(fd).c_str(), kHidden);
    return AuthFailed;
}
