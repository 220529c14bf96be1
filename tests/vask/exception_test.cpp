/*
 * Tests vask's exception classes and its stack-trace helpers. An exception collects its message
 * from values streamed into it with operator<<, and VASK_THROW adds the throw site. It also keeps
 * a name, a level and a stack text taken at construction, with lines joined by a class-wide
 * delimiter, and all() builds one report from these parts. stack_trace writes frames into an
 * AutoBuffer, bounded by count, skip and limit, and each frame line is split into module,
 * demangled symbol and address. The delimiter and the trace depth are class-wide settings, so a
 * change made in one test carries into the tests after it unless it is reset.
 */
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vask/exception/stack_trace.h"
#include "vask/exception/vask_exception.h"
#include "vask/pool/vask_pool.h"

namespace exception_test {

// Derives from a concrete exception without adding its own level: its
// appends run OutOfBoundException's check, which must flag it.
class SloppyException : public vask::OutOfBoundException {};

// Recursion that cannot become a loop, to get a stack deeper than the
// capture limit. Outside the anonymous namespace so that its frames are
// exported and get a name.
__attribute__((noinline)) size_t deep_trace(int depth, vask::AutoBuffer& buf, size_t count,
                                            size_t skip, size_t limit) {
    // At the bottom of the recursion, the frames above this point are captured, separated by "|".
    if (depth == 0) {
        vask::stack_trace(buf, count, skip, limit, "|");
        return buf.size();
    }
    size_t size = deep_trace(depth - 1, buf, count, skip, limit);
    // size is used after the recursive call returns, so the call cannot become a tail call and
    // every level keeps its own frame.
    __asm__ volatile("" : : "r"(size) : "memory");
    return size + 0;
}

}  // namespace exception_test

