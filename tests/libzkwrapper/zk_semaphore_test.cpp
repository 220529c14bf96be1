// test-labels: services
// Counting semaphores in ZooKeeper: the records of one session, the holder
// node each session leaves, the object-level operations, and what happens to
// a place when its session ends.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zkwrapper.h"
#include "tests/libzkwrapper/zk_fixture.h"
#include "tests/support/vexpack_writer.h"

namespace {

using namespace zkwrapper;
using vorlin_test::stderr_capture;
using vorlin_test::wait_until;

// Exposes the base manager's session id, as an unsigned number for prefix_of and as the whole
// clientid_t that end_session needs.
class session_manager : public zk_search_cluster_manager {
public:
    explicit session_manager(const char* id) : zk_search_cluster_manager(id) {}
    unsigned long long session() const { return static_cast<unsigned long long>(myid_.client_id); }
    const clientid_t& client() const { return myid_; }
};

// Makes zk_node_delete_control_tree callable from a test, so the control node's removal can be
// tried directly, without the unreleased-semaphore check in delete_from_cluster.
class sem_object : public zk_testing::test_object {
public:
    using test_object::test_object;
    using zk_object::zk_node_delete_control_tree;
};

// Holder node names start with "x-", the session id as 16 zero-padded lowercase hex digits, and
// "-"; session 0x1a gives "x-000000000000001a-", 19 characters, the length compared at the end of
// the expiry test.
std::string prefix_of(unsigned long long session) {
    char text[32];
    snprintf(text, sizeof(text), "x-%016llx-", session);
    return text;
}

// The first IPv4 address the host name resolves to.
std::string local_ipv4() {
    // Only the first address getaddrinfo lists is used; an empty string comes back if the name
    // does not resolve.
    char host[128] = "";
    gethostname(host, sizeof(host));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0) return "";
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, ip, sizeof(ip));
    freeaddrinfo(found);
    return ip;
}

// A session of the test's own behind a handle holder, for the records.
std::unique_ptr<zk_safe_handle> open_handle(const std::string& hosts,
                                            const std::string& credentials) {
    // A session with no watcher and a 30 s time-out; the digest credentials are added only once it
    // is connected, and their answer is not awaited.
    zhandle_t* zh = zookeeper_init(hosts.c_str(), nullptr, 30000, nullptr, nullptr, 0);
    EXPECT_TRUE(wait_until([&] { return zoo_state(zh) == ZOO_CONNECTED_STATE; }));
    zoo_add_auth(zh, "digest", credentials.data(), static_cast<int>(credentials.size()), nullptr,
                 nullptr);
    // The raw handle goes into a zk_safe_handle, the form the zkr_sem_* calls take.
    auto handle = std::make_unique<zk_safe_handle>();
    handle->set_zk_handle_safe(zh);
    return handle;
}

// Each test starts with an object at path("obj"), already added to the cluster through the
// fixture's manager_.
class ZkSemaphore : public zk_testing::ZkFixture {
protected:
    void SetUp() override {
        ZkFixture::SetUp();
        owned_ = std::make_unique<sem_object>(path("obj"), &manager_);
        ASSERT_EQ(0, obj().add_to_cluster());
    }

    // A semaphore is one node under the object's control_node/semaphore; each place held is a
    // child of that node.
    std::string sem_path(const std::string& key) const {
        return path("obj/control_node/semaphore/" + key);
    }
    // Children are read through admin_, a session separate from the code under test.
    std::vector<std::string> holders(const std::string& key) const {
        return admin_->children(sem_path(key));
    }
    // A second manager with a session of its own, so its holder child is distinct from the one
    // manager_ would make.
    std::unique_ptr<session_manager> other_session() {
        auto other = std::make_unique<session_manager>("other");
        EXPECT_EQ(0, other->connect(hosts_, root_, kUser, kPassword, true));
        return other;
    }
    std::string credentials() const { return std::string(kUser) + ":" + kPassword; }

    // Held by pointer so the object can be built in SetUp, after ZkFixture::SetUp has connected
    // manager_.
    std::unique_ptr<sem_object> owned_;
    sem_object& obj() { return *owned_; }
};

