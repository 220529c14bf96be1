// A bare ZooKeeper session for tests: prepares and inspects nodes beside the
// code under test (data, ACLs, children), with or without digest credentials,
// and can resume another client's session (to force its expiry). Needs the
// multi-threaded ZooKeeper C client (THREADED, zookeeper_mt). One thread.
#pragma once

#include <zookeeper/zookeeper.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_services.h"

namespace vorlin_test {

class zk_test_client {
public:
    // `credentials` is "user:password" for the digest scheme, empty for none.
    // `session` resumes that session instead of starting a new one.
    explicit zk_test_client(const std::string& hosts, const std::string& credentials = "",
                            const clientid_t* session = nullptr, int timeout_ms = 30000) {
        zh_ = zookeeper_init(hosts.c_str(), nullptr, timeout_ms, session, nullptr, 0);
        if (zh_ == nullptr) throw std::runtime_error("zookeeper_init failed for " + hosts);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (zoo_state(zh_) != ZOO_CONNECTED_STATE) {
            if (std::chrono::steady_clock::now() >= deadline) {
                close();
                throw std::runtime_error("test client could not connect to " + hosts);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!credentials.empty()) {
            int rc = zoo_add_auth(zh_, "digest", credentials.data(),
                                  static_cast<int>(credentials.size()), nullptr, nullptr);
            if (rc != ZOK) throw std::runtime_error(std::string("zoo_add_auth: ") + zerror(rc));
        }
    }
    ~zk_test_client() { close(); }
    zk_test_client(const zk_test_client&) = delete;
    zk_test_client& operator=(const zk_test_client&) = delete;

    zhandle_t* handle() const { return zh_; }
    void close() {
        if (zh_ != nullptr) zookeeper_close(zh_);
        zh_ = nullptr;
    }

    // ZooKeeper's answer; `data` receives the bytes ("" for null data).
    int get(const std::string& path, std::string* data = nullptr, Stat* stat = nullptr) const {
        std::vector<char> buffer(1 << 20);
        int len = static_cast<int>(buffer.size());
        Stat local;
        int rc =
            zoo_get(zh_, path.c_str(), 0, buffer.data(), &len, stat != nullptr ? stat : &local);
        if (rc == ZOK && data != nullptr)
            data->assign(buffer.data(), len > 0 ? static_cast<size_t>(len) : 0);
        return rc;
    }

    // Creates a persistent node, open to everybody unless an ACL is given.
    int create(const std::string& path, const std::string& data = "",
               ACL_vector* acl = nullptr) const {
        return zoo_create(zh_, path.c_str(), data.data(), static_cast<int>(data.size()),
                          acl != nullptr ? acl : &ZOO_OPEN_ACL_UNSAFE, 0, nullptr, 0);
    }

    // Creates a persistent node readable and writable only by the digest
    // identity `digest_id` ("user:<base64 sha1>").
    int create_with_digest_acl(const std::string& path, const std::string& digest_id,
                               const std::string& data = "{}") const {
        std::string id = digest_id;
        ACL entry{ZOO_PERM_ALL, {const_cast<char*>("digest"), &id[0]}};
        ACL_vector acl{1, &entry};
        return create(path, data, &acl);
    }

    int set(const std::string& path, const std::string& data, int version = -1) const {
        return zoo_set(zh_, path.c_str(), data.data(), static_cast<int>(data.size()), version);
    }

    int exists(const std::string& path) const { return zoo_exists(zh_, path.c_str(), 0, nullptr); }

    // Every entry as "scheme:id:perms".
    std::vector<std::string> acl(const std::string& path) const {
        ACL_vector acl{};
        Stat stat;
        std::vector<std::string> entries;
        if (zoo_get_acl(zh_, path.c_str(), &acl, &stat) != ZOK) return entries;
        for (int i = 0; i < acl.count; ++i) {
            entries.push_back(std::string(acl.data[i].id.scheme) + ":" + acl.data[i].id.id + ":" +
                              std::to_string(acl.data[i].perms));
        }
        deallocate_ACL_vector(&acl);
        return entries;
    }

    // Child names in the server's order; empty when the call fails.
    std::vector<std::string> children(const std::string& path) const {
        String_vector names{};
        std::vector<std::string> out;
        if (zoo_get_children(zh_, path.c_str(), 0, &names) != ZOK) return out;
        for (int i = 0; i < names.count; ++i) out.push_back(names.data[i]);
        deallocate_String_vector(&names);
        return out;
    }

    // One node as a test compares it: the same node (creation) with the
    // same content (last change).
    struct node_record {
        std::string data;
        int64_t czxid;
        int64_t mzxid;
        bool operator==(const node_record& o) const {
            return data == o.data && czxid == o.czxid && mzxid == o.mzxid;
        }
    };

    // Every node of the subtree at `path` (itself included), by full path;
    // empty when `path` is missing.
    std::map<std::string, node_record> tree(const std::string& path) const {
        std::map<std::string, node_record> nodes;
        add_subtree(path, &nodes);
        return nodes;
    }

    int remove(const std::string& path) const { return zoo_delete(zh_, path.c_str(), -1); }

    const clientid_t* session() const { return zoo_client_id(zh_); }

private:
    void add_subtree(const std::string& path, std::map<std::string, node_record>* nodes) const {
        std::string data;
        Stat stat;
        if (get(path, &data, &stat) != ZOK) return;
        (*nodes)[path] = node_record{data, stat.czxid, stat.mzxid};
        for (const std::string& child : children(path))
            add_subtree(path == "/" ? "/" + child : path + "/" + child, nodes);
    }

    zhandle_t* zh_ = nullptr;
};

// Ends `session` on the server by taking it over and closing it, until
// `ended()` says its owner has seen it expire: the owner's client may take
// the session back in between, and that close then goes nowhere. Answers
// ended().
inline bool end_session(const std::string& hosts, const clientid_t& session,
                        const std::function<bool()>& ended) {
    for (int attempt = 0; attempt < 10 && !ended(); ++attempt) {
        try {
            zk_test_client thief(hosts, "", &session);
        } catch (const std::runtime_error&) {
            // The session is gone already.
        }
        wait_until(ended, std::chrono::seconds(2));
    }
    return ended();
}

}  // namespace vorlin_test
