// The conversions under each way of handling bad input: invalid, cut and
// unmappable characters, full destinations, minimum sizes and log lines.
// Sources and destinations are heap blocks of the exact size, so a read or
// write past either end is caught by the address sanitizer build.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "uconv/uconv.h"

namespace {

using vorlin_test::stderr_capture;

// Short names for the flags the case tables combine with |, as in kNoEuro | kReplace.
const int kNoEuro = UCONV_NO_EURO;
const int kHex = UCONV_HEX_ENTITY;
const int kDec = UCONV_DEC_ENTITY;
const int kFail = UCONV_FAIL;
const int kReplace = UCONV_REPLACE;

// A copy of the bytes in a block of exactly their size.
std::unique_ptr<char[]> exact(const std::string& bytes) {
    // An empty input still gets a one-byte block, left unwritten, while the length passed with it
    // stays 0.
    std::unique_ptr<char[]> block(new char[bytes.size() == 0 ? 1 : bytes.size()]);
    // std::string::copy adds no terminator, so the block ends right after the last byte and a
    // conversion that reads on as if to a NUL runs off the allocation.
    bytes.copy(block.get(), bytes.size());
    return block;
}

// What a log line must contain, or "" when the call must log nothing.
void expect_log(const stderr_capture& captured, const std::string& line) {
    // An empty expectation requires that nothing at all reached stderr, not just that some line is
    // absent.
    if (line.empty()) {
        EXPECT_EQ("", captured.text());
    } else {
        // The whole capture is printed on failure so the line actually logged can be seen.
        EXPECT_TRUE(captured.contains(line)) << captured.text();
    }
}

// What a conversion to bytes left in dst: the whole terminated text after a
// success, the first bytes of `out` before a failure.
void expect_written(int result, const std::string& out, const char* dst) {
    // On success dst is read as a C string, so this also requires the NUL right after out; without
    // one the read runs into the '#' filler and past the block's end.
    if (result >= 0) {
        EXPECT_EQ(out, std::string(dst));
    } else {
        // After a failure only out.size() bytes are compared; what follows them is not checked.
        EXPECT_EQ(out, std::string(dst, out.size()));
    }
}

// Each case gives the input, flags, destination size in units, the expected result (units written,
// or -1) and the leading units dst must hold. In "stops when full", D6 D0 41 42 into 2 units gives
// 0x4E2D then 0x41 and answers 2, leaving 'B' unconverted.
TEST(GbkToUnicode, BadBytesUnderEachFlag) {
    struct Case {
        const char* name;
        std::string in;
        int flags;
        unsigned dst_size;
        int result;
        std::vector<unsigned short> units;
    } cases[] = {
        {"pair", "\xD6\xD0", 0, 4, 1, {0x4E2D}},
        {"ascii and NUL are units", std::string("A\0B", 3), 0, 4, 3, {0x41, 0, 0x42}},
        {"euro byte", "\x80", 0, 4, 1, {0x20AC}},
        {"no euro: replaced", "\x80", kNoEuro | kReplace, 4, 1, {0xFFFD}},
        {"no euro: skipped",
         "\x80"
         "A",
         kNoEuro,
         4,
         1,
         {0x41}},
        {"no euro: fails", "\x80", kNoEuro | kFail, 4, -1, {}},
        {"FF replaced",
         "\xFF"
         "A",
         kReplace,
         4,
         2,
         {0xFFFD, 0x41}},
        {"FF skipped",
         "\xFF"
         "A",
         0,
         4,
         1,
         {0x41}},
        {"FF fails", "A\xFF", kFail, 4, -1, {0x41}},
        {"bad trail: lead replaced, next byte read again",
         "\x81"
         "0",
         kReplace,
         4,
         2,
         {0xFFFD, 0x30}},
        {"bad trail: lead skipped",
         "\x81"
         "0",
         0,
         4,
         1,
         {0x30}},
        {"bad trail: fails",
         "\x81"
         "0",
         kFail,
         4,
         -1,
         {}},
        {"fail outranks replace", "\xFF", kFail | kReplace, 4, -1, {}},
        {"trail FF is itself bad", "\x81\xFF", kReplace, 4, 2, {0xFFFD, 0xFFFD}},
        {"lone lead at the end dropped", "A\xD6", kFail, 4, 1, {0x41}},
        {"code without a character is U+FFFD even when failing", "\xA2\xE3", kFail, 4, 1, {0xFFFD}},
        {"stops when full",
         "\xD6\xD0"
         "AB",
         0,
         2,
         2,
         {0x4E2D, 0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = exact(c.in);
        std::vector<unsigned short> expected = c.units;
        // The destination is left uninitialized and only its first expected.size() units are
        // compared, so a failing case with {} checks just the result, while "FF fails" also checks
        // the 'A' written before the bad byte.
        std::unique_ptr<unsigned short[]> dst(new unsigned short[c.dst_size]);
        EXPECT_EQ(c.result, gbk_to_unicode(src.get(), static_cast<unsigned>(c.in.size()), dst.get(),
                                           c.dst_size, c.flags));
        EXPECT_EQ(expected, std::vector<unsigned short>(dst.get(), dst.get() + expected.size()));
    }
}

// In "below the minimum", a source of 10 bytes needs 10/2*3+1 = 16 bytes, so dst_size 15 is
// refused with -1 and a log line while 16 converts all 10.
TEST(GbkToUtf8, BadBytesFullDestinationAndMinimumSize) {
    struct Case {
        const char* name;
        std::string in;
        int flags;
        unsigned dst_size;
        int result;
        std::string out;
        std::string log;
    } cases[] = {
        {"pair", "\xD6\xD0", 0, 4, 3, "\xE4\xB8\xAD", ""},
        {"euro byte", "\x80", 0, 4, 3, "\xE2\x82\xAC", ""},
        {"NUL produces nothing", std::string("\0A", 2), 0, 4, 1, "A", ""},
        {"FF fails", "\xFF", kFail, 4, -1, "", "[gbk_to_utf8]: illegal gbk char %FF"},
        {"no euro fails", "\x80", kNoEuro | kFail, 4, -1, "",
         "[gbk_to_utf8]: illegal gbk char %80"},
        {"bad trail fails",
         "\x81"
         "0",
         kFail, 4, -1, "", "[gbk_to_utf8]: illegal unicode char %FF%81"},
        {"bad trail replaced",
         "\x81"
         "0",
         kReplace, 5, 4,
         "\xEF\xBF\xBD"
         "0",
         ""},
        {"bad trail skipped",
         "\x81"
         "0",
         0, 4, 1, "0", ""},
        {"FF replaced", "\xFF", kReplace, 4, 3, "\xEF\xBF\xBD", ""},
        {"lone lead at the end dropped", "A\xD6", kFail, 4, 1, "A", ""},
        {"output before a failure stays", "\xD6\xD0\xFF", kFail, 4, -1, "\xE4\xB8\xAD",
         "[gbk_to_utf8]: illegal gbk char %FF"},
        // 2 bytes need 4; the euro sign's three would leave no byte free.
        {"stops with one byte free", "A\x80", 0, 4, 1, "A", ""},
        {"below the minimum", "0123456789", 0, 15, -1, "",
         "[gbk_to_utf8] dst_size[15] must be larger than (src_len[10]/2*3+1)"},
        {"at the minimum", "0123456789", 0, 16, 10, "0123456789", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = exact(c.in);
        // Filled with a marker: no terminator may follow the output.
        auto dst = exact(std::string(c.dst_size, '#'));
        stderr_capture captured;
        EXPECT_EQ(c.result, gbk_to_utf8(src.get(), static_cast<unsigned>(c.in.size()), dst.get(),
                                        c.dst_size, c.flags));
        // Only the first out.size() bytes are compared, whatever the result.
        EXPECT_EQ(c.out, std::string(dst.get(), c.out.size()));
        // When the output fills the block there is no byte after it to inspect. In "stops with one
        // byte free", 'A' takes 1 of 4 bytes and the euro sign's 3 more would fill the block, so
        // the call stops and answers 1 with dst[1] still '#'.
        if (c.out.size() < c.dst_size) {
            EXPECT_EQ('#', dst[c.out.size()]);
        }
        expect_log(captured, c.log);
    }

    // The minimum of the longest source lies beyond 32 bits, so no dst_size
    // reaches it; a wrapped minimum would let the call read 4 GiB of a
    // one-byte source.
    char one[1] = {'A'};
    stderr_capture captured;
    // The same one-byte array serves as source and destination; the expected refusal means neither
    // is read or written. The minimum here is 4294967295/2*3+1 = 6442450942, larger than any
    // 32-bit dst_size.
    EXPECT_EQ(-1, gbk_to_utf8(one, 0xFFFFFFFFu, one, 0xFFFFFFFFu, 0));
    expect_log(captured,
               "[gbk_to_utf8] dst_size[4294967295] must be larger than "
               "(src_len[4294967295]/2*3+1)");
}

// Each case gives the UTF-8 input, flags, destination size, expected result (bytes written before
// the NUL, or -1), the text dst must hold and the expected log. In "decimal reference of U+00C0",
// 'A' plus "&#192;" is 7 bytes and needs 8 with its NUL, so dst_size 8 answers 7, while with 7 the
// reference is skipped and only 'A' remains.
TEST(Utf8ToGbk, UnmappableCutAndMalformedInputUnderEachFlag) {
    struct Case {
        const char* name;
        std::string in;
        int flags;
        unsigned dst_size;
        int result;
        std::string out;  // checked up to and including its NUL when result >= 0
        std::string log;
    } cases[] = {
        {"pair", "\xE4\xB8\xAD", 0, 3, 2, "\xD6\xD0", ""},
        {"euro sign to 0x80", "\xE2\x82\xAC", 0, 3, 1, "\x80", ""},
        {"no euro: hexadecimal reference", "\xE2\x82\xAC", kNoEuro | kHex, 9, 8, "&#x20AC;", ""},
        {"no euro: reference needs a free byte", "A\xE2\x82\xAC", kNoEuro | kHex, 9, 1, "A", ""},
        {"no euro: decimal reference", "\xE2\x82\xAC", kNoEuro | kDec, 9, 7, "&#8364;", ""},
        {"hexadecimal outranks decimal", "\xC3\x80", kHex | kDec, 9, 8, "&#x00C0;", ""},
        {"decimal reference of U+00C0", "A\xC3\x80", kDec, 8, 7, "A&#192;", ""},
        {"decimal reference needs a free byte", "A\xC3\x80", kDec, 7, 1, "A", ""},
        {"unmappable skipped",
         "\xC3\x80"
         "A",
         0, 3, 1, "A", "[utf8_to_gbk]: illegal unicode char %00%C0"},
        {"replace has no effect",
         "\xC3\x80"
         "A",
         kReplace, 3, 1, "A", "[utf8_to_gbk]: illegal unicode char %00%C0"},
        {"no euro: skipped", "\xE2\x82\xAC", kNoEuro, 3, 0, "",
         "[utf8_to_gbk]: illegal unicode char %20%AC"},
        {"unmappable fails", "\xE4\xB8\xAD\xC3\x80", kFail, 5, -1, "\xD6\xD0",
         "[utf8_to_gbk]: illegal unicode char %00%C0"},
        {"stray continuation and FE skipped",
         "\x80"
         "A\xFE"
         "B",
         0, 4, 2, "AB", ""},
        {"cut form ends the text", "A\xE4\xB8", 0, 3, 1, "A", ""},
        // The following bytes are not checked: C3 29 reads as U+00E9.
        {"continuation taken unchecked", "\xC3\x29", 0, 3, 2, "\xA8\xA6", ""},
        // Four-byte forms keep the low 16 bits of their code point.
        {"U+10041 kept to 16 bits", "\xF0\x90\x81\x81", 0, 4, 1, "A", ""},
        {"U+1F600 kept to 16 bits", "\xF0\x9F\x98\x80", kHex, 9, 8, "&#xF600;", ""},
        {"stops without room for two bytes and the NUL", "AAA\xC3\xA9", 0, 5, 3, "AAA", ""},
        {"ascii fills to the last byte but one", "ABCD", 0, 4, 3, "ABC", ""},
        {"below the minimum", "\xE4\xB8\xAD", 0, 2, -1, "",
         "[utf8_to_gbk] dst_size[2] should not less than src_len[3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = exact(c.in);
        // The '#' filler means a success without a NUL is caught when expect_written reads dst as
        // a C string.
        auto dst = exact(std::string(c.dst_size, '#'));
        stderr_capture captured;
        EXPECT_EQ(c.result, utf8_to_gbk(src.get(), static_cast<unsigned>(c.in.size()), dst.get(),
                                        c.dst_size, c.flags));
        expect_written(c.result, c.out, dst.get());
        expect_log(captured, c.log);
    }
}

// Here the flags act as a single mode value: kFail | kReplace matches neither mode and falls to
// skip-and-log, like 0. A replace_char below 0x100 is written as one byte, a larger one as two.
TEST(UnicodeToGbk, FlagsActAsOneModeForUnmappableUnits) {
    struct Case {
        const char* name;
        std::vector<unsigned short> in;
        int flags;
        unsigned short replace_char;
        unsigned dst_size;
        int result;
        std::string out;
        // In "hexadecimal skipped without room", "&#x00C0;" is 8 bytes and needs 9 with the NUL;
        // dst_size 8 skips it, writes 'A' and answers 1.
        std::string log;
    } cases[] = {
        {"pair", {0x00E9}, 0, '?', 3, 2, "\xA8\xA6", ""},
        {"euro sign to 0x80", {0x20AC}, 0, '?', 3, 1, "\x80", ""},
        {"replace with one byte", {0x00C0, 'A'}, kReplace, '?', 4, 2, "?A", ""},
        {"replace with two bytes", {0x00C0}, kReplace, 0xA1A1, 3, 2, "\xA1\xA1", ""},
        {"no euro then replace", {0x20AC}, kNoEuro | kReplace, '?', 3, 1, "?", ""},
        {"no euro then hexadecimal", {0x20AC}, kNoEuro | kHex, '?', 9, 8, "&#x20AC;", ""},
        {"hexadecimal skipped without room", {0x00C0, 'A'}, kHex, '?', 8, 1, "A", ""},
        {"decimal", {0x00C0}, kDec, '?', 7, 6, "&#192;", ""},
        {"decimal skipped without room", {0x00C0, 'A'}, kDec, '?', 6, 1, "A", ""},
        {"fails",
         {0x4E2D, 0x00C0},
         kFail,
         '?',
         5,
         -1,
         "\xD6\xD0",
         "[unicode_to_gbk]: illegal unicode char %00%C0"},
        {"two modes at once skip and log",
         {0x00C0, 'A'},
         kFail | kReplace,
         '?',
         3,
         1,
         "A",
         "[unicode_to_gbk]: illegal unicode char %00%C0"},
        {"mode 0 skips and logs",
         {0x00C0},
         0,
         '?',
         3,
         0,
         "",
         "[unicode_to_gbk]: illegal unicode char %00%C0"},
        {"stops without room for two bytes and the NUL",
         {0x4E2D, 0x4E2D},
         0,
         '?',
         4,
         2,
         "\xD6\xD0",
         ""},
        {"a destination of one byte holds only the NUL", {'A'}, 0, '?', 1, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source is a heap block of exactly the case's unit count, so a read past the last
        // unit falls outside the allocation.
        std::unique_ptr<unsigned short[]> src(new unsigned short[c.in.size()]);
        std::copy(c.in.begin(), c.in.end(), src.get());
        auto dst = exact(std::string(c.dst_size, '#'));
        stderr_capture captured;
        EXPECT_EQ(c.result, unicode_to_gbk(src.get(), static_cast<unsigned>(c.in.size()), dst.get(),
                                           c.dst_size, c.flags, c.replace_char));
        expect_written(c.result, c.out, dst.get());
        expect_log(captured, c.log);
    }
}

// A null source, a null destination or a zero dst_size each answer 0; the checks at the end show
// no call wrote to either buffer.
TEST(Conversions, NullBuffersAndEmptyDestinationGiveZero) {
    char bytes[8] = "\xD6\xD0";
    unsigned short units[4] = {0x4E2D};
    // Below every minimum size too: the empty destination answers first.
    EXPECT_EQ(0, gbk_to_unicode(nullptr, 2, units, 4, kFail));
    EXPECT_EQ(0, gbk_to_unicode(bytes, 2, nullptr, 4, kFail));
    EXPECT_EQ(0, gbk_to_unicode(bytes, 2, units, 0, kFail));
    EXPECT_EQ(0, gbk_to_utf8(nullptr, 2, bytes, 8, 0));
    EXPECT_EQ(0, gbk_to_utf8(bytes, 2, nullptr, 8, 0));
    // Source length 8 would need 8/2*3+1 = 13 bytes, yet the zero size still answers 0 rather than
    // -1.
    EXPECT_EQ(0, gbk_to_utf8(bytes, 8, bytes, 0, 0));
    EXPECT_EQ(0, utf8_to_gbk(nullptr, 2, bytes, 8, 0));
    EXPECT_EQ(0, utf8_to_gbk(bytes, 2, nullptr, 8, 0));
    EXPECT_EQ(0, utf8_to_gbk(bytes, 8, bytes, 0, 0));
    EXPECT_EQ(0, unicode_to_gbk(nullptr, 1, bytes, 8, 0, '?'));
    EXPECT_EQ(0, unicode_to_gbk(units, 1, nullptr, 8, 0, '?'));
    EXPECT_EQ(0, unicode_to_gbk(units, 1, bytes, 0, 0, '?'));
    // Both buffers keep their initial contents, so no call above wrote through them.
    EXPECT_EQ(0x4E2D, units[0]);
    EXPECT_EQ("\xD6\xD0", std::string(bytes));
}

// The UTF-8 cases sit on the edges where the form grows: 0x7F to 0x80 goes from one byte to two,
// 0x7FF to 0x800 from two to three, and 0xFFFF, the largest 16-bit unit, still takes three.
TEST(CharacterFunctions, SingleUnitsAndPairs) {
    struct Utf8Case {
        unsigned short unit;
        unsigned int length;
        std::string form;
    } utf8_cases[] = {
        {0x0000, 0, ""},
        {0x0041, 1, "A"},
        {0x007F, 1, "\x7F"},
        {0x0080, 2, "\xC2\x80"},
        {0x07FF, 2, "\xDF\xBF"},
        {0x0800, 3, "\xE0\xA0\x80"},
        {0x4E2D, 3, "\xE4\xB8\xAD"},
        {0xFFFF, 3, "\xEF\xBF\xBF"},
    };
    for (const Utf8Case& c : utf8_cases) {
        // The filler holds four '#' and a NUL, so the compared string shows both the form and
        // whether a NUL was written after it.
        char out[5] = "####";
        EXPECT_EQ(c.length, unicode_char_to_utf8(out, c.unit)) << std::hex << c.unit;
        // The form and its NUL; the unit 0 writes nothing at all.
        EXPECT_EQ(c.length == 0 ? "####" : c.form, std::string(out)) << std::hex << c.unit;
    }
    // A null output buffer answers length 0.
    EXPECT_EQ(0u, unicode_char_to_utf8(nullptr, 0x41));

    // Any pair outside the table, or a code in it that has no character, maps to U+FFFD.
    struct PairCase {
        unsigned char lead, trail;
        unsigned short unit;
    } pair_cases[] = {
        {0xD6, 0xD0, 0x4E2D}, {0x81, 0x40, 0x4E02},  // first entry
        {0xFE, 0xFE, 0xE4C5},                        // last entry, a user-defined code
        {0x81, 0x7F, 0xFFFD},  // trail 0x7F is in the table, without a character
        {0xA2, 0xE3, 0xFFFD},  // a code left without a character
        {0x80, 0x40, 0xFFFD},  // lead outside the table
        {0xFF, 0x40, 0xFFFD}, {0x81, 0x3F, 0xFFFD},  // trail outside the table
        {0x81, 0xFF, 0xFFFD},
    };
    for (const PairCase& c : pair_cases) {
        EXPECT_EQ(c.unit,
                  gbk_char_to_unicode(static_cast<char>(c.lead), static_cast<char>(c.trail)))
            << std::hex << int(c.lead) << " " << int(c.trail);
    }

    // unicode_char_to_gbk answers the two-byte code with the lead in its high byte; units without
    // a two-byte code, 'A' and the euro sign among them, answer 0.
    struct CodeCase {
        unsigned short unit;
        unsigned short code;
    } code_cases[] = {
        {0x4E2D, 0xD6D0}, {0x00E9, 0xA8A6}, {0x0041, 0}, {0x20AC, 0}, {0xE766, 0}, {0xE4C5, 0xFEFE},
    };
    for (const CodeCase& c : code_cases) {
        char first = '#', second = '#';
        EXPECT_EQ(c.code, unicode_char_to_gbk(c.unit, &first, &second)) << std::hex << c.unit;
        // Both output bytes are compared against the answer's halves, so for an answer of 0 each
        // must be set to 0 instead of keeping its '#'.
        EXPECT_EQ(c.code >> 8, static_cast<unsigned char>(first));
        EXPECT_EQ(c.code & 0xFF, static_cast<unsigned char>(second));
    }
}

}  // namespace