namespace {

// Splits text made of frames that each end with the delimiter; "a|b|" gives {"a", "b"}.
std::vector<std::string> split_frames(const std::string& stack, const std::string& delimiter) {
    std::vector<std::string> frames;
    size_t start = 0;
    for (size_t end; (end = stack.find(delimiter, start)) != std::string::npos;
         start = end + delimiter.size()) {
        frames.push_back(stack.substr(start, end - start));
    }
    // start reaches the end of the text only when the last delimiter closes it, or when the text
    // is empty.
    EXPECT_EQ(start, stack.size()) << "stack text does not end with the delimiter: " << stack;
    return frames;
}

// The frame count lies between 2 and 10; 10 is the default depth, as set_stack_trace_level reports
// later.
TEST(Exception, DefaultConstructedHasEmptyMessageDefaultSiteAndStack) {
    vask::NullPointerException e;
    EXPECT_STREQ(e.what(), "");
    EXPECT_STREQ(e.file(), "<unknown-file>");
    EXPECT_STREQ(e.function(), "<unknown-function>");
    EXPECT_EQ(e.line(), 0);
    EXPECT_EQ(e.level(), vask::EXCEPTION_LEVEL_DEFAULT);
    EXPECT_STREQ(e.name(), "vask::NullPointerException");
    std::vector<std::string> frames = split_frames(e.stack(), "<CR>");
    ASSERT_GE(frames.size(), 2u);
    EXPECT_LE(frames.size(), 10u);
    for (const std::string& frame : frames) {
        EXPECT_EQ(frame[0], '\t') << frame;
    }
    // The capture's own frame is left out: the constructor comes first.
    EXPECT_NE(frames[0].find("vask::Exception::Exception()"), std::string::npos) << frames[0];
}

TEST(Exception, ThrowHelperRecordsSiteAndCatchByBaseKeepsEverything) {
    // The function name of this test body, which VASK_THROW records as the throw function.
    const char* here = __PRETTY_FUNCTION__;
    int throw_line = 0;
    try {
        // Set to the next line's number, because VASK_THROW records __LINE__ where it stands.
        throw_line = __LINE__ + 1;
        VASK_THROW(vask::OutOfBoundException)
            << "index[" << 5 << "] bound[" << -3 << "~" << 2 << "]";
        FAIL() << "not thrown";
    } catch (vask::Exception& e) {
        EXPECT_STREQ(e.what(), "index[5] bound[-3~2]");
        EXPECT_STREQ(e.name(), "vask::OutOfBoundException");
        EXPECT_STREQ(e.file(), __FILE__);
        EXPECT_EQ(e.line(), throw_line);
        EXPECT_STREQ(e.function(), here);
        EXPECT_NE(std::strstr(e.stack(), "<CR>"), nullptr);
        // The report joins name, site, message and stack, with the site set off by the line
        // delimiter and a tab.
        std::string expected =
            std::string("exception[vask::OutOfBoundException] was thrown at[<CR>\t") + __FILE__ +
            ":" + std::to_string(throw_line) + ":" + here +
            "<CR>] with message[index[5] bound[-3~2]] stack:<CR>" + e.stack();
        EXPECT_EQ(e.all(), expected);
    }
}

// Level 0 and a message of exactly "m" show that none of these classes gets the warning appended,
// unlike SloppyException below.
TEST(Exception, EveryLibraryExceptionNamesItsClassWithoutWarning) {
    struct Case {
        const char* name;
        std::function<void()> raise;
    } cases[] = {
        {"vask::BadAllocException", [] { VASK_THROW(vask::BadAllocException) << "m"; }},
        {"vask::BadArgumentException", [] { VASK_THROW(vask::BadArgumentException) << "m"; }},
        {"vask::BadCastException", [] { VASK_THROW(vask::BadCastException) << "m"; }},
        {"vask::BadFormatStringException",
         [] { VASK_THROW(vask::BadFormatStringException) << "m"; }},
        {"vask::InvalidOperationException",
         [] { VASK_THROW(vask::InvalidOperationException) << "m"; }},
        {"vask::KeyNotFoundException", [] { VASK_THROW(vask::KeyNotFoundException) << "m"; }},
        {"vask::NotImplementedException", [] { VASK_THROW(vask::NotImplementedException) << "m"; }},
        {"vask::NullPointerException", [] { VASK_THROW(vask::NullPointerException) << "m"; }},
        {"vask::OutOfBoundException", [] { VASK_THROW(vask::OutOfBoundException) << "m"; }},
        {"vask::OverflowException", [] { VASK_THROW(vask::OverflowException) << "m"; }},
        {"vask::ParseErrorException", [] { VASK_THROW(vask::ParseErrorException) << "m"; }},
        {"vask::UnderflowException", [] { VASK_THROW(vask::UnderflowException) << "m"; }},
        {"vask::UnknownException", [] { VASK_THROW(vask::UnknownException) << "m"; }},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.name << " not thrown";
        } catch (vask::Exception& e) {
            EXPECT_STREQ(e.name(), c.name);
            EXPECT_STREQ(e.what(), "m") << c.name;
            EXPECT_EQ(e.level(), 0) << c.name;
        }
    }
}

