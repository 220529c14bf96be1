// A log server for the network output's tests: listens on a loopback port,
// answers open requests with a handle per file (or a chosen error code),
// and keeps every open request's bytes and every batch's records. Replies
// can be held back to make the sender wait. Each connection has its own
// thread; the test thread queries and stops it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qvlib/src/vexlog/sendsvr/loghead.h"

namespace vexlog_test {

// Each message is a loghead_t header followed by body_len bytes of body. The header's magic_num
// must match LOGHEAD_MAGICNUM, and its reserved field tells an open request from a batch.
class FakeLogServer {
public:
    // One open request as received: the raw bytes plus the NUL-bounded text fields read out of
    // logsvr_req_t.
    struct Open {
        std::string raw;  // header and body as received
        std::string path, filename, auth;
        unsigned compress = 0;
    };
    // One record out of a batch. file is "?" when the handle was never given out on that
    // connection.
    struct Record {
        std::string file;  // the file its handle was given for
        unsigned handle = 0, time = 0, size = 0;
        std::string text;
    };
    typedef std::vector<Record> Batch;

    // Port 0 takes a free one.
    explicit FakeLogServer(unsigned port = 0) {
        // Close-on-exec, as the code under test's own: tests look for
        // descriptors a started program would inherit.
        _listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        // SO_REUSEADDR lets a chosen fixed port be bound again while earlier connections on it are
        // still closing.
        setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // With port 0 the kernel picks a free port, and getsockname reads it back into addr.
        addr.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t len = sizeof(addr);
        // On any failure the listener is closed before throwing. No thread has been started yet,
        // so nothing is left to join.
        if (bind(_listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(_listener, 16) != 0 ||
            getsockname(_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            close(_listener);
            throw std::runtime_error("fake log server cannot listen");
        }
        _port = ntohs(addr.sin_port);
        // The acceptor starts last, once _listener and _port are set, because accept_loop uses
        // _listener.
        _acceptor = std::thread([this] { accept_loop(); });
    }
    ~FakeLogServer() { stop(); }
    FakeLogServer(const FakeLogServer&) = delete;
    FakeLogServer& operator=(const FakeLogServer&) = delete;

    unsigned port() const { return _port; }

    // Closes the listener and every connection, as a server going down.
    void stop() {
        {
            std::lock_guard<std::mutex> hold(_mutex);
            if (_stopped) return;
            _stopped = true;
            _held = false;
            for (int fd : _connections) shutdown(fd, SHUT_RDWR);
        }
        _changed.notify_all();
        _acceptor.join();
        // _handlers is read here without the lock. Once the acceptor is joined nothing more is
        // added, because accept_loop checks _stopped under the lock before each push.
        for (std::thread& handler : _handlers) handler.join();
        close(_listener);
        // The descriptors are closed only after the handlers are joined, so no handler is still
        // reading one when it closes.
        for (int fd : _connections) close(fd);
    }

    // Opens of that file are answered with the code.
    void refuse(const std::string& file, int code) {
        std::lock_guard<std::mutex> hold(_mutex);
        // The code is matched against the request's filename. A later call for the same file
        // replaces the earlier code.
        _refused[file] = code;
    }
    // While held, replies to open requests wait.
    void hold_replies(bool held) {
        {
            std::lock_guard<std::mutex> hold(_mutex);
            _held = held;
        }
        // The notify wakes every handler waiting in answer_open so it can check _held again.
        _changed.notify_all();
    }

    int connections_seen() {
        std::lock_guard<std::mutex> hold(_mutex);
        return _accepted;
    }
    std::vector<Open> opens() {
        std::lock_guard<std::mutex> hold(_mutex);
        return _opens;
    }
    std::vector<Batch> batches() {
        std::lock_guard<std::mutex> hold(_mutex);
        return _batches;
    }
    // The text received for a file, in order of arrival.
    std::string text_of(const std::string& file) {
        std::lock_guard<std::mutex> hold(_mutex);
        std::string text;
        for (const Batch& batch : _batches) {
            for (const Record& record : batch) {
                if (record.file == file) text += record.text;
            }
        }
        return text;
    }

private:
    // The 20 ms poll makes the loop look at _stopped at least that often. _stopped is checked
    // again under the lock after accept, so a connection taken during stop is closed instead of
    // getting a handler nobody joins.
    void accept_loop() {
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(_mutex);
                if (_stopped) return;
            }
            pollfd ready = {_listener, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            int fd = accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> hold(_mutex);
            if (_stopped) {
                close(fd);
                return;
            }
            ++_accepted;
            _connections.push_back(fd);
            _handlers.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Loops over short reads until n bytes arrive. It answers false on end of stream or error,
    // which is how a shutdown from stop ends a handler.
    static bool read_exact(int fd, void* buf, size_t n) {
        char* at = static_cast<char*>(buf);
        while (n > 0) {
            ssize_t got = recv(fd, at, n, 0);
            if (got <= 0) return false;
            at += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

    // Handles are numbered from 1 separately for each connection. A bad magic, a short read, an
    // open body of the wrong size or an unknown kind ends the handler. The descriptor stays open
    // for stop to close.
    void serve(int fd) {
        std::map<unsigned, std::string> files;  // handles of this connection
        unsigned next_handle = 0;
        vexspace::loghead_t head;
        while (read_exact(fd, &head, sizeof(head))) {
            if (head.magic_num != vexspace::LOGHEAD_MAGICNUM) return;
            std::string body(head.body_len, '\0');
            if (!read_exact(fd, &body[0], body.size())) return;
            if (head.reserved == vexspace::LOGHEAD_OPEN) {
                if (body.size() != sizeof(vexspace::logsvr_req_t)) return;
                if (!answer_open(fd, head, body, files, next_handle)) return;
            } else if (head.reserved == vexspace::LOGHEAD_BATCH) {
                keep_batch(body, files);
            } else {
                return;
            }
        }
    }

    // The request is stored in _opens before the wait, so a test can see an open whose reply is
    // still held.
    bool answer_open(int fd, const vexspace::loghead_t& head, const std::string& body,
                     std::map<unsigned, std::string>& files, unsigned& next_handle) {
        vexspace::logsvr_req_t req;
        memcpy(&req, body.data(), sizeof(req));
        Open open;
        open.raw.assign(reinterpret_cast<const char*>(&head), sizeof(head));
        open.raw += body;
        open.path.assign(req.path, strnlen(req.path, sizeof(req.path)));
        open.filename.assign(req.filename, strnlen(req.filename, sizeof(req.filename)));
        open.auth.assign(req.auth, strnlen(req.auth, sizeof(req.auth)));
        open.compress = req.compress;
        struct {
            vexspace::loghead_t head;
            vexspace::logsvr_res_t body;
        } reply;
        memset(&reply, 0, sizeof(reply));
        reply.head.magic_num = vexspace::LOGHEAD_MAGICNUM;
        reply.head.reserved = vexspace::LOGHEAD_OPEN;
        reply.head.body_len = sizeof(reply.body);
        {
            std::unique_lock<std::mutex> hold(_mutex);
            _opens.push_back(open);
            // The mutex is released while waiting and held again when the wait returns, so the
            // refusal lookup sees the latest refuse calls.
            _changed.wait(hold, [this] { return !_held; });
            auto refused = _refused.find(open.filename);
            if (refused != _refused.end()) {
                reply.body.error_code = refused->second;
            } else {
                // A refused open keeps handle 0 and gets the code. An accepted one gets the next
                // handle, recorded so its batches can be named.
                reply.body.handle = ++next_handle;
                files[reply.body.handle] = open.filename;
            }
        }
        // Header and body go out in one send. MSG_NOSIGNAL turns a write to a closed peer into an
        // error result instead of SIGPIPE.
        return send(fd, &reply, sizeof(reply), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(reply));
    }

    // Each record is a 12-byte header made of three 4-byte native-order fields (handle, time,
    // size), followed by size bytes of text. For example, a 17-byte body whose size field is 5
    // holds one record with 5 bytes of text. Fewer than 12 trailing bytes are ignored.
    void keep_batch(const std::string& body, const std::map<unsigned, std::string>& files) {
        Batch batch;
        size_t at = 0;
        while (at + 12 <= body.size()) {
            Record record;
            memcpy(&record.handle, body.data() + at, 4);
            memcpy(&record.time, body.data() + at + 4, 4);
            memcpy(&record.size, body.data() + at + 8, 4);
            at += 12;
            // substr clips a size that runs past the body's end, so the text is shorter and at
            // then passes the end, which ends the loop.
            record.text = body.substr(at, record.size);
            at += record.size;
            auto file = files.find(record.handle);
            record.file = file != files.end() ? file->second : "?";
            batch.push_back(record);
        }
        std::lock_guard<std::mutex> hold(_mutex);
        _batches.push_back(batch);
    }

    int _listener = -1;
    unsigned _port = 0;
    std::thread _acceptor;
    std::mutex _mutex;
    std::condition_variable _changed;
    // Guarded by _mutex.
    bool _stopped = false;
    bool _held = false;
    int _accepted = 0;
    std::vector<int> _connections;
    std::vector<std::thread> _handlers;
    std::map<std::string, int> _refused;
    std::vector<Open> _opens;
    std::vector<Batch> _batches;
};

}  // namespace vexlog_test
