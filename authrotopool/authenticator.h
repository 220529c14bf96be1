// The two ways a new connection can prove itself: its peer address on a
// white list, or a token named in the handshake that may open a connection.
// An authenticator is filled by load_conf from the `auth_server` section and
// then only read; the auth_server keeps two sets of them and serialises
// loading against judging, so neither class locks anything itself.
#pragma once

#include <stdint.h>

#include <set>
#include <string>

namespace vexcfg {
class Configure;
}

// The wire reply of a handshake, 0 meaning admitted. Success and "invalid"
// share the value 0, so a judgement never answers AuthInvalid for a refusal.
enum AuthResult : int32_t { AuthInvalid = 0, AuthError = 1, AuthFailed = 2, AuthSucceed = 0 };

// Handshake head, 12 bytes in the host's byte order (client and daemon run
// on the same kind of host), followed by auth_len data bytes.
struct auth_msg {
    uint32_t magic_num;  // kAuthMagic
    int32_t auth_type;   // 0 white list, 1 token
    uint32_t auth_len;
};
static_assert(sizeof(auth_msg) == 12, "the handshake head is 12 bytes on the wire");

// An ordinary request starts with version 0, never with this.
const uint32_t kAuthMagic = 0xFFFFFFFF;
// Configured tokens are at most 1023 characters; a longer claim is refused
// before anything is allocated or read.
const uint32_t kMaxAuthLen = 1024;
// Each read of the handshake waits at most this long: the pool thread
// judges one connection at a time and serves nobody meanwhile.
const int kAuthWaitMs = 100;

class Authenticator {
public:
    virtual ~Authenticator() {}
    // 0, or -1 when an item cannot be read or parsed.
    virtual int load_conf(const vexcfg::Configure& conf) = 0;
    // Judges the connection fd; msg is the handshake head, or NULL.
    virtual AuthResult authenticate(int fd, auth_msg* msg) = 0;
};

class WhiteIPAuthenticator : public Authenticator {
public:
    int load_conf(const vexcfg::Configure& conf) override;
    AuthResult authenticate(int fd, auth_msg* msg) override;

private:
    std::set<uint32_t> m_whiteips;  // IPv4, network byte order
};

class TokenAuthenticator : public Authenticator {
public:
    int load_conf(const vexcfg::Configure& conf) override;
    // Reads the msg->auth_len token bytes that follow the head.
    AuthResult authenticate(int fd, auth_msg* msg) override;

private:
    std::set<std::string> m_tokens;
};

// The peer's dotted IPv4 address, or "unknown".
std::string get_ip_from_fd(int fd);

// Receives exactly n bytes from a blocking socket within ms (MSG_PEEK in
// flags leaves them queued): n, fewer when the peer closed or the time ran
// out, -1 on error. The socket's own receive time limit is put back.
ssize_t auth_recv_within(int fd, void* buf, size_t n, int flags, int ms);