TEST(Exception, AppendedValuesUseTheirTextForms) {
    vask::syspool pool;
    static const char data[] = "x";
    struct Case {
        const char* what;
        std::function<void(vask::InvalidOperationException&)> append;
        std::string expected;
    } cases[] = {
        {"text",
         [](auto& e) {
             e << "type["
               << "int"
               << "]";
         },
         "type[int]"},
        {"null text", [](auto& e) { e << static_cast<const char*>(nullptr); }, ""},
        {"nul character", [](auto& e) { e << '\0'; }, ""},
        {"character", [](auto& e) { e << 'q'; }, "q"},
        {"bool", [](auto& e) { e << true << false; }, "truefalse"},
        {"signed char", [](auto& e) { e << static_cast<signed char>(-5); }, "-5"},
        {"unsigned char", [](auto& e) { e << static_cast<unsigned char>(200); }, "200"},
        {"short", [](auto& e) { e << static_cast<short>(-300); }, "-300"},
        {"unsigned short", [](auto& e) { e << static_cast<unsigned short>(60000); }, "60000"},
        {"int", [](auto& e) { e << -7; }, "-7"},
        {"unsigned int", [](auto& e) { e << 7u; }, "7"},
        {"long", [](auto& e) { e << -8L; }, "-8"},
        {"unsigned long", [](auto& e) { e << 18446744073709551615UL; }, "18446744073709551615"},
        {"long long", [](auto& e) { e << -9LL; }, "-9"},
        {"unsigned long long", [](auto& e) { e << 9ULL; }, "9"},
        {"float", [](auto& e) { e << 2.5f; }, "2.5"},
        {"double", [](auto& e) { e << 0.1; }, "0.1"},
        {"null pointer", [](auto& e) { e << static_cast<const void*>(nullptr); }, "(nil)"},
        {"pointer to const data", [](auto& e) { e << static_cast<const void*>(data); }, ""},
        {"push text", [](auto& e) { e.push("abc"); }, "abc"},
        {"push int", [](auto& e) { e.push(12); }, "12"},
        {"push first bytes", [](auto& e) { e.push("abcdef", 4L); }, "abcd"},
        {"formatted", [](auto& e) { e.pushf("%s=%03d", "k", 7); }, "k=007"},
    };
    // The address of data differs from run to run, so its expected text is formatted here with %p.
    char pointer_text[32];
    std::snprintf(pointer_text, sizeof pointer_text, "%p", static_cast<const void*>(data));
    for (Case& c : cases) {
        if (std::string(c.what) == "pointer to const data") c.expected = pointer_text;
        // Each case gets a fresh exception and is framed by "<" and ">", so appends that add
        // nothing still show as "<>".
        vask::InvalidOperationException e;
        e << "<";
        c.append(e);
        e << ">";
        EXPECT_EQ(std::string(e.what()), "<" + c.expected + ">") << c.what;
        EXPECT_EQ(e.level(), 0) << c.what;
    }

    vask::BadAllocException bad_alloc;
    // A typed pool pointer appends its address, in the same form as %p.
    bad_alloc << "size[" << 16UL << "] _p_pool[" << static_cast<vask::mempool*>(&pool) << "]";
    char expected[64];
    std::snprintf(expected, sizeof expected, "size[16] _p_pool[%p]", static_cast<void*>(&pool));
    EXPECT_STREQ(bad_alloc.what(), expected);
}

TEST(Exception, SecondThrowSiteReplacesFirst) {
    vask::ParseErrorException e;
    // The second site replaces the first one completely; the message between them is kept.
    e << vask::ExceptionArg("f1", "a.cpp", 1) << "x" << vask::ExceptionArg("f2", "b.cpp", 2);
    EXPECT_STREQ(e.function(), "f2");
    EXPECT_STREQ(e.file(), "b.cpp");
    EXPECT_EQ(e.line(), 2);
    EXPECT_STREQ(e.what(), "x");
}

// all() is built on its first call and cached: a later append changes what() but not the report,
// and the same pointer comes back.
TEST(Exception, ReportWithoutThrowSiteHasDefaultsAndIsBuiltOnce) {
    vask::OutOfBoundException e;
    e << "first";
    std::string expected =
        std::string("exception[vask::OutOfBoundException] was thrown at[<CR>\t<unknown-file>:0:") +
        "<unknown-function><CR>] with message[first] stack:<CR>" + e.stack();
    const char* report = e.all();
    EXPECT_EQ(report, expected);
    e << " second";
    EXPECT_STREQ(e.what(), "first second");
    EXPECT_EQ(e.all(), report);
    EXPECT_EQ(e.all(), expected);
}

