// Sending and receiving whole messages over real sockets: partial reads and
// writes, peers that stop early, heads that ask too much.
// test-labels: threads
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"
#include "vorlin/net/netcli_msg.h"

namespace {

using vorlin_test::le32;

std::string wire_of(const cli_msg_head* msg) {
    return std::string(reinterpret_cast<const char*>(msg), msg->msg_len + 8);
}

class CliTransport : public ::testing::Test {
protected:
    void SetUp() override {
        // The default action, as in the clients: a SIGPIPE would end the test.
        signal(SIGPIPE, SIG_DFL);
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends_));
    }
    void TearDown() override {
        close_end(0);
        close_end(1);
    }
    void close_end(int i) {
        if (ends_[i] >= 0) close(ends_[i]);
        ends_[i] = -1;
    }
    // Writes raw bytes into the sending end and closes it.
    void send_and_close(const std::string& bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(ends_[0], bytes.data(), bytes.size()));
        close_end(0);
    }
    int ends_[2] = {-1, -1};
};

TEST_F(CliTransport, AMessageLargerThanTheSocketBuffersArrivesWhole) {
    // 8 MiB of output: far beyond what the socket holds, so both sides loop.
    std::string out(8 << 20, 'x');
    for (size_t i = 0; i < out.size(); i += 4099) out[i] = static_cast<char>('a' + i % 26);
    cli_msg_res* res = nullptr;
    ASSERT_EQ(0, pack_res(3, out.c_str(), out.size() + 1, "warn", 5, &res));
    std::unique_ptr<cli_msg_res, cli_msg_free> owner(res);

    int sent = 1;
    std::thread sender([&] { sent = send_msg(ends_[0], &res->head); });
    cli_msg_head* received = nullptr;
    int answer = recv_msg(ends_[1], &received);
    sender.join();
    std::unique_ptr<cli_msg_head, cli_msg_free> received_owner(received);
    ASSERT_EQ(0, sent);
    ASSERT_EQ(0, answer);
    EXPECT_EQ(wire_of(&res->head), wire_of(received));
}

TEST_F(CliTransport, ShortOrEmptyStreamsAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        bool block_allocated;  // the out-pointer is cleared only then
    } cases[] = {
        {"closed at once", "", false},
        {"head of 5 bytes", std::string(5, '\0'), false},
        {"cut inside the fields", le32(0) + le32(16) + le32(0), true},
        {"cut inside the texts",
         le32(0) + le32(16) + le32(0) + le32(1) + le32(1) + std::string(1, '\0'), true},
        {"head above the limit", le32(0) + le32(CLI_MSG_MAX_LEN + 1), false},
        {"head at the limit, then the end", le32(0) + le32(CLI_MSG_MAX_LEN), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        send_and_close(c.bytes);
        cli_msg_head untouched{};
        cli_msg_head* received = &untouched;
        EXPECT_EQ(-1, recv_msg(ends_[1], &received));
        EXPECT_EQ(c.block_allocated ? nullptr : &untouched, received);
    }
}

TEST_F(CliTransport, SendingToAClosedPeerFailsWithoutASignal) {
    close_end(1);
    cli_msg_res* res = nullptr;
    ASSERT_EQ(0, pack_res(0, "", 1, "", 1, &res));
    std::unique_ptr<cli_msg_res, cli_msg_free> owner(res);
    EXPECT_EQ(-1, send_msg(ends_[0], &res->head));
}

}  // namespace
