// test-labels: threads
// The judge of new connections as the daemon's pool thread asks it: by the
// peer's address at accept and, in the handshake mode, by the bytes a
// connection opens with (the server's reader hands them over; the judge
// reads no socket). Every mode against each kind of peer and opening,
// hostile handshakes, the loopback-only default, reloads that change and
// reloads that fail and change nothing, and reloads while judging.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "authrotopool/authrotopool.h"
#include "configure/Configure.h"
#include "tests/support/test_util.h"

using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

namespace {

const char kSecret[] = "s3cret-token";

const char kNoSection[] = "[daemon]\nport : 6666\n";
const char kNoMode[] = "[auth_server]\n@white_ip : 10.1.2.3\n";
const char kOpen[] = "[auth_server]\nmode : 0\n";
const char kModeFive[] = "[auth_server]\nmode : 5\n@white_ip : 127.0.0.1\n";
const char kListEmpty[] = "[auth_server]\nmode : 1\n";
const char kListOne[] = "[auth_server]\nmode : 1\n@white_ip : 127.0.0.1\n";
const char kHandshake[] =
    "[auth_server]\nmode : 2\n@white_ip : 127.0.0.1\n@token : s3cret-token\n@token : other\n";

// Builds the raw bytes of an auth_msg header as they lie in memory, filled in member order from
// magic, type and len; the string is always sizeof(auth_msg) bytes long.
std::string head(uint32_t magic, int32_t type, uint32_t len) {
    auth_msg msg{magic, type, len};
    return std::string(reinterpret_cast<const char*>(&msg), sizeof(msg));
}

// A type 1 header whose length field is the token's byte count, followed by the token. For kSecret
// that is sizeof(auth_msg) + 12 bytes, which the "known token" case expects to be taken whole.
std::string token_handshake(const std::string& token) {
    return head(kAuthMagic, 1, static_cast<uint32_t>(token.size())) + token;
}

// A peer at a dotted address; the text lives as long as the object.
struct peer_at {
    // Owns the dotted text, so the pointer stored in peer stays valid for as long as this object
    // lives.
    std::string ip;
    auth_peer peer;
    explicit peer_at(const char* dotted) : ip(dotted) {
        in_addr addr{};
        // inet_pton writes the address in network byte order; its answer is not checked, so every
        // source used here is a literal dotted address.
        inet_pton(AF_INET, dotted, &addr);
        peer = {addr.s_addr, ip.c_str()};
    }
};

// How a connection fared: the verdict, the handshake bytes taken and the
// 4-byte reply sent (-1: none).
struct judged {
    // The answer of judge_peer, or of the later steps when judge_peer asked for the opening.
    int verdict;
    // Bytes of the opening that judge_opening reports it consumed; 0 when the opening was never
    // judged or was cut short.
    size_t used;
    int reply;
};

// Each test gets its own temp directory and pool, but judging goes through g_auth_server. The
// tests expect pool.load_conf to change what that global judges, and that state outlives a single
// load.
struct auth_fixture : public ::testing::Test {
    temp_dir dir;
    authrotopool pool;

    // Writes the text as auth.conf and loads it. The answer is -99 when the file itself fails to
    // load, else the pool's load_conf answer (0 or -1 in these tests).
    int load(const std::string& text) {
        dir.write("auth.conf", text);
        vexcfg::Configure conf;
        if (conf.load(dir.path().c_str(), "auth.conf") != 0) return -99;
        return pool.load_conf(conf);
    }

    // Judges a connection from `source` whose peer sends `opening` and then
    // stops (time out, or its close when `closed`).
    judged visit(const char* source, const std::string& opening, bool closed = false) {
        peer_at at(source);
        // The pool thread's order of steps: judge the peer at accept (socket 7, which the logged
        // line "insert new socket[7]" shows), then its opening only when the peer's verdict asks
        // for one.
        judged seen{g_auth_server.judge_peer(7, at.peer), 0, -1};
        if (seen.verdict != AUTH_OPENING) return seen;
        seen.verdict = g_auth_server.judge_opening(at.peer, opening.data(), opening.size(),
                                                   &seen.used, &seen.reply);
        // Still undecided after the bytes the peer sent: opening_cut chooses the reply, with
        // !closed telling silence from a close. The connection is then recorded as refused. For
        // example, 5 of 12 announced token bytes leave used at 0 and reply AuthError.
        if (seen.verdict == AUTH_OPENING) {
            seen.reply =
                g_auth_server.opening_cut(at.peer, opening.data(), opening.size(), !closed);
            seen.verdict = AUTH_REFUSE;
        }
        return seen;
    }

