// The loopback client as a program, against a server on its fixed address
// 127.0.0.1:6666. Every test runs in a network namespace of its own, so the
// port is free and parallel tests never meet.
// test-labels: threads
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cli_test_server.h"
#include "tests/support/test_services.h"
#include "tests/support/test_util.h"

namespace {

using vorlin_test::cli_test_server;
using vorlin_test::le32;
using vorlin_test::program_outcome;

class VorlinTiny : public ::testing::Test {
protected:
    void SetUp() override { vorlin_test::enter_private_network(); }

    // The same path is sent as argv[0]. That is why the expected requests below start with
    // program().
    static std::string program() { return vorlin_test::program_path("vorlin_tiny"); }
    // words is taken by value so the program name can be put in front without changing the
    // caller's vector.
    static program_outcome run(std::vector<std::string> words) {
        words.insert(words.begin(), program());
        return vorlin_test::run_program_streams(words);
    }
};

TEST_F(VorlinTiny, PrintsTheDaemonsAnswerAndExitsWithItsCode) {
    // The client has no port option, so the fake daemon must listen on the fixed port.
    cli_test_server daemon(6666);
    struct Case {
        const char* name;
        int code;
        std::string out, err;
        int status;
        std::string printed;  // what reaches standard output
    } cases[] = {
        {"listing", 0, "idc_a\nidc_b\n", "", 0, "idc_a\nidc_b\n"},
        {"handler failure", 1, "", "cluster \"x\" is not found\n", 1, ""},
        {"options that do not parse", -1, "", "unknown option\n", 255, ""},
        {"only the low eight bits", 300, "a", "b", 44, "a"},
        {"output up to its first NUL", 0, std::string("shown\0hidden", 12), "", 0, "shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.answer(c.code, c.out, c.err);
        // Every round sends the same command, ending in an empty argument.
        program_outcome outcome = run({"idc", "list", "--cluster-id=beijing", ""});
        EXPECT_EQ(c.status, outcome.status);
        EXPECT_EQ(c.printed, outcome.out);
        EXPECT_EQ(c.err, outcome.err);
    }
    // The whole argument vector travels, the program name and the empty
    // argument included, unparsed.
    std::vector<std::string> sent = {program(), "idc", "list", "--cluster-id=beijing", ""};
    // One identical request is recorded for each of the five cases.
    EXPECT_EQ(std::vector<std::vector<std::string>>(5, sent), daemon.requests());
}

TEST_F(VorlinTiny, LargeCommandsAndAnswersTravelWhole) {
    cli_test_server daemon(6666);
    std::vector<std::string> words = {"index", "push"};
    // Twelve arguments of 100007 bytes each make a request of about 1.2 MB.
    for (int i = 0; i < 12; ++i) words.push_back("--data=" + std::string(100000, 'a' + i));
    std::string out(5 << 20, 'o');
    std::string err(1 << 20, 'e');
    out[12345] = '\n';
    daemon.answer(0, out, err);
    program_outcome outcome = run(words);
    EXPECT_EQ(0, outcome.status);
    // EXPECT_TRUE on == keeps a failure from printing megabytes of text; only the sizes are
    // streamed.
    EXPECT_TRUE(outcome.out == out) << outcome.out.size() << " bytes of output";
    EXPECT_TRUE(outcome.err == err) << outcome.err.size() << " bytes of errors";
    words.insert(words.begin(), program());
    ASSERT_EQ(1u, daemon.requests().size());
    EXPECT_TRUE(daemon.requests()[0] == words);
}

TEST_F(VorlinTiny, TransportFailuresPrintTheirLineAndExit255) {
    // No daemon is listening yet, so connecting must fail.
    program_outcome no_daemon = run({"idc", "list"});
    EXPECT_EQ(255, no_daemon.status);
    EXPECT_EQ("", no_daemon.out);
    // Loopback refuses at once on some kernels, only after the wait on others.
    std::string last = "connect to 127.0.0.1:6666 failed\n";
    std::string refused_at_once = "connect to 127.0.0.1:6666 failed with Connection refused\n";
    EXPECT_TRUE(no_daemon.err == last || no_daemon.err == refused_at_once + last) << no_daemon.err;

    cli_test_server daemon(6666);
    struct Case {
        const char* name;
        std::string raw;  // empty: the daemon closes without answering
        std::string printed;
    } cases[] = {
        {"closed without an answer", "", "recv response from 127.0.0.1:6666 failed\n"},
        {"reply of version 1", le32(1) + le32(16) + le32(0) + le32(1) + le32(1) + le32(0),
         "recv invalid response from 127.0.0.1:6666\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty raw reply selects the daemon that closes the connection without answering.
        if (c.raw.empty()) {
            daemon.close_at_once();
        } else {
            daemon.answer_raw(c.raw);
        }
        program_outcome outcome = run({"idc", "list"});
        EXPECT_EQ(255, outcome.status);
        EXPECT_EQ("", outcome.out);
        EXPECT_EQ(c.printed, outcome.err);
    }
}

}  // namespace
