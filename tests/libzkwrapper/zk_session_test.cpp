// test-labels: services threads slow
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "libzkwrapper/zk_cluster_manager.h"
#include "libzkwrapper/zk_error.h"
#include "tests/support/test_services.h"
#include "tests/support/zk_test_client.h"

namespace {

using vorlin_test::stderr_capture;
using vorlin_test::wait_until;
using vorlin_test::zk_test_client;
using zkwrapper::ZK_RET_CONNECT_FAIL;
using zkwrapper::ZK_RET_ERROR;
using zkwrapper::ZK_RET_OK;

// The digest identity "user:<digest>" as the ZooKeeper server's own digest
// provider computes it for "user:password".
std::string server_digest_id(const std::string& credentials) {
    // The expected identity comes from the server's own provider, run in a JVM on the ZooKeeper
    // classpath, so the wrapper's digest is checked against the code that checks it at connect
    // time.
    std::string out = vorlin_test::run_program(
        {"java", "-cp", vorlin_test::zk_classpath(),
         "org.apache.zookeeper.server.auth.DigestAuthenticationProvider", credentials});
    // The provider prints "<credentials>-><id>" after the logging library's notices.
    std::string marker = credentials + "->";
    // Searching from the end takes the last "<credentials>->" in the output, so earlier log text
    // cannot be read as the result.
    size_t at = out.rfind(marker);
    if (at == std::string::npos) throw std::runtime_error("no digest in: " + out);
    size_t end = out.find('\n', at);
    // The id runs from just past the marker to the next newline, or to the end if there is none;
    // for "u:p->u:X=\n", at is 0, the marker has 5 characters and end is 9, so 9 - 0 - 5 = 4
    // characters give "u:X=".
    return out.substr(at + marker.size(),
                      end == std::string::npos ? std::string::npos : end - at - marker.size());
}

// Gives the tests the session the manager holds.
class test_manager : public zkwrapper::zk_search_cluster_manager {
public:
    test_manager() : zk_search_cluster_manager("test") {}
    // Exposes the base class's protected session id read-only, so a test can see that a real
    // session was set up.
    const clientid_t& session() const { return myid_; }
};

TEST(ZkDigest, MatchesTheServersOwnDigestProvider) {
    // The cases cover an empty user, an empty password, colons inside the password and multi-byte
    // UTF-8 bytes in both parts.
    const struct {
        std::string user, password;
    } cases[] = {{"super", "secret"},
                 {"", "pw"},
                 {"u", "p:with:colons"},
                 {"bob", ""},
                 {"\xe7\x94\xa8", "p\xc3\xa4ss"}};
    for (const auto& c : cases) {
        std::string credentials = c.user + ":" + c.password;
        std::string digest = zkwrapper::sha_base64_encode(
            credentials.data(), static_cast<unsigned>(credentials.size()));
        // 28 characters is the base64 length of a 20-byte hash: 7 groups of 3 bytes, the last one
        // padded, times 4.
        EXPECT_EQ(28u, digest.size());
        EXPECT_EQ(server_digest_id(credentials), c.user + ":" + digest) << credentials;
    }
}

TEST(ZkState, NamesEveryStateAndRejectsTheRest) {
    const struct {
        int state;
        const char* name;
    } cases[] = {{0, "CLOSED_STATE"},
                 {ZOO_CONNECTING_STATE, "CONNECTING_STATE"},
                 {ZOO_ASSOCIATING_STATE, "ASSOCIATING_STATE"},
                 {ZOO_CONNECTED_STATE, "CONNECTED_STATE"},
                 {ZOO_EXPIRED_SESSION_STATE, "EXPIRED_SESSION_STATE"},
                 {ZOO_AUTH_FAILED_STATE, "AUTH_FAILED_STATE"},
                 {42, "INVALID_STATE"},
                 {999, "INVALID_STATE"}};
    // Any number that is not a known state, such as 42 or 999, gets the same INVALID_STATE text.
    for (const auto& c : cases) EXPECT_STREQ(c.name, zkwrapper::state2String(c.state)) << c.state;
}

// A tree only the digest identity of `credentials` may read and change:
// root and one child.
void make_protected_tree(const std::string& hosts, const std::string& root,
                         const std::string& credentials) {
    zk_test_client admin(hosts, credentials);
    std::string id = server_digest_id(credentials);
    // The root must exist before its child can be created under it.
    ASSERT_EQ(ZOK, admin.create_with_digest_acl(root, id));
    ASSERT_EQ(ZOK, admin.create_with_digest_acl(root + "/child", id));
}

bool tree_exists(const std::string& hosts, const std::string& root) {
    // The reader connects without credentials, and ZooKeeper's exists checks no ACL on the node,
    // so it sees protected trees too.
    zk_test_client reader(hosts);
    return reader.exists(root) == ZOK;
}

TEST(ZkConnect, ConnectsAndEndsTheSession) {
    stderr_capture err;
    test_manager manager;
    // connection_state answers 1 while there is no connection and 0 once connected.
    EXPECT_EQ(1, manager.connection_state());
    ASSERT_EQ(0, manager.connect(vorlin_test::zk_hosts(), "/r", "user", "pw", true));
    EXPECT_EQ(0, manager.connection_state());
    EXPECT_EQ(ZOO_CONNECTED_STATE, manager.get_zk_state());
    EXPECT_NE(0, manager.session().client_id);
    EXPECT_EQ(vorlin_test::zk_hosts(), manager.get_server_list());
    EXPECT_EQ("/r", manager.get_root_path());
    // tickTime 200 caps every session at 20 ticks.
    EXPECT_TRUE(err.contains("zookeeper negotiated timeout is 4000")) << err.text();

    EXPECT_EQ(0, manager.disconnect());
    EXPECT_EQ(1, manager.connection_state());
    // After disconnect the handle reports 0, which state2String names CLOSED_STATE.
    EXPECT_EQ(0, manager.get_zk_state());
}

TEST(ZkConnect, DigestCredentialsOpenTheUsersOwnNodesOnly) {
    const struct {
        const char* user;
        const char* password;
        // Each tree is owned by "<user>:pw", so only the "pw" cases may clear it; with the wrong
        // password clear fails and the tree stays.
        int clear_answer;
    } cases[] = {{"alice", "pw", ZK_RET_OK},
                 {"alice", "wrong", ZK_RET_ERROR},
                 {"", "pw", ZK_RET_OK},
                 {"", "wrong", ZK_RET_ERROR}};
    for (const auto& c : cases) {
        std::string owner = std::string(c.user) + ":pw";
        SCOPED_TRACE(std::string(c.user) + ":" + c.password);
        // Each case gets a fresh root, so a tree left by a failed clear cannot disturb the next
        // case.
        std::string root = vorlin_test::unique_root_path();
        make_protected_tree(vorlin_test::zk_hosts(), root, owner);
        stderr_capture err;
        test_manager manager;
        // A wrong password is accepted at connect; it shows up on the nodes.
        ASSERT_EQ(0, manager.connect(vorlin_test::zk_hosts(), root, c.user, c.password, true));
        EXPECT_EQ(c.clear_answer, manager.clear());
        EXPECT_EQ(c.clear_answer != ZK_RET_OK, tree_exists(vorlin_test::zk_hosts(), root));
        if (*c.user == '\0') {
            EXPECT_TRUE(err.contains("username is null, no digest acl used")) << err.text();
        }
    }
}

TEST(ZkConnect, UnreachableEnsembleKeepsTheFirstHandleWhichAuthenticatesOnceUp) {
    // The server is not running until start() below, so both connects find no ensemble to reach.
    vorlin_test::private_zk_server server(200, false);
    std::string root = vorlin_test::unique_root_path();
    stderr_capture err;
    test_manager manager;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ZK_RET_CONNECT_FAIL, manager.connect(server.hosts(), root, "carol", "pw", true));
    // A failed connect still waits at least 10 seconds for the session before it answers.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(err.contains("zoo_state() not connected: state=")) << err.text();
    EXPECT_EQ(1, manager.connection_state());
    // A second failure closes only its own handle.
    EXPECT_EQ(ZK_RET_CONNECT_FAIL, manager.connect(server.hosts(), root, "carol", "pw", true));

    server.start();
    // The first handle was kept open through both failures, so it connects on its own once the
    // server is up.
    ASSERT_TRUE(wait_until([&] { return manager.connection_state() == 0; }))
        << "the first handle must still be there and connect in the background\n"
        << err.text();
    make_protected_tree(server.hosts(), root, "carol:pw");
    // The credentials are added in the background after the connection comes up, so clear is
    // retried for up to 5 seconds.
    EXPECT_TRUE(wait_until([&] { return manager.clear() == 0; }, std::chrono::seconds(5)))
        << "the background connection must add the credentials";
    // The tree is gone only if clear ran with carol's digest identity.
    EXPECT_FALSE(tree_exists(server.hosts(), root));
}

}  // namespace