// Copying moves the texts out of the source: afterwards x has an empty message, stack and name,
// while y holds them along with the site.
TEST(Exception, CopyTakesOverTextsAndRebuildsReport) {
    vask::KeyNotFoundException x;
    x << vask::ExceptionArg("fn", "file.cpp", 9) << "key["
      << "a"
      << "]";
    std::string stack = x.stack();
    EXPECT_STREQ(x.name(), "vask::KeyNotFoundException");
    std::string x_report = x.all();

    vask::KeyNotFoundException y(x);
    EXPECT_STREQ(x.what(), "");
    EXPECT_STREQ(x.stack(), "");
    EXPECT_STREQ(x.name(), "");
    EXPECT_STREQ(y.what(), "key[a]");
    EXPECT_EQ(y.stack(), stack);
    EXPECT_STREQ(y.name(), "vask::KeyNotFoundException");
    EXPECT_STREQ(y.file(), "file.cpp");
    EXPECT_EQ(y.line(), 9);
    y << "!";
    // Built afresh from the copy's own texts, so the later append shows.
    EXPECT_EQ(std::string(y.all()),
              "exception[vask::KeyNotFoundException] was thrown at[<CR>\tfile.cpp:9:fn<CR>] "
              "with message[key[a]!] stack:<CR>" +
                  stack);
}

// A bare throw rethrows the same object, so text added in the inner handler reaches the outer one,
// which catches by the derived type.
TEST(Exception, AmendedExceptionRethrowsAsSameObject) {
    try {
        try {
            VASK_THROW(vask::ParseErrorException) << "bad data";
        } catch (vask::Exception& e) {
            e << " at offset[" << 12 << "]";
            throw;
        }
    } catch (vask::ParseErrorException& e) {
        EXPECT_STREQ(e.what(), "bad data at offset[12]");
        EXPECT_STRNE(e.stack(), "");
    }
}

// Each append adds the warning after the appended value and sets the level to WARNING. A level
// streamed explicitly, FATAL here, is still there after the later append.
TEST(Exception, CheckTypeFlagsClassWithoutItsOwnLevel) {
    exception_test::SloppyException e;
    e << "a" << 1;
    EXPECT_STREQ(e.what(),
                 "aWARNING: invalid definition of exception_test::SloppyException"
                 "1WARNING: invalid definition of exception_test::SloppyException");
    EXPECT_EQ(e.level(), vask::EXCEPTION_LEVEL_WARNING);

    exception_test::SloppyException fatal;
    fatal << vask::EXCEPTION_LEVEL_FATAL << "b";
    EXPECT_EQ(fatal.level(), vask::EXCEPTION_LEVEL_FATAL);
    EXPECT_STREQ(fatal.level_str(), "EXCEPTION_LEVEL_FATAL");
}