TEST_F(ZkSemaphore, CreateResizeAndDestroy) {
    // The limit is stored as a decimal string inside JSON; a second create with another limit is
    // refused and leaves that data as it was.
    ASSERT_EQ(0, obj().create_semaphore("k", 3));
    EXPECT_EQ("{\"shared_num\":\"3\"}", data(sem_path("k")));
    EXPECT_EQ(ZK_RET_SEM_EXIST, obj().create_semaphore("k", 7));
    EXPECT_EQ("{\"shared_num\":\"3\"}", data(sem_path("k")));
    EXPECT_EQ(ZK_RET_SEM_EXIST, obj().has_semaphore("k"));
    EXPECT_EQ(ZK_RET_SEM_NOTEXIST, obj().has_semaphore("nokey"));

    int n = 0;
    ASSERT_EQ(0, obj().get_semaphore_resource_num("k", &n));
    EXPECT_EQ(3, n);
    // Limits of ten digits and more are kept whole.
    for (int limit : {5, 0, 999999999, 1000000000, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(limit);
        // Zero and negative limits are stored here without complaint; zkr_sem_wait is what refuses
        // them when it reads the node.
        ASSERT_EQ(0, obj().set_semaphore_resource_num("k", limit));
        EXPECT_EQ("{\"shared_num\":\"" + std::to_string(limit) + "\"}", data(sem_path("k")));
        ASSERT_EQ(0, obj().get_semaphore_resource_num("k", &n));
        EXPECT_EQ(limit, n);
    }

    // An empty key gets the generic ZK_RET_ERROR, while a key with no node gets
    // ZK_RET_SEM_NOTEXIST from every operation that needs the node.
    const struct Case {
        const char* name;
        std::function<int()> op;
        int expected;
    } refusals[] = {
        {"has, empty key", [&] { return obj().has_semaphore(""); }, ZK_RET_ERROR},
        {"create, empty key", [&] { return obj().create_semaphore("", 1); }, ZK_RET_ERROR},
        {"set, empty key", [&] { return obj().set_semaphore_resource_num("", 1); }, ZK_RET_ERROR},
        {"get missing", [&] { return obj().get_semaphore_resource_num("nokey", &n); },
         ZK_RET_SEM_NOTEXIST},
        {"destroy missing", [&] { return obj().destroy_semaphore("nokey"); }, ZK_RET_SEM_NOTEXIST},
        {"try missing", [&] { return obj().try_acquire_semaphore("nokey"); }, ZK_RET_SEM_NOTEXIST},
        {"release missing", [&] { return obj().release_semaphore("nokey"); }, ZK_RET_SEM_NOTEXIST},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.op());
    }

    ASSERT_EQ(0, obj().create_semaphore("j", 1));
    std::vector<std::string> keys;
    vask::ResourcePool rp;
    ASSERT_EQ(0, obj().get_all_semaphores(&keys, rp));
    // The listing comes in no set order, so it is sorted before comparing.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ((std::vector<std::string>{"j", "k"}), keys);
    EXPECT_EQ(0, obj().destroy_semaphore("k"));
    EXPECT_EQ(ZOK, admin_->exists(sem_path("j")));
    EXPECT_EQ(ZNONODE, admin_->exists(sem_path("k")));
}

