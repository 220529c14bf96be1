// The regular-expression helper: whole-text match, single search, walking
// matches and pieces with exact offsets, replacement into a bounded
// destination, and the texts of result codes.
#include "quorx/quorx.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct handle_deleter {
    void operator()(quorx_t* re) const { quorx_destroy(re); }
};
typedef std::unique_ptr<quorx_t, handle_deleter> handle;

handle compile(const char* pattern) {
    const char* err = "unset";
    quorx_t* re = quorx_init(pattern, &err, 0);
    EXPECT_NE(nullptr, re) << pattern << ": " << (err != NULL ? err : "");
    EXPECT_EQ(nullptr, err);
    return handle(re);
}

// Every span a callback saw, as "begin-end" joined by spaces, one entry
// per call separated by "|".
struct recorder {
    std::string spans;
    std::vector<std::string> texts;  // entry 0 of each call as text
    int stop_after = -1;             // answer -1 on this call (1-based)
    int calls = 0;

    static int record(quorx_callback_param_t* p) {
        recorder* self = static_cast<recorder*>(p->arg);
        ++self->calls;
        if (!self->spans.empty()) self->spans += "|";
        for (int i = 0; i < p->nrmatch; ++i) {
            if (i > 0) self->spans += " ";
            self->spans += std::to_string(p->rmatch[i].match_begin) + "-" +
                           std::to_string(p->rmatch[i].match_end);
        }
        self->texts.push_back(std::string(p->src + p->rmatch[0].match_begin,
                                          p->rmatch[0].match_end - p->rmatch[0].match_begin));
        return self->calls == self->stop_after ? -1 : 0;
    }
};

TEST(QuorxInit, ReportsWhyAPatternIsRefused) {
    const char* err = NULL;
    EXPECT_EQ(nullptr, quorx_init(NULL, &err, 0));
    EXPECT_STREQ("reg is NULL", err);
    err = NULL;
    EXPECT_EQ(nullptr, quorx_init("(ab", &err, 0));
    ASSERT_NE(nullptr, err);
    EXPECT_NE(std::string::npos, std::string(err).find("missing )")) << err;
    EXPECT_EQ(nullptr, quorx_init("[", NULL, 0));  // no text asked for
    EXPECT_EQ(0, quorx_destroy(NULL));
    EXPECT_EQ(0, quorx_match_destroy(NULL));
    EXPECT_EQ(nullptr, quorx_match_init(-1));
}

TEST(QuorxMatch, OnlyAFirstMatchCoveringTheWholeTextCounts) {
    struct Case {
        const char* pattern;
        const char* text;
        int expected;
    } cases[] = {
        {"[0-9]+", "123", 1},   {"[0-9]+", "123a", -1},
        {"[0-9]+", "a123", -1}, {"a|ab", "ab", -1},  // the first match found is "a"
        {"ab|a", "ab", 1},      {"(a)(b)?(c)", "ac", 4},
        {"x*", "", 1},          {"(?i)ABC", "abc", 1},
    };
    for (const Case& c : cases) {
        handle re = compile(c.pattern);
        EXPECT_EQ(c.expected, quorx_match(re.get(), c.text, strlen(c.text), NULL, 0, 0))
            << c.pattern << " on " << c.text;
    }
    handle re = compile("[0-9]+");
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_match(re.get(), NULL, 0, NULL, 0, 0));
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_match(re.get(), "1", -1, NULL, 0, 0));
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_match(NULL, "1", 1, NULL, 0, 0));
    // The length decides, not a NUL: "12" of "123" matches whole.
    EXPECT_EQ(1, quorx_match(re.get(), "123", 2, NULL, 0, 0));
}

// The right answer, or the code of a limit the matcher hit on the way.
::testing::AssertionResult right_or_limit(int rc, int right) {
    if (rc == right || rc == PCRE_ERROR_RECURSIONLIMIT || rc == PCRE_ERROR_MATCHLIMIT)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << rc << " is neither " << right << " nor a limit's code";
}

