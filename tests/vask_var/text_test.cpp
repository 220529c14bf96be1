/*
 * Tests the three text-like value kinds. String keeps its own copy of the text in its allocator's
 * memory, and ShallowString views a NUL-terminated buffer of a given length. ShallowRaw views
 * bytes of a given length and has no text form. The tests check identity, truth values,
 * conversions that parse the text, and assignment from scalars and from other values. They also
 * check which kinds copy their bytes on clone and which share them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <typeinfo>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/Null.h"
#include "vask/var/Number.h"
#include "vask/var/ShallowRaw.h"
#include "vask/var/ShallowString.h"
#include "vask/var/String.h"

namespace {

using vask::var::IVar;
using vask::var::ShallowRaw;
using vask::var::ShallowString;
using vask::var::String;

// Builds a String over a default-constructed pool_allocator, for tests that do not need a pool's
// memory.
String text(const char* s) {
    return String(s, vask::pool_allocator<char>());
}

TEST(StringValue, Identity) {
    String s = text("a\"b");
    EXPECT_STREQ("vask::var::String", s.get_type().c_str());
    EXPECT_EQ(0x4, s.get_mask());
    EXPECT_TRUE(s.is_string());
    // The dump writes the quote as it is, without escaping.
    EXPECT_STREQ("[vask::var::String]a\"b", s.dump(0).c_str());
    EXPECT_STREQ("a\"b", s.to_string().c_str());
    EXPECT_EQ(3u, s.c_str_len());
}

// Only the empty text is false; as the cases show, "0", "false" and a space are not interpreted
// and count as true.
TEST(StringValue, OnlyTheEmptyTextIsFalse) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {{"", false}, {"0", true}, {"false", true}, {" ", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, text(c.text).to_bool()) << "[" << c.text << "]";
    }
}

TEST(StringValue, ScalarAssignmentsReplaceTheText) {
    struct Case {
        std::function<void(IVar&)> assign;
        const char* expected;
    } cases[] = {
        {[](IVar& v) { v = true; }, "true"},
        {[](IVar& v) { v = false; }, "false"},
        {[](IVar& v) { v = static_cast<signed char>(-1); }, "-1"},
        {[](IVar& v) { v = static_cast<unsigned char>(255); }, "255"},
        {[](IVar& v) { v = static_cast<short>(-32768); }, "-32768"},
        {[](IVar& v) { v = static_cast<unsigned short>(65535); }, "65535"},
        {[](IVar& v) { v = -2147483647 - 1; }, "-2147483648"},
        {[](IVar& v) { v = 4294967295u; }, "4294967295"},
        {[](IVar& v) { v = -9223372036854775807LL - 1; }, "-9223372036854775808"},
        {[](IVar& v) { v = 18446744073709551615ULL; }, "18446744073709551615"},
        {[](IVar& v) { v = 3.5f; }, "3.500000"},
        {[](IVar& v) { v = -2.25; }, "-2.250000"},
        {[](IVar& v) { v = 0.1; }, "0.100000"},
        {[](IVar& v) { v = "abc"; }, "abc"},
        {[](IVar& v) { v = static_cast<const char*>(NULL); }, ""},
        {[](IVar& v) { v = vask::string("xyz"); }, "xyz"},
    };
    for (const Case& c : cases) {
        // Every case starts from a longer text, so a value that only overwrote a prefix or kept
        // the old length would fail the checks below.
        String s = text("previous text that is long");
        c.assign(s);
        // Floating values are written with six decimals, so 3.5f becomes 3.500000, and a NULL
        // pointer yields the empty text.
        EXPECT_STREQ(c.expected, s.c_str());
        EXPECT_EQ(strlen(c.expected), s.c_str_len()) << c.expected;
    }
}

TEST(StringValue, AssignedFromAnotherValueTakesItsText) {
    String s = text("x");
    vask::var::Number<int> n(42);
    // Assigning a value stores its to_string text: 42 for the number, null for Null::null.
    // Self-assignment then keeps null.
    s = static_cast<IVar&>(n);
    EXPECT_STREQ("42", s.c_str());
    s = static_cast<IVar&>(vask::var::Null::null);
    EXPECT_STREQ("null", s.c_str());
    s = static_cast<IVar&>(s);
    EXPECT_STREQ("null", s.c_str());
}

TEST(StringValue, ConversionsParseTheText) {
    EXPECT_EQ(12, text("12").to_int32());
    EXPECT_EQ(12, text("12").to_uint8());
    EXPECT_EQ(-5, text("-5").to_int8());
    EXPECT_EQ(2.5, text("2.5").to_double());
    // The full uint64 maximum parses without loss, while 300 into uint8 and -1 into uint16 throw
    // range errors.
    EXPECT_EQ(18446744073709551615ULL, text("18446744073709551615").to_uint64());
    EXPECT_THROW(text("300").to_uint8(), vask::OverflowException);
    EXPECT_THROW(text("-1").to_uint16(), vask::UnderflowException);
    EXPECT_THROW(text("abc").to_int32(), vask::BadCastException);
    // Empty text is not a number, so it throws BadCastException rather than reading as zero.
    EXPECT_THROW(text("").to_double(), vask::BadCastException);
}

TEST(StringValue, TextLivesInTheGivenAllocatorsMemory) {
    vask::ResourcePool rp;
    String& s = rp.create<String>("pooled text", rp.get_allocator());
    EXPECT_STREQ("pooled text", s.c_str());
    // The deep clone holds its own copy, so changing s afterwards leaves the clone's text as it
    // was.
    IVar& copy = s.clone(rp, true);
    s = "changed";
    EXPECT_STREQ("pooled text", copy.c_str());
}

TEST(ShallowStringValue, LengthIsMeasuredOnlyWhenUnknown) {
    char buf[] = "abc";
    ShallowString s(buf, 3);
    buf[1] = '\0';  // a view built with a length does not scan again
    EXPECT_EQ(3u, s.c_str_len());
    // Offset 26 is the length of the prefix [vask::var::ShallowString], so the next three bytes
    // are the measured text: a, NUL, c.
    EXPECT_EQ(std::string("a\0c", 3), std::string(s.dump(0).c_str() + 26, 3));
    // Assigning plain text measures the new text, which gives length 5.
    s = "hello";
    EXPECT_EQ(5u, s.c_str_len());
    EXPECT_STREQ("hello", s.c_str());
}

TEST(ShallowStringValue, DumpShowsMeasuredBytesWhileToStringStopsAtNul) {
    const char bytes[] = {'a', 'b', '\0', 'c', 'd', '\0'};
    ShallowString s(bytes, 5);
    vask::string dump = s.dump(0);
    // The dump length 31 is the 26-byte prefix plus the 5 measured bytes, NUL included, while
    // to_string stops at the first NUL after ab.
    EXPECT_EQ(std::string("[vask::var::ShallowString]ab\0cd", 31),
              std::string(dump.c_str(), dump.size()));
    EXPECT_STREQ("ab", s.to_string().c_str());
    EXPECT_EQ(2u, s.to_string().size());
}

TEST(ShallowStringValue, RejectsALengthWithoutATerminatingZero) {
    // Byte 4 of "abcde" is e, not a NUL, so a length of 4 is refused.
    EXPECT_THROW(ShallowString("abcde", 4), vask::BadArgumentException);
}

TEST(ShallowStringValue, AssignmentFromNonTextThrowsAndKeepsTheView) {
    ShallowString s("abc", 3);
    vask::var::Number<int> n(5);
    try {
        s = static_cast<IVar&>(n);
        FAIL() << "no exception";
    } catch (vask::InvalidOperationException& e) {
        // The message holds the name typeid gives for ShallowString, the current text, and the
        // dump of the rejected source.
        EXPECT_EQ(std::string("type[") + typeid(ShallowString).name() +
                      "] this[abc] cast from[[vask::var::Number<i>]5]",
                  e.what());
    }
    EXPECT_STREQ("abc", s.c_str());
    // A NULL text throws NullPointerException, and the view still shows abc.
    EXPECT_THROW(s = static_cast<const char*>(NULL), vask::NullPointerException);
    EXPECT_STREQ("abc", s.c_str());
    EXPECT_THROW(s = 1, vask::InvalidOperationException);
}

TEST(ShallowStringValue, ViewsTheTextOfAnotherTextValue) {
    String owner = text("owned");
    ShallowString s("abc", 3);
    s = static_cast<IVar&>(owner);
    // Assigning a String makes the view point at the owner's buffer, so the pointers are equal and
    // no bytes are copied.
    EXPECT_EQ(owner.c_str(), s.c_str());
    EXPECT_EQ(5u, s.c_str_len());
    EXPECT_EQ(17, ShallowString("17", 2).to_int32());
    // x is not a number, so parsing the viewed text throws BadCastException.
    EXPECT_THROW(ShallowString("x", 1).to_int32(), vask::BadCastException);
}

TEST(ShallowStringValue, ClearAndCloneShareNoCopy) {
    vask::ResourcePool rp;
    const char* buf = "shared";
    ShallowString s(buf, 6);
    IVar& deep = s.clone(rp, true);
    // Even the deep clone shares buf by pointer instead of copying the text.
    EXPECT_EQ(buf, deep.c_str());
    EXPECT_STREQ("vask::var::ShallowString", deep.get_type().c_str());
    // clear empties only this view, and the clone still points at buf.
    s.clear();
    EXPECT_STREQ("", s.c_str());
    EXPECT_EQ(0u, s.c_str_len());
    EXPECT_FALSE(s.to_bool());
    EXPECT_EQ(buf, deep.c_str());
}

TEST(ShallowRawValue, DumpShowsBytesAboveLevelZero) {
    const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
    ShallowRaw r(bytes, 3);
    char head[96];
    snprintf(head, sizeof(head), "[vask::var::ShallowRaw] data[%p] length[3]",
             static_cast<const void*>(bytes));
    // Level 0 shows only the address and the length. Level 1 adds each byte as a lowercase \x
    // escape, and to_string matches level 0.
    EXPECT_EQ(std::string(head), r.dump(0).c_str());
    EXPECT_EQ(std::string(head) + " value[\\x01\\xab\\xff]", r.dump(1).c_str());
    EXPECT_EQ(std::string(head), r.to_string().c_str());
    EXPECT_EQ(0x8, r.get_mask());
    EXPECT_TRUE(r.is_raw());

    ShallowRaw no_data(NULL, 5);
    snprintf(head, sizeof(head), "[vask::var::ShallowRaw] data[%p] length[5]",
             static_cast<const void*>(NULL));
    // With NULL data no byte part is written, even at level 1 with a length of 5.
    EXPECT_EQ(std::string(head), no_data.dump(1).c_str());
}

TEST(ShallowRawValue, AssignmentClearAndClone) {
    vask::ResourcePool rp;
    const char bytes[] = "xyz";
    ShallowRaw r(bytes, 3);
    // Self-assignment keeps the same data pointer.
    r = static_cast<IVar&>(r);
    EXPECT_EQ(bytes, r.to_raw().data);

    ShallowRaw other(bytes + 1, 2);
    // Assigning another ShallowRaw takes its pointer and length, here bytes + 1 and 2.
    r = static_cast<IVar&>(other);
    EXPECT_EQ(bytes + 1, r.to_raw().data);
    EXPECT_EQ(2u, r.to_raw().length);

    String t = text("t");
    // A String source throws and leaves the view on bytes + 1. String itself has no raw form, and
    // a raw value has no truth value.
    EXPECT_THROW(r = static_cast<IVar&>(t), vask::InvalidOperationException);
    EXPECT_EQ(bytes + 1, r.to_raw().data);
    EXPECT_THROW(t.to_raw(), vask::InvalidOperationException);
    EXPECT_THROW(r.to_bool(), vask::InvalidOperationException);

    IVar& deep = r.clone(rp, true);
    // The deep clone shares the viewed bytes by pointer.
    EXPECT_EQ(bytes + 1, deep.to_raw().data);
    // clear resets the view to a NULL pointer and length 0.
    r.clear();
    EXPECT_EQ(NULL, r.to_raw().data);
    EXPECT_EQ(0u, r.to_raw().length);
    r = vask::var::raw_t(bytes, 1);
    EXPECT_EQ(1u, r.to_raw().length);
}

}  // namespace