TEST_F(ZkSemaphore, HolderNodeNamesItsSessionHostAndProcess) {
    session_manager mine("mine");
    ASSERT_EQ(0, mine.connect(hosts_, root_, kUser, kPassword, true));
    sem_object obj(path("obj"), &mine);
    ASSERT_EQ(0, obj.create_semaphore("k", 2));
    ASSERT_EQ(0, obj.try_acquire_semaphore("k"));

    std::vector<std::string> children = holders("k");
    ASSERT_EQ(1u, children.size());
    std::string prefix = prefix_of(mine.session());
    // ZooKeeper appends a 10-digit zero-padded counter to sequential node names, so the name is
    // the session prefix followed by exactly ten digits.
    ASSERT_EQ(prefix.size() + 10, children[0].size()) << children[0];
    EXPECT_EQ(prefix, children[0].substr(0, prefix.size()));
    EXPECT_EQ(std::string::npos, children[0].find_first_not_of("0123456789", prefix.size()));

    char host[128] = "";
    gethostname(host, sizeof(host));
    // The holder text joins host name, process id and the session prefix, trailing dash included.
    std::string holder = std::string(host) + " pid:" + std::to_string(getpid()) + " sid:" + prefix;
    EXPECT_EQ("{\"holder\":\"" + holder + "\"}", data(sem_path("k") + "/" + children[0]));
    std::vector<std::string> expected_acl = admin_->acl(sem_path("k"));
    ASSERT_EQ(1u, expected_acl.size());
    // The holder child keeps the semaphore's single ACL entry and adds one for the local IPv4
    // address with permission 31, which is read, write, create, delete and admin together
    // (1+2+4+8+16).
    expected_acl.push_back("ip:" + local_ipv4() + ":31");
    EXPECT_EQ(expected_acl, admin_->acl(sem_path("k") + "/" + children[0]));
    std::vector<std::string> texts;
    ASSERT_EQ(0, obj.get_semaphore_holders("k", &texts));
    EXPECT_EQ(std::vector<std::string>{holder}, texts);

    // Another object of the same session finds the place and gives it up.
    sem_object again(path("obj"), &mine);
    ASSERT_EQ(0, again.try_acquire_semaphore("k"));
    // One session holds at most one child per semaphore, whichever of its objects asks.
    EXPECT_EQ(children, holders("k")) << "no second child for one session";
    EXPECT_EQ(0, again.release_semaphore("k"));
    EXPECT_TRUE(holders("k").empty());
    // Releasing with no child left still answers 0.
    EXPECT_EQ(0, obj.release_semaphore("k")) << "nothing left to give up";
}

TEST_F(ZkSemaphore, HeldSemaphoreRefusesTryDestroyAndObjectDelete) {
    ASSERT_EQ(0, obj().create_semaphore("k", 1));
    ASSERT_EQ(0, obj().create_semaphore("free", 5));
    auto other = other_session();
    sem_object theirs(path("obj"), other.get());
    bool held = true;
    // Starting from true shows that the call itself writes false when nothing is held.
    ASSERT_EQ(0, obj().has_unreleased_semaphore(&held));
    EXPECT_FALSE(held);
    ASSERT_EQ(0, theirs.try_acquire_semaphore("k"));
    std::vector<std::string> theirs_only = holders("k");
    ASSERT_EQ(1u, theirs_only.size());

    // With a limit of 1 already taken, a try answers busy and must take away any child it made for
    // itself.
    EXPECT_EQ(ZK_RET_SEM_BUSY, obj().try_acquire_semaphore("k"));
    EXPECT_EQ(theirs_only, holders("k")) << "a busy try leaves no child";
    EXPECT_EQ(ZK_RET_NODE_NOTEMPTY, obj().destroy_semaphore("k"));
    ASSERT_EQ(0, obj().has_unreleased_semaphore(&held));
    EXPECT_TRUE(held);
    stderr_capture err;
    // The refusal is returned as ZK_RET_ERROR and only the log line names the reason.
    EXPECT_EQ(ZK_RET_ERROR, obj().delete_from_cluster());
    EXPECT_TRUE(err.contains("Can't delete: still unreleased semaphore, " + path("obj")));
    // Even past that check the control node's removal stops at a held
    // semaphore instead of deleting another session's holder.
    EXPECT_EQ(ZK_RET_NODE_NOTEMPTY, obj().zk_node_delete_control_tree(path("obj/control_node")));
    EXPECT_EQ(theirs_only, holders("k"));

    ASSERT_EQ(0, theirs.release_semaphore("k"));
    // Once the other session lets go, the single place is free again.
    EXPECT_EQ(0, obj().try_acquire_semaphore("k"));
    EXPECT_EQ(0, obj().release_semaphore("k"));
    EXPECT_EQ(0, obj().delete_from_cluster());
    EXPECT_EQ(ZNONODE, admin_->exists(path("obj")));
}

