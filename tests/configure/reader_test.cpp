// The configuration text format: lines, section headers and the section
// cursor, key lines, arrays, quoted values and their escapes.
#include <gtest/gtest.h>

#include <string>

#include "configure/Configure.h"
#include "configure/utils/Trans.h"
#include "tests/configure/config_test_util.h"

namespace {

using config_test::bad_lines;
using config_test::flatten;
using vorlin_test::temp_dir;

// One table row: the text written to the config file, the expected flatten() of the loaded tree,
// and the comma-separated line numbers the log should report as bad. An empty bad list means a
// clean load.
struct Case {
    std::string text;
    const char* tree;  // flatten() of the loaded tree
    const char* bad;   // numbers of the lines reported as bad
};

// Joins times copies of piece; a zero or negative count gives an empty string. It builds a header
// with hundreds of thousands of segments without writing it out.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Line numbers count every line end. For "a : 1\r\nb : 2\r\nbad\r\n", CR and LF each end a line: 1
// is a, 2 is empty, 3 is b, 4 is empty, and 5 is bad. The NUL row is built with an explicit length
// of 17 (5 + 1 + 5 + 1 + 5) so the embedded NUL is kept and the text is not cut at it.
const Case kCases[] = {
    // section headers
    {"[ a ]\nk:v\n", "a{k=v}", ""},
    {"[a] # note\nk : v\n", "a{k=v}", ""},
    {"[a b]\nk : v\n", "k=v", "1"},
    {"[]\n", "", "1"},
    {"[ ]\n", "", "1"},
    {"[a\n", "", "1"},
    {"[a] x\n", "", "1"},
    {"[a-b]\n", "", "1"},
    // key lines
    {"k:v", "k=v", ""},
    {"  k : a : b  ", "k=a : b", ""},
    {"k :", "k=", ""},
    {"k\n: v\na b : v\nbad-key : 1\n", "", "1,2,3,4"},
    {"# comment\n\n   \t\n  # indented comment\nk : v", "k=v", ""},
    {"k : 1\nk : 2\n", "k=1", "2"},
    {"k : abc # c", "k=abc # c", ""},
    {"k : \"abc\" # c", "k=abc", ""},
    // quoted values: a bad one still loads, with its failure kept
    {"k : \"abc", "k=abc!", ""},
    {"k : \"\\x4g\"", "k=!", ""},
    {"k : \"\\q\"", "k=!", ""},
    {"k : \"a\\", "k=a!", ""},
    {"k : \"\\101\"", "k=A", ""},
    {"k : \"\\012\"", "k=\\012", ""},
    {"k : \"\\x41\\x6a\\t|\"", "k=Aj\t|", ""},
    {"k : \"\\199\"", "k=\x91", ""},  // 1*64 + 9*8 + 9: the digits are not checked to be octal
    {"k : \"\\477\"", "k=!", ""},     // above 255
    // line ends: LF, CR and NUL each end a line
    {"a : 1\r\nb : 2\r\nbad\r\n", "a=1 b=2", "5"},
    {std::string("a : 1\0b : 2\rc : 3", 17), "a=1 b=2 c=3", ""},
    // the section cursor
    {"[.a]\nk : 1\n", "k=1", "1"},
    {"[a]\n[.b]\n[..c]\nk : 1\n[.c]\nm : 2\n", "a{b{c{k=1}} c{m=2}}", ""},
    {"[a.b]\n", "", "1"},
    {"[a]\n[a.b]\nk : 1\n", "a{b{k=1}}", ""},
    {"[a]\n[GLOBAL]\nk : 1\n", "a{} k=1", ""},
    {"[GLOBAL.a]\nk : 1\n[GLOBAL]\n[a]\nm : 2\n", "a{k=1 m=2}", ""},
    // however many segments a header holds, each GLOBAL names the root again
    {"[a]\n[" + repeated("a.GLOBAL.", 200000) + "a]\nk : 1\n", "a{k=1}", ""},
    {"[a]\nk : 1\n[b]\n[a]\nm : 2\n", "a{k=1 m=2} b{}", ""},
    {"[a]\nk : 1\n[a]\nk : 2\n", "a{k=1}", "4"},
    {"k : 1\n[k]\nm : 2\n", "k=1 m=2", "2"},
    // a failed header leaves the cursor consistent for the next ones
    {"[a]\n[.b]\n[a.b.nope.x]\n[.z]\nk : 1\n", "a{b{}} k=1", "3,4"},
    {"k : 1\n[k.x]\nm : 2\n", "k=1 m=2", ""},
    {"@k : 1\n[k.x]\nm : 2\n", "k[@k=1] m=2", ""},
    {"k : 1\n[@k]\nm : 2\n", "k=1 m=2", "2"},
    // arrays
    {"[@srv]\nk : 1\n[@srv]\nk : 2\n", "srv[@srv{k=1} @srv{k=2}]", ""},
    {"@port : 1\n[@port]\nk : 2\n", "port[@port=1 @port{k=2}]", ""},
    {"port : 1\n@port : 2\n", "port=1", "2"},
    {"@srv : 1\n[srv]\n", "srv[@srv=1]", "2"},
    {"[a]\n@h : x\n[.@d]\nk : 1\n[.@d]\nk : 2\n", "a{h[@h=x] d[@d{k=1} @d{k=2}]}", ""},
};

// Runs the body below once for each kCases row, with GetParam giving the row.
class ConfigReaderText : public testing::TestWithParam<Case> {};

// Each row goes through the real file path: it is written into a fresh temporary directory and
// loaded by directory and file name. The row is then checked three ways: the tree, the bad lines
// parsed from stderr, and the return code.
TEST_P(ConfigReaderText, LoadsTheTreeAndReportsBadLines) {
    const Case& c = GetParam();
    temp_dir dir;
    dir.write("t.conf", c.text);
    vexcfg::Configure conf;
    std::string log;
    int result;
    {
        // stderr is captured only while this block lives, so the log text is read inside it,
        // before the capture ends.
        vorlin_test::stderr_capture captured;
        result = conf.load(dir.path().c_str(), "t.conf");
        log = captured.text();
    }
    EXPECT_EQ(c.tree, flatten(conf));
    EXPECT_EQ(c.bad, bad_lines(log)) << log;
    // load returns 3 when any line was reported as bad, and 0 otherwise.
    EXPECT_EQ(std::string(c.bad).empty() ? 0 : 3, result) << log;
}

INSTANTIATE_TEST_SUITE_P(Format, ConfigReaderText, testing::ValuesIn(kCases));

TEST(ConfigReaderLog, BadLineIsReportedWithFileLineAndText) {
    temp_dir dir;
    dir.write("t.conf", "ok : 1\n\n[a b]\nlater : 2\n");
    vexcfg::Configure conf;
    std::string log;
    {
        vorlin_test::stderr_capture captured;
        EXPECT_EQ(3, conf.load(dir.path().c_str(), "t.conf"));
        log = captured.text();
    }
    // The path in the message is the directory and the file name joined by a slash.
    std::string expected = "Error [File:" + dir.path() + "/t.conf, Line:3] [a b]";
    EXPECT_NE(std::string::npos, log.find(expected)) << log;
    EXPECT_EQ(2, conf["later"].to_int32());
}

// Each input is matched by substring against the text of its log message, so the odd spacing and
// wording in the expected texts must stay exactly as they are.
TEST(ConfigReaderLog, RefusedNamesAndClashesSayWhy) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"bad-key : 1", "Unsupport _key format [bad-key]"},
        {"[a-b]", "Configure : Unsupport  _name [a-b]"},
        {"[ ]", "Configure : Unsupport  _name [ ]"},
        {"[a]\nk : 1\nk : 2", "Configure : [a] Duplicate key [k]"},
        {"k : 1\n@k : 2", "Configure : ambiguity key [@k]"},
        {"k : 1\n[k]", "Config : Duplicate key or group name [k]"},
        {"[a.b]", "Configure : No previous section named [a]"},
        {"[.a]", "Configure : Section Error [.a] Ignored."},
        {"k : \"\\q\"", "Config : Error format : _key[k] _value[\"\\q\"]"},
    };
    // A fresh directory and a fresh Configure for each case, so no message or key carries over.
    for (const Case& c : cases) {
        temp_dir dir;
        dir.write("t.conf", c.text);
        vexcfg::Configure conf;
        std::string log;
        {
            vorlin_test::stderr_capture captured;
            // The return code is ignored here; only the message is checked.
            conf.load(dir.path().c_str(), "t.conf");
            log = captured.text();
        }
        EXPECT_NE(std::string::npos, log.find(c.message)) << c.text << "\n" << log;
    }
}

