#include "authrotopool/authenticator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include "configure/Configure.h"
#include "qvlib/src/qv_log.h"

namespace {

// Tokens are secrets: their place in a log line is taken by this.
const char kHidden[] = "******";
// Configured items are read as text of at most 1023 characters.
const size_t kItemSize = 1024;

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

AuthResult WhiteIPAuthenticator::authenticate(const auth_peer& peer, const auth_msg* /*head*/,
                                              const char* /*data*/) {
    if (peer.addr != 0 && m_whiteips.count(peer.addr) != 0) return AuthSucceed;
    qv_writelog(QV_LOG_WARNING, "white ip auth failed, request from invalid ip %s", peer.ip);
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

AuthResult TokenAuthenticator::authenticate(const auth_peer& peer, const auth_msg* head,
                                            const char* data) {
    if (head == nullptr || head->auth_len > kMaxAuthLen || data == nullptr) return AuthError;
    // The token ends at its first NUL, or with its data.
    std::string token(data, strnlen(data, head->auth_len));
    // Every configured token is compared, so the time taken does not say
    // which one (or how much of one) matched.
    bool known = false;
    for (const std::string& candidate : m_tokens) known |= same_secret(candidate, token);
    if (known) return AuthSucceed;
    qv_writelog(QV_LOG_WARNING, "token auth failed, request from %s with invalid token %s", peer.ip,
                kHidden);
    return AuthFailed;
}
