/*
 * Exercises the ten numeric value kinds through their shared value interface. It checks identity
 * queries, masks, dumps, range-checked conversions, and assignment from other values, from text
 * and from scalars. Most tests build values on the stack, while the identity and clone tests
 * create them in a ResourcePool so they can be held by IVar reference. A rule checked again and
 * again is that a failed assignment throws and leaves the stored number unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/Bool.h"
#include "vask/var/Null.h"
#include "vask/var/Number.h"
#include "vask/var/String.h"

namespace {

using vask::var::IVar;
using vask::var::Number;

// Index of the one number test that answers true, -1 when none does.
int number_test(const IVar& v) {
    // The ten queries are in the same order as the rows of the identity table below, so a row's
    // expected index is its position: signed char is 0 and double is 9.
    bool tests[] = {v.is_int8(),   v.is_uint8(), v.is_int16(),  v.is_uint16(), v.is_int32(),
                    v.is_uint32(), v.is_int64(), v.is_uint64(), v.is_float(),  v.is_double()};
    int found = -1;
    for (int i = 0; i < 10; ++i) {
        if (tests[i]) {
            // A second true answer returns -2, so a kind that claims two identities never matches
            // any expected index.
            if (found != -1) {
                return -2;
            }
            found = i;
        }
    }
    return found;
}

// Every row meets the same seven expectations; only the mask, the index and the dump text differ
// between kinds.
TEST(NumberValue, IdentityOfTheTenKinds) {
    vask::ResourcePool rp;
    struct Case {
        IVar& value;
        unsigned short mask;
        int test;
        const char* dump;
    } cases[] = {
        {rp.create<Number<signed char> >(static_cast<signed char>(-5)), 0x1802, 0,
         "[vask::var::Number<a>]-5"},
        {rp.create<Number<unsigned char> >(static_cast<unsigned char>(200)), 0x1002, 1,
         "[vask::var::Number<h>]200"},
        {rp.create<Number<short> >(static_cast<short>(-300)), 0x2802, 2,
         "[vask::var::Number<s>]-300"},
        {rp.create<Number<unsigned short> >(static_cast<unsigned short>(60000)), 0x2002, 3,
         "[vask::var::Number<t>]60000"},
        {rp.create<Number<int> >(42), 0x4802, 4, "[vask::var::Number<i>]42"},
        {rp.create<Number<unsigned int> >(3000000000u), 0x4002, 5,
         "[vask::var::Number<j>]3000000000"},
        {rp.create<Number<long long> >(-9000000000LL), 0x8802, 6,
         "[vask::var::Number<x>]-9000000000"},
        {rp.create<Number<unsigned long long> >(18446744073709551615ULL), 0x8002, 7,
         "[vask::var::Number<y>]18446744073709551615"},
        {rp.create<Number<float> >(1e10f), 0x4402, 8, "[vask::var::Number<f>]1e+10"},
        {rp.create<Number<double> >(0.1), 0x8402, 9, "[vask::var::Number<d>]0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mask, c.value.get_mask()) << c.dump;
        EXPECT_EQ(c.test, number_test(c.value)) << c.dump;
        EXPECT_TRUE(c.value.is_number()) << c.dump;
        EXPECT_FALSE(c.value.is_null() || c.value.is_bool() || c.value.is_string()) << c.dump;
        EXPECT_STREQ(c.dump, c.value.dump(0).c_str());
        // Level 5 gives the same text as level 0, so the dump level does not change how a number
        // is shown.
        EXPECT_STREQ(c.dump, c.value.dump(5).c_str());
        EXPECT_STREQ("vask::var::Number", c.value.get_type().c_str());
    }
    // to_string gives only the value, without the bracketed type prefix of the dump; the float
    // 1e10 is written 1e+10 here as well.
    EXPECT_STREQ("42", cases[4].value.to_string().c_str());
    EXPECT_STREQ("1e+10", cases[8].value.to_string().c_str());
}

TEST(NumberValue, ConversionsCheckTheTargetRange) {
    Number<unsigned char> u8(200);
    Number<signed char> minus_one(-1);
    Number<double> huge(1e300);
    Number<unsigned long long> top(18446744073709551615ULL);

    // 200 lies above the int8 maximum of 127, so this narrowing throws, while the same value fits
    // int16 on the next line.
    EXPECT_THROW(u8.to_int8(), vask::OverflowException);
    EXPECT_EQ(200, u8.to_int16());
    // -1 lies below the zero minimum of an unsigned target, which is reported as underflow rather
    // than overflow.
    EXPECT_THROW(minus_one.to_uint64(), vask::UnderflowException);
    EXPECT_EQ(-1, minus_one.to_int64());
    // Narrowing a double to float has no range check: 1e300 becomes an infinity, whereas the
    // integer target on the next line throws.
    EXPECT_TRUE(std::isinf(huge.to_float()));
    EXPECT_THROW(huge.to_int64(), vask::OverflowException);
    // 2^64-1 has no exact double, so it rounds up to 2^64, which is 18446744073709551616.
    EXPECT_EQ(18446744073709551616.0, top.to_double());
    EXPECT_THROW(top.to_int64(), vask::OverflowException);
    // Floating values convert to integers by truncation toward zero: 2.9 gives 2 and -2.9 gives
    // -2, not -3.
    EXPECT_EQ(2, Number<double>(2.9).to_int32());
    EXPECT_EQ(-2, Number<float>(-2.9f).to_int32());
}

TEST(NumberValue, FailedAssignmentFromValueIsAnnotatedAndKeepsOldValue) {
    Number<int> target(7);
    Number<unsigned int> big(3000000000u);
    try {
        target = static_cast<IVar&>(big);
        FAIL() << "no exception";
    } catch (vask::OverflowException& e) {
        // The message holds the rejected value and the bound it crossed, written as a long long
        // literal. After them, in braces, come the assigning function's signature and the dump of
        // the source value.
        EXPECT_STREQ(
            "value[3000000000] bound[2147483647LL]"
            "{vask::var::Number<T>& vask::var::Number<T>::operator=(vask::var::IVar&) "
            "[with T = int]([vask::var::Number<j>]3000000000)}",
            e.what());
    }
    // The target still reads 7, so the range check runs before anything is stored.
    EXPECT_EQ(7, target.to_int32());

    Number<unsigned short> small(5);
    try {
        // Null has no numeric value, so this assignment throws InvalidOperationException rather
        // than a range error.
        small = static_cast<IVar&>(vask::var::Null::null);
        FAIL() << "no exception";
    } catch (vask::InvalidOperationException& e) {
        std::string what = e.what();
        const std::string tail =
            "{vask::var::Number<T>& vask::var::Number<T>::operator=(vask::var::IVar&) "
            "[with T = short unsigned int]([vask::var::Null]null)}";
        // Guards the substr below. If the message were shorter than the tail, the size_t
        // subtraction would wrap and substr would throw out_of_range instead of the test failing
        // here.
        ASSERT_GE(what.size(), tail.size());
        EXPECT_EQ(tail, what.substr(what.size() - tail.size()));
    }
    EXPECT_EQ(5, small.to_int32());
}

TEST(NumberValue, AssignmentFromValueKeepsFractionsOfFloatingSources) {
    // Each case runs in its own lambda with fresh values and returns a double, so results of every
    // target type compare in one column.
    struct Case {
        const char* what;
        std::function<double()> run;
        double expected;
    } cases[] = {
        {"double from float 2.5",
         [] {
             Number<double> d(0);
             Number<float> f(2.5f);
             d = static_cast<IVar&>(f);
             return d.to_double();
         },
         2.5},
        {"double from unsigned 2^64-1",
         [] {
             Number<double> d(0);
             Number<unsigned long long> u(18446744073709551615ULL);
             d = static_cast<IVar&>(u);
             return d.to_double();
         },
         18446744073709551616.0},
        {"int from float 2.7 truncates",
         [] {
             Number<int> i(0);
             Number<float> f(2.7f);
             // 2.7f truncates to 2 when stored into an int target.
             i = static_cast<IVar&>(f);
             return static_cast<double>(i.to_int32());
         },
         2.0},
        {"int from double -3.9 truncates",
         [] {
             Number<int> i(0);
             Number<double> d(-3.9);
             i = static_cast<IVar&>(d);
             return static_cast<double>(i.to_int32());
         },
         -3.0},
        {"short from bool",
         [] {
             Number<short> s(0);
             vask::var::Bool b(true);
             s = static_cast<IVar&>(b);
             return static_cast<double>(s.to_int16());
         },
         1.0},
        {"long long from text",
         [] {
             Number<long long> n(0);
             // The String is built over a default pool_allocator, and its text -12 is parsed into
             // the long long.
             vask::var::String t("-12", vask::pool_allocator<char>());
             n = static_cast<IVar&>(t);
             return static_cast<double>(n.to_int64());
         },
         -12.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.run()) << c.what;
    }
}

TEST(NumberValue, TextAssignmentParsesAndChecks) {
    Number<signed char> s8(1);
    // 300 parses but lies above the signed char maximum of 127, so it throws and the old value 1
    // stays.
    EXPECT_THROW(s8 = "300", vask::OverflowException);
    EXPECT_EQ(1, s8.to_int32());
    Number<unsigned char> u8(1);
    EXPECT_THROW(u8 = "-1", vask::UnderflowException);
    EXPECT_EQ(1, u8.to_int32());
    Number<int> i(0);
    // Text in 0x form is read as hexadecimal, so 0x10 stores 16.
    i = "0x10";
    EXPECT_EQ(16, i.to_int32());
    i = vask::string("-77");
    EXPECT_EQ(-77, i.to_int32());
    // Text that is not a number throws BadCastException and keeps the -77 from the previous
    // assignment.
    EXPECT_THROW(i = "abc", vask::BadCastException);
    EXPECT_EQ(-77, i.to_int32());
    Number<double> d(0);
    d = "2.5e3";
    EXPECT_EQ(2500.0, d.to_double());
}

TEST(NumberValue, ScalarAssignmentsCheckAndStoreOnlyOnSuccess) {
    Number<unsigned short> u16(9);
    // Both scalar assignments fail, one below zero and one above 65535, and the value read after
    // them is still 9.
    EXPECT_THROW(u16 = static_cast<short>(-1), vask::UnderflowException);
    EXPECT_THROW(u16 = 70000, vask::OverflowException);
    EXPECT_EQ(9, u16.to_int32());
    Number<double> d(0);
    d = true;
    EXPECT_EQ(1.0, d.to_double());
    Number<float> f(0);
    f = 1e300;  // plain conversion to float: an infinity, no exception
    EXPECT_TRUE(std::isinf(f.to_double()));
    // clear resets the float so that to_bool gives false.
    f.clear();
    EXPECT_FALSE(f.to_bool());
    // NaN counts as true, so to_bool does not treat NaN as zero.
    f = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(f.to_bool());
}

TEST(NumberValue, CloneIsIndependent) {
    vask::ResourcePool rp;
    Number<int> n(3);
    IVar& shallow = n.clone(rp);
    IVar& deep = n.clone(rp, true);
    // Writes through either clone leave the original at 3, whether the clone was made shallow or
    // deep.
    shallow = 4;
    deep = 5;
    EXPECT_EQ(3, n.to_int32());
    EXPECT_EQ(4, shallow.to_int32());
    EXPECT_EQ(5, deep.to_int32());
}

}  // namespace
