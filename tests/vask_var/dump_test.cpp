/*
 * Checks how values render through dump_to_string, IVar::dump and print. A scalar prints its own
 * dump at any level. A container prints its header, and each level above zero expands one more
 * nesting of "key: @address: dump" lines using the given delimiter and indent. The helpers rebuild
 * expected headers from each object's address and size. dump() starts the output buffer with
 * "prefix:" to show that dump_to_string appends rather than overwrites. The last test builds 512
 * nested arrays to walk through dump, deep clone and the single-line dump.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "vask/ResourcePool.h"
#include "vask/exception/vask_exception.h"
#include "vask/var/Array.h"
#include "vask/var/Dict.h"
#include "vask/var/Number.h"
#include "vask/var/String.h"
#include "vask/var/utils/utils.h"

namespace {

using vask::var::Array;
using vask::var::Dict;
using vask::var::IVar;
using vask::var::Number;

// Formats with %p, the same form the headers use inside this[...].
std::string ptr(const void* p) {
    char text[32];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

std::string array_head(const IVar& a) {
    return "[vask::var::BasicArray] this[" + ptr(&a) + "] size[" + std::to_string(a.size()) + "]";
}

std::string dict_head(const IVar& d) {
    return "[vask::var::BasicDict] this[" + ptr(&d) + "] size[" + std::to_string(d.size()) + "]";
}

// Seeds the result with "prefix:", so the expected text must begin with it whenever output is
// appended.
std::string dump(const IVar& v, size_t level, const char* delimiter, size_t per_indent) {
    vask::string res("prefix:");
    vask::var::dump_to_string(v, res, level, delimiter, per_indent, 0);
    return res.c_str();
}

class ValueDump : public ::testing::Test {
protected:
    vask::ResourcePool rp;
};

TEST_F(ValueDump, ScalarIsItsOwnDumpAtEveryLevel) {
    vask::var::String& s = rp.create<vask::var::String>("a");
    // A scalar ignores the level: 0 and 7 give the same text.
    EXPECT_EQ("prefix:[vask::var::String]a", dump(s, 0, "\n", 4));
    EXPECT_EQ("prefix:[vask::var::String]a", dump(s, 7, "\n", 4));
}

TEST_F(ValueDump, ArrayElementsOnIndentedLines) {
    Array& a = rp.create<Array>();
    IVar& one = rp.create<Number<int> >(1);
    IVar& two = rp.create<Number<int> >(2);
    a.set(0, one);
    a.set(1, two);
    // Level 0 gives only the header. Level 1 adds braces, and each element gets its own line
    // indented four spaces. Elements are joined by "," before the delimiter, with none after the
    // last.
    EXPECT_EQ("prefix:" + array_head(a), dump(a, 0, "\n", 4));
    EXPECT_EQ("prefix:" + array_head(a) + "{\n    0: @" + ptr(&one) +
                  ": [vask::var::Number<i>]1,\n    1: @" + ptr(&two) +
                  ": [vask::var::Number<i>]2\n}",
              dump(a, 1, "\n", 4));
}

TEST_F(ValueDump, NestedDictionaryDescendsOneLevelPerUnit) {
    Dict& outer = rp.create<Dict>();
    Dict& inner = rp.create<Dict>();
    IVar& v = rp.create<vask::var::String>("x");
    inner.set("k", v);
    outer.set("in", inner);
    const std::string in_line = "{\n    in: @" + ptr(&inner) + ": " + dict_head(inner);
    // At level 1 the inner dict shows only its header. At level 2 it expands with eight-space
    // entries and a closing brace indented four.
    EXPECT_EQ("prefix:" + dict_head(outer) + in_line + "\n}", dump(outer, 1, "\n", 4));
    EXPECT_EQ("prefix:" + dict_head(outer) + in_line + "{\n        k: @" + ptr(&v) +
                  ": [vask::var::String]x\n    }\n}",
              dump(outer, 2, "\n", 4));
}

TEST_F(ValueDump, EmptyContainerIsItsHeaderOnly) {
    Dict& d = rp.create<Dict>();
    // An empty container prints no braces even at level 5.
    EXPECT_EQ("prefix:" + dict_head(d), dump(d, 5, "\n", 4));
}

TEST_F(ValueDump, ContainerDumpAboveLevelZeroIsOneLine) {
    Array& a = rp.create<Array>();
    IVar& one = rp.create<Number<int> >(1);
    a.set(0, one);
    // IVar::dump above level 0 keeps the braces but uses no delimiter or indent, so the whole dump
    // fits on one line.
    EXPECT_EQ(array_head(a) + "{0: @" + ptr(&one) + ": [vask::var::Number<i>]1}",
              a.dump(1).c_str());
}

TEST_F(ValueDump, NullDelimiterIsRefusedBeforeWriting) {
    Array& a = rp.create<Array>();
    vask::string res("kept");
    try {
        // A NULL delimiter throws NullPointerException, and the result string is left as it was.
        vask::var::dump_to_string(a, res, 1, NULL, 4, 0);
        FAIL() << "no exception";
    } catch (vask::NullPointerException& e) {
        EXPECT_STREQ("line_delimiter is NULL", e.what());
    }
    EXPECT_STREQ("kept", res.c_str());
}

TEST_F(ValueDump, PrintEndsWithOneNewline) {
    Dict& d = rp.create<Dict>();
    IVar& one = rp.create<Number<int> >(1);
    d.set("a", one);
    testing::internal::CaptureStdout();
    // print writes the dump at the given level, followed by one newline, to stdout.
    vask::var::print(d, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dict_head(d) + "{\n    a: @" + ptr(&one) + ": [vask::var::Number<i>]1\n}\n", out);
}

// Trees as deep as the reader accepts are walked without running out of
// stack: the dump, the deep clone and the container's own dump.
TEST_F(ValueDump, DeepTreesAreSafeToWalk) {
    const int depth = 512;
    Array& root = rp.create<Array>();
    IVar* level = &root;
    // Builds root plus 511 nested arrays, each held at position 0 of its parent. The innermost
    // array then holds the number 7.
    for (int i = 1; i < depth; ++i) {
        Array& next = rp.create<Array>();
        level->set(0, next);
        level = &next;
    }
    level->set(0, rp.create<Number<int> >(7));

    vask::string res;
    // Level 100000 expands every nesting with a one-space indent. Every array is non-empty, so
    // each of the 512 contributes exactly one closing brace.
    vask::var::dump_to_string(root, res, 100000, "\n", 1, 0);
    std::string text = res.c_str();
    EXPECT_NE(std::string::npos, text.find("[vask::var::Number<i>]7"));
    EXPECT_EQ(static_cast<long>(depth), std::count(text.begin(), text.end(), '}'));

    IVar& copy = root.clone(rp, true);
    const IVar* walk = &copy;
    // The deep clone must reproduce all 512 levels. Following position 0 512 times reaches the
    // copied 7.
    for (int i = 0; i < depth; ++i) {
        ASSERT_TRUE(walk->is_array()) << i;
        walk = &(*walk)[0];
    }
    EXPECT_EQ(7, walk->to_int32());
    // Even fully expanded, the container's own dump stays on one line.
    std::string line = root.dump(100000).c_str();
    EXPECT_EQ(std::string::npos, line.find('\n'));
    EXPECT_NE(std::string::npos, line.find("[vask::var::Number<i>]7"));
}

}  // namespace
