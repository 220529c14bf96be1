/*
 * Checks the two log writers: zk_log formats a message onto standard error, and zk_log_large
 * appends audit records to the global g_log_node only while g_log_level_node is non-zero. The
 * audit fixture opens a file in append mode into g_log_node before each test and closes it in
 * TearDown, resetting both globals so no later test writes to a closed stream or finds the audit
 * switch left on. Each audit record is a 17-character "[MM-DD hh:mm:ss] " stamp, the message with
 * control characters escaped, and a newline, and it must be in the file by the time the call
 * returns.
 */
#include "libzkwrapper/zk_log.h"

#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"

namespace {

using vorlin_test::read_file;
using vorlin_test::stderr_capture;
using vorlin_test::temp_dir;

TEST(ZkLog, WritesArgumentTextVerbatimEvenWithConversionsInIt) {
    stderr_capture err;
    // Only the format string is interpreted: the %s and %n inside the path argument come out as
    // plain text.
    EXPECT_EQ(0, zk_log(2, "delete node: path=%s len=%d", "/a/%s/b%n", 7));
    EXPECT_TRUE(err.contains("delete node: path=/a/%s/b%n len=7")) << err.text();
}

class ZkAuditLog : public ::testing::Test {
protected:
    void SetUp() override {
        g_log_node = fopen(path_.c_str(), "a");
        ASSERT_NE(nullptr, g_log_node);
    }
    void TearDown() override {
        fclose(g_log_node);
        g_log_node = nullptr;
        g_log_level_node = 0;
    }
    temp_dir dir_;
    std::string path_ = dir_.file("vorlin_node.log");
};

TEST_F(ZkAuditLog, WritesStampedLinesThatReachTheFileAtOnce) {
    g_log_level_node = 1;
    // Taken before the writes so the stamp's date can match either side of a midnight.
    time_t before = time(nullptr);
    EXPECT_EQ(0, zk_log_large("edit begin: path=%s version=%d len=%d data=%s", "/r/x", 3, 2, "{}"));
    EXPECT_EQ(0, zk_log_large("delete begin: path=%s", "/r/%d"));

    // Read through another descriptor while the stream is still open: the
    // lines must already be in the file, not in the stream's buffer.
    std::string text = read_file(path_);
    // "[MM-DD" of the moment before the writes or after them (midnight may
    // fall in between).
    auto date_of = [](time_t moment) {
        struct tm local;
        localtime_r(&moment, &local);
        char date[32];
        snprintf(date, sizeof(date), "[%02d-%02d", local.tm_mon + 1, local.tm_mday);
        return std::string(date);
    };
    const std::string dates[] = {date_of(before), date_of(time(nullptr))};
    const std::string lines[] = {"edit begin: path=/r/x version=3 len=2 data={}",
                                 "delete begin: path=/r/%d"};
    size_t at = 0;
    for (const std::string& line : lines) {
        // "[MM-DD hh:mm:ss] " then the message and a newline.
        ASSERT_LE(at + 17, text.size()) << text;
        std::string stamp = text.substr(at, 17);
        EXPECT_TRUE(stamp.substr(0, 6) == dates[0] || stamp.substr(0, 6) == dates[1]) << stamp;
        EXPECT_TRUE(stamp[6] == ' ' && stamp[9] == ':' && stamp[12] == ':' && stamp[15] == ']' &&
                    stamp[16] == ' ')
            << stamp;
        for (int digit : {7, 8, 10, 11, 13, 14})
            EXPECT_TRUE(isdigit(static_cast<unsigned char>(stamp[digit]))) << stamp;
        EXPECT_EQ(line + "\n", text.substr(at + 17, line.size() + 1));
        // The next record starts right after this one's newline.
        at += 17 + line.size() + 1;
    }
    // Nothing follows the two records.
    EXPECT_EQ(text.size(), at);
}

TEST_F(ZkAuditLog, WritesNothingWhileSwitchedOffOrWithoutFile) {
    g_log_level_node = 0;
    zk_log_large("edit begin: path=%s", "/off");
    EXPECT_EQ("", read_file(path_));

    FILE* file = g_log_node;
    g_log_level_node = 1;
    g_log_node = nullptr;
    // Without a file the call still returns 0 and writes nothing.
    EXPECT_EQ(0, zk_log_large("edit begin: path=%s", "/no-file"));
    // The stream is put back so TearDown closes it.
    g_log_node = file;
    EXPECT_EQ("", read_file(path_));
}

TEST_F(ZkAuditLog, EscapesControlCharactersSoThatEveryRecordIsOneLine) {
    g_log_level_node = 1;
    const struct {
        std::string data;
        std::string written;
    } cases[] = {
        {"{\"a\":\"x\n[12-10 03:04:05] edit end: forged\"}",
         "{\"a\":\"x\\n[12-10 03:04:05] edit end: forged\"}"},
        {"a\r\tb\n", "a\\r\\tb\\n"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        // Everything else, multi-byte text included, is written as it is.
        {"back\\slash \xe4\xb8\xad ~", "back\\slash \xe4\xb8\xad ~"},
    };
    // An embedded newline followed by a stamp-like text would otherwise start a second record;
    // written as \n it stays on one line. Bytes below 0x20 and 0x7f become escapes, while
    // backslash and bytes from 0x80 up pass unchanged.
    for (const auto& c : cases) zk_log_large("edit begin: path=%s data=%s", "/r", c.data.c_str());
    std::vector<std::string> lines = vorlin_test::lines_of(read_file(path_));
    ASSERT_EQ(std::size(cases), lines.size()) << read_file(path_);
    for (size_t i = 0; i < lines.size(); ++i) {
        // substr(17) skips the stamp.
        EXPECT_EQ("edit begin: path=/r data=" + cases[i].written, lines[i].substr(17));
    }
}

TEST_F(ZkAuditLog, CutsMessagesAtOneMebibyteLessOne) {
    g_log_level_node = 1;
    std::string huge(2 * 1048576, 'x');
    zk_log_large("%s", huge.c_str());
    zk_log_large("%s", std::string(1048575, 'y').c_str());
    std::string text = read_file(path_);
    const size_t stamp = std::string("[12-10 03:04:05] ").size();
    size_t first_end = text.find('\n');
    ASSERT_NE(std::string::npos, first_end);
    // The 2 MiB message is cut to 1,048,575 characters after its stamp.
    EXPECT_EQ(1048575u, first_end - stamp);
    // The file length minus the first line and its newline, the second stamp and the final newline
    // leaves exactly the 1,048,575 'y's.
    EXPECT_EQ(1048575u, text.size() - first_end - 1 - stamp - 1)
        << "an exactly fitting message is kept whole";
}

}  // namespace
