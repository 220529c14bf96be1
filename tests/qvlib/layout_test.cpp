// Log line layouts: every pattern item, the context-pair pattern, the
// version and type prefix, and the cutting rules at the render buffer's
// capacity.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/layout.h"
#include "qvlib/src/vexlog/logstat.h"

using vexspace::Event;
using vexspace::Layout;

namespace {

// 10 December 2026, 03:13:19.007 UTC.
void fill_event(Event& evt, int level, const std::string& message) {
    // Fixes the zone to UTC, so the rendered date and time match the instant built below on any
    // machine.
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm when = {};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 10;
    when.tm_hour = 3;
    when.tm_min = 13;
    when.tm_sec = 19;
    // timegm reads the fields as UTC whatever TZ says.
    evt._tv.tv_sec = timegm(&when);
    // 7999 microseconds renders as 7 whole milliseconds: 7 for %U, and 007 in %A.
    evt._tv.tv_usec = 7999;
    evt._level = level;
    snprintf(evt._procname, sizeof(evt._procname), "telmond");
    // The id has a bit above the low 32 set, yet %T shows only 4711.
    evt._thread_id = (1ULL << 32) + 4711;
    // xstrcpy cuts to the buffer and returns the copied length: a 3000-character message into 2048
    // bytes gives 2047.
    evt._msgbuf_len = vexspace::xstrcpy(evt._msgbuf, evt._msgbuf_size, message.c_str());
}

std::string render(Layout& layout, Event& evt) {
    // A nonzero result means the format failed. It becomes a marker string so the comparison fails
    // visibly.
    if (layout.format(&evt) != 0) {
        return "<failed>";
    }
    return std::string(evt._renderbuf, static_cast<size_t>(evt._renderbuf_len));
}

}  // namespace

TEST(Layout, ItemsOfTheLinePattern) {
    char host[128] = {};
    gethostname(host, sizeof(host) - 1);
    // The self log takes level number 32, so %L on level 32 renders as "audit".
    int audit = vexspace::createSelfLog("audit");
    ASSERT_EQ(32, audit);
    struct Case {
        const char* pattern;
        int level;
        std::string expected;
    } cases[] = {
        {"%L: %D:  %P * %T %R", 4, "NOTICE: 12-10 03:13:19:  telmond * 4711 hello\n"},
        {"%L: %D:  %P * %T %R", 3, ": 12-10 03:13:19:  telmond * 4711 hello\n"},
        {"%L|%R", 32, "audit|hello\n"},
        {"%L|%R", 1 + 64, "FATAL|hello\n"},
        {"%A", 4, "12-10 03:13:19:007\n"},
        {"%U", 4, "7\n"},
        {"%T", 4, "4711\n"},
        {"%H", 4, std::string(host) + "\n"},
        {"%R%%", 4, "hello\n"},
        {"%Q%R", 4, "hello\n"},
        {"[%R]%", 4, "[hello]\n"},
        {"%Y%R", 4, "hello\n"},
        {"", 4, "\n"},
        {"plain text", 4, "plain text\n"},
    };
    Layout layout;
    Event evt;
    for (const Case& c : cases) {
        fill_event(evt, c.level, "hello");
        layout.setPattern(c.pattern);
        EXPECT_EQ(c.expected, render(layout, evt)) << c.pattern;
    }
}

TEST(Layout, DefaultLayoutGivesThePlainLogLineShape) {
    Event evt;
    fill_event(evt, 2, "connect failed");
    Layout* layout = vexspace::vexlog_get_def_layout();
    ASSERT_NE(nullptr, layout);
    // The default layout is one shared instance, deleted at the end.
    EXPECT_EQ(layout, vexspace::vexlog_get_def_layout());
    EXPECT_STREQ("%L: %D:  %P * %T %R", layout->pattern());
    EXPECT_STREQ("%K:%V,", layout->ndcPattern());
    EXPECT_EQ("WARNING: 12-10 03:13:19:  telmond * 4711 connect failed\n", render(*layout, evt));
    vexspace::vexlog_del_def_layout();
}

TEST(Layout, TimeFormatOfTheYItemIsProcessWide) {
    Event evt;
    fill_event(evt, 4, "m");
    Layout layout;
    layout.setPattern("%Y %R");
    EXPECT_EQ(" m\n", render(layout, evt));
    // The format is stored process-wide, so %Y stays non-empty for any later test.
    ASSERT_EQ(0, Layout::setTimeFormat("%Y/%m/%d"));
    EXPECT_EQ("2026/12/10 m\n", render(layout, evt));
    // A 200-character format is kept cut to 127 characters.
    Layout::setTimeFormat(std::string(200, 'y').c_str());
    char time_format[256];
    vexspace::Layout::getTimeFormat(time_format, sizeof(time_format));
    EXPECT_EQ(127u, strlen(time_format));
}

TEST(Layout, ContextPairsWithTheNdcPattern) {
    struct Case {
        const char* ndc;
        std::string expected;
    } cases[] = {
        {"%K:%V,", "a:1,b:2,|hello\n"},
        {"%K=%V%%;", "a=1%;b=2%;|hello\n"},
        {"%K%", "ab|hello\n"},
        {"%K%x%V ", "a1 b2 |hello\n"},
        {"", "|hello\n"},
    };
    Layout layout;
    Event evt;
    for (const Case& c : cases) {
        fill_event(evt, 4, "hello");
        // Resets the pair count so pairs from the previous row do not pile up.
        evt._ndc_num = 0;
        evt.push("a", "1");
        evt.push("b", "2");
        layout.setPattern("%N|%R", c.ndc);
        EXPECT_EQ(c.expected, render(layout, evt)) << c.ndc;
    }
    // With no pairs, %N renders nothing.
    evt._ndc_num = 0;
    layout.setPattern("%N|%R", "%K:%V,");
    EXPECT_EQ("|hello\n", render(layout, evt));
}