    // The opening only matters when judge_peer answers AUTH_OPENING; true only for AUTH_ADMIT.
    bool admits(const char* source) { return visit(source, "ping").verdict == AUTH_ADMIT; }
};

}  // namespace

// Each case loads its own configuration first, so verdicts never depend on earlier cases.
TEST_F(auth_fixture, ModesAdmitOrRefuseEachKindOfPeerAndOpening) {
    // An ordinary request opens with version 0.
    const std::string request = std::string(4, '\0') + "rest of a request";
    // Only the first four bytes of a header, used to show that a peer stopping after them is
    // refused.
    const std::string magic = head(kAuthMagic, 1, 0).substr(0, 4);
    const size_t kHead = sizeof(auth_msg);
    struct Case {
        const char* what;
        const char* conf;
        const char* source;
        std::string opening;
        bool closed;
        int verdict;
        size_t used;
        int reply;
        const char* line;
    } cases[] = {
        {"mode 5 counts as 0", kModeFive, "10.9.9.9", request, false, AUTH_ADMIT, 0, -1,
         "insert new socket[7] to rotopool peer information: IP[10.9.9.9]"},
        {"empty white list", kListEmpty, "127.0.0.1", request, false, AUTH_REFUSE, 0, -1,
         "white ip auth failed, request from invalid ip 127.0.0.1"},
        {"listed", kListOne, "127.0.0.1", request, false, AUTH_ADMIT, 0, -1,
         "add white ip:127.0.0.1"},
        {"not listed", kListOne, "127.0.0.2", request, false, AUTH_REFUSE, 0, -1,
         "white ip auth failed, request from invalid ip 127.0.0.2"},
        {"mode 2 listed, no handshake", kHandshake, "127.0.0.1", request, false, AUTH_ADMIT, 0, -1,
         "token authenticator enabled, 2 items"},
        {"mode 2 not listed, no handshake", kHandshake, "127.0.0.2", request, false, AUTH_REFUSE, 0,
         -1, "white ip auth failed"},
        {"known token", kHandshake, "127.0.0.2", token_handshake(kSecret), false, AUTH_ADMIT,
         kHead + 12, AuthSucceed, "IP[127.0.0.2]"},
        {"the request behind a handshake is not taken", kHandshake, "127.0.0.2",
         token_handshake(kSecret) + request, false, AUTH_ADMIT, kHead + 12, AuthSucceed, ""},
        {"token prefix", kHandshake, "127.0.0.2", token_handshake("s3cret-toke"), false,
         AUTH_REFUSE, kHead + 11, AuthFailed,
         "token auth failed, request from 127.0.0.2 with invalid token ******"},
        {"token with more", kHandshake, "127.0.0.2", token_handshake("s3cret-token!"), false,
         AUTH_REFUSE, kHead + 13, AuthFailed, "with invalid token ******"},
        {"token ends at its NUL", kHandshake, "127.0.0.2",
         token_handshake(std::string(kSecret) + std::string(1, '\0') + "tail"), false, AUTH_ADMIT,
         kHead + 17, AuthSucceed, ""},
        {"type 0 listed", kHandshake, "127.0.0.1", head(kAuthMagic, 0, 0), false, AUTH_ADMIT, kHead,
         AuthSucceed, ""},
        {"type 0 not listed", kHandshake, "127.0.0.2", head(kAuthMagic, 0, 0), false, AUTH_REFUSE,
         kHead, AuthFailed, "invalid ip 127.0.0.2"},
        {"unknown type", kHandshake, "127.0.0.1", head(kAuthMagic, 7, 0), false, AUTH_REFUSE, kHead,
         AuthError, "invalid auth type from 127.0.0.1 with 7"},
        // Refused at once: its bytes are never waited for.
        {"huge auth_len", kHandshake, "127.0.0.2", head(kAuthMagic, 1, 0xFFFFFFFF), false,
         AUTH_REFUSE, kHead, AuthError,
         "token auth got too long msg from 127.0.0.2, 4294967295>1024"},
        {"token cut by a close", kHandshake, "127.0.0.2",
         head(kAuthMagic, 1, 12) + std::string(kSecret, 5), true, AUTH_REFUSE, 0, AuthError,
         "token auth got too short msg ******, 5<12"},
        {"token cut by silence", kHandshake, "127.0.0.2",
         head(kAuthMagic, 1, 12) + std::string(kSecret, 5), false, AUTH_REFUSE, 0, AuthError,
         "token auth got too short msg ******, 5<12"},
        {"silent client", kHandshake, "127.0.0.1", "", false, AUTH_REFUSE, 0, -1,
         "auth client 127.0.0.1 blocked 100 ms after connect, refused"},
        {"closed at once", kHandshake, "127.0.0.1", "", true, AUTH_REFUSE, 0, -1,
         "auth peek magic num from 127.0.0.1 failed ret 0"},
        {"magic then silence", kHandshake, "127.0.0.2", magic, false, AUTH_REFUSE, 0, -1,
         "auth peek head from 127.0.0.2 failed ret 4"},
        {"half a magic", kHandshake, "127.0.0.2", magic.substr(0, 2), false, AUTH_REFUSE, 0, -1,
         "auth peek magic num from 127.0.0.2 failed ret 2"},
    };
    stderr_capture err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, load(c.conf));
        judged seen = visit(c.source, c.opening, c.closed);
        EXPECT_EQ(c.verdict, seen.verdict);
        EXPECT_EQ(c.used, seen.used);
        EXPECT_EQ(c.reply, seen.reply);
        EXPECT_TRUE(err.contains(c.line));
    }
    // Tokens are masked when logged; the next check makes sure no part of the secret's text
    // reached stderr in any case.
    EXPECT_TRUE(err.contains("load token conf ******"));
    EXPECT_FALSE(err.contains("s3cret")) << "a token reached the log";
}

