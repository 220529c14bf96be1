// The conversion tables checked code by code against the C library's own
// GB18030 and GBK converters (iconv), with every known difference listed
// and explained; round trips through both Unicode forms.
#include <errno.h>
#include <iconv.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "uconv/uconv.h"

namespace {

// One iconv direction; convert() answers false when iconv rejects the input.
class iconv_pass {
public:
    iconv_pass(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
    ~iconv_pass() { iconv_close(cd_); }
    iconv_pass(const iconv_pass&) = delete;
    iconv_pass& operator=(const iconv_pass&) = delete;

    bool convert(const std::string& in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> room(in.size() * 4 + 16);
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        char* dst = room.data();
        size_t dst_left = room.size();
        if (iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
            return false;
        }
        out.assign(room.data(), room.size() - dst_left);
        return true;
    }

private:
    iconv_t cd_;
};

const unsigned short kNoCharacter = 0xFFFD;

// Where the tables and the C library's GB18030 part ways.
struct known_difference {
    unsigned short code;  // the two-byte code
    unsigned short ours;  // its unit in our table (0xFFFD: no character)
    char32_t theirs;      // the C library's code point for it
};

// Left without a character here, although the 2000 edition of GB18030 gives
// them one: code page 936 never had these codes, and the euro sign among them
// (A2E3) belongs to the single byte 0x80 instead.
const known_difference kLeftOut[] = {
    {0xA2AB, kNoCharacter, 0xE766}, {0xA2AC, kNoCharacter, 0xE767}, {0xA2AD, kNoCharacter, 0xE768},
    {0xA2AE, kNoCharacter, 0xE769}, {0xA2AF, kNoCharacter, 0xE76A}, {0xA2B0, kNoCharacter, 0xE76B},
    {0xA2E3, kNoCharacter, 0x20AC}, {0xA2E4, kNoCharacter, 0xE76D}, {0xA2EF, kNoCharacter, 0xE76E},
    {0xA2F0, kNoCharacter, 0xE76F}, {0xA2FD, kNoCharacter, 0xE770}, {0xA2FE, kNoCharacter, 0xE771},
    {0xA3A0, kNoCharacter, 0xE5E5},
};

// The 25 codes the C library maps by the 2005 edition and its later
// amendments, while the tables keep the 2000 edition's Private Use Area
// values, which code page 936 also uses.
const known_difference kLaterEdition[] = {
    // Vertical punctuation forms, later given the Unicode vertical forms block.
    {0xA6D9, 0xE78D, 0xFE10},
    {0xA6DA, 0xE78E, 0xFE12},
    {0xA6DB, 0xE78F, 0xFE11},
    {0xA6DC, 0xE790, 0xFE13},
    {0xA6DD, 0xE791, 0xFE14},
    {0xA6DE, 0xE792, 0xFE15},
    {0xA6DF, 0xE793, 0xFE16},
    {0xA6EC, 0xE794, 0xFE17},
    {0xA6ED, 0xE795, 0xFE18},
    {0xA6F3, 0xE796, 0xFE19},
    // Latin small m with acute, swapped with its four-byte code in 2005.
    {0xA8BC, 0xE7C7, 0x1E3F},
    // Ideographs that Unicode encoded after 2000 (some outside the 16-bit
    // range, which UTF-16 units here cannot hold).
    {0xFE51, 0xE816, 0x20087},
    {0xFE52, 0xE817, 0x20089},
    {0xFE53, 0xE818, 0x200CC},
    {0xFE59, 0xE81E, 0x9FB4},
    {0xFE61, 0xE826, 0x9FB5},
    {0xFE66, 0xE82B, 0x9FB6},
    {0xFE67, 0xE82C, 0x9FB7},
    {0xFE6C, 0xE831, 0x215D7},
    {0xFE6D, 0xE832, 0x9FB8},
    {0xFE76, 0xE83B, 0x2298F},
    {0xFE7E, 0xE843, 0x9FB9},
    {0xFE90, 0xE854, 0x9FBA},
    {0xFE91, 0xE855, 0x241FE},
    {0xFEA0, 0xE864, 0x9FBB},
};

std::map<unsigned short, known_difference> differences_by_code() {
    std::map<unsigned short, known_difference> all;
    for (const known_difference& d : kLeftOut) all[d.code] = d;
    for (const known_difference& d : kLaterEdition) all[d.code] = d;
    return all;
}

// Every two-byte code with a valid trail byte (0x7F never is one).
std::vector<unsigned short> two_byte_codes() {
    std::vector<unsigned short> codes;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F) codes.push_back(static_cast<unsigned short>(lead * 256 + trail));
        }
    }
    return codes;
}

