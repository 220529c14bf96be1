// The two ways a new connection can prove itself: its peer address on a
// white list, or a token named in the handshake that may open a connection.
// An authenticator is filled by load_conf from the `auth_server` section and
// then only read; the auth_server keeps two sets of them and serialises
// loading against judging, so neither class locks anything itself. Nothing
// here reads a socket: the connection's reader hands over what it received.
#pragma once

#include <stddef.h>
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
// before its bytes are waited for.
const uint32_t kMaxAuthLen = 1024;
// In the handshake mode a connection must open within this long after it
// was accepted, and its handshake be whole within this long after its first
// bytes.
const int kAuthWaitMs = 100;

// A connection's peer as the pool accepted it.
struct auth_peer {
    uint32_t addr;   // IPv4, network byte order; 0 when not known
    const char* ip;  // dotted, or "unknown"
};

class Authenticator {
public:
    virtual ~Authenticator() {}
    // 0, or -1 when an item cannot be read or parsed.
    virtual int load_conf(const vexcfg::Configure& conf) = 0;
    // Judges a connection from `peer`; `head` is its handshake head, or NULL,
    // and `data` the head's auth_len data bytes, all of them received.
    virtual AuthResult authenticate(const auth_peer& peer, const auth_msg* head,
                                    const char* data) = 0;
};

class WhiteIPAuthenticator : public Authenticator {
public:
    int load_conf(const vexcfg::Configure& conf) override;
    AuthResult authenticate(const auth_peer& peer, const auth_msg* head, const char* data) override;

private:
    std::set<uint32_t> m_whiteips;  // IPv4, network byte order
};

class TokenAuthenticator : public Authenticator {
public:
    int load_conf(const vexcfg::Configure& conf) override;
    AuthResult authenticate(const auth_peer& peer, const auth_msg* head, const char* data) override;

private:
    std::set<std::string> m_tokens;
};
