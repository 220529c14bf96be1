// A protocol client for the tests of the command server: one loopback
// connection from a chosen 127.x source address that sends requests built
// with the protocol's own functions (or any bytes at all) and reads the
// replies within a time limit. Link vorlin_net with it. Header-only; one
// client belongs to one thread.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/pool_echo_server.h"
#include "vorlin/net/netcli_msg.h"

namespace vorlin_test {

// What came back for one request; `answered` is false when no whole,
// well-formed reply came (the connection closed, or the time ran out).
struct cli_reply {
    bool answered = false;
    int code = 0;
    std::string out;
    std::string err;
};

// Reads one reply from fd, within the receive time limit fd has.
inline cli_reply read_cli_reply(int fd) {
    cli_reply got;
    cli_msg_head* msg = nullptr;
    if (recv_msg(fd, &msg) != 0) return got;
    std::unique_ptr<cli_msg_head, cli_msg_free> owner(msg);
    char* out = nullptr;
    char* err = nullptr;
    if (unpack_res(reinterpret_cast<cli_msg_res*>(msg), got.code, &out, &err) != 0) return got;
    got.answered = true;
    got.out = out;
    got.err = err;
    return got;
}

class cli_test_client {
public:
    explicit cli_test_client(int port, const char* source = "127.0.0.1")
        : fd_(connect_loopback(port, source)) {}
    ~cli_test_client() {
        if (fd_ >= 0) close(fd_);
    }
    cli_test_client(const cli_test_client&) = delete;
    cli_test_client& operator=(const cli_test_client&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send_raw(const std::string& bytes) {
        return fd_ >= 0 && send_all(fd_, bytes.data(), bytes.size());
    }

    // Sends the words as one request (the program name first, as the
    // clients send it) and waits up to ms for the reply.
    cli_reply request(const std::vector<std::string>& words, int ms = 20000) {
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        cli_msg_req* req = nullptr;
        if (pack_req(static_cast<int>(argv.size()), argv.data(), &req) != 0) return cli_reply();
        std::unique_ptr<cli_msg_req, cli_msg_free> owner(req);
        if (fd_ < 0 || send_msg(fd_, &req->head) != 0) return cli_reply();
        return reply(ms);
    }

    // Waits up to ms for one reply.
    cli_reply reply(int ms = 20000) {
        if (fd_ < 0) return cli_reply();
        // Set when it changes only: a benchmark measures the daemon, not
        // this call.
        if (ms != limit_ms_) {
            timeval limit{ms / 1000, (ms % 1000) * 1000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            limit_ms_ = ms;
        }
        return read_cli_reply(fd_);
    }

private:
    int fd_;
    int limit_ms_ = -1;  // the receive time limit set on fd_, -1 none
};

// One request on a connection of its own, as the system's clients send it.
inline cli_reply cli_exchange(int port, const std::vector<std::string>& words,
                              const char* source = "127.0.0.1", int ms = 20000) {
    cli_test_client client(port, source);
    return client.request(words, ms);
}

}  // namespace vorlin_test
