// test-labels: services threads slow
// Sessions that end or pause under the manager, on private servers.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "libzkwrapper/zk_cluster_manager.h"
#include "tests/support/test_services.h"
#include "tests/support/zk_test_client.h"

namespace {

using vorlin_test::private_zk_server;
using vorlin_test::stderr_capture;
using vorlin_test::wait_until;
using vorlin_test::zk_test_client;

class test_manager : public zkwrapper::zk_search_cluster_manager {
public:
    test_manager() : zk_search_cluster_manager("test") {}
    const clientid_t& session() const { return myid_; }
};

// Root and one child that only "user:pw" may read and change.
void make_protected_tree(const std::string& hosts, const std::string& root,
                         const std::string& credentials) {
    zk_test_client admin(hosts, credentials);
    std::string digest =
        zkwrapper::sha_base64_encode(credentials.data(), static_cast<unsigned>(credentials.size()));
    std::string id = credentials.substr(0, credentials.find(':')) + ":" + digest;
    ASSERT_EQ(ZOK, admin.create_with_digest_acl(root, id));
    ASSERT_EQ(ZOK, admin.create_with_digest_acl(root + "/child", id));
}

// Ends the manager's session on the server and waits until its watcher has
// seen one more expiry.
void expire_session(const std::string& hosts, const test_manager& manager,
                    const stderr_capture& err) {
    const size_t seen = err.count("Session expired");
    ASSERT_TRUE(vorlin_test::end_session(hosts, manager.session(), [&] {
        return err.count("Session expired") > seen;
    })) << err.text();
}

// Server a goes silent; the client moves on to b, which has never heard of
// the session and reports it expired. Every new session then waits on
// silent a first, so the reconnection cannot finish while a is paused.
void start_endless_reconnection(private_zk_server& a, private_zk_server& b, test_manager& manager,
                                const stderr_capture& err) {
    zoo_deterministic_conn_order(1);
    ASSERT_EQ(0, manager.connect(a.hosts() + "," + b.hosts(), "/r", "frank", "pw", true));
    a.pause();
    ASSERT_TRUE(wait_until([&] { return err.contains("Session expired. try to reconnecting..."); }))
        << err.text();
    // Well inside the first attempt of the reconnection.
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(ZkReconnect, ExpiredSessionIsReplacedAndAuthenticatedAgain) {
    private_zk_server server;
    std::string root = vorlin_test::unique_root_path();
    stderr_capture err;
    test_manager manager;
    ASSERT_EQ(0, manager.connect(server.hosts(), root, "dave", "pw", true));
    clientid_t old = manager.session();
    expire_session(server.hosts(), manager, err);
    ASSERT_TRUE(wait_until([&] { return err.contains("zokeeper reconnect succeed"); }))
        << err.text();
    EXPECT_TRUE(err.contains("Session expired. try to reconnecting...")) << err.text();
    EXPECT_EQ(1u, err.count("zookeeper reconnect result:0")) << err.text();
    EXPECT_NE(old.client_id, manager.session().client_id);
    EXPECT_EQ(0, manager.connection_state());

    make_protected_tree(server.hosts(), root, "dave:pw");
    EXPECT_EQ(0, manager.clear()) << "the new session must carry the credentials";
}

TEST(ZkReconnect, SessionResumesAfterServerOutage) {
    // tickTime 2000: the manager's session gets the server's longest time-out,
    // 20 ticks. The restarted server counts it afresh from its own start.
    private_zk_server server(2000);
    const auto session_timeout = std::chrono::seconds(40);
    std::string root = vorlin_test::unique_root_path();
    make_protected_tree(server.hosts(), root, "erin:pw");
    stderr_capture err;
    test_manager manager;
    ASSERT_EQ(0, manager.connect(server.hosts(), root, "erin", "pw", true));
    int64_t session = manager.session().client_id;

    server.stop();
    ASSERT_TRUE(wait_until([&] { return manager.connection_state() == 1; }));
    EXPECT_NE(0, manager.clear());
    // How often the credentials were answered on the lost connection is the
    // client's business: their answer may have been lost with it, or they
    // went out twice when connect() added them just as the client sent its
    // list on the new connection. Nothing more comes from that connection.
    const char* const added = "Authentication scheme digest succeeded";
    const size_t answered_before = err.count(added);

    server.start();
    // The client tries again every sixtieth of the time-out; however loaded
    // the machine, the session outlives the server's restart by no more than
    // the whole time-out. Only the re-sent credentials open the protected
    // tree to the resumed connection.
    EXPECT_TRUE(wait_until([&] { return manager.clear() == 0; }, session_timeout));
    EXPECT_EQ(session, manager.session().client_id);
    EXPECT_FALSE(err.contains("Session expired")) << err.text();
    // The client library re-sends the one entry it holds; the manager adds
    // nothing of its own on a resumed session. The answer may be logged just
    // after the first request of the resumed session succeeds.
    EXPECT_TRUE(wait_until([&] { return err.count(added) > answered_before; })) << err.text();
    EXPECT_EQ(answered_before + 1, err.count(added)) << err.text();
}

TEST(ZkReconnect, DestroyingTheManagerEndsAPendingReconnection) {
    private_zk_server a, b;
    stderr_capture err;
    auto manager = std::make_unique<test_manager>();
    ASSERT_NO_FATAL_FAILURE(start_endless_reconnection(a, b, *manager, err));

    auto started = std::chrono::steady_clock::now();
    manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_FALSE(err.contains("zokeeper reconnect succeed")) << err.text();
    a.resume();
}

TEST(ZkReconnect, DisconnectEndsAPendingReconnectionAndLeavesNoSession) {
    private_zk_server a, b;
    stderr_capture err;
    test_manager manager;
    ASSERT_NO_FATAL_FAILURE(start_endless_reconnection(a, b, manager, err));

    auto closing = std::async(std::launch::async, [&] { return manager.disconnect(); });
    bool prompt = closing.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // A disconnect() stuck behind the reconnection returns only once the
    // reconnection has got through.
    a.resume();
    EXPECT_EQ(0, closing.get());
    EXPECT_TRUE(prompt) << "disconnect() waited for the reconnection";
    EXPECT_EQ(0, manager.get_zk_state()) << "no session may be left";
    EXPECT_FALSE(err.contains("zokeeper reconnect succeed")) << err.text();

    // Stopping that reconnection must not keep the next session from
    // reconnecting after its own expiry.
    ASSERT_EQ(0, manager.connect(b.hosts(), "/r", "frank", "pw", true));
    expire_session(b.hosts(), manager, err);
    EXPECT_TRUE(wait_until([&] { return err.contains("zokeeper reconnect succeed"); }))
        << err.text();
    EXPECT_EQ(0, manager.connection_state());
}

}  // namespace