TEST(ConfigReaderUnits, RememberTheirSourceAndRawValue) {
    temp_dir dir;
    dir.write("t.conf", "\n[a]\nk : \"x y\" # note\n");
    vexcfg::Configure conf;
    // ASSERT because a failed load would make every lookup below reach the error unit.
    ASSERT_EQ(0, conf.load(dir.path().c_str(), "t.conf"));
    const vexcfg::ConfigUnit& k = conf["a"]["k"];
    EXPECT_STREQ("\"x y\" # note", k.to_raw_string().c_str());
    EXPECT_STREQ("x y", k.to_cstr());
    std::string info = k.info().c_str();
    EXPECT_EQ("[File:" + dir.path() + "/t.conf Line:3 Key:k Value:\"x y\" # note]", info);
}

// str2str returns 0 or 6. Unquoted input passes through untouched, and only the first quoted run
// is decoded. On failure the output holds what was decoded before the bad escape, for example
// "ab".
TEST(ConfigUnescape, EscapesAndTheirFailures) {
    struct Case {
        const char* in;
        int code;
        std::string out;
    } cases[] = {
        {"plain \\n", 0, "plain \\n"},
        {"", 0, ""},
        {"\"\"", 0, ""},
        {"\"a\\\"b\\'c\\\\d\"", 0, "a\"b'c\\d"},
        {"\"\\a\\b\\f\\n\\r\\t\\v\"", 0, "\a\b\f\n\r\t\v"},
        {"\"\\012\"", 0,
         std::string("\0"
                     "12",
                     3)},
        {"\"\\xFf\\x00z\"", 0, std::string("\xff\0z", 3)},
        {"\"ab\" tail", 0, "ab"},
        {"\"\\377\"", 0, "\xff"},
        {"\"\\400\"", 6, ""},
        {"\"ab\\x4\"", 6, "ab"},
        {"\"ab\\xg1\"", 6, "ab"},
        {"\"ab\\8xx\"", 6, "ab"},
        {"\"ab", 6, "ab"},
        {"\"ab\\", 6, "ab"},
    };
    for (const Case& c : cases) {
        // The output starts as "junk" to show that str2str overwrites it, even when it fails.
        vask::string out("junk");
        EXPECT_EQ(c.code, vexcfg::Trans::str2str(c.in, out)) << c.in;
        // The comparison uses the size, so that embedded NUL bytes count.
        EXPECT_EQ(c.out, std::string(out.c_str(), out.size())) << c.in;
    }
}

TEST(ConfigUnescape, NumberAndShapeHelpers) {
    using vexcfg::Trans;
    // getFirstPart stops at the first space or '#'.
    EXPECT_STREQ("12", Trans::getFirstPart("12 ab").c_str());
    EXPECT_STREQ("12", Trans::getFirstPart("12#ab").c_str());
    // cutComment keeps the space before the '#'.
    EXPECT_STREQ("a b ", Trans::cutComment("a b #c").c_str());
    // The empty string and "+" count as integers but not as reals. "1." and "1e" are rejected as
    // reals.
    struct Shape {
        const char* text;
        bool integer;
        bool real;
    } shapes[] = {
        {"1", true, true},      {"-1.5", false, true}, {".5", false, true},   {"2e-3", false, true},
        {"1.", false, false},   {"e5", false, false},  {"1e", false, false},  {"+", true, false},
        {"", true, false},      {"1-", false, false},  {"12a", false, false}, {"+-1", false, false},
        {"1E+10", false, true},
    };
    for (const Shape& s : shapes) {
        EXPECT_EQ(s.integer, Trans::isInteger(s.text)) << s.text;
        EXPECT_EQ(s.real, Trans::isFloat(s.text)) << s.text;
    }
}

}  // namespace