TEST_F(ZkSemaphore, PlacesGoByCreationOrderUpToTheLimit) {
    ASSERT_EQ(0, obj().create_semaphore("k", 2));
    std::vector<std::unique_ptr<zk_safe_handle>> sessions;
    zkr_sem_t records[3];
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(open_handle(hosts_, credentials()));
        // Each record sits on its own raw session; the 100 and 2 are the pause in milliseconds
        // between reads of the semaphore node and the retry count (see the missing-node case
        // below).
        ASSERT_EQ(0,
                  zkr_sem_init(&records[i], sessions.back().get(), sem_path("k").c_str(), 100, 2));
    }
    // Wait answers 1 when the record's place, counted from 1 in creation order, is within the
    // limit and 0 when it is not: the third child is at place 3 against a limit of 2.
    EXPECT_EQ(1, zkr_sem_wait(&records[0]));
    EXPECT_EQ(1, zkr_sem_wait(&records[1]));
    EXPECT_EQ(0, zkr_sem_wait(&records[2]));
    EXPECT_EQ(3, records[2].place);
    EXPECT_EQ(2, records[2].shared_num);
    EXPECT_EQ(3u, holders("k").size());

    EXPECT_EQ(0, zkr_sem_post(&records[0]));
    // Isowner does not look again: it repeats what the last wait found.
    EXPECT_EQ(1, zkr_sem_isowner(&records[0])) << "the last placement's answer";
    // Removing the first child moves the third from place 3 to place 2, now within the limit of 2.
    EXPECT_EQ(1, zkr_sem_wait(&records[2])) << "the first place freed moves everyone up";
    EXPECT_EQ(2, records[2].place);
    EXPECT_EQ(2u, holders("k").size());
    EXPECT_EQ(0, zkr_sem_post(&records[0])) << "no child of this session: nothing to do";
    EXPECT_EQ(2u, holders("k").size());
    // Some records hold no child by now, so post's answer is ignored; destroy must still succeed
    // on each.
    for (zkr_sem_t& record : records) {
        zkr_sem_post(&record);
        EXPECT_EQ(0, zkr_sem_destroy(&record));
    }
    EXPECT_TRUE(holders("k").empty());
    // A null record, or a null handle or path, is refused with -1.
    EXPECT_EQ(-1, zkr_sem_init(nullptr, sessions[0].get(), "/x", 100, 2));
    EXPECT_EQ(-1, zkr_sem_wait(nullptr));
    // A record not yet initialised holds garbage; refusing it must not read it.
    for (bool null_handle : {true, false}) {
        SCOPED_TRACE(null_handle ? "null handle" : "null path");
        zkr_sem_t fresh;
        // A non-zero byte pattern stands in for an uninitialised record, so a refusal that read
        // its fields would meet garbage.
        memset(static_cast<void*>(&fresh), 0xa5, sizeof(fresh));
        stderr_capture err;
        EXPECT_EQ(-1, zkr_sem_init(&fresh, null_handle ? nullptr : sessions[0].get(),
                                   null_handle ? "/x" : nullptr, 100, 2));
        EXPECT_TRUE(err.contains("param error")) << err.text();
    }
}

