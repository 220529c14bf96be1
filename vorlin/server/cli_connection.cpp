#include "vorlin/server/cli_connection.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

#include "qvlib/src/qv_log.h"
#include "vorlin/server/netcli_server.h"
#include "vorlin/server/server_log.h"

namespace {

// Every connection may hold this much without counting against the limit
// of all requests: a handshake (at most 1036 bytes) and the commands the
// clients send fit, so a flood of large requests never refuses a small one.
const size_t kFirstBlock = 4096;
// A block grows by doubling, from at least this, as a large request's bytes
// arrive: a peer that only announces a large request holds no large block.
const size_t kGrowFrom = 64 * 1024;
// What one call reads at most, so that one fast sender of a large request
// does not keep the pool thread from the other connections.
const size_t kReadPerCall = 1024 * 1024;

}  // namespace

bool cli_connection_totals::take_request_bytes(size_t n) {
    size_t used = m_request_bytes.load();
    do {
        if (n > m_request_limit - std::min(used, m_request_limit)) return false;
    } while (!m_request_bytes.compare_exchange_weak(used, used + n));
    return true;
}

cli_connection::cli_connection(const sockaddr_in& peer, cli_connection_totals* totals)
    : m_totals(totals), m_opening(false) {
    m_peer.addr = peer.sin_family == AF_INET ? peer.sin_addr.s_addr : 0;
    if (m_peer.addr == 0 || inet_ntop(AF_INET, &peer.sin_addr, m_ip, sizeof(m_ip)) == nullptr) {
        snprintf(m_ip, sizeof(m_ip), "unknown");
    }
    m_peer.ip = m_ip;
}

cli_connection::~cli_connection() {
    m_totals->give_request_bytes(counted(m_cap));
    free(m_in);
    if (m_reply != nullptr) {
        free(m_reply);
        m_totals->reply_done();
    }
}

size_t cli_connection::counted(size_t capacity) const {
    return capacity > kFirstBlock ? capacity - kFirstBlock : 0;
}

// Moves the block to `capacity` bytes (never below what it holds), with
// the limit of all requests accounted for by the caller.
void cli_connection::resize(size_t capacity) {
    char* block = static_cast<char*>(realloc(m_in, capacity));
    if (block == nullptr) return;
    m_in = block;
    m_cap = capacity;
}

// Room for at least one more byte: false (logged) when the request is too
// large for what all connections may hold, or there is no memory.
bool cli_connection::make_room() {
    if (m_have < m_cap) return true;
    size_t wanted;
    if (m_cap < kFirstBlock) {
        wanted = kFirstBlock;
    } else {
        // A full first block holds more than any opening and a head: the
        // request's length is known.
        wanted = std::min(std::max(m_need, m_cap + 1), std::max(m_cap * 2, kGrowFrom));
    }
    size_t more = counted(wanted) - counted(m_cap);
    if (!m_totals->take_request_bytes(more)) {
        SERVER_LOG(QV_LOG_WARNING,
                   "request of %zu bytes from %s refused, the requests buffered would pass %zu",
                   m_need - sizeof(cli_msg_head), m_ip, m_totals->request_limit());
        return false;
    }
    resize(wanted);
    if (m_cap < wanted) {
        m_totals->give_request_bytes(more);
        SERVER_LOG(QV_LOG_WARNING, "no memory for a request of %zu bytes from %s", m_need, m_ip);
        return false;
    }
    return true;
}

cli_connection::input cli_connection::receive(int sock) {
    m_drained = false;
    // A request may be whole already: it came with the one before it.
    input framed = frame(sock);
    if (framed != MORE_TO_COME) return framed;
    size_t read = 0;
    while (read < kReadPerCall) {
        if (!make_room()) return BROKEN;
        size_t asked = std::min(m_cap - m_have, kReadPerCall - read);
        ssize_t n = recv(sock, m_in + m_have, asked, 0);
        if (n > 0) {
            m_have += static_cast<size_t>(n);
            read += static_cast<size_t>(n);
            // A short read is no sign of an empty socket: an end of stream
            // that came with these bytes shows only to the next read.
            framed = frame(sock);
            if (framed != MORE_TO_COME) return framed;
        } else if (n == 0) {
            return ended(sock);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_drained = true;
            return MORE_TO_COME;
        } else if (errno != EINTR) {
            SERVER_LOG(QV_LOG_WARNING, "recv request from %s failed after %zu of %zu bytes: %s",
                       m_ip, m_have, std::max(m_need, sizeof(cli_msg_head)), strerror(errno));
            return BROKEN;
        }
    }
    return MORE_TO_COME;
}

cli_connection::input cli_connection::frame(int sock) {
    if (m_opening) {
        input judged = judge_opening(sock);
        if (judged != REQUEST_WHOLE) return judged;
    }
    if (m_need == 0 && m_have >= sizeof(cli_msg_head)) {
        cli_msg_head head;
        memcpy(&head, m_in, sizeof(head));
        if (head.version != 0) {
            SERVER_LOG(QV_LOG_WARNING, "invalid request version %d from %s", head.version, m_ip);
            return BROKEN;
        }
        if (head.msg_len > CLI_SERVER_MAX_REQUEST) {
            SERVER_LOG(QV_LOG_WARNING, "request of %u bytes from %s refused, the limit is %u",
                       head.msg_len, m_ip, CLI_SERVER_MAX_REQUEST);
            return BROKEN;
        }
        m_need = sizeof(head) + head.msg_len;
    }
    return has_whole_request() ? REQUEST_WHOLE : MORE_TO_COME;
}

