// One connection of the command server: its peer, the bytes of its opening
// and of its requests received so far, and the part of a reply that has not
// left yet. The pool thread reads into it without waiting and hands a
// worker the connection only once a request is whole; the worker answers
// it and sends without waiting, leaving what the socket would not take for
// the pool thread to send when it can. A slow or silent peer so costs a
// buffer, never a thread.
//
// Ownership and threads: the server makes a connection when the pool
// accepts the socket and frees it when the entry leaves the pool. The pool
// thread uses it while the pool entry is idle, being read or being written,
// the worker that fetched the entry while it holds it; the entry's state,
// stored and loaded atomically by the pool, orders the two.
#pragma once

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "authrotopool/auth_server.h"
#include "vorlin/net/netcli_msg.h"

// What all connections of a server hold between them, shared by the pool
// thread and the workers.
class cli_connection_totals {
public:
    explicit cli_connection_totals(size_t request_limit) : m_request_limit(request_limit) {}

    // Request bytes beyond each connection's first block: false, and
    // nothing taken, when `n` more would pass the limit.
    bool take_request_bytes(size_t n);
    void give_request_bytes(size_t n) { m_request_bytes.fetch_sub(n); }
    size_t request_bytes() const { return m_request_bytes.load(); }
    size_t request_limit() const { return m_request_limit; }

    // Replies the workers left to the pool thread that have not left yet.
    void reply_held() { m_replies.fetch_add(1); }
    void reply_done() { m_replies.fetch_sub(1); }
    int replies_held() const { return m_replies.load(); }

private:
    const size_t m_request_limit;
    std::atomic<size_t> m_request_bytes{0};
    std::atomic<int> m_replies{0};
};

class cli_connection {
public:
    // What the input of a connection came to.
    enum input {
        REQUEST_WHOLE,  // a whole request waits at the front
        MORE_TO_COME,   // nothing whole yet; wait for input
        PEER_DONE,      // the peer closed between requests: the normal end
        BROKEN          // refused, malformed, oversize or failed, and logged
    };
    // What became of a reply.
    enum output { SENT, LEFT_TO_POOL, SEND_FAILED };

    cli_connection(const sockaddr_in& peer, cli_connection_totals* totals);
    ~cli_connection();
    cli_connection(const cli_connection&) = delete;
    cli_connection& operator=(const cli_connection&) = delete;

    const auth_peer& peer() const { return m_peer; }
    const char* peer_ip() const { return m_ip; }
    // The handshake mode wants the connection's first bytes judged before
    // any request is read.
    void expect_opening() { m_opening = true; }
    bool opening() const { return m_opening; }
    // Bytes received and not yet served.
    size_t buffered() const { return m_have; }

    // Pool thread. Judges or frames what is buffered, then reads what the
    // socket holds (a bounded amount per call) until a request is whole or
    // the socket has nothing more.
    input receive(int sock);
    // Whether the last receive read until the socket answered EAGAIN: else
    // more may wait there, the peer's end of stream among it, and no new
    // arrival will tell.
    bool drained() const { return m_drained; }
    // Pool thread: the connection's time ran out; logs what it was waiting
    // for (and, in the opening, sends the reply a cut handshake earns).
    void expired(int sock);

    // Worker, once receive answered REQUEST_WHOLE. The whole request at the
    // front, msg_len + 8 bytes, valid until finish_request.
    bool has_whole_request() const { return m_need != 0 && m_have >= m_need; }
    cli_msg_req* request() { return reinterpret_cast<cli_msg_req*>(m_in); }
    // Drops the request just served; what came after it moves to the front.
    void finish_request();
    // What the bytes already received come to after finish_request:
    // REQUEST_WHOLE, MORE_TO_COME or BROKEN.
    input next_input();
    // Sends the reply block, taking it over, without waiting: SENT (or
    // SEND_FAILED, logged), or LEFT_TO_POOL with what the socket would not
    // take kept for send_rest.
    output send_reply(int sock, cli_msg_res* reply);

    // Pool thread: more of the kept reply; LEFT_TO_POOL while some is left.
    output send_rest(int sock);

private:
    input frame(int sock);
    input judge_opening(int sock);
    input ended(int sock);
    bool make_room();
    void resize(size_t capacity);
    size_t counted(size_t capacity) const;
    bool send_auth_reply(int sock, int reply);
    output push_reply(int sock);
    void drop_reply();

    auth_peer m_peer;
    char m_ip[INET_ADDRSTRLEN];
    cli_connection_totals* m_totals;
    bool m_opening;
    bool m_drained = false;
    // Input: m_have bytes in a block of m_cap; the request at the front is
    // m_need bytes long once its head came (0 before).
    char* m_in = nullptr;
    size_t m_cap = 0;
    size_t m_have = 0;
    size_t m_need = 0;
    // The reply still leaving, and how much of it has.
    cli_msg_res* m_reply = nullptr;
    size_t m_reply_len = 0;
    size_t m_reply_sent = 0;
};