// The cases mark the boundaries: 999 and above is core dumped, 800 to 998 fatal, 400 to 799
// warning, 200 notice, 100 to 199 trace, 0 to 99 debug, -999 to -1 silent, and -1000 unknown.
TEST(Exception, LevelNamesFollowThresholds) {
    struct Case {
        int level;
        const char* name;
    } cases[] = {
        {999, "EXCEPTION_LEVEL_CORE_DUMPED"}, {5000, "EXCEPTION_LEVEL_CORE_DUMPED"},
        {998, "EXCEPTION_LEVEL_FATAL"},       {800, "EXCEPTION_LEVEL_FATAL"},
        {799, "EXCEPTION_LEVEL_WARNING"},     {400, "EXCEPTION_LEVEL_WARNING"},
        {200, "EXCEPTION_LEVEL_NOTICE"},      {150, "EXCEPTION_LEVEL_TRACE"},
        {100, "EXCEPTION_LEVEL_TRACE"},       {99, "EXCEPTION_LEVEL_DEBUG"},
        {0, "EXCEPTION_LEVEL_DEBUG"},         {-1, "EXCEPTION_LEVEL_SILENT"},
        {-999, "EXCEPTION_LEVEL_SILENT"},     {-1000, "EXCEPTION_LEVEL_UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(vask::to_cstring(static_cast<vask::exception_level_t>(c.level)), c.name)
            << c.level;
    }
    EXPECT_STREQ(vask::EXCEPTION_LEVEL_DEFAULT_CSTRING, "EXCEPTION_LEVEL_DEBUG");
}

// The wrapped exception supplies the name of its dynamic type and its what() text. VASK_THROW_SITE
// adds the file, so the site is not left at the default.
TEST(Exception, StdExceptionTakesWrappedNameAndText) {
    try {
        try {
            throw std::bad_alloc();
        } catch (std::exception& e) {
            throw vask::StdException(e) << VASK_THROW_SITE;
        }
    } catch (vask::Exception& e) {
        EXPECT_STREQ(e.name(), "std::bad_alloc");
        EXPECT_STREQ(e.what(), "std::bad_alloc");
        EXPECT_STREQ(e.file(), __FILE__);
    }
    std::runtime_error boom("boom");
    vask::StdException wrapped(boom);
    EXPECT_STREQ(wrapped.name(), "std::runtime_error");
    EXPECT_STREQ(wrapped.what(), "boom");
}

// A null delimiter throws. A long one is cut to its first nine characters, as "|01234567" shows.
// After the change, new stacks and reports use "\n" in place of "<CR>".
TEST(Exception, LineDelimiterIsConfigurableAndRejectsNull) {
    try {
        vask::Exception::set_line_delimiter(nullptr);
        FAIL() << "not thrown";
    } catch (vask::NullPointerException& e) {
        EXPECT_STREQ(e.what(), "line_delimiter is NULL");
    }
    vask::Exception::set_line_delimiter("|0123456789");
    EXPECT_STREQ(vask::Exception::get_line_delimiter(), "|01234567");
    vask::Exception::set_line_delimiter("\n");
    vask::UnknownException e;
    std::string stack = e.stack();
    EXPECT_EQ(stack.find("<CR>"), std::string::npos);
    EXPECT_EQ(stack.back(), '\n');
    EXPECT_EQ(std::string(e.all()).rfind("exception[vask::UnknownException] was thrown at[\n\t", 0),
              0u);
    // Restores the default delimiter for later tests. set_stack_trace_level returns the previous
    // depth, 10, and exceptions made after it capture 3 frames.
    vask::Exception::set_line_delimiter(vask::Exception::DEFAULT_LINE_DELIMITER);
    EXPECT_EQ(vask::Exception::set_stack_trace_level(3), 10u);
    vask::UnknownException shallow;
    EXPECT_EQ(split_frames(shallow.stack(), "<CR>").size(), 3u);
}

// The frame count is min(count, limit - skip), or none when skip reaches limit. For {10, 95, 100}:
// 100 - 95 = 5, which is less than 10, so 5 frames. A depth of 150 gives more frames than any case
// asks for.
TEST(StackTrace, CountsAreBoundedBySkipAndLimit) {
    struct Case {
        size_t count, skip, limit;
        size_t frames;
    } cases[] = {
        {5, 1, 1, 0},       // skip reaches the limit
        {0, 1, 100, 0},     // nothing asked
        {3, 1, 100, 3},     // exactly the count
        {200, 1, 100, 99},  // limit - skip at most
        {10, 95, 100, 5},
    };
    for (const Case& c : cases) {
        vask::AutoBuffer buf(0);
        exception_test::deep_trace(150, buf, c.count, c.skip, c.limit);
        std::string text = buf.c_str();
        if (c.frames == 0) {
            EXPECT_EQ(text, "") << c.count << "/" << c.skip << "/" << c.limit;
            continue;
        }
        std::vector<std::string> frames = split_frames(text, "|");
        EXPECT_EQ(frames.size(), c.frames) << c.count << "/" << c.skip << "/" << c.limit;
    }
    vask::AutoBuffer buf(0);
    // With skip 1, stack_trace's own frame is left out, so the first frame is deep_trace.
    exception_test::deep_trace(3, buf, 2, 1, 100);
    std::vector<std::string> frames = split_frames(buf.c_str(), "|");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[0].find("exception_test::deep_trace(int, vask::AutoBuffer&"),
              std::string::npos)
        << frames[0];
}