TEST(Layout, ContextPairsAreCutOrLeftOutAtTheRoomGiven) {
    struct Case {
        const char* ndc;
        std::vector<std::pair<std::string, std::string>> pairs;
        int size;
        int answer;
        std::string text;
    } cases[] = {
        {"%K:%V,", {{"a", "1"}, {"b", "2"}}, 64, 8, "a:1,b:2,"},
        // A value that passes the room is cut to size - 1.
        {"%K=%V", {{"k", std::string(30, 'v')}}, 20, 19, "k=" + std::string(17, 'v')},
        // A plain character with no room left drops the pairs.
        {"%K=%V;", {{"abcdefgh", "12345678"}, {"xy", "zz"}}, 20, 0, ""},
        // Filling the room exactly keeps the count and cuts the last character.
        {"%K;", {{"abc", ""}}, 4, 4, "abc"},
        {"%%%K", {{"abcdefgh", ""}}, 5, 4, "%abc"},
    };
    Layout layout;
    Event evt;
    for (const Case& c : cases) {
        evt._ndc_num = 0;
        for (const auto& pair : c.pairs) {
            evt.push(pair.first.c_str(), pair.second.c_str());
        }
        layout.setNdcPattern(c.ndc);
        char buf[128];
        // Filling with '#' makes std::string(buf) prove that fmtpattern wrote the terminator.
        memset(buf, '#', sizeof(buf));
        EXPECT_EQ(c.answer, layout.fmtpattern(&evt, buf, c.size)) << c.ndc;
        if (c.answer > 0) {
            EXPECT_EQ(c.text, std::string(buf)) << c.ndc;
        }
    }
}

TEST(Layout, VersionAndTypeGoInFrontOfThePattern) {
    struct Case {
        int version;
        const char* type;
        std::string expected;
    } cases[] = {
        {3, "acc", "3 acc hello\n"},
        {0, "t", "0 t hello\n"},
        {-1, "acc", "hello\n"},
        {3, "", "hello\n"},
    };
    Layout layout;
    layout.setPattern("%R");
    Event evt;
    for (const Case& c : cases) {
        fill_event(evt, 4, "hello");
        evt.setLogVersion(c.version);
        evt.setLogType(c.type);
        EXPECT_EQ(c.expected, render(layout, evt)) << c.version << c.type;
    }
    // reset puts the version back to -1 and the type to empty.
    evt.reset();
    EXPECT_EQ(-1, evt._log_version);
    EXPECT_STREQ("", evt._log_type);
}

TEST(Layout, LinesAreCutAtTheRenderBufferCapacity) {
    struct Case {
        const char* pattern;
        int capacity;
        std::string message;
        int version;
        std::string expected;
    } cases[] = {
        // %R copies what fits and never stops the walk.
        {"%P %R", 16, "hello world", -1, "telmond hello \n"},
        {"%P%R", 16, "abcdefgh", -1, "telmondabcdefg\n"},
        // An item whose whole text does not fit ends the line where it was cut.
        {"%R%P!", 16, "0123456789", -1, "0123456789telm\n"},
        {"%R%T", 12, "0123456789", -1, "0123456789\n"},
        {"%R", 10, "m", 123456, "123456 l\n"},
        {"%R", 2, "hello", -1, "\n"},
    };
    Layout layout;
    Event evt;
    for (const Case& c : cases) {
        fill_event(evt, 4, c.message);
        evt.setLogVersion(c.version);
        evt.setLogType("longtype");
        // Only the recorded capacity is lowered, and it is restored after each row.
        int saved = evt._renderbuf_size;
        evt._renderbuf_size = c.capacity;
        layout.setPattern(c.pattern);
        EXPECT_EQ(c.expected, render(layout, evt)) << c.pattern << " @" << c.capacity;
        evt._renderbuf_size = saved;
        evt.reset();
    }
    // A capacity of 1 or 0 leaves no room for the newline and terminator, so format fails with -1.
    for (int capacity : {1, 0}) {
        evt._renderbuf_size = capacity;
        EXPECT_EQ(-1, layout.format(&evt));
    }
}

TEST(Layout, LongMessageGivesA2047CharacterLineWithTheDefaultCapacity) {
    Event evt;
    ASSERT_EQ(2048, evt._msgbuf_size);
    ASSERT_EQ(2048, evt._renderbuf_size);
    fill_event(evt, 4, std::string(3000, 'x'));
    EXPECT_EQ(2047, evt._msgbuf_len);
    Layout layout;
    std::string line = render(layout, evt);
    ASSERT_EQ(2047u, line.size());
    // The prefix is 40 characters, so of the 2046 text characters before the newline, 2006 are x.
    EXPECT_EQ("NOTICE: 12-10 03:13:19:  telmond * 4711 xxx", line.substr(0, 43));
    EXPECT_EQ("xx\n", line.substr(2044));
}

TEST(Layout, PatternsAreCutTo1023Characters) {
    Layout layout;
    std::string longer(1500, 'p');
    // Both patterns are cut to 1023 characters. setNdcPattern then replaces only the context
    // pattern.
    layout.setPattern(longer.c_str(), longer.c_str());
    EXPECT_EQ(1023u, strlen(layout.pattern()));
    EXPECT_EQ(1023u, strlen(layout.ndcPattern()));
    layout.setNdcPattern("%V");
    EXPECT_STREQ("%V", layout.ndcPattern());
}
