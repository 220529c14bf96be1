// test-labels: threads timing
// Connection authentication in front of an echo service on loopback:
// clients from different 127.x addresses, with and without the handshake,
// against each mode; hostile handshakes; reloads that change, and reloads
// that fail and change nothing.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "authrotopool/authrotopool.h"
#include "configure/Configure.h"
#include "tests/support/pool_echo_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"

using vorlin_test::closed_by_peer;
using vorlin_test::connect_loopback;
using vorlin_test::echo_once;
using vorlin_test::pool_echo_server;
using vorlin_test::recv_within;
using vorlin_test::send_all;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

namespace {

const char kSecret[] = "s3cret-token";

const char kNoSection[] = "[daemon]\nport : 6666\n";
const char kModeFive[] = "[auth_server]\nmode : 5\n@white_ip : 127.0.0.1\n";
const char kListEmpty[] = "[auth_server]\nmode : 1\n";
const char kListOne[] = "[auth_server]\nmode : 1\n@white_ip : 127.0.0.1\n";
const char kHandshake[] =
    "[auth_server]\nmode : 2\n@white_ip : 127.0.0.1\n@token : s3cret-token\n@token : other\n";

// What a client met: the 4-byte reply (-1: none) and whether a request on
// the connection was echoed afterwards.
struct outcome {
    int reply = -1;
    bool served = false;
};

std::string head(uint32_t magic, int32_t type, uint32_t len) {
    auth_msg msg{magic, type, len};
    return std::string(reinterpret_cast<const char*>(&msg), sizeof(msg));
}

std::string token_handshake(const std::string& token) {
    return head(kAuthMagic, 1, static_cast<uint32_t>(token.size())) + token;
}

struct auth_fixture : public ::testing::Test {
    temp_dir dir;
    authrotopool pool;
    std::unique_ptr<pool_echo_server> server;

    void SetUp() override {
        vorlin_test::use_step_clock(pool);
        server.reset(new pool_echo_server(pool, 2));
    }

    int load(const std::string& text) {
        dir.write("auth.conf", text);
        vexcfg::Configure conf;
        if (conf.load(dir.path().c_str(), "auth.conf") != 0) return -99;
        return pool.load_conf(conf);
    }

    // Connects from source. Without a handshake the opening is a request
    // that must come back (empty: the client stays silent and must not be
    // closed). A handshake is sent (the sending side then shut when asked),
    // its reply read when the head is whole, and a request tried once it
    // admitted the client; otherwise the client must be closed.
    outcome visit(const char* source, const std::string& opening, bool shut_after = false) {
        outcome seen;
        int fd = connect_loopback(server->port(), source);
        EXPECT_GE(fd, 0);
        if (opening.empty() || opening[0] != '\xff') {
            seen.served = opening.empty() ? !closed_by_peer(fd, 1000) : echo_once(fd, opening);
            close(fd);
            return seen;
        }
        send_all(fd, opening.data(), opening.size());
        if (shut_after) shutdown(fd, SHUT_WR);
        int32_t reply = 0;
        if (opening.size() >= sizeof(auth_msg) &&
            recv_within(fd, &reply, sizeof(reply), 5000) == sizeof(reply)) {
            seen.reply = reply;
        }
        if (seen.reply == 0 && !shut_after) {
            seen.served = echo_once(fd, "ping");
        } else {
            EXPECT_TRUE(closed_by_peer(fd)) << source;
        }
        close(fd);
        return seen;
    }
};

}  // namespace