// A line of the form "module(symbol+offset) [address]" becomes a tab, the module, a space, the
// demangled symbol with "()" added where the name has no parameter list, and the address. A
// missing symbol leaves just "()". A line without both "(" and "+" is copied as it is. Every line
// ends with the delimiter.
TEST(StackTrace, SymbolLinesAreSplitAtParenPlusAndBracket) {
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"/usr/bin/prog(_ZN4vask9ExceptionC2Ev+0x2d) [0x55d0c0a1b2c3]",
         "\t/usr/bin/prog vask::Exception::Exception() [0x55d0c0a1b2c3]<CR>"},
        {"./prog(_ZN4vask4initILm3EEEvv+0x5) [0x9]", "\t./prog void vask::init<3ul>() [0x9]<CR>"},
        {"./prog(main+0x10) [0x401000]", "\t./prog main() [0x401000]<CR>"},
        {"./prog(+0x1234) [0x5555]", "\t./prog () [0x5555]<CR>"},
        {"/lib/libc.so.6(__libc_start_main+0xea)", "\t/lib/libc.so.6 __libc_start_main()<CR>"},
        {"/opt/g++/lib.so(_Z1fv+0x1) [0x2]", "\t/opt/g++/lib.so f() [0x2]<CR>"},
        {"./prog(sym) [0x1]", "\t./prog(sym) [0x1]<CR>"},
        {"./prog+0x10 [0x1]", "\t./prog+0x10 [0x1]<CR>"},
        {"[0x7fff5a]", "\t[0x7fff5a]<CR>"},
        {"", "\t<CR>"},
    };
    for (const Case& c : cases) {
        vask::AutoBuffer buf(0);
        vask::append_stack_frame(buf, c.line, "<CR>");
        EXPECT_STREQ(buf.c_str(), c.expected) << c.line;
    }

    const char* line = "mod(sym+0x1) [0x2]";
    // The parts point into line and carry lengths, so they are read as (pointer, length) and are
    // not terminated.
    vask::stack_frame_parts parts = vask::split_stack_frame(line);
    EXPECT_TRUE(parts.split);
    EXPECT_EQ(std::string(parts.module, parts.module_len), "mod");
    EXPECT_EQ(std::string(parts.symbol, parts.symbol_len), "sym");
    EXPECT_EQ(std::string(parts.address, parts.address_len), "[0x2]");
    EXPECT_FALSE(vask::split_stack_frame("no paren").split);
    EXPECT_FALSE(vask::split_stack_frame(nullptr).split);
}

// Both mangled function names and bare type names are demangled; any other text, and "main", comes
// back unchanged. A null name appends nothing.
TEST(StackTrace, DemangleFallsBackToTheNameItself) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"N4vask20NullPointerExceptionE", "vask::NullPointerException"},
        {"_ZN4vask9ExceptionC2Ev", "vask::Exception::Exception()"},
        {"St9bad_alloc", "std::bad_alloc"},
        {"main", "main"},
        {"not mangled at all", "not mangled at all"},
    };
    for (const Case& c : cases) {
        vask::AutoBuffer buf(0);
        vask::demangle(buf, c.name);
        EXPECT_STREQ(buf.c_str(), c.expected);
    }
    vask::AutoBuffer buf(0);
    vask::demangle(buf, nullptr);
    EXPECT_STREQ(buf.c_str(), "");
}

}  // namespace
