// A command server for the tests of the protocol's clients, built from the
// protocol's own functions: it listens on a loopback port, records every
// argument vector it receives and answers with the reply the test scripted,
// or misbehaves on purpose (closes without answering, sends chosen bytes).
// Like the daemon it serves several requests on one connection until the
// client closes it. One thread of its own serves the connections one after
// the other; the test thread scripts replies and reads what was received.
// Link vorlin_net with it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_services.h"
#include "vask/thread/thread_annotations.h"
#include "vorlin/net/netcli_msg.h"

namespace vorlin_test {

class cli_test_server {
public:
    // Listens on 127.0.0.1 at `port`, or at a port the kernel picks when 0.
    explicit cli_test_server(unsigned port = 0) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listen_fd_ < 0) throw std::runtime_error("socket failed");
        int on = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in addr = loopback_address(port);
        socklen_t len = sizeof(addr);
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(listen_fd_, 16) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            pipe(wake_) != 0) {
            close(listen_fd_);
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~cli_test_server() {
        char stop = 0;
        if (write(wake_[1], &stop, 1) != 1) abort();
        thread_.join();
        close(listen_fd_);
        close(wake_[0]);
        close(wake_[1]);
    }
    cli_test_server(const cli_test_server&) = delete;
    cli_test_server& operator=(const cli_test_server&) = delete;

    unsigned port() const { return port_; }

    // Later requests are answered with this code and these texts; each text
    // travels with its NUL, as the daemon sends its captured streams.
    void answer(int code, const std::string& out, const std::string& err) {
        std::lock_guard<std::mutex> hold(mutex_);
        reply_ = reply{reply::kind::answer, code, out, err, ""};
    }
    // Later requests get exactly these bytes, then the connection closes.
    void answer_raw(const std::string& bytes) {
        std::lock_guard<std::mutex> hold(mutex_);
        reply_ = reply{reply::kind::raw, 0, "", "", bytes};
    }
    // Later connections are closed as soon as they are accepted, before
    // anything is read.
    void close_at_once() {
        std::lock_guard<std::mutex> hold(mutex_);
        reply_ = reply{reply::kind::close, 0, "", "", ""};
    }

    // The argument vectors of the requests received so far, in order.
    std::vector<std::vector<std::string>> requests() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return requests_;
    }
    // The requests that arrived but could not be read or parsed.
    int bad_requests() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return bad_requests_;
    }

private:
    struct reply {
        enum class kind { answer, raw, close } what;
        int code;
        std::string out;
        std::string err;
        std::string raw_bytes;
    };

    void serve() {
        for (;;) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            int conn = accept(listen_fd_, nullptr, nullptr);
            if (conn < 0) continue;
            serve_connection(conn);
            close(conn);
        }
    }

    void serve_connection(int conn) {
        for (;;) {
            reply script = current_reply();
            if (script.what == reply::kind::close) return;
            cli_msg_head* received = nullptr;
            if (recv_msg(conn, &received) != 0) {
                // The client closing after its one request ends here too.
                return;
            }
            std::unique_ptr<cli_msg_head, cli_msg_free> request(received);
            int argc = 0;
            char** argv = nullptr;
            if (unpack_req(reinterpret_cast<cli_msg_req*>(received), argc, &argv) != 0) {
                std::lock_guard<std::mutex> hold(mutex_);
                ++bad_requests_;
                return;
            }
            {
                std::lock_guard<std::mutex> hold(mutex_);
                requests_.emplace_back(argv, argv + argc);
            }
            delete[] argv;
            if (script.what == reply::kind::raw) {
                (void)!write(conn, script.raw_bytes.data(), script.raw_bytes.size());
                return;
            }
            cli_msg_res* response = nullptr;
            if (pack_res(script.code, script.out.c_str(), script.out.size() + 1, script.err.c_str(),
                         script.err.size() + 1, &response) != 0) {
                return;
            }
            std::unique_ptr<cli_msg_res, cli_msg_free> response_owner(response);
            if (send_msg(conn, &response->head) != 0) return;
        }
    }

    reply current_reply() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return reply_;
    }

    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    unsigned port_ = 0;
    // mutex_ guards the scripted reply and what was received: the test
    // thread and the serving thread both use them.
    mutable std::mutex mutex_;
    reply reply_ GUARDED_BY(mutex_){reply::kind::answer, 0, "", "", ""};
    std::vector<std::vector<std::string>> requests_ GUARDED_BY(mutex_);
    int bad_requests_ GUARDED_BY(mutex_) = 0;
    std::thread thread_;
};

}  // namespace vorlin_test