// Both configurations without a mode are expected to fall back to AUTH_MODE_LOOPBACK, and a later
// reload that drops the section again returns to it.
TEST_F(auth_fixture, AConfigurationWithoutAModeAdmitsLoopbackPeersOnly) {
    struct Case {
        const char* what;
        const char* conf;
        bool remote_admitted;
        const char* line;  // once per load
    } cases[] = {
        {"no section", kNoSection, false,
         "no auth_server configed, only loopback peers (127.0.0.0/8) may run commands; write mode "
         ": 0 in [auth_server] to admit every peer, or mode 1 or 2 with @white_ip to admit the "
         "listed ones"},
        {"mode 0 written", kOpen, true, ""},
        // A reload that drops the section comes back to the default.
        {"section dropped again", kNoSection, false, "no auth_server configed, only loopback"},
        {"no mode key", kNoMode, false, "auth_server/mode not configed, only loopback peers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture per case, so the count below shows the default's warning is logged once
        // per load, not once per judged peer.
        stderr_capture err;
        ASSERT_EQ(0, load(c.conf));
        for (const char* local : {"127.0.0.1", "127.200.3.4"}) EXPECT_TRUE(admits(local)) << local;
        // The listed address of kNoMode is no exception without a mode.
        for (const char* remote : {"10.1.2.3", "192.168.7.7", "128.0.0.1"}) {
            EXPECT_EQ(c.remote_admitted, admits(remote)) << remote;
        }
        // Only the default cases name a line; the mode 0 case expects AUTH_MODE_OPEN.
        if (*c.line != '\0') {
            EXPECT_EQ(1u, err.count(c.line)) << err.text();
            EXPECT_TRUE(err.contains("white ip auth failed, request from invalid ip 10.1.2.3"));
            EXPECT_EQ(AUTH_MODE_LOOPBACK, g_auth_server.get_mode());
        } else {
            EXPECT_EQ(AUTH_MODE_OPEN, g_auth_server.get_mode());
        }
    }
}

// The opening is judged under the configuration in force at that moment, not under the one that
// accepted the peer.
TEST_F(auth_fixture, AnOpeningJudgedAfterAReloadToNoModeFollowsTheLoopbackRule) {
    const std::string request = std::string(4, '\0') + "rest of a request";
    struct Case {
        const char* what;
        const char* conf;
        const char* source;
        std::string opening;
        int verdict;
        int reply;
    } cases[] = {
        {"no section, remote request", kNoSection, "10.1.2.3", request, AUTH_REFUSE, -1},
        {"no section, remote handshake", kNoSection, "10.1.2.3", head(kAuthMagic, 0, 0),
         AUTH_REFUSE, AuthFailed},
        {"no section, loopback request", kNoSection, "127.0.0.9", request, AUTH_ADMIT, -1},
        {"no section, loopback handshake", kNoSection, "127.0.0.9", head(kAuthMagic, 0, 0),
         AUTH_ADMIT, AuthSucceed},
        // Listed, and the token known, in a section that names no mode.
        {"no mode, listed request", kNoMode, "10.1.2.3", request, AUTH_REFUSE, -1},
        {"no mode, known token", kNoMode, "10.1.2.3", token_handshake(kSecret), AUTH_REFUSE,
         AuthFailed},
        // Loopback peers stay admitted, listed or not.
        {"no mode, loopback request", kNoMode, "127.0.0.9", request, AUTH_ADMIT, -1},
        {"no mode, loopback handshake", kNoMode, "127.0.0.9", head(kAuthMagic, 0, 0), AUTH_ADMIT,
         AuthSucceed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Accepted in the handshake mode; its opening comes after the reload.
        ASSERT_EQ(0, load(std::string(kHandshake) + "@white_ip : 10.1.2.3\n"));
        peer_at at(c.source);
        ASSERT_EQ(AUTH_OPENING, g_auth_server.judge_peer(7, at.peer));
        // Appends a token line, so the known token is configured even where the test expects a
        // refusal.
        ASSERT_EQ(0, load(std::string(c.conf) + "@token : " + kSecret + "\n"));
        stderr_capture err;
        size_t used = 0;
        int reply = -1;
        EXPECT_EQ(c.verdict, g_auth_server.judge_opening(at.peer, c.opening.data(),
                                                         c.opening.size(), &used, &reply));
        EXPECT_EQ(c.reply, reply);
        // A refusal, and only a refusal, must log the white ip failure for that source.
        EXPECT_EQ(
            c.verdict == AUTH_REFUSE,
            err.contains(std::string("white ip auth failed, request from invalid ip ") + c.source))
            << err.text();
    }
}

TEST_F(auth_fixture, ReloadReplacesTheListsAndAFailedOneChangesNothing) {
    stderr_capture err;
    // Mode 1 with two listed addresses; the next load drops 127.0.0.3.
    ASSERT_EQ(0, load("[auth_server]\nmode : 1\n@white_ip : 127.0.0.1\n@white_ip : 127.0.0.3\n"));
    EXPECT_TRUE(admits("127.0.0.3"));

    // A dropped address is refused from then on.
    ASSERT_EQ(0, load(kListOne));
    EXPECT_FALSE(admits("127.0.0.3"));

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
        EXPECT_FALSE(admits("127.0.0.3")) << c.what;
        EXPECT_TRUE(admits("127.0.0.1")) << c.what;
    }
    EXPECT_TRUE(err.contains("auth ep loading conf"));
}

TEST_F(auth_fixture, ReloadWhileJudgingNeverRefusesAPeerListedThroughout) {
    const char both[] = "[auth_server]\nmode : 1\n@white_ip : 127.0.0.1\n@white_ip : 127.0.0.2\n";
    stderr_capture err;
    ASSERT_EQ(0, load(both));
    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, judged_listed{0}, judged_toggled{0};
    std::vector<std::thread> judges;
    for (int i = 0; i < 2; ++i) {
        judges.emplace_back([&] {
            while (!done) (admits("127.0.0.1") ? judged_listed : failures)++;
        });
    }
    // Admitted or refused, depending on the moment.
    judges.emplace_back([&] {
        while (!done) {
            admits("127.0.0.2");
            ++judged_toggled;
        }
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // At least 100 reloads, and more until the listed judges made 200 judgements and the toggled
    // one 20. The deadline turns judges that never progress into a failure instead of a hang.
    for (int i = 0; i < 100 || judged_listed < 200 || judged_toggled < 20; ++i) {
        ASSERT_EQ(0, load(i % 2 == 0 ? kListOne : both)) << i;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the judges made no progress";
    }
    done = true;
    for (std::thread& t : judges) t.join();
    EXPECT_EQ(0, failures.load());

    // After the storm, one more reload must leave exactly kListOne in force.
    ASSERT_EQ(0, load(kListOne));
    EXPECT_FALSE(admits("127.0.0.2"));
    EXPECT_TRUE(admits("127.0.0.1"));
}