// (a|b)*c takes the matcher two levels deeper per character: a long subject
// used to run it out of stack and end the process.
TEST(QuorxLongSubjects, AnswerTheResultOrTheLimitsCodeNeverACrash) {
    handle re = compile("(a|b)*c");
    std::string shorter(8000, 'a');
    EXPECT_EQ(-1, quorx_match(re.get(), shorter.data(), shorter.size(), NULL, 0, 0));
    quorx_match_t* spans = quorx_match_init(2);
    ASSERT_NE(nullptr, spans);
    for (int n : {20000, 100000, 1 << 20}) {
        SCOPED_TRACE(n);
        std::string none(n, 'a');
        std::string whole = none;
        whole.back() = 'c';
        EXPECT_TRUE(right_or_limit(quorx_match(re.get(), none.data(), n, NULL, 0, 0), -1));
        EXPECT_TRUE(right_or_limit(quorx_match(re.get(), whole.data(), n, NULL, 0, 0), 2));
        EXPECT_TRUE(right_or_limit(quorx_search(re.get(), whole.data(), n, spans, 2, 0), 2));

        // Two matches with an "x" between them. A walk that stops at a limit
        // has not seen them all: it answers the limit's code, never a count
        // or a text that leaves matches out.
        std::string two = whole + "x" + whole;
        int size = static_cast<int>(two.size());
        recorder all;
        int found = quorx_search_all(re.get(), two.data(), size, recorder::record, &all, 0);
        EXPECT_TRUE(right_or_limit(found, 2));
        if (found == 2) {
            EXPECT_EQ((std::vector<std::string>{whole, whole}), all.texts);
        }
        recorder pieces;
        int split = quorx_split(re.get(), two.data(), size, recorder::record, &pieces, 0);
        EXPECT_TRUE(right_or_limit(split, 2));
        if (split == 2) {
            EXPECT_EQ((std::vector<std::string>{"", "x"}), pieces.texts);
        }
        std::vector<char> dst(two.size());
        int written = quorx_replace(re.get(), two.data(), size, "R", dst.data(), size, 0, 0);
        EXPECT_TRUE(right_or_limit(written, 3));
        if (written == 3) {
            EXPECT_EQ("RxR", std::string(dst.data(), 3));
        }
    }
    quorx_match_destroy(spans);
}

TEST(QuorxSearch, FillsTheCallersSpansAndAnswersTheCountWhenFull) {
    handle re = compile("([a-z]+)=([0-9]+)");
    quorx_match_t* spans = quorx_match_init(3);
    ASSERT_NE(nullptr, spans);
    const char text[] = "xx key=42 yy";
    EXPECT_EQ(3, quorx_search(re.get(), text, strlen(text), spans, 3, 0));
    EXPECT_EQ(3, spans[0].match_begin);
    EXPECT_EQ(9, spans[0].match_end);
    EXPECT_EQ(3, spans[1].match_begin);
    EXPECT_EQ(6, spans[1].match_end);
    EXPECT_EQ(7, spans[2].match_begin);
    EXPECT_EQ(9, spans[2].match_end);
    // Room for one span only: the array is full.
    EXPECT_EQ(1, quorx_search(re.get(), text, strlen(text), spans, 1, 0));
    EXPECT_EQ(3, spans[0].match_begin);
    EXPECT_EQ(-1, quorx_search(re.get(), "none", 4, spans, 3, 0));
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_search(re.get(), text, 3, spans, INT_MAX, 0));
    EXPECT_EQ(PCRE_ERROR_BADCOUNT, quorx_search(re.get(), text, 3, spans, -1, 0));
    EXPECT_EQ(PCRE_ERROR_BADCOUNT, quorx_search(re.get(), text, 3, spans, INT_MIN, 0));
    // A caller's array is usable for a whole-text match as well.
    EXPECT_EQ(3, quorx_match(re.get(), "ab=1", 4, spans, 3, 0));
    EXPECT_EQ(PCRE_ERROR_BADOPTION, quorx_search(re.get(), text, 3, spans, 3, 0x7fffffff));
    quorx_match_destroy(spans);
}

TEST(QuorxSearchAll, WalksMatchesWithOffsetsInTheWholeText) {
    struct Case {
        const char* pattern;
        const char* text;
        int stop_after;
        int expected;
        const char* spans;
    } cases[] = {
        {"([a-z])([0-9])", "a1b2", -1, 2, "0-2 0-1 1-2|2-4 2-3 3-4"},
        // Each search sees the rest as a text of its own, so ^ matches again.
        {"^a", "aaa", -1, 3, "0-1|1-2|2-3"},
        // An empty match moves on by one byte.
        {"x*", "ab", -1, 2, "0-0|1-1"},
        {"x*", "", -1, 1, "0-0"},
        // A group that took no part: -1 plus the offset of the search.
        {"(a)|(b)", "ab", -1, 2, "0-1 0-1|1-2 0-0 1-2"},
        {"[0-9]", "a1b2c3", 1, 1, "1-2"},
        {"[0-9]", "abc", -1, 0, ""},
    };
    for (const Case& c : cases) {
        handle re = compile(c.pattern);
        recorder rec;
        rec.stop_after = c.stop_after;
        EXPECT_EQ(c.expected,
                  quorx_search_all(re.get(), c.text, strlen(c.text), recorder::record, &rec, 0))
            << c.pattern << " on " << c.text;
        EXPECT_EQ(c.spans, rec.spans) << c.pattern << " on " << c.text;
    }
    handle re = compile("a");
    recorder rec;
    EXPECT_EQ(0, quorx_search_all(re.get(), NULL, 3, recorder::record, &rec, 0));
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_search_all(re.get(), "a", 1, NULL, &rec, 0));
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_search_all(re.get(), "a", -1, recorder::record, &rec, 0));
    EXPECT_EQ(0, rec.calls);
}