// REQUEST_WHOLE here means only that the opening is judged and admitted:
// framing goes on with what follows it.
cli_connection::input cli_connection::judge_opening(int sock) {
    size_t used = 0;
    int reply = -1;
    auth_verdict verdict = g_auth_server.judge_opening(m_peer, m_in, m_have, &used, &reply);
    if (verdict == AUTH_OPENING) return MORE_TO_COME;
    // The first bytes ever sent on the connection: the socket takes them
    // unless the peer is gone.
    if (!send_auth_reply(sock, reply)) return BROKEN;
    if (verdict != AUTH_ADMIT) return BROKEN;
    m_opening = false;
    memmove(m_in, m_in + used, m_have - used);
    m_have -= used;
    return REQUEST_WHOLE;
}

cli_connection::input cli_connection::ended(int sock) {
    if (m_opening) {
        send_auth_reply(sock, g_auth_server.opening_cut(m_peer, m_in, m_have, false));
        return BROKEN;
    }
    if (m_have == 0) return PEER_DONE;
    SERVER_LOG(QV_LOG_WARNING, "recv request from %s failed after %zu of %zu bytes", m_ip, m_have,
               std::max(m_need, sizeof(cli_msg_head)));
    return BROKEN;
}

// The 4-byte answer to a handshake, if it earned one (`reply` >= 0): false,
// logged, when the socket did not take it. A cut handshake still earns its
// answer before the close; whether that arrives is the peer's affair.
bool cli_connection::send_auth_reply(int sock, int reply) {
    if (reply < 0) return true;
    int32_t wire = reply;
    ssize_t sent = send(sock, &wire, sizeof(wire), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(sizeof(wire))) return true;
    qv_writelog(QV_LOG_WARNING, "send auth result back to %s failed ret=%d", m_ip,
                static_cast<int>(sent));
    return false;
}

void cli_connection::expired(int sock) {
    if (m_opening) {
        send_auth_reply(sock, g_auth_server.opening_cut(m_peer, m_in, m_have, true));
    } else if (m_reply != nullptr) {
        SERVER_LOG(QV_LOG_WARNING,
                   "send response to %s failed: not sent within %d ms, %zu of %zu bytes left", m_ip,
                   CLI_SERVER_SEND_TIMEO_MS, m_reply_sent, m_reply_len);
    } else if (m_have > 0) {
        SERVER_LOG(QV_LOG_WARNING,
                   "recv request from %s timed out after %d ms, %zu of %zu bytes came", m_ip,
                   CLI_SERVER_RECV_TIMEO_MS, m_have, std::max(m_need, sizeof(cli_msg_head)));
    }
}

void cli_connection::finish_request() {
    memmove(m_in, m_in + m_need, m_have - m_need);
    m_have -= m_need;
    m_need = 0;
    // A large block goes back once its request is served; what the next
    // request needs is taken again as its bytes come.
    if (m_cap > kFirstBlock) {
        size_t kept = std::max(kFirstBlock, m_have);
        size_t before = m_cap;
        resize(kept);
        if (m_cap < before) m_totals->give_request_bytes(counted(before) - counted(m_cap));
    }
}

cli_connection::input cli_connection::next_input() {
    return frame(-1);
}

cli_connection::output cli_connection::send_reply(int sock, cli_msg_res* reply) {
    m_reply = reply;
    m_reply_len = static_cast<size_t>(reply->head.msg_len) + sizeof(cli_msg_head);
    m_reply_sent = 0;
    output sent = push_reply(sock);
    if (sent == LEFT_TO_POOL) {
        m_totals->reply_held();
    } else {
        drop_reply();
    }
    return sent;
}

cli_connection::output cli_connection::send_rest(int sock) {
    output sent = push_reply(sock);
    if (sent != LEFT_TO_POOL) {
        drop_reply();
        m_totals->reply_done();
    }
    return sent;
}

void cli_connection::drop_reply() {
    free(m_reply);
    m_reply = nullptr;
    m_reply_len = 0;
    m_reply_sent = 0;
}

cli_connection::output cli_connection::push_reply(int sock) {
    const char* bytes = reinterpret_cast<const char*>(m_reply);
    while (m_reply_sent < m_reply_len) {
        ssize_t n = send(sock, bytes + m_reply_sent, m_reply_len - m_reply_sent, MSG_NOSIGNAL);
        if (n > 0) {
            m_reply_sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return LEFT_TO_POOL;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            SERVER_LOG(QV_LOG_WARNING, "send response to %s failed: %s", m_ip,
                       n < 0 ? strerror(errno) : "nothing sent");
            return SEND_FAILED;
        }
    }
    return SENT;
}
