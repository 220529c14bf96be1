/*
 * Tests vask::check_cast, which converts between number types, from text to numbers and from
 * numbers to text, throwing on values it cannot convert. Every call under test goes through `run`,
 * which turns the exception that left it into an Outcome and keeps its message, so tables of cases
 * can compare both at once. Range tests per source and target pair are found by probing with the
 * source's extreme values. Other tests pin the exact limits, the message texts, the text parsing
 * rules and the text formats.
 */
#include "vask/check_cast/check_cast.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>

namespace {

// One value per exception type that `run` tells apart, plus RETURNS for a call that did not throw.
enum Outcome { RETURNS, UNDERFLOW, OVERFLOW, BAD_CAST, NULL_POINTER };

// Readable names let EXPECT_EQ failures show the exception's name instead of an enum number.
const char* outcome_name(Outcome o) {
    switch (o) {
        case RETURNS:
            return "returns";
        case UNDERFLOW:
            return "UnderflowException";
        case OVERFLOW:
            return "OverflowException";
        case BAD_CAST:
            return "BadCastException";
        case NULL_POINTER:
            return "NullPointerException";
    }
    // Reached only for a value outside the five enumerators; it keeps every path returning.
    return "?";
}

// Runs `call` and reports which exception left it, with its message.
std::pair<Outcome, std::string> run(const std::function<void()>& call) {
    // Only these four exception types are caught; any other type propagates out of `run` to its
    // caller.
    try {
        call();
        // An empty message goes with RETURNS, since nothing was thrown.
        return {RETURNS, ""};
    } catch (const vask::UnderflowException& e) {
        return {UNDERFLOW, e.what()};
    } catch (const vask::OverflowException& e) {
        return {OVERFLOW, e.what()};
    } catch (const vask::BadCastException& e) {
        return {BAD_CAST, e.what()};
    } catch (const vask::NullPointerException& e) {
        return {NULL_POINTER, e.what()};
    }
}

// ---- Which range tests each number pair makes -------------------------

// Probing a pair with the lowest and the highest value of its source shows
// which tests it makes: a lower test rejects the lowest value, an upper
// test the highest; a pair without a test converts them.
template <class D, class S>
std::string probe_pair() {
    // lowest() is used instead of min(), because for float and double min() is the smallest
    // positive value, not the most negative one.
    Outcome low = run([] { vask::check_cast<D, S>(std::numeric_limits<S>::lowest()); }).first;
    Outcome high = run([] { vask::check_cast<D, S>(std::numeric_limits<S>::max()); }).first;
    // Any other outcome, such as BAD_CAST, would mean the extreme value hit a test that is not a
    // range test.
    EXPECT_TRUE(low == RETURNS || low == UNDERFLOW) << outcome_name(low);
    EXPECT_TRUE(high == RETURNS || high == OVERFLOW) << outcome_name(high);
    // Maps the two results to one label: both tests, only the lower, only the upper, or "-" for
    // none.
    if (low == UNDERFLOW && high == OVERFLOW) return "both";
    if (low == UNDERFLOW) return "low";
    if (high == OVERFLOW) return "high";
    return "-";
}

// Folds over the target types Ds, appending one label per target separated by single spaces; the
// first label gets no leading space because row is still empty. For example, probe_row<long,
// signed char, unsigned char>() gives "both both".
template <class S, class... Ds>
std::string probe_row() {
    std::string row;
    ((row += (row.empty() ? "" : " ") + probe_pair<Ds, S>()), ...);
    return row;
}

template <class S>
std::string probe_number_row() {
    // This target order matches the column order noted on Row::expected below.
    return probe_row<S, signed char, unsigned char, short, unsigned short, int, unsigned int,
                     long long, unsigned long long, float, double>();
}

// For example, int to unsigned int is "low": only negative ints fail, while INT_MAX fits. Double
// to float is "-" because an out-of-range double becomes infinity instead of throwing, as
// InRangeNumbersConvertExactly checks with 1e300. Bool needs no test for any target.
TEST(CheckCast, NumberPairsMakeTheRangeTestsOfTheirTypes) {
    struct Row {
        const char* source;
        std::string probed;
        // Each expected string holds one label per target, in this order.
        const char* expected;  // targets: sc uc s us i ui ll ull f d
    } rows[] = {
        {"signed char", probe_number_row<signed char>(), "- low - low - low - low - -"},
        {"unsigned char", probe_number_row<unsigned char>(), "high - - - - - - - - -"},
        {"short", probe_number_row<short>(), "both both - low - low - low - -"},
        {"unsigned short", probe_number_row<unsigned short>(), "high high high - - - - - - -"},
        {"int", probe_number_row<int>(), "both both both both - low - low - -"},
        {"unsigned int", probe_number_row<unsigned int>(), "high high high high high - - - - -"},
        {"long long", probe_number_row<long long>(), "both both both both both both - low - -"},
        {"unsigned long long", probe_number_row<unsigned long long>(),
         "high high high high high high high - - -"},
        {"float", probe_number_row<float>(), "both both both both both both both both - -"},
        {"double", probe_number_row<double>(), "both both both both both both both both - -"},
        {"bool", probe_number_row<bool>(), "- - - - - - - - - -"},
        {"long", probe_row<long, signed char, unsigned char, short, int>(), "both both both both"},
        {"unsigned long", probe_row<unsigned long, unsigned short, unsigned int>(), "high high"},
    };
    // Each row is compared on its own, with the source type named in the failure text.
    for (const Row& row : rows) {
        EXPECT_EQ(row.expected, row.probed) << "source " << row.source;
    }
}

// Integer limits themselves pass unchanged; one step beyond throws.
template <class D, class S>
void expect_limits_pass() {
    typedef std::numeric_limits<D> dl;
    typedef std::numeric_limits<S> sl;
    // Comparisons go through long double so that mixed signed and unsigned limits compare by value
    // and not by the usual arithmetic conversions. For <unsigned char, signed char>: -128 < 0, so
    // at is 0; 0 passes and -1 underflows. The upper test is skipped because 127 does not exceed
    // 255.
    if (sl::is_signed &&
        static_cast<long double>(sl::lowest()) < static_cast<long double>(dl::min())) {
        // The target's minimum fits in S here, because this branch runs only when S reaches lower
        // than it.
        S at = static_cast<S>(dl::min());
        EXPECT_EQ(dl::min(), vask::check_cast<D>(at));
        // at - 1 may be computed in int after promotion; casting back to S is exact because at
        // lies above S's lowest value.
        EXPECT_EQ(UNDERFLOW, run([at] { vask::check_cast<D>(static_cast<S>(at - 1)); }).first);
    }
    // For <int, unsigned int>: 4294967295 > 2147483647, so at is 2147483647U; it passes, and
    // 2147483648U overflows.
    if (static_cast<long double>(sl::max()) > static_cast<long double>(dl::max())) {
        S at = static_cast<S>(dl::max());
        EXPECT_EQ(dl::max(), vask::check_cast<D>(at));
        EXPECT_EQ(OVERFLOW, run([at] { vask::check_cast<D>(static_cast<S>(at + 1)); }).first);
    }
}

// Pairs cover narrowing within one signedness, sign changes in both directions, and long and
// unsigned long sources.
TEST(CheckCast, IntegerLimitsPassAndTheNextValueThrows) {
    expect_limits_pass<signed char, int>();
    expect_limits_pass<unsigned char, signed char>();
    expect_limits_pass<short, unsigned short>();
    expect_limits_pass<unsigned short, short>();
    expect_limits_pass<int, long long>();
    expect_limits_pass<unsigned int, long long>();
    expect_limits_pass<int, unsigned int>();
    expect_limits_pass<long long, unsigned long long>();
    expect_limits_pass<signed char, long>();
    expect_limits_pass<unsigned int, unsigned long>();
}

// ---- Results and messages of number conversions ------------------------

struct Case {
    // Label printed with a failing expectation.
    const char* what;
    std::function<void()> call;
    Outcome outcome;
    // Expected what() text, compared in full.
    const char* message;
};

// Both outcomes are compared as names, so a mismatch prints exception names and not numbers.
void check_cases(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        std::pair<Outcome, std::string> got = run(cases[i].call);
        EXPECT_EQ(outcome_name(cases[i].outcome), std::string(outcome_name(got.first)))
            << cases[i].what;
        // An empty expected message goes with RETURNS, because `run` reports an empty text when
        // nothing is thrown.
        EXPECT_EQ(cases[i].message, got.second) << cases[i].what;
    }
}