TEST(QuorxSplit, CallsBackForEveryPieceBetweenSeparators) {
    struct Case {
        const char* pattern;
        const char* text;
        int stop_after;
        std::vector<std::string> pieces;
    } cases[] = {
        {",", "a,b,,c", -1, {"a", "b", "", "c"}},
        {",", "a,", -1, {"a"}},  // no empty last piece
        {",", ",a", -1, {"", "a"}},
        {",", "abc", -1, {"abc"}},
        {"x*", "ab", -1, {"a", "b"}},  // an empty separator: one byte per piece
        {"$", "ab", -1, {"ab"}},       // ... but none past the end of the text
        {"b?$", "ab", -1, {"a"}},
        {"\\s*;\\s*", "k1 ; k2;k3", -1, {"k1", "k2", "k3"}},
        {",", "a,b,c", 2, {"a", "b"}},  // stopped: no last piece either
        {",", "", -1, {}},
    };
    for (const Case& c : cases) {
        handle re = compile(c.pattern);
        recorder rec;
        rec.stop_after = c.stop_after;
        int n = quorx_split(re.get(), c.text, strlen(c.text), recorder::record, &rec, 0);
        EXPECT_EQ(static_cast<int>(c.pieces.size()), n) << c.pattern << " on " << c.text;
        EXPECT_EQ(c.pieces, rec.texts) << c.pattern << " on " << c.text;
    }
    // Entries 1 and on are the separator and its groups; the last piece has
    // -1, -1 there.
    handle re = compile("(-)+");
    recorder rec;
    EXPECT_EQ(2, quorx_split(re.get(), "ab--cd", 6, recorder::record, &rec, 0));
    EXPECT_EQ("0-2 2-4 3-4|4-6", rec.spans);
    quorx_match_t last_separator = {0, 0};
    quorx_split(
        re.get(), "ab--cd", 6,
        [](quorx_callback_param_t* p) {
            *static_cast<quorx_match_t*>(p->arg) = p->rmatch[1];
            return 0;
        },
        &last_separator, 0);
    EXPECT_EQ(-1, last_separator.match_begin);
    EXPECT_EQ(-1, last_separator.match_end);
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_split(re.get(), NULL, 1, recorder::record, &rec, 0));
}

TEST(QuorxReplace, WritesTheReplacedTextOrRefusesWhenItDoesNotFit) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* replacement;
        int dst_size;
        int limit;
        int expected;
        std::string written;
    } cases[] = {
        {"([a-z])([0-9])", "a1b2", "\\2\\1", 64, 0, 4, "1a2b"},
        {"([a-z])([0-9])", "a1b2", "\\2\\1", 64, 1, 4, "1ab2"},
        {"([a-z])([0-9])", "a1x", "\\2\\1", 64, 2, 3, "1ax"},
        {"([a-z])([0-9])", "a1b2", "\\2\\1", 4, 0, 4, "1a2b"},  // exactly fits
        {"abc", "abc", "", 8, 0, 0, ""},
        {"[0-9]", "xyz", "#", 3, 0, 3, "xyz"},  // no match: a copy
        {"[0-9]", "xyz", "#", 2, 0, QUORX_DST_TOO_SMALL, ""},
        // \0, a group the pattern lacks and a lone backslash stay literal.
        {"(a)", "xa", "[\\0\\2\\1\\]", 64, 0, 9, "x[\\0\\2a\\]"},
        {"o", "foo boo", "0", 64, 0, 7, "f00 b00"},
        // A replacement cut by the end of the destination fails.
        {"a", "a", "xyz", 2, 0, QUORX_DST_TOO_SMALL, ""},
        {"(b+)", "abbb", "<\\1>", 4, 0, QUORX_DST_TOO_SMALL, ""},
        {"b", "abbbbbbbbb", "c", 4, 0, QUORX_DST_TOO_SMALL, ""},
        {"b", "ab123", "c", 4, 1, QUORX_DST_TOO_SMALL, ""},  // the rest after the limit
    };
    for (const Case& c : cases) {
        handle re = compile(c.pattern);
        std::string dst(c.dst_size, '\x7f');
        int n = quorx_replace(re.get(), c.text, strlen(c.text), c.replacement, &dst[0], c.dst_size,
                              c.limit, 0);
        EXPECT_EQ(c.expected, n) << c.pattern << " on " << c.text;
        if (n >= 0) {
            EXPECT_EQ(c.written, dst.substr(0, n)) << c.pattern << " on " << c.text;
        }
    }
    handle re = compile("a");
    char dst[8];
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_replace(re.get(), "a", 1, "b", dst, 8, -1, 0));
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_replace(re.get(), "a", 1, "b", dst, 0, 0, 0));
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_replace(re.get(), "a", 0, "b", dst, 8, 0, 0));
    EXPECT_EQ(QUORX_BAD_ARGUMENT, quorx_replace(re.get(), "a", 1, NULL, dst, 8, 0, 0));
}

TEST(QuorxError, NamesEveryCode) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, ""},
        {-1, "no match"},
        {-2, "bad argument"},
        {-6, "no memory"},
        {-10, "bad utf8"},
        {-19, "dfa wssize"},
        {-23, "bad newline"},
        {-24, "buffer is too small"},
        {QUORX_DST_TOO_SMALL, "buffer is too small"},
        {3, "unknown error code"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.text, quorx_error(c.code)) << c.code;
}

}  // namespace
