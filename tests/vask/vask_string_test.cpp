/*
 * Exercises vask::string through its public operations: signed indexing with bounds checks, the
 * growth rule and which pool pays for each buffer, and how the string is left when the pool fails.
 * It also covers assignment and append by length with sources that alias the string itself,
 * null-pointer checks, substr, byte-wise comparison and streaming into an AutoBuffer. Pool-backed
 * cases use the counting and failing mempools from the test support code to count mallocs, read
 * block sizes and confirm every block is returned. text_of reads by size, so bytes after an
 * embedded NUL are compared as well.
 */
#include "vask/containers/string/vask_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/test_mempools.h"

namespace {

// Strings built with this allocator draw their buffers from the mempool it is given.
typedef vask::pool_allocator<char> char_alloc;

// Built from c_str() and size(), so bytes after an embedded NUL are kept, which a plain C-string
// comparison would drop.
std::string text_of(const vask::string& s) {
    return std::string(s.c_str(), s.size());
}

// Formats a pointer with %p so that expected exception messages can be written for any address.
std::string pointer_text(const void* p) {
    char text[64];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

// For "abc" the valid range is -3 to 2, that is -len to len-1. For the empty string the range
// prints as 0~-1, so every index, 0 included, throws.
TEST(VaskString, IndexOutOfRangeThrowsWithBoundsFromBothEnds) {
    struct Case {
        const char* text;
        int index;
        const char* message;
    } cases[] = {
        {"abc", 5, "index[5] bound[-3~2]"},   {"abc", 3, "index[3] bound[-3~2]"},
        {"abc", -4, "index[-4] bound[-3~2]"}, {"", 0, "index[0] bound[0~-1]"},
        {"", -1, "index[-1] bound[0~-1]"},
    };
    for (const Case& c : cases) {
        const vask::string s(c.text);
        try {
            // This goes through the const overload; the result is discarded because only the throw
            // matters.
            s[c.index];
            ADD_FAILURE() << "no throw for " << c.text << "[" << c.index << "]";
        } catch (const vask::OutOfBoundException& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

TEST(VaskString, OutOfRangeReportNamesClassThrowSiteAndStack) {
    try {
        vask::string("abc")[5];
        FAIL() << "no throw";
    } catch (vask::Exception& e) {
        EXPECT_STREQ("index[5] bound[-3~2]", e.what());
        EXPECT_STREQ("vask::OutOfBoundException", e.name());
        EXPECT_NE(nullptr, strstr(e.file(), "vask/containers/string/vask_string.cpp")) << e.file();
        EXPECT_GT(e.line(), 0);

        // all() joins the name, throw site, function signature, message and stack with <CR>
        // markers, and the checks below split it back into those parts.
        std::string report = e.all();
        // The head ends at "file:line:", and the signature of the throwing function follows
        // directly.
        std::string head = "exception[vask::OutOfBoundException] was thrown at[<CR>\t" +
                           std::string(e.file()) + ":" + std::to_string(e.line()) + ":";
        EXPECT_EQ(0u, report.find(head)) << report;
        std::string tail = "<CR>] with message[index[5] bound[-3~2]] stack:<CR>";
        size_t tail_at = report.find(tail);
        ASSERT_NE(std::string::npos, tail_at) << report;
        // The signature of the throwing operator sits between site and message.
        std::string function = report.substr(head.size(), tail_at - head.size());
        EXPECT_NE(std::string::npos, function.find("operator[]")) << function;
        // Everything after the message part is the stack, and it must match e.stack() exactly.
        std::string stack = report.substr(tail_at + tail.size());
        EXPECT_EQ(std::string(e.stack()), stack);
        ASSERT_FALSE(stack.empty());
        // The stack opens with a tab and closes with a <CR> marker, the same layout as the site
        // part of the report.
        EXPECT_EQ('\t', stack[0]);
        EXPECT_EQ("<CR>", stack.substr(stack.size() - 4));
    }
}

// A negative index i counts from the end, at len + i: for "abc", -2 gives index 1, which is 'b'.
TEST(VaskString, SignedIndexReachesBytesFromEitherEnd) {
    struct Case {
        int index;
        char expected;
    } cases[] = {{0, 'a'}, {2, 'c'}, {-1, 'c'}, {-3, 'a'}, {-2, 'b'}};
    const vask::string s("abc");
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, s[c.index]) << c.index;
    }
    vask::string w("abc");
    // Non-const indexing returns a writable reference, so negative indices can write too.
    w[-1] = 'z';
    w[0] = 'y';
    EXPECT_EQ("ybz", text_of(w));
}

// Empty strings, their copies, clear() and a setf that prints nothing all keep capacity 0, and
// c_str() still gives "".
TEST(VaskString, EmptyStringsCostNoAllocation) {
    vask_test::counting_mempool pool;
    {
        vask::string empty_with_pool{char_alloc(&pool)};
        vask::string from_empty_text("", char_alloc(&pool));
        vask::string copy(empty_with_pool);
        copy = from_empty_text;
        copy.clear();
        copy.setf("%s", "");
        EXPECT_EQ(0u, copy.size());
        EXPECT_STREQ("", copy.c_str());
        EXPECT_EQ(0u, copy.capacity());
    }
    vask::string plain;
    EXPECT_STREQ("", plain.c_str());
    EXPECT_EQ(0u, plain.size());
    // Checked after the inner strings are destroyed: none of them ever took a block from the pool.
    EXPECT_EQ(0u, pool.mallocs());
}

// Each growth path goes to max(need, 2 x old capacity) and keeps the text;
// the buffer is always capacity + 1 bytes of the string's pool.
TEST(VaskString, GrowthTakesTheLargerOfNeedAndDoubleCapacity) {
    // Each row starts at capacity equal to the text length. push_back on "abcd" needs 5 and double
    // is 8, so it grows to 8. append(3, 'x') on "ab" needs 5 and double is 4, so it grows to 5.
    struct Case {
        const char* what;
        const char* start;  // capacity = its length
        std::function<void(vask::string&)> op;
        const char* text;
        size_t capacity;
    } cases[] = {
        {"reserve above double", "abcd", [](vask::string& s) { s.reserve(20); }, "abcd", 20},
        {"reserve below double", "abcd", [](vask::string& s) { s.reserve(5); }, "abcd", 8},
        {"reserve within capacity", "abcd", [](vask::string& s) { s.reserve(3); }, "abcd", 4},
        {"push_back when full", "abcd", [](vask::string& s) { s.push_back('e'); }, "abcde", 8},
        {"append short text", "abcd", [](vask::string& s) { s.append("ef"); }, "abcdef", 8},
        {"append long text", "ab", [](vask::string& s) { s.append("cdefgh"); }, "abcdefgh", 8},
        {"append chars", "ab", [](vask::string& s) { s.append(3, 'x'); }, "abxxx", 5},
        {"appendf", "ab", [](vask::string& s) { s.appendf("%d", 123); }, "ab123", 5},
        {"setf", "ab", [](vask::string& s) { s.setf("%s-%d", "x", 12345); }, "x-12345", 7},
        {"assign longer grows to exact length", "ab", [](vask::string& s) { s = "abcdefg"; },
         "abcdefg", 7},
        {"assign shorter keeps buffer", "abcdefg", [](vask::string& s) { s = "xy"; }, "xy", 7},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh pool, so block counts do not carry over between rows.
        vask_test::counting_mempool pool;
        {
            vask::string s(c.start, char_alloc(&pool));
            c.op(s);
            EXPECT_EQ(c.text, text_of(s)) << c.what;
            EXPECT_EQ(c.capacity, s.capacity()) << c.what;
            // The extra byte past capacity holds the terminator.
            EXPECT_EQ(c.capacity + 1, pool.block_size(s.c_str())) << c.what;
        }
        // Once the string is destroyed, no block may remain outstanding and the pool may record no
        // size mismatch.
        EXPECT_EQ(0u, pool.outstanding_blocks()) << c.what;
        EXPECT_EQ(0u, pool.size_mismatches()) << c.what;
    }
}

TEST(VaskString, FormattedAppendPrintsInPlaceWhenItFits) {
    vask_test::counting_mempool pool;
    vask::string s("abcdefghij", char_alloc(&pool));
    // Assigning shorter text keeps the 10-byte capacity, which leaves room for "12345" after "ab".
    s = "ab";
    size_t before = pool.mallocs();
    s.appendf("%d", 12345);
    EXPECT_EQ("ab12345", text_of(s));
    EXPECT_EQ(10u, s.capacity());
    EXPECT_EQ(before, pool.mallocs());

    vask::string empty{char_alloc(&pool)};
    // An empty string has no room, so appendf allocates exactly once. Double of 0 is 0, so the
    // capacity becomes the exact need of 5.
    empty.appendf("%d", 12345);
    EXPECT_EQ("12345", text_of(empty));
    EXPECT_EQ(5u, empty.capacity());
    EXPECT_EQ(before + 1, pool.mallocs());
}

// Whatever growth path runs out of memory, the string keeps its old text,
// length and capacity, and the pool gets every block back.
TEST(VaskString, ExhaustedPoolLeavesTheStringAsItWas) {
    // bytes_asked is the size of the failed request, the need plus a terminator. Appending 10
    // bytes to "abc" needs 13 against a double of 6, so it asks for 14; push_back needs 4 against
    // 6, so it asks for 7; assigning 10 bytes asks for 11.
    struct Case {
        const char* what;
        std::function<void(vask::string&)> op;
        const char* bytes_asked;
        const char* kept;
    } cases[] = {
        {"appendf", [](vask::string& s) { s.appendf("%s", "0123456789"); }, "14", "abc"},
        // The first, cut print fills the free room before growth is tried.
        {"appendf with room",
         [](vask::string& s) {
             s = "a";
             s.appendf("%s", "0123456789");
         },
         "12", "a"},
        // setf empties the text before it grows.
        {"setf", [](vask::string& s) { s.setf("%s", "0123456789"); }, "11", ""},
        {"append", [](vask::string& s) { s.append("0123456789"); }, "14", "abc"},
        {"append own text", [](vask::string& s) { s.append(s.c_str()); }, "7", "abc"},
        {"append chars", [](vask::string& s) { s.append(10, 'x'); }, "14", "abc"},
        {"push_back", [](vask::string& s) { s.push_back('x'); }, "7", "abc"},
        {"reserve", [](vask::string& s) { s.reserve(100); }, "101", "abc"},
        {"assign text", [](vask::string& s) { s = "0123456789"; }, "11", "abc"},
        {"assign string", [](vask::string& s) { s = vask::string("0123456789"); }, "11", "abc"},
    };
    for (const Case& c : cases) {
        vask_test::failing_mempool pool(1);
        {
            // The pool serves this first buffer (the 4-byte block is checked below), so the
            // failure falls on the growth inside op.
            vask::string s("abc", char_alloc(&pool));
            try {
                c.op(s);
                ADD_FAILURE() << c.what << " did not throw";
            } catch (const vask::Exception& e) {
                EXPECT_STREQ("vask::BadAllocException", e.name()) << c.what;
                // The message gives the byte count asked for and the address of the pool that
                // refused it.
                EXPECT_EQ(
                    "size[" + std::string(c.bytes_asked) + "] _p_pool[" + pointer_text(&pool) + "]",
                    e.what())
                    << c.what;
            }
            // The text keeps both its content and its length; an appendf cut short by the failure
            // must not leave partial bytes behind.
            EXPECT_EQ(c.kept, text_of(s)) << c.what;
            EXPECT_STREQ(c.kept, s.c_str()) << c.what;  // still terminated after the text
            EXPECT_EQ(3u, s.capacity()) << c.what;
            EXPECT_EQ(4u, pool.block_size(s.c_str())) << c.what;
        }
        EXPECT_EQ(0u, pool.outstanding_blocks()) << c.what;
    }
}

// 3 + SIZE_MAX wraps around size_t; the string throws BadAllocException instead of allocating a
// buffer that is too small, and the message shows __capacity as SIZE_MAX.
TEST(VaskString, GrowthWhoseSizeWrapsThrowsInsteadOfOverrunning) {
    vask::string s("abc");
    try {
        s.append(SIZE_MAX, 'x');
        FAIL() << "no throw";
    } catch (const vask::Exception& e) {
        EXPECT_STREQ("vask::BadAllocException", e.name());
        EXPECT_EQ("__capacity[" + std::to_string(SIZE_MAX) + "]", std::string(e.what()));
    }
    EXPECT_EQ("abc", text_of(s));
    EXPECT_EQ(3u, s.capacity());
}

// Exactly source.size() bytes are copied, so leading and embedded NULs come across. A shorter
// source reuses the 6-byte buffer, and a longer one grows to exactly its length of 10, not to
// double.
TEST(VaskString, AssignmentCopiesByLength) {
    struct Case {
        const char* what;
        vask::string source;
        const char* text;
        size_t length;
        size_t capacity;  // target starts as "abcdef", capacity 6
    } cases[] = {
        {"empty source empties, buffer kept", vask::string(), "", 0, 6},
        {"leading NUL keeps every byte", vask::string("\0xy", 3), "\0xy", 3, 6},
        {"embedded NUL kept", vask::string("a\0b\0c", 5), "a\0b\0c", 5, 6},
        {"longer source grows to its length", vask::string("0123456789"), "0123456789", 10, 10},
    };
    for (const Case& c : cases) {
        vask::string target("abcdef");
        target = c.source;
        EXPECT_EQ(std::string(c.text, c.length), text_of(target)) << c.what;
        EXPECT_EQ(c.capacity, target.capacity()) << c.what;
        // The byte at size() must be a terminator, even when older bytes remain beyond it in the
        // kept buffer.
        EXPECT_EQ('\0', target.c_str()[target.size()]) << c.what;
    }
}

TEST(VaskString, AssignmentFromItselfOrItsOwnText) {
    vask::string s("abcdef");
    const vask::string& same = s;
    s = same;
    EXPECT_EQ("abcdef", text_of(s));
    // The source pointer is the string's own buffer.
    s = s.c_str();
    EXPECT_EQ("abcdef", text_of(s));
    s = s.c_str() + 2;  // overlapping source and destination
    EXPECT_EQ("cdef", text_of(s));
    // Assigning a null text empties the string and keeps its buffer, whereas the constructor and
    // append throw for null.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ("", text_of(s));
    EXPECT_EQ(6u, s.capacity());
}

// The first append needs 6 bytes in a capacity-3 buffer, so it reallocates while its source is the
// old buffer. The result shows that source was still read correctly.
TEST(VaskString, AppendingItsOwnTextSurvivesReallocation) {
    vask::string s("abc");
    s.append(s.c_str());
    EXPECT_EQ("abcabc", text_of(s));
    // Offset 4 of "abcabc" is "bc".
    s.append(s.c_str() + 4, 2);
    EXPECT_EQ("abcabcbc", text_of(s));
    s.append(s);
    EXPECT_EQ("abcabcbcabcabcbc", text_of(s));
    s = "xyz";
    // The half-open range [begin, end) covers all three bytes.
    s.append(s.c_str(), s.c_str() + 3);
    EXPECT_EQ("xyzxyz", text_of(s));
}

TEST(VaskString, AppendFormsAddBytesAfterTheText) {
    struct Case {
        const char* what;
        std::function<void(vask::string&)> op;
        std::string text;
    } cases[] = {
        {"string with NUL", [](vask::string& s) { s.append(vask::string("x\0y", 3)); },
         std::string("ab x\0y", 6)},
        {"text stops at NUL", [](vask::string& s) { s.append("x\0y"); }, "ab x"},
        {"text by length", [](vask::string& s) { s.append("xyz", 2); }, "ab xy"},
        {"pointer range",
         [](vask::string& s) {
             const char* t = "xyz";
             s.append(t, t + 2);
         },
         "ab xy"},
        {"reversed range appends nothing",
         [](vask::string& s) {
             const char* t = "xyz";
             // A begin past the end appends nothing and does not throw.
             s.append(t + 2, t);
         },
         "ab "},
        {"NUL pushed back is a byte", [](vask::string& s) { s.push_back('\0'); },
         std::string("ab \0", 4)},
        {"appendf adds", [](vask::string& s) { s.appendf("%s=%d", "k", -7); }, "ab k=-7"},
        {"setf replaces", [](vask::string& s) { s.setf("%05.1f", 2.25); }, "002.2"},
    };
    for (const Case& c : cases) {
        vask::string s("ab ");
        c.op(s);
        EXPECT_EQ(c.text, text_of(s)) << c.what;
        // Every form must leave a terminator right after the new size.
        EXPECT_EQ('\0', s.c_str()[s.size()]) << c.what;
    }
}

// Each operation taking a C text throws NullPointerException on null, even with length 0. For a
// pointer range, the message prints both ends with %p in the form "__begin[...] > __end[...]",
// whichever end is null.
TEST(VaskString, NullTextsThrowNullPointer) {
    const char* null_text = nullptr;
    const char* text = "xyz";
    struct Case {
        const char* what;
        std::function<void()> op;
        std::string message;
    } cases[] = {
        {"construct", [&] { vask::string s(null_text); }, "cstr"},
        {"construct by length 0", [&] { vask::string s(null_text, 0); }, "cstr"},
        {"append", [&] { vask::string("a").append(null_text); }, "cstr"},
        {"append by length", [&] { vask::string("a").append(null_text, 2); }, "cstr"},
        {"compare", [&] { vask::string("a").compare(null_text); }, "cstr"},
        {"equals", [&] { (void)(vask::string("a") == null_text); }, "cstr"},
        {"range begin", [&] { vask::string("a").append(null_text, text); },
         "__begin[" + pointer_text(nullptr) + "] > __end[" + pointer_text(text) + "]"},
        {"range end", [&] { vask::string("a").append(text, null_text); },
         "__begin[" + pointer_text(text) + "] > __end[" + pointer_text(nullptr) + "]"},
    };
    for (const Case& c : cases) {
        try {
            c.op();
            ADD_FAILURE() << c.what << " did not throw";
        } catch (const vask::NullPointerException& e) {
            EXPECT_EQ(c.message, e.what()) << c.what;
        }
    }
}

// The copy uses the source's pool, but its capacity is the source length only; reserve(40) does
// not carry over, so the block is 4 + 1 = 5 bytes.
TEST(VaskString, CopyClonesByLengthWithTheSourcesPool) {
    vask_test::counting_mempool pool;
    {
        vask::string source("a\0bc", 4, char_alloc(&pool));
        source.reserve(40);
        vask::string copy(source);
        EXPECT_EQ(std::string("a\0bc", 4), text_of(copy));
        EXPECT_EQ(4u, copy.capacity());
        EXPECT_EQ(5u, pool.block_size(copy.c_str()));
        EXPECT_NE(source.c_str(), copy.c_str());
    }
    EXPECT_EQ(0u, pool.outstanding_blocks());
}

// pos and n are clamped to the text: pos 10 on "abc" gives "", and n 100 from pos 1 gives "bc".
// The result's buffer never comes from s's pool, since block_size is 0 and the malloc count stays
// the same.
TEST(VaskString, SubstrClampsAndLivesOnTheCHeap) {
    struct Case {
        size_t pos, n;
        const char* text;
    } cases[] = {
        {10, 5, ""}, {1, 100, "bc"}, {0, vask::string::npos, "abc"}, {1, 1, "b"}, {3, 1, ""},
    };
    vask_test::counting_mempool pool;
    vask::string s("abc", char_alloc(&pool));
    size_t pooled = pool.mallocs();
    for (const Case& c : cases) {
        vask::string sub = s.substr(c.pos, c.n);
        EXPECT_EQ(c.text, text_of(sub)) << c.pos << "," << c.n;
        EXPECT_EQ(0u, pool.block_size(sub.c_str()));
    }
    EXPECT_EQ(pooled, pool.mallocs());
}

// Bytes compare as unsigned, so "\xff" sorts after "a". When one text is a prefix of the other the
// shorter sorts first, and embedded NULs take part in the comparison.
TEST(VaskString, ComparesBytesAsUnsignedThenByLength) {
    struct Case {
        std::string a, b;
        int sign;
    } cases[] = {
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"b", "abc", 1},
        {"ab", "ab", 0},
        {"", "", 0},
        {"\xff", "a", 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        // Names longer than a machine word: the first differing byte decides,
        // whatever the bytes after it, and bytes count as unsigned.
        {"baaaaaaaz", "abbbbbbbz", 1},
        {"aaaaaaaab", "aaaaaaaba", -1},
        {"state_run_time_a", "state_run_time_b", -1},
        {"prefix_\xff_tail", "prefix_\x01_tail", 1},
        {"long_equal_name_x", "long_equal_name_x", 0},
        {"long_equal_name", "long_equal_name_x", -1},
    };
    for (const Case& c : cases) {
        vask::string a(c.a.data(), c.a.size());
        vask::string b(c.b.data(), c.b.size());
        int r = a.compare(b);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
        EXPECT_EQ(c.sign < 0, a < b) << c.a << " vs " << c.b;
        EXPECT_EQ(c.sign == 0, a == b) << c.a << " vs " << c.b;
        EXPECT_EQ(c.sign != 0, a != b) << c.a << " vs " << c.b;
    }
    // A prefix mismatch returns exactly -1 here, not just some negative value.
    EXPECT_EQ(-1, vask::string("ab").compare("abc"));

    // Spare capacity plays no part in equality; only length and bytes count.
    vask::string roomy("ab");
    roomy.reserve(64);
    EXPECT_TRUE(roomy == vask::string("ab"));
    EXPECT_TRUE(roomy == "ab");
    EXPECT_TRUE(roomy != "abc");
    EXPECT_TRUE(vask::string("a\0b", 3) != vask::string("a", 1));
}

TEST(VaskString, TextBufferTakesTheTextUpToItsFirstNul) {
    vask::AutoBuffer buf(8);
    // Streaming a vask::string copies up to its first NUL, so "ab\0cd" contributes only "ab".
    buf << vask::string("ab\0cd", 5) << vask::string("ef");
    EXPECT_STREQ("abef", buf.c_str());
}

}  // namespace