TEST_F(auth_fixture, ModesAdmitOrRefuseEachKindOfClient) {
    const std::string ping = "ping";
    const std::string magic = head(kAuthMagic, 1, 0).substr(0, 4);
    struct Case {
        const char* what;
        const char* conf;
        const char* source;
        std::string opening;
        bool shut_after;
        int reply;
        bool served;
        const char* line;
    } cases[] = {
        {"no section", kNoSection, "127.0.0.2", ping, false, -1, true,
         "no auth_server configed, no auth enabled"},
        {"mode 5 counts as 0", kModeFive, "127.0.0.2", ping, false, -1, true, "insert new socket["},
        {"empty white list", kListEmpty, "127.0.0.1", ping, false, -1, false,
         "white ip auth failed, request from invalid ip 127.0.0.1"},
        {"listed", kListOne, "127.0.0.1", ping, false, -1, true, "add white ip:127.0.0.1"},
        {"not listed", kListOne, "127.0.0.2", ping, false, -1, false,
         "white ip auth failed, request from invalid ip 127.0.0.2"},
        {"mode 2 listed, no handshake", kHandshake, "127.0.0.1", ping, false, -1, true,
         "token authenticator enabled, 2 items"},
        {"mode 2 not listed, no handshake", kHandshake, "127.0.0.2", ping, false, -1, false,
         "white ip auth failed"},
        {"known token", kHandshake, "127.0.0.2", token_handshake(kSecret), false, AuthSucceed, true,
         "IP[127.0.0.2]"},
        {"token prefix", kHandshake, "127.0.0.2", token_handshake("s3cret-toke"), false, AuthFailed,
         false, "token auth failed, request from 127.0.0.2 with invalid token ******"},
        {"token with more", kHandshake, "127.0.0.2", token_handshake("s3cret-token!"), false,
         AuthFailed, false, "with invalid token ******"},
        {"token ends at its NUL", kHandshake, "127.0.0.2",
         token_handshake(std::string(kSecret) + std::string(1, '\0') + "tail"), false, AuthSucceed,
         true, "IP[127.0.0.2]"},
        {"type 0 listed", kHandshake, "127.0.0.1", head(kAuthMagic, 0, 0), false, AuthSucceed, true,
         "IP[127.0.0.1]"},
        {"type 0 not listed", kHandshake, "127.0.0.2", head(kAuthMagic, 0, 0), false, AuthFailed,
         false, "invalid ip 127.0.0.2"},
        {"unknown type", kHandshake, "127.0.0.1", head(kAuthMagic, 7, 0), false, AuthError, false,
         "invalid auth type from 127.0.0.1 with 7"},
        {"huge auth_len", kHandshake, "127.0.0.2", head(kAuthMagic, 1, 0xFFFFFFFF), false,
         AuthError, false, "token auth got too long msg from 127.0.0.2, 4294967295>1024"},
        {"token cut by a close", kHandshake, "127.0.0.2",
         head(kAuthMagic, 1, 12) + std::string(kSecret, 5), true, AuthError, false,
         "token auth got too short msg ******, 5<12"},
        {"token cut by silence", kHandshake, "127.0.0.2",
         head(kAuthMagic, 1, 12) + std::string(kSecret, 5), false, AuthError, false,
         "token auth got too short msg ******, 5<12"},
        {"silent client", kHandshake, "127.0.0.1", "", false, -1, false,
         "auth client 127.0.0.1 blocked 100 ms after connect, refused"},
        {"magic then silence", kHandshake, "127.0.0.2", magic, false, -1, false,
         "auth peek head from 127.0.0.2 failed ret 4"},
        {"half a magic", kHandshake, "127.0.0.2", magic.substr(0, 2), false, -1, false,
         "auth peek magic num from 127.0.0.2 failed ret 2"},
    };
    stderr_capture err;
    for (const Case& c : cases) {
        ASSERT_EQ(0, load(c.conf)) << c.what;
        outcome seen = visit(c.source, c.opening, c.shut_after);
        EXPECT_EQ(c.reply, seen.reply) << c.what;
        EXPECT_EQ(c.served, seen.served) << c.what;
        EXPECT_TRUE(err.contains(c.line)) << c.what;
        // The service goes on for the next client.
        if (c.conf == kHandshake) {
            EXPECT_TRUE(visit("127.0.0.2", token_handshake(kSecret)).served) << c.what;
        }
    }
    EXPECT_TRUE(err.contains("load token conf ******"));
    EXPECT_FALSE(err.contains("s3cret")) << "a token reached the log";
}

TEST_F(auth_fixture, ReloadReplacesTheListsAndAFailedOneChangesNothing) {
    stderr_capture err;
    ASSERT_EQ(0, load("[auth_server]\nmode : 1\n@white_ip : 127.0.0.1\n@white_ip : 127.0.0.3\n"));
    EXPECT_TRUE(visit("127.0.0.3", "ping").served);

    // A dropped address is refused from then on.
    ASSERT_EQ(0, load(kListOne));
    EXPECT_FALSE(visit("127.0.0.3", "ping").served);

    struct Case {
        const char* what;
        const char* conf;
        const char* line;
    } failing[] = {
        {"bad address", "[auth_server]\nmode : 0\n@white_ip : 10.0.0.300\n",
         "convert white ip 10.0.0.300 failed 0"},
        {"bad address after a good one",
         "[auth_server]\nmode : 1\n@white_ip : 127.0.0.3\n@white_ip : x\n",
         "authenticator 0 load conf failed"},
        {"mode not a number", "[auth_server]\nmode : two\n", "read auth_server/mode failed error="},
    };
    for (const Case& c : failing) {
        EXPECT_EQ(-1, load(c.conf)) << c.what;
        EXPECT_TRUE(err.contains(c.line)) << c.what;
        // Mode 1 and the one listed address are still in force.
        EXPECT_FALSE(visit("127.0.0.3", "ping").served) << c.what;
        EXPECT_TRUE(visit("127.0.0.1", "ping").served) << c.what;
    }
    EXPECT_TRUE(err.contains("auth ep loading conf"));
}

TEST_F(auth_fixture, ReloadUnderLoadNeverRefusesAClientListedThroughout) {
    const char both[] = "[auth_server]\nmode : 1\n@white_ip : 127.0.0.1\n@white_ip : 127.0.0.2\n";
    stderr_capture err;
    ASSERT_EQ(0, load(both));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, served{0}, toggled{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            while (!done) {
                int fd = connect_loopback(server->port(), "127.0.0.1");
                if (echo_once(fd, "listed")) {
                    served.fetch_add(1);
                } else {
                    failures.fetch_add(1);
                }
                close(fd);
            }
        });
    }
    // Admitted or closed, depending on the moment: it must never hang.
    clients.emplace_back([&] {
        while (!done) {
            int fd = connect_loopback(server->port(), "127.0.0.2");
            echo_once(fd, "sometimes");
            toggled.fetch_add(1);
            close(fd);
        }
    });
    // Reloads go on while the clients come and go.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 100 || served < 200 || toggled < 20; ++i) {
        ASSERT_EQ(0, load(i % 2 == 0 ? kListOne : both)) << i;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clients made no progress";
    }
    done = true;
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(0, failures.load());

    ASSERT_EQ(0, load(kListOne));
    EXPECT_FALSE(visit("127.0.0.2", "ping").served);
    EXPECT_TRUE(visit("127.0.0.1", "ping").served);
}
