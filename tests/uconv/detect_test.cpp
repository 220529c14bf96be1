// Whether a text is taken for UTF-8 or GBK. Texts are heap blocks of the
// exact given length, so a test that reads past the length it was given is
// caught by the address sanitizer build.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "uconv/uconv.h"

namespace {

using vorlin_test::stderr_capture;

// Allocates exactly bytes.size() bytes and copies them with no terminating NUL, so a scan that
// passes the given length runs off the block. An empty text still gets a one-byte block, which the
// zero-byte copy leaves unset.
std::unique_ptr<char[]> exact(const std::string& bytes) {
    std::unique_ptr<char[]> block(new char[bytes.size() == 0 ? 1 : bytes.size()]);
    bytes.copy(block.get(), bytes.size());
    return block;
}

const std::string kZhong = "\xE4\xB8\xAD";  // U+4E2D in UTF-8
const std::string kEAcute = "\xC3\xA9";     // U+00E9, also a GBK pair

// The table shows the effect of check_last_char. With 0, a form cut at len makes the answer 0.
// With 1, the answer is the length before the cut (6 of 8), and total_len and cur_len are logged.
// Cases where the cut comes before the last few bytes still answer 0. Pure ASCII and texts of only
// GBK lookalikes also answer 0.
TEST(IsUtf8, LengthCutsAndGbkLookalikes) {
    struct Case {
        const char* name;
        std::string text;  // exactly the bytes the block holds
        // May be shorter than text; the bytes past it must go unread.
        unsigned len;
        int check_last_char;
        int result;
        std::string log;  // "" when nothing may be logged
    } cases[] = {
        {"pure ascii", "hello", 5, 0, 0, ""},
        {"one character", kZhong, 3, 0, 3, ""},
        {"mixed", "a" + kEAcute + kZhong, 6, 0, 6, ""},
        {"only GBK lookalikes", kEAcute, 2, 0, 0,
         "[is_utf8]: string [\xC3\xA9] be considered as gbk "},
        {"lookalikes with ascii", "x" + kEAcute + "y" + kEAcute, 6, 1, 0, "be considered as gbk "},
        {"surrogate form accepted", "\xED\xA0\x80", 3, 0, 3, ""},
        {"four-byte form", "\xF0\x9F\x98\x80", 4, 0, 4, ""},
        {"C0 never leads", "\xC0\x80", 2, 0, 0, ""},
        {"five-byte forms refused", "\xF8\x88\x80\x80\x80", 5, 0, 0, ""},
        {"bad continuation", "\xE4\x41\x41", 3, 1, 0, ""},
        {"stray continuation", "a\x80", 2, 0, 0, ""},
        // The scan ends at len: what follows is not read.
        {"stops at len", kZhong + "\xFF", 3, 0, 3, ""},
        {"stops at a NUL before len", kZhong + std::string("\0\xFF", 2), 5, 0, 3, ""},
        {"cut at len, not checked", kZhong + kZhong + "\xE4\xB8", 8, 0, 0, ""},
        {"cut at len, checked", kZhong + kZhong + "\xE4\xB8", 8, 1, 6,
         "[is_utf8]: total_len[8] cur_len[6]"},
        {"cut by a NUL, checked", kZhong + kZhong + std::string("\xE4\0", 2), 8, 1, 6,
         "[is_utf8]: total_len[8] cur_len[6]"},
        {"cut too early in the text", kZhong + kZhong + std::string("\xE4\0", 2) + "abcd", 12, 1, 0,
         ""},
        {"cut in a text of four non-ascii bytes", "abc" + kEAcute + "\xE4\xB8", 7, 1, 0, ""},
        {"empty", "", 0, 0, 0, ""},
        {"first byte NUL", std::string("\0\xE4\xB8\xAD", 4), 4, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps every case inside its block, so any out-of-bounds read is made by is_utf8 itself.
        ASSERT_LE(c.len, c.text.size());
        auto text = exact(c.text);
        // Made fresh for each case, so a log written in one case cannot satisfy the next.
        stderr_capture captured;
        EXPECT_EQ(c.result, is_utf8(text.get(), c.len, c.check_last_char));
        // An empty log means the call may write nothing at all. Otherwise the log only has to
        // contain the expected piece, and the whole capture is printed on failure.
        if (c.log.empty()) {
            EXPECT_EQ("", captured.text());
        } else {
            EXPECT_TRUE(captured.contains(c.log)) << captured.text();
        }
    }
    // A null text gives 0 whatever the length and the check flag.
    EXPECT_EQ(0, is_utf8(nullptr, 3, 1));
}

// Unlike is_utf8, a NUL here does not end the scan; it counts as an ASCII byte, and a form must
// end within the length. Only the text of two lookalikes logs; one lookalike beside a three-byte
// form answers 5 quietly.
TEST(IsUtf8Ex, ExactlyLenBytesWithNulAsAscii) {
    struct Case {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"one character", kZhong, 3},
        {"NUL inside counts as ascii", "a" + std::string("\0", 1) + kZhong, 5},
        {"pure ascii", "ab", 0},
        {"first byte NUL", std::string("\0", 1) + kZhong, 0},
        {"form running past len", kZhong + "\xE4\xB8", 0},
        {"NUL in place of a continuation", std::string("\xE4\0\xAD", 3), 0},
        {"only GBK lookalikes", kEAcute + kEAcute, 0},
        {"a lookalike and another form", kEAcute + kZhong, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = exact(c.text);
        stderr_capture captured;
        // The full size is passed, so every byte of the block, including each NUL, is in scope.
        EXPECT_EQ(c.result, is_utf8_ex(text.get(), static_cast<unsigned>(c.text.size())));
        // True only for the two-lookalike case, so every other case must write nothing under the
        // [is_utf8_ex] prefix.
        EXPECT_EQ(c.text == kEAcute + kEAcute, captured.contains("[is_utf8_ex]: string ["))
            << captured.text();
    }
    EXPECT_EQ(0, is_utf8_ex(nullptr, 3));
    // A length of zero answers 0 even for a readable text.
    EXPECT_EQ(0, is_utf8_ex("abc", 0));
}

// Answers 1 or 0 rather than a length. A byte-order mark is enough for 1. Pure ASCII gives 1 only
// when is_ascii_utf8 is set. Overlong and surrogate forms pass, but values above the Unicode limit
// fail.
TEST(IsUtf8Strict, FormsUpToSixBytesBelowTheUnicodeLimit) {
    struct Case {
        const char* name;
        std::string text;
        bool is_ascii_utf8;
        int result;
    } cases[] = {
        {"byte-order mark alone", "\xEF\xBB\xBF", false, 1},
        {"mark then ascii",
         "\xEF\xBB\xBF"
         "a",
         false, 1},
        {"ascii", "abc", false, 0},
        {"ascii taken as UTF-8", "abc", true, 1},
        {"last code point", "\xF4\x8F\xBF\xBF", false, 1},
        {"above the last code point", "\xF4\x90\x80\x80", false, 0},
        {"overlong form accepted", "\xC0\x80", false, 1},
        {"surrogate accepted", "\xED\xA0\x80", false, 1},
        {"six-byte overlong form of 0", "\xFC\x80\x80\x80\x80\x80", false, 1},
        {"six-byte form far too large", "\xFD\xBF\xBF\xBF\xBF\xBF", false, 0},
        {"form running past len", "a\xE4\xB8", false, 0},
        {"cut mark", "\xEF\xBB", false, 0},
        {"bad continuation", "\xE4\x41\xAD", true, 0},
        {"stray continuation", "\x80", true, 0},
        {"FE leads nothing", "\xFE", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = exact(c.text);
        EXPECT_EQ(c.result, is_utf8_strict(text.get(), static_cast<unsigned>(c.text.size()),
                                           c.is_ascii_utf8));
    }
    // Null text or zero length answer 0 even with is_ascii_utf8 set.
    EXPECT_EQ(0, is_utf8_strict(nullptr, 3, true));
    EXPECT_EQ(0, is_utf8_strict("abc", 0, true));
}

// The three whole-text checks must agree on NUL-terminated texts. The count of 64 exceeds every
// text here, so uconv_is_gbk_n stops at the NUL like the others. An empty text answers 0, while
// plain ASCII answers 1.
TEST(IsGbk, WholeTextsAndCountedPrefixes) {
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"\xC4\xE3\xBA\xC3", 1},
        {"plain ascii", 1},
        {"a\x80"
         "b",
         1},           // the euro sign's byte
        {"a\xD6", 1},  // a lead cut by the end
        {"\x81\x20", 0},
        {"\x81\x7F", 0},
        {"\xFF", 0},
        {"a\xD6\xD0\xFF", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, is_gbk(c.text)) << c.text;
        EXPECT_EQ(c.result, uconv_is_gbk(c.text)) << c.text;
        EXPECT_EQ(c.result, uconv_is_gbk_n(c.text, 64)) << c.text;
    }
    EXPECT_EQ(0, is_gbk(nullptr));
    EXPECT_EQ(0, uconv_is_gbk(nullptr));
    EXPECT_EQ(0, uconv_is_gbk_n(nullptr, 4));

    // Counted prefixes: bytes past length are ignored, and a lead byte at the last counted byte
    // passes as cut. A length of zero or below answers 0.
    struct PrefixCase {
        const char* text;
        int length;
        int result;
    } prefixes[] = {
        {"\xC4\xE3\x81\x20", 2, 1},  // the bad pair lies beyond the count
        {"\xC4\xE3\x81\x20", 3, 1},  // a lead at the last counted byte is cut, as before a NUL
        {"\xC4\xE3\x81\x20", 4, 0}, {"a\xFF", 1, 1}, {"a\xFF", 2, 0}, {"abc", 0, 0}, {"abc", -1, 0},
    };
    for (const PrefixCase& c : prefixes) {
        EXPECT_EQ(c.result, uconv_is_gbk_n(c.text, c.length)) << c.text << " / " << c.length;
    }

    // A buffer of exactly `length` bytes ending in a lead byte: the sanitizer
    // build reports any read past it.
    std::vector<char> exact = {'a', '\xC4'};
    // The vector holds no NUL, so the count alone must stop the scan after the lead byte.
    EXPECT_EQ(1, uconv_is_gbk_n(exact.data(), static_cast<int>(exact.size())));
}

}  // namespace