// String limits take C-style bases (a leading 0x is hex, a leading 0 is octal); JSON numbers and
// vexpack strings are read too. Zero and negative values are read into shared_num but refused with
// -1, while unreadable data leaves shared_num at 0.
TEST_F(ZkSemaphore, LimitIsReadFromJsonOrVexpackData) {
    ASSERT_EQ(ZOK, admin_->create(path("sem")));
    auto session = open_handle(hosts_, credentials());
    const struct Case {
        const char* name;
        std::string data;
        int answer;
        int limit;
        std::string line;  // a line the client's log must show, or ""
    } cases[] = {
        {"decimal", "{\"shared_num\":\"2\"}", 1, 2, ""},
        {"hexadecimal", "{\"shared_num\":\"0x10\"}", 1, 16, ""},
        {"octal", "{\"shared_num\":\"010\"}", 1, 8, ""},
        {"number", "{\"shared_num\":4}", 1, 4, ""},
        {"vexpack", vexpack_writer::object({vexpack_writer::str("3", "shared_num")}), 1, 3, ""},
        {"zero", "{\"shared_num\":\"0\"}", -1, 0, "shared_num value error, 0"},
        {"negative", "{\"shared_num\":\"-2\"}", -1, -2, "shared_num value error, -2"},
        {"no number", "{\"shared_num\":\"two\"}", -1, 0,
         "Failed to deserialize node data, path:" + path("sem")},
        {"no limit", "{}", -1, 0, "Failed to deserialize node data, path:" + path("sem")},
        {"not a document", "garbage", -1, 0,
         "Failed to deserialize node data, path:" + path("sem")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZOK, admin_->set(path("sem"), c.data));
        // A fresh record per case on one session; post and destroy afterwards so no child is left
        // for the next case.
        zkr_sem_t record;
        ASSERT_EQ(0, zkr_sem_init(&record, session.get(), path("sem").c_str(), 100, 2));
        stderr_capture err;
        EXPECT_EQ(c.answer, zkr_sem_wait(&record));
        EXPECT_EQ(c.limit, record.shared_num);
        if (!c.line.empty()) {
            EXPECT_TRUE(err.contains(c.line)) << err.text();
        }
        zkr_sem_post(&record);
        zkr_sem_destroy(&record);
    }

    zkr_sem_t record;
    // No node at this path: with a 150 ms pause and 2 retries there are three reads and two
    // pauses, so at least 300 ms pass; -101 is ZNONODE in the ZooKeeper C client.
    ASSERT_EQ(0, zkr_sem_init(&record, session.get(), path("none").c_str(), 150, 2));
    stderr_capture err;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, zkr_sem_wait(&record));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300))
        << "two pauses between three reads";
    EXPECT_TRUE(err.contains("get node data " + path("none") + " error, try: 2")) << err.text();
    EXPECT_TRUE(err.contains("get node data " + path("none") + " error, -101")) << err.text();
    zkr_sem_destroy(&record);
}

TEST(ZkSemaphoreExpiry, AnExpiredSessionsPlaceIsLostAndTakenAnew) {
    // A private server, so ending a session there touches no other test's sessions.
    vorlin_test::private_zk_server server;
    std::string root = vorlin_test::unique_root_path();
    session_manager manager("expiring");
    ASSERT_EQ(0, manager.connect(server.hosts(), root, "u", "pw", true));
    sem_object obj(root, &manager);
    // The object's node, control node and semaphore are built by hand on the fresh server.
    ASSERT_EQ(0, obj.zk_node_create(root, "{}"));
    ASSERT_EQ(0, obj.zk_node_add_control_node(root));
    ASSERT_EQ(0, obj.create_semaphore("k", 1));
    ASSERT_EQ(0, obj.try_acquire_semaphore("k"));
    clientid_t old = manager.client();

    stderr_capture err;
    // The session is ended on the server, and the call returns once the manager's watcher has
    // logged the expiry; the manager then reconnects with a new session.
    ASSERT_TRUE(vorlin_test::end_session(server.hosts(), old, [&] {
        return err.contains("Session expired");
    })) << err.text();
    ASSERT_TRUE(wait_until([&] { return err.contains("zokeeper reconnect succeed"); }))
        << err.text();

    // The record still names the old session's child, which went with it.
    EXPECT_EQ(0, obj.try_acquire_semaphore("k"));
    // The try notices that its recorded child is gone, logs the loss and takes a new place under
    // the new session.
    EXPECT_TRUE(err.contains("lost semaphore " + root + "/control_node/semaphore/k")) << err.text();
    vorlin_test::zk_test_client admin(server.hosts(), "u:pw");
    std::vector<std::string> children = admin.children(root + "/control_node/semaphore/k");
    ASSERT_EQ(1u, children.size());
    // The one child left carries the new session's 19-character prefix, not the old one's.
    EXPECT_EQ(prefix_of(manager.session()), children[0].substr(0, 19));
    EXPECT_NE(old.client_id, static_cast<int64_t>(manager.session()));
    EXPECT_EQ(0, obj.release_semaphore("k"));
    // Release removes the new child, leaving the semaphore with no holders.
    EXPECT_TRUE(admin.children(root + "/control_node/semaphore/k").empty());
}

}  // namespace