std::string bytes_of(unsigned short code) {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

char32_t utf32le_value(const std::string& s) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data());
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<char32_t>(b[3]) << 24;
}

std::string utf32le_of(char32_t point) {
    return std::string{static_cast<char>(point & 0xFF), static_cast<char>((point >> 8) & 0xFF),
                       static_cast<char>((point >> 16) & 0xFF),
                       static_cast<char>((point >> 24) & 0xFF)};
}

TEST(GbkOracle, EveryTwoByteCodeDecodesAsTheCLibraryExceptTheListedOnes) {
    ASSERT_EQ(13u, std::size(kLeftOut));
    ASSERT_EQ(25u, std::size(kLaterEdition));
    const auto differences = differences_by_code();
    iconv_pass decode("UTF-32LE", "GB18030");
    size_t checked = 0;
    for (unsigned short code : two_byte_codes()) {
        SCOPED_TRACE(testing::Message() << std::hex << "code " << code);
        std::string gbk = bytes_of(code), theirs;
        ASSERT_TRUE(decode.convert(gbk, theirs));
        ASSERT_EQ(4u, theirs.size());
        unsigned short ours = gbk_char_to_unicode(gbk[0], gbk[1]);
        unsigned short converted[2] = {0, 0};
        ASSERT_EQ(1, gbk_to_unicode(gbk.data(), 2, converted, 2, UCONV_FAIL));
        EXPECT_EQ(ours, converted[0]);
        auto listed = differences.find(code);
        if (listed != differences.end()) {
            // The list is checked too: a C library that changes its mind
            // about one of these codes shows up here.
            EXPECT_EQ(listed->second.theirs, utf32le_value(theirs));
            EXPECT_EQ(listed->second.ours, ours);
            EXPECT_NE(utf32le_value(theirs), ours);
        } else {
            EXPECT_EQ(utf32le_value(theirs), ours);
        }
        ++checked;
    }
    EXPECT_EQ(126u * 190u, checked);
}

TEST(GbkOracle, TrailByte7FHasNoCharacterForEitherSide) {
    iconv_pass decode("UTF-32LE", "GB18030");
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        std::string gbk = bytes_of(static_cast<unsigned short>(lead * 256 + 0x7F)), theirs;
        EXPECT_FALSE(decode.convert(gbk, theirs)) << std::hex << lead;
        EXPECT_EQ(kNoCharacter, gbk_char_to_unicode(gbk[0], gbk[1]));
        // The lead alone is bad; 0x7F is then read as ASCII.
        unsigned short units[2] = {0, 0};
        ASSERT_EQ(2, gbk_to_unicode(gbk.data(), 2, units, 2, UCONV_REPLACE));
        EXPECT_EQ(kNoCharacter, units[0]);
        EXPECT_EQ(0x7F, units[1]);
    }
}

TEST(GbkOracle, AllMappedCodesInOneTextGiveTheCLibrarysUtf8) {
    const auto differences = differences_by_code();
    std::string gbk;
    for (unsigned short code : two_byte_codes()) {
        if (differences.count(code) == 0) gbk += bytes_of(code);
    }
    iconv_pass decode("UTF-8", "GB18030");
    std::string theirs;
    ASSERT_TRUE(decode.convert(gbk, theirs));
    std::vector<char> ours(gbk.size() / 2 * 3 + 1);
    int written = gbk_to_utf8(gbk.data(), static_cast<unsigned>(gbk.size()), ours.data(),
                              static_cast<unsigned>(ours.size()), UCONV_FAIL);
    ASSERT_EQ(static_cast<int>(theirs.size()), written);
    EXPECT_TRUE(theirs == std::string(ours.data(), written));
}