TEST(CheckCast, OutOfRangeNumbersThrowWithValueAndSourceTypedBound) {
    // Messages give the value and the bound, with the bound written in the source type: a U, L,
    // UL, LL or ULL suffix for those integer types, ".0" for floating sources. Large floating
    // values print in short %g form, for example 2.14748e+09. Floating sources are compared
    // against the bound before any truncation: 127.5 overflows signed char, and -2147483648.9
    // underflows int even though truncating would fit. NaN is neither above nor below a bound, so
    // it throws BadCast with the value only.
    const Case cases[] = {
        {"int 128 to signed char", [] { vask::check_cast<signed char>(128); }, OVERFLOW,
         "value[128] bound[127]"},
        {"int -129 to signed char", [] { vask::check_cast<signed char>(-129); }, UNDERFLOW,
         "value[-129] bound[-128]"},
        {"int 200 to signed char", [] { vask::check_cast<signed char, int>(200); }, OVERFLOW,
         "value[200] bound[127]"},
        {"signed char -1 to unsigned char",
         [] { vask::check_cast<unsigned char>(static_cast<signed char>(-1)); }, UNDERFLOW,
         "value[-1] bound[0]"},
        {"unsigned char 200 to signed char",
         [] { vask::check_cast<signed char>(static_cast<unsigned char>(200)); }, OVERFLOW,
         "value[200] bound[127]"},
        {"unsigned int to signed char", [] { vask::check_cast<signed char>(128U); }, OVERFLOW,
         "value[128] bound[127U]"},
        {"unsigned int 2147483648 to int", [] { vask::check_cast<int>(2147483648U); }, OVERFLOW,
         "value[2147483648] bound[2147483647U]"},
        {"int -1 to unsigned int", [] { vask::check_cast<unsigned int>(-1); }, UNDERFLOW,
         "value[-1] bound[0]"},
        {"long to signed char", [] { vask::check_cast<signed char>(-129L); }, UNDERFLOW,
         "value[-129] bound[-128L]"},
        {"unsigned long to unsigned short", [] { vask::check_cast<unsigned short>(65536UL); },
         OVERFLOW, "value[65536] bound[65535UL]"},
        {"long long to unsigned int low", [] { vask::check_cast<unsigned int>(-1LL); }, UNDERFLOW,
         "value[-1] bound[0LL]"},
        {"long long to unsigned int high", [] { vask::check_cast<unsigned int>(4294967296LL); },
         OVERFLOW, "value[4294967296] bound[4294967295LL]"},
        {"unsigned long long to long long",
         [] { vask::check_cast<long long>(9223372036854775808ULL); }, OVERFLOW,
         "value[9223372036854775808] bound[9223372036854775807ULL]"},
        {"long long -1 to unsigned long long", [] { vask::check_cast<unsigned long long>(-1LL); },
         UNDERFLOW, "value[-1] bound[0LL]"},
        {"short to unsigned char", [] { vask::check_cast<unsigned char>(static_cast<short>(256)); },
         OVERFLOW, "value[256] bound[255]"},
        {"double -1.5 to unsigned int", [] { vask::check_cast<unsigned int>(-1.5); }, UNDERFLOW,
         "value[-1.5] bound[0.0]"},
        {"double 127.5 to signed char", [] { vask::check_cast<signed char>(127.5); }, OVERFLOW,
         "value[127.5] bound[127.0]"},
        {"double 2147483647.5 to int", [] { vask::check_cast<int>(2147483647.5); }, OVERFLOW,
         "value[2.14748e+09] bound[2147483647.0]"},
        {"double -2147483648.9 to int", [] { vask::check_cast<int>(-2147483648.9); }, UNDERFLOW,
         "value[-2.14748e+09] bound[-2147483648.0]"},
        {"double -0.5 to unsigned int", [] { vask::check_cast<unsigned int>(-0.5); }, UNDERFLOW,
         "value[-0.5] bound[0.0]"},
        {"double 2^63 to long long", [] { vask::check_cast<long long>(9223372036854775808.0); },
         OVERFLOW, "value[9.22337e+18] bound[9223372036854775807.0]"},
        {"double 2^64 to unsigned long long",
         [] { vask::check_cast<unsigned long long>(18446744073709551616.0); }, OVERFLOW,
         "value[1.84467e+19] bound[18446744073709551615.0]"},
        {"float 2^63 to long long", [] { vask::check_cast<long long>(9223372036854775808.0f); },
         OVERFLOW, "value[9.22337e+18] bound[9223372036854775807.0]"},
        {"float 2^64 to unsigned long long",
         [] { vask::check_cast<unsigned long long>(18446744073709551616.0f); }, OVERFLOW,
         "value[1.84467e+19] bound[18446744073709551615.0]"},
        {"float 2^31 to int", [] { vask::check_cast<int>(2147483648.0f); }, OVERFLOW,
         "value[2.14748e+09] bound[2147483647.0]"},
        {"float -0.5 to unsigned long long", [] { vask::check_cast<unsigned long long>(-0.5f); },
         UNDERFLOW, "value[-0.5] bound[0.0]"},
        {"+inf to short", [] { vask::check_cast<short>(std::numeric_limits<double>::infinity()); },
         OVERFLOW, "value[inf] bound[32767.0]"},
        {"-inf to short", [] { vask::check_cast<short>(-std::numeric_limits<double>::infinity()); },
         UNDERFLOW, "value[-inf] bound[-32768.0]"},
        {"NaN to int", [] { vask::check_cast<int>(std::nan("")); }, BAD_CAST, "value[nan]"},
        {"float NaN to unsigned char", [] { vask::check_cast<unsigned char>(std::nanf("")); },
         BAD_CAST, "value[nan]"},
    };
    // The case count is derived from the array size, so cases can be added without changing this
    // call.
    check_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

// The boundaries here are inclusive. 2147483647.0 and -2^63 equal their bounds exactly and pass.
// Fractions truncate toward zero, so -0.9 gives 0 and -3.99 gives -3. -0.0 is not below 0.0, so it
// converts to unsigned. 2^24 is still exact in float.
TEST(CheckCast, InRangeNumbersConvertExactly) {
    EXPECT_EQ(127, vask::check_cast<signed char>(127));
    EXPECT_EQ(4294967295U, vask::check_cast<unsigned int>(4294967295LL));
    EXPECT_EQ(2147483647, vask::check_cast<int>(2147483647.0));
    EXPECT_EQ(0, vask::check_cast<int>(-0.9));
    EXPECT_EQ(0U, vask::check_cast<unsigned int>(-0.0));
    EXPECT_EQ(std::numeric_limits<long long>::min(),
              vask::check_cast<long long>(-9223372036854775808.0));
    EXPECT_EQ(std::numeric_limits<long long>::min(),
              vask::check_cast<long long>(-9223372036854775808.0f));
    EXPECT_EQ(16777216, vask::check_cast<int>(16777216.0f));
    EXPECT_EQ(-3, vask::check_cast<short>(-3.99));
    // No range test applies to a floating target: 1e300 becomes float infinity.
    EXPECT_EQ(std::numeric_limits<float>::infinity(), vask::check_cast<float>(1e300));
    // ULLONG_MAX is not exact in double and rounds up to 2^64.
    EXPECT_EQ(18446744073709551616.0, vask::check_cast<double>(18446744073709551615ULL));
    EXPECT_EQ(1, vask::check_cast<int>(true));
    EXPECT_EQ(0.0f, vask::check_cast<float>(false));
}

// ---- Text to number ----------------------------------------------------

TEST(CheckCast, TextParsesInBaseZeroAndIgnoresTrailingText) {
    // The prefix picks the base: "0x" means hex and a leading 0 means octal. "08" parses only "0"
    // because 8 is not an octal digit. Leading blanks and a sign are accepted, and trailing text
    // is ignored, so "12abc" gives 12.
    EXPECT_EQ(16, vask::check_cast<int>("0x10"));
    EXPECT_EQ(8, vask::check_cast<int>("010"));
    EXPECT_EQ(0, vask::check_cast<int>("08"));
    EXPECT_EQ(7, vask::check_cast<int>(" +7"));
    EXPECT_EQ(12, vask::check_cast<int>("12abc"));
    EXPECT_EQ(-128, vask::check_cast<signed char>("-128"));
    EXPECT_EQ(255, vask::check_cast<unsigned char>("0xff"));
    EXPECT_EQ(65535, vask::check_cast<unsigned short>("65535"));
    EXPECT_EQ(-9223372036854775807LL - 1, vask::check_cast<long long>("-9223372036854775808"));
    EXPECT_EQ(18446744073709551615ULL,
              vask::check_cast<unsigned long long>("18446744073709551615"));
    EXPECT_EQ(5ULL, vask::check_cast<unsigned long long>("5-"));
    // Octal 037777777777 is 2^32 - 1, the largest 32-bit unsigned value.
    EXPECT_EQ(4294967295UL, vask::check_cast<unsigned long>("037777777777"));
    // Hex float: 0x1p4 is 1 * 2^4 = 16.
    EXPECT_EQ(16.0, vask::check_cast<double>("0x1p4"));
    EXPECT_EQ(std::numeric_limits<double>::infinity(), vask::check_cast<double>("inf"));
    EXPECT_EQ(0.5f, vask::check_cast<float>("0.5"));
    EXPECT_EQ(2.5L, vask::check_cast<long double>("2.5"));
    // None of the successful parses above may leave errno set.
    EXPECT_EQ(0, errno);
}

// Message forms depend on the target. unsigned long long and the floating types prefix "not
// numerial string: ". Range errors from the parse itself quote the input as s[...]. A value that
// parses but does not fit a narrower target gives value[...] bound[...], and the bound's L or UL
// suffix shows which type the text was parsed through. Some unsigned targets reject a leading
// minus sign with UnderflowException before any value is read, even for "-0". For floating
// targets, the expected outcome follows the sign of the rounded result: a negative result, as from
// -1e-310, underflows, while 0, -0 and +inf overflow.
TEST(CheckCast, BadTextThrowsQuotingTheInput) {
    // A typed null pointer, so the calls take text input instead of the integer value of NULL.
    const char* null_text = NULL;
    const Case cases[] = {
        {"long: empty", [] { vask::check_cast<long>(""); }, BAD_CAST, "s[]"},
        {"int: abc", [] { vask::check_cast<int>("abc"); }, BAD_CAST, "s[abc]"},
        {"int: blanks only", [] { vask::check_cast<int>("  "); }, BAD_CAST, "s[  ]"},
        {"long long: abc", [] { vask::check_cast<long long>("abc"); }, BAD_CAST, "s[abc]"},
        {"unsigned long: abc", [] { vask::check_cast<unsigned long>("abc"); }, BAD_CAST, "s[abc]"},
        {"unsigned long long: abc", [] { vask::check_cast<unsigned long long>("abc"); }, BAD_CAST,
         "not numerial string: s[abc]"},
        {"float: x", [] { vask::check_cast<float>("x"); }, BAD_CAST, "not numerial string: s[x]"},
        {"double: empty", [] { vask::check_cast<double>(""); }, BAD_CAST,
         "not numerial string: s[]"},
        {"long double: -", [] { vask::check_cast<long double>("-"); }, BAD_CAST,
         "not numerial string: s[-]"},
        {"int: 20 digits", [] { vask::check_cast<int>("99999999999999999999"); }, OVERFLOW,
         "s[99999999999999999999]"},
        {"long: -20 digits", [] { vask::check_cast<long>("-99999999999999999999"); }, UNDERFLOW,
         "s[-99999999999999999999]"},
        {"long long: 2^63", [] { vask::check_cast<long long>("9223372036854775808"); }, OVERFLOW,
         "s[9223372036854775808]"},
        {"int: 3000000000", [] { vask::check_cast<int>("3000000000"); }, OVERFLOW,
         "value[3000000000] bound[2147483647L]"},
        {"signed char: 300", [] { vask::check_cast<signed char>("300"); }, OVERFLOW,
         "value[300] bound[127L]"},
        {"unsigned char: -1", [] { vask::check_cast<unsigned char>("-1"); }, UNDERFLOW,
         "value[-1] bound[0L]"},
        {"unsigned short: -1", [] { vask::check_cast<unsigned short>("-1"); }, UNDERFLOW, "s[-1]"},
        {"unsigned short: 70000", [] { vask::check_cast<unsigned short>("70000"); }, OVERFLOW,
         "value[70000] bound[65535UL]"},
        {"unsigned int: 2^32", [] { vask::check_cast<unsigned int>("4294967296"); }, OVERFLOW,
         "value[4294967296] bound[4294967295UL]"},
        {"unsigned long long: -0", [] { vask::check_cast<unsigned long long>("-0"); }, UNDERFLOW,
         "s[-0]"},
        {"unsigned long: -1", [] { vask::check_cast<unsigned long>(" -1"); }, UNDERFLOW, "s[ -1]"},
        {"unsigned long long: -20 digits",
         [] { vask::check_cast<unsigned long long>("-99999999999999999999"); }, UNDERFLOW,
         "s[-99999999999999999999]"},
        {"unsigned long long: 2^64",
         [] { vask::check_cast<unsigned long long>("18446744073709551616"); }, OVERFLOW,
         "s[18446744073709551616]"},
        {"unsigned long: -abc", [] { vask::check_cast<unsigned long>("-abc"); }, BAD_CAST,
         "s[-abc]"},
        {"double: 1e400", [] { vask::check_cast<double>("1e400"); }, OVERFLOW, "s[1e400]"},
        {"double: -1e400", [] { vask::check_cast<double>("-1e400"); }, UNDERFLOW, "s[-1e400]"},
        {"float: 1e39", [] { vask::check_cast<float>("1e39"); }, OVERFLOW, "s[1e39]"},
        {"double: 1e-400", [] { vask::check_cast<double>("1e-400"); }, OVERFLOW, "s[1e-400]"},
        {"double: -1e-400 rounds to -0", [] { vask::check_cast<double>("-1e-400"); }, OVERFLOW,
         "s[-1e-400]"},
        {"double: -1e-310 is tiny and negative", [] { vask::check_cast<double>("-1e-310"); },
         UNDERFLOW, "s[-1e-310]"},
        {"long: NULL", [null_text] { vask::check_cast<long>(null_text); }, NULL_POINTER, "s[]s"},
        {"int: NULL", [null_text] { vask::check_cast<int>(null_text); }, NULL_POINTER, "s[]s"},
        {"long long: NULL", [null_text] { vask::check_cast<long long>(null_text); }, NULL_POINTER,
         "s"},
        {"unsigned short: NULL", [null_text] { vask::check_cast<unsigned short>(null_text); },
         NULL_POINTER, "s"},
        {"unsigned long long: NULL",
         [null_text] { vask::check_cast<unsigned long long>(null_text); }, NULL_POINTER, "s"},
        {"double: NULL", [null_text] { vask::check_cast<double>(null_text); }, NULL_POINTER, "s"},
    };
    // The case count is derived from the array size.
    check_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

// check_cast throws before returning, so the assignment never runs and the destination keeps 42.
TEST(CheckCast, FailedConversionLeavesTheDestinationUnchanged) {
    int destination = 42;
    EXPECT_THROW(destination = vask::check_cast<int>("3000000000"), vask::OverflowException);
    EXPECT_THROW(destination = vask::check_cast<int>(1e10), vask::OverflowException);
    EXPECT_EQ(42, destination);
}

// ---- Number to text ----------------------------------------------------

TEST(CheckCast, NumbersFormatAsText) {
    // Floating values use a short form: 1e20 becomes "1e+20", and 0.1f prints as "0.1" and not
    // with all its binary digits. Char types print as numbers, not as characters.
    struct Row {
        vask::string text;
        const char* expected;
    } rows[] = {
        {vask::check_cast<vask::string>(0.5), "0.5"},
        {vask::check_cast<vask::string>(1e20), "1e+20"},
        {vask::check_cast<vask::string>(0.1f), "0.1"},
        {vask::check_cast<vask::string>(static_cast<unsigned char>(200)), "200"},
        {vask::check_cast<vask::string>(static_cast<signed char>(-1)), "-1"},
        {vask::check_cast<vask::string>(static_cast<short>(-32768)), "-32768"},
        {vask::check_cast<vask::string>(static_cast<unsigned short>(65535)), "65535"},
        {vask::check_cast<vask::string>(-2147483647 - 1), "-2147483648"},
        {vask::check_cast<vask::string>(4294967295U), "4294967295"},
        {vask::check_cast<vask::string>(-9223372036854775807LL - 1), "-9223372036854775808"},
        {vask::check_cast<vask::string>(18446744073709551615ULL), "18446744073709551615"},
    };
    // c_str() is compared so the test does not depend on how vask::string compares with const
    // char*.
    for (const Row& row : rows) {
        EXPECT_STREQ(row.expected, row.text.c_str());
    }
}

}  // namespace
