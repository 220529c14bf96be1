// The byte-string utilities: word splitting (with GB2312 characters as
// words), lower-casing, the case-insensitive comparison and the bounded
// copy and concatenation.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "qvlib/src/qv_string.h"

namespace {

// Letters are word characters.
struct letter_table {
    // Zero-initialised, so every byte value except the 52 ASCII letters set below counts as a
    // separator.
    char entry[256] = {};
    letter_table() {
        // c - 'a' + 'A' is the capital of c, so each pass marks one letter in both cases.
        for (int c = 'a'; c <= 'z'; ++c) entry[c] = entry[c - 'a' + 'A'] = 1;
    }
};

// Every word of text, in order, and what each call pointed at afterwards.
std::vector<std::string> words_of(const char* text, bool ana, std::vector<std::string>* rests) {
    letter_table table;
    // A writable copy that keeps the terminating NUL, since both functions take a char pointer
    // into the text.
    std::vector<char> src(text, text + strlen(text) + 1);
    std::vector<std::string> words;
    char* p = src.data();
    // At most twenty calls, so a call that never yields an empty word cannot loop for ever; every
    // case here ends well before that.
    for (int guard = 0; guard < 20; ++guard) {
        char word[64];
        // With the buffer filled with '#', a byte the call failed to write shows up in the
        // recorded word instead of text left over from the previous call.
        memset(word, '#', sizeof(word));
        char* next = ana ? qv_sgetw_ana(p, word, table.entry) : qv_sgetw(p, word, table.entry);
        words.push_back(word);
        if (rests != nullptr) rests->push_back(next);
        // The empty word is recorded before stopping, so every expected list ends with "".
        if (word[0] == '\0') break;
        p = next;
    }
    return words;
}

}  // namespace

TEST(StringWords, SplitsAtNonWordBytesAndEndsWithAnEmptyWord) {
    std::vector<std::string> rests;
    // Trace: the two leading spaces are skipped before "hello", and the returned pointer has
    // already passed ",  ", so it points at "world "; the trailing space is passed the same way,
    // leaving "" for the last two calls.
    EXPECT_EQ(words_of("  hello,  world ", false, &rests),
              (std::vector<std::string>{"hello", "world", ""}));
    EXPECT_EQ(rests, (std::vector<std::string>{"world ", "", ""}));
    // Empty text still yields one empty word.
    EXPECT_EQ(words_of("", false, nullptr), (std::vector<std::string>{""}));
}

TEST(StringWords, GbVariantTakesEachDoubleByteCharacterAsAWord) {
    // B0A1 and C4E3 are GB2312 characters.
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"ab\xB0\xA1\xC4\xE3 cd", {"ab", "\xB0\xA1", "\xC4\xE3", "cd", ""}},
        {"\xB0!x", {"x", ""}},     // lead byte without a GB2312 trail byte is skipped
        {"\xF8\xA1z", {"z", ""}},  // 0xF8 is past the GB2312 lead range
        {"  \xB0\xA1", {"\xB0\xA1", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(words_of(c.text, true, nullptr), c.words);
    }
}

TEST(StringCase, LowerCasingAndComparisonMapOnlyAsciiCapitals) {
    for (int c = 0; c < 256; ++c) {
        // Only 'A'..'Z' move, each by 32: 'A' (65) becomes 'a' (97), and every other byte,
        // 0x80..0xFF included, maps to itself.
        int expected = c >= 'A' && c <= 'Z' ? c + 32 : c;
        ASSERT_EQ(QV_CHAR_ALPHA_LOW[c], expected) << c;
        ASSERT_EQ(G_MAP[c], expected) << c;
        // For c of 128 and above the cast gives a negative value where char is signed, and the
        // call must still answer the unsigned byte.
        ASSERT_EQ(qv_tolower(static_cast<char>(c)), expected) << c;
    }
    char out[32];
    // A return of 1 means the copy was made; the byte 0xC4 passes through unchanged.
    EXPECT_EQ(qv_tolowerstr(out, "MiXeD \xC4 Case"), 1);
    EXPECT_STREQ(out, "mixed \xC4 case");
    char in_place[] = "ABC";
    EXPECT_EQ(qv_tolowerstr_singlebuf(in_place), 1);
    EXPECT_STREQ(in_place, "abc");
    // Both forms refuse a null buffer with 0.
    EXPECT_EQ(qv_tolowerstr(nullptr, "x"), 0);
    EXPECT_EQ(qv_tolowerstr_singlebuf(nullptr), 0);

    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int answer;
    } cases[] = {
        {"Hello", "hELLO", 5, 0}, {"Hello", "hELLO", 10, 0}, {"abcX", "abcY", 10, 7},
        {"abcX", "abcY", 3, 0},   {"ab", "abc", 10, 8},      {"\xC4", "\xE4", 1, 1},
        {"\xC4x", "\xC4X", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(qv_strncasecmp(c.a, c.b, c.n), c.answer);
    }
}

TEST(StringBounded, CopyAndConcatenateFollowTheBsdContracts) {
    char buf[8];
    memset(buf, '#', sizeof(buf));
    // Every call returns the full source length; with size 0 that is 5, and the buffer keeps its
    // '#'.
    EXPECT_EQ(qv_strlcpy(buf, "hello", 0), 5u);
    EXPECT_EQ(buf[0], '#') << "size 0 writes nothing";
    // Size 1 leaves room for the NUL alone.
    EXPECT_EQ(qv_strlcpy(buf, "hello", 1), 5u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], '#');
    // Eleven bytes into eight: seven are copied plus a NUL, and the answer 11 is not below the
    // size, which is how a caller sees that the text was cut.
    EXPECT_EQ(qv_strlcpy(buf, "hello world", sizeof(buf)), 11u);
    EXPECT_STREQ(buf, "hello w");
    EXPECT_EQ(qv_strlcpy(buf, "hi", sizeof(buf)), 2u);
    EXPECT_STREQ(buf, "hi");

    // "hi" plus "there" is 7 bytes, which fit in 8 together with the NUL.
    EXPECT_EQ(qv_strlcat(buf, "there", sizeof(buf)), 7u);
    EXPECT_STREQ(buf, "hithere");
    // The answer 7 + 1 = 8 reaches the size, so no byte is appended.
    EXPECT_EQ(qv_strlcat(buf, "!", sizeof(buf)), 8u) << "cut: the answer reaches size";
    EXPECT_STREQ(buf, "hithere");

    char full[4] = {'a', 'b', 'c', 'd'};  // no NUL within size
    // With no NUL in the 4 bytes, the current length is taken as the size, 4, so the answer is 4 +
    // 3 and nothing is written.
    EXPECT_EQ(qv_strlcat(full, "xyz", sizeof(full)), 4u + 3u);
    EXPECT_EQ(std::string(full, 4), "abcd") << "nothing written";
}