TEST(GbkOracle, EveryUtf16UnitEncodesAsTheCLibraryExceptTheListedOnes) {
    // Units whose two-byte code differs, from both sides of each listed code.
    std::map<char32_t, unsigned short> ours_expected;
    for (const known_difference& d : kLeftOut) ours_expected[d.theirs] = 0;
    for (const known_difference& d : kLaterEdition) {
        ours_expected[d.ours] = d.code;
        if (d.theirs <= 0xFFFF) ours_expected[d.theirs] = 0;
    }
    iconv_pass encode("GB18030", "UTF-32LE");
    size_t two_byte = 0;
    for (char32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        SCOPED_TRACE(testing::Message() << std::hex << "unit " << unit);
        std::string theirs;
        // The C library refuses only the Private Use Area units it moved
        // elsewhere; no two-byte code either way.
        auto listed = ours_expected.find(unit);
        if (!encode.convert(utf32le_of(unit), theirs)) {
            EXPECT_TRUE(listed != ours_expected.end() && listed->second != 0);
        }
        unsigned short theirs_code = 0;
        if (theirs.size() == 2) {
            theirs_code = static_cast<unsigned short>(static_cast<unsigned char>(theirs[0]) << 8 |
                                                      static_cast<unsigned char>(theirs[1]));
        }
        char first = 0x11, second = 0x22;
        unsigned short ours =
            unicode_char_to_gbk(static_cast<unsigned short>(unit), &first, &second);
        EXPECT_EQ(ours >> 8, static_cast<unsigned char>(first));
        EXPECT_EQ(ours & 0xFF, static_cast<unsigned char>(second));
        if (listed != ours_expected.end()) {
            EXPECT_EQ(listed->second, ours);
            EXPECT_NE(theirs_code, ours);
        } else {
            EXPECT_EQ(theirs_code, ours);
        }
        if (ours != 0) ++two_byte;
    }
    EXPECT_EQ(126u * 190u - 13u, two_byte);
}

TEST(GbkOracle, EveryMappedCodeRoundTripsThroughUtf16AndUtf8) {
    std::string gbk;
    std::set<unsigned short> left_out;
    for (const known_difference& d : kLeftOut) left_out.insert(d.code);
    for (unsigned short code : two_byte_codes()) {
        if (left_out.count(code) == 0) gbk += bytes_of(code);
    }
    // The euro sign's single byte goes round too.
    gbk.insert(0,
               "\x80"
               "ASCII");
    const unsigned n = static_cast<unsigned>(gbk.size());

    std::vector<unsigned short> units(n);
    int unit_count = gbk_to_unicode(gbk.data(), n, units.data(), n, UCONV_FAIL);
    ASSERT_EQ(static_cast<int>((n - 6) / 2 + 6), unit_count);
    std::vector<char> back(n + 1);
    ASSERT_EQ(static_cast<int>(n),
              unicode_to_gbk(units.data(), unit_count, back.data(), n + 1, UCONV_FAIL, '?'));
    EXPECT_TRUE(gbk == std::string(back.data(), n));
    EXPECT_EQ('\0', back[n]);

    std::vector<char> utf8(n / 2 * 3 + 1);
    int utf8_len =
        gbk_to_utf8(gbk.data(), n, utf8.data(), static_cast<unsigned>(utf8.size()), UCONV_FAIL);
    ASSERT_GT(utf8_len, 0);
    std::vector<char> again(utf8_len + 1);
    ASSERT_EQ(static_cast<int>(n),
              utf8_to_gbk(utf8.data(), utf8_len, again.data(), utf8_len + 1, UCONV_FAIL));
    EXPECT_TRUE(gbk == std::string(again.data(), n));
}

TEST(GbkOracle, TwoByteUtf8FormsReadAsGbkExactlyWhereGbkHasTheCharacter) {
    // Every two-byte UTF-8 form alone in a text: judged GBK (answer 0 and a
    // warning) exactly when the C library's GBK writes its code point with
    // two bytes; otherwise it is UTF-8 of length 2.
    iconv_pass encode("GBK", "UTF-32LE");
    vorlin_test::stderr_capture captured;
    size_t judged_gbk = 0;
    for (char32_t point = 0x80; point < 0x800; ++point) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << point);
        std::string theirs;
        bool gbk_has_it = encode.convert(utf32le_of(point), theirs) && theirs.size() == 2;
        const char text[3] = {static_cast<char>(0xC0 | (point >> 6)),
                              static_cast<char>(0x80 | (point & 0x3F)), 0};
        EXPECT_EQ(gbk_has_it ? 0 : 2, is_utf8(text, 2, 0));
        EXPECT_EQ(gbk_has_it ? 0 : 2, is_utf8_ex(text, 2));
        if (gbk_has_it) ++judged_gbk;
    }
    EXPECT_EQ(157u, judged_gbk);
    EXPECT_EQ(2 * 157u, captured.count("be considered as gbk "));
}

}  // namespace
