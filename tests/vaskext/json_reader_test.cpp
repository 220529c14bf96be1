/*
 * Tests JsonDeserializer and the number reader smart_deserialize_number on single texts, judging
 * results through json_text or the value accessors. The grammar is wider than strict JSON: it
 * allows single quotes, unhex(...) byte literals, signed and infinite numbers, unchecked escapes
 * and trailing text. A failure throws ParseErrorException, and its message ends in a suffix giving
 * line, column and an excerpt. Further tests check the nesting bound, reuse of one reader across
 * texts, and that every allocation comes from the pool and is released even when reading fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/json_text.h"
#include "tests/support/test_mempools.h"
#include "vask/ResourcePool.h"
#include "vask/var/Null.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vaskext/var/serializer/JsonSerializer.h"

namespace {

using vask::var::IVar;
using vask::var::JsonDeserializer;
using vorlin_test::json_text;

// Accepted texts, shown through the writer's compact form.
TEST(JsonReader, StructuresAndLiterals) {
    // Each row pairs an input with its compact written form. A repeated key keeps its last value,
    // so a becomes 3, and text after the first complete value is ignored. unhex digits are written
    // back in lowercase, and unhex('zz') is written as 00.
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"{}", "{}"},
        {"[ ]", "[]"},
        {" \t\r\n{ \"b\" : 1 ,\n 'a':[ true , false , null ] } ",
         "{\"a\":[true,false,null],\"b\":1}"},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
        {"[[],{},[[1]],{\"x\":{}}]", "[[],{},[[1]],{\"x\":{}}]"},
        {"123abc", "123"},
        {"truex", "true"},
        {"[1]]garbage", "[1]"},
        {"unhex(\"0aFF\")", "unhex(\"0aff\")"},
        {"unhex ( 'zz' )", "unhex(\"00\")"},
        {"unhex(\"\")", "unhex(\"\")"},
        {"[unhex(\"00\"),\"\"]", "[unhex(\"00\"),\"\"]"},
        {"\"a\\u4e2db\"", "\"a\\u4e2db\""},
    };
    // A new pool and reader for each row keep rows from sharing state.
    for (const Case& c : cases) {
        vask::ResourcePool rp;
        JsonDeserializer reader(rp);
        EXPECT_EQ(json_text(reader.deserialize(c.text)), c.written) << c.text;
    }
}

TEST(JsonReader, StringLiteralsUnescape) {
    struct Case {
        const char* text;
        std::string value;
    } cases[] = {
        {"\"plain\"", "plain"},
        {"'say \"hi\"'", "say \"hi\""},
        {"\"it's\"", "it's"},
        {"\"it\\'s\"", "it's"},
        {"'it\\'s'", "it's"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\q\\x41\"", "\\q\\x41"},
        {"\"\\u4e2d\"", "\\u4e2d"},
        // The four bytes after \u are not checked: a quote among them is text.
        {"\"\\u00A\"]\"", "\\u00A\"]"},
        {"\"\xe4\xb8\xad\x01\tx\"", "\xe4\xb8\xad\x01\tx"},
        {"\"line\nbreak\"", "line\nbreak"},
        {"''", ""},
    };
    for (const Case& c : cases) {
        vask::ResourcePool rp;
        JsonDeserializer reader(rp);
        IVar& value = reader.deserialize(c.text);
        ASSERT_TRUE(value.is_string()) << c.text;
        // Building the string from c_str_len keeps every byte, control bytes included, in the
        // comparison.
        EXPECT_EQ(std::string(value.c_str(), value.c_str_len()), c.value) << c.text;
    }
}

TEST(JsonReader, UnhexDecodesBytes) {
    vask::ResourcePool rp;
    JsonDeserializer reader(rp);
    // Two hex digits make one byte, in either case, so 0aFF7f gives the three bytes 0x0A, 0xFF and
    // 0x7F.
    IVar& raw = reader.deserialize("unhex(\"0aFF7f\")");
    ASSERT_TRUE(raw.is_raw());
    vask::var::raw_t bytes = raw.to_raw();
    ASSERT_EQ(bytes.length, 3u);
    const unsigned char* p = static_cast<const unsigned char*>(bytes.data);
    EXPECT_EQ(p[0], 0x0A);
    EXPECT_EQ(p[1], 0xFF);
    EXPECT_EQ(p[2], 0x7F);
}

TEST(JsonReader, NumberKindsAndEdges) {
    // The kind chooses which accessor and field a row checks; the row's other numeric fields are
    // unused.
    enum Kind { INT64, UINT64, DOUBLE };
    struct Case {
        const char* text;
        Kind kind;
        long long i;
        unsigned long long u;
        double d;
        // consumed is how many characters the reader took, measured through the end pointer it
        // returns.
        size_t consumed;
    } cases[] = {
        {"0", INT64, 0, 0, 0, 1},
        {"007", INT64, 7, 0, 0, 3},
        {"0x1F", INT64, 0, 0, 0, 1},
        {"+42", INT64, 42, 0, 0, 3},
        {"-0", INT64, 0, 0, 0, 2},
        {"-123,", INT64, -123, 0, 0, 4},
        {"9223372036854775807", INT64, 9223372036854775807LL, 0, 0, 19},
        {"-922337203685477580", INT64, -922337203685477580LL, 0, 0, 19},
        {"-9223372036854775808", INT64, -9223372036854775807LL - 1, 0, 0, 20},
        {"-9223372036854775809", DOUBLE, 0, 0, -9223372036854775809.0, 20},
        {"-99999999999999999999", DOUBLE, 0, 0, -99999999999999999999.0, 21},
        {"9223372036854775808", UINT64, 0, 9223372036854775808ULL, 0, 19},
        {"9999999999999999999", UINT64, 0, 9999999999999999999ULL, 0, 19},
        {"18446744073709551615", UINT64, 0, 18446744073709551615ULL, 0, 20},
        {"18446744073709551609", UINT64, 0, 18446744073709551609ULL, 0, 20},
        {"18446744073709551616", DOUBLE, 0, 0, 18446744073709551616.0, 20},
        {"99999999999999999999", DOUBLE, 0, 0, 99999999999999999999.0, 20},
        {"184467440737095516150", DOUBLE, 0, 0, 184467440737095516150.0, 21},
        {"1e5", DOUBLE, 0, 0, 100000.0, 3},
        {"1.5]", DOUBLE, 0, 0, 1.5, 3},
        {"-.5", DOUBLE, 0, 0, -0.5, 3},
        {"+.25", DOUBLE, 0, 0, 0.25, 4},
        {"1E-2", DOUBLE, 0, 0, 0.01, 4},
        {"1e400", DOUBLE, 0, 0, HUGE_VAL, 5},
        {"-inf", DOUBLE, 0, 0, -HUGE_VAL, 4},
        {"+inf", DOUBLE, 0, 0, HUGE_VAL, 4},
    };
    // An integer that fits int64 stays int64. A positive one above that, up to 2^64-1, becomes
    // uint64: 9223372036854775808 is 2^63 and so reads as uint64. Beyond that, such as 2^64 or
    // anything below the int64 minimum, it becomes a double, as do fractions, exponents and inf.
    // 007 reads as 7, and 0x1F stops after the 0.
    for (const Case& c : cases) {
        vask::ResourcePool rp;
        const char* end = NULL;
        IVar& value = vask::var::smart_deserialize_number(rp, c.text, &end);
        // The end pointer is checked on every row, so -123, must stop before the comma after 4
        // characters.
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
        switch (c.kind) {
            case INT64:
                ASSERT_TRUE(value.is_int64()) << c.text;
                EXPECT_EQ(value.to_int64(), c.i) << c.text;
                break;
            case UINT64:
                ASSERT_TRUE(value.is_uint64()) << c.text;
                EXPECT_EQ(value.to_uint64(), c.u) << c.text;
                break;
            case DOUBLE:
                ASSERT_TRUE(value.is_double()) << c.text;
                EXPECT_EQ(value.to_double(), c.d) << c.text;
                break;
        }
    }
}

TEST(JsonReader, NanReadsAsDouble) {
    for (const char* text : {"+nan", "-nan", "[-nan]"}) {
        vask::ResourcePool rp;
        JsonDeserializer reader(rp);
        IVar& value = reader.deserialize(text);
        // The bare forms come back as the value itself, and the array form as its first element.
        const IVar& number = value.is_array() ? value.get(static_cast<size_t>(0)) : value;
        ASSERT_TRUE(number.is_double()) << text;
        EXPECT_TRUE(std::isnan(number.to_double())) << text;
    }
}

// Each failure's full message: the reader's own text (empty where it has
// none), then the position suffix.
TEST(JsonReader, ErrorsCarryPositionSuffix) {
    // Columns are 1-based: in [1 2] the unexpected 2 is the fourth byte, so col[4], and ~!~ marks
    // that spot in the excerpt. A bad literal such as tru is reported where it starts. In the last
    // row 40 bytes come before the error, which gives col[41]. The excerpt keeps only the last 30
    // of those bytes and the 20 bytes after the error.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "{JsonDeserializer line[1] col[1] json[~!~] }"},
        {"[1 2]", "{JsonDeserializer line[1] col[4] json[[1 ~!~2]] }"},
        {"{\n  x", "{JsonDeserializer line[2] col[4] json[{\n  ~!~x] }"},
        {"[1,\n2,\n\n  ]", "{JsonDeserializer line[4] col[4] json[[1,\n2,\n\n  ~!~]] }"},
        {"[1,]", "{JsonDeserializer line[1] col[4] json[[1,~!~]] }"},
        {"{\"a\":1,}", "{JsonDeserializer line[1] col[8] json[{\"a\":1,~!~}] }"},
        {"{\"a\" 1}", "{JsonDeserializer line[1] col[6] json[{\"a\" ~!~1}] }"},
        {"{1:2}", "{JsonDeserializer line[1] col[2] json[{~!~1:2}] }"},
        {"{\"a\":1 \"b\":2}", "{JsonDeserializer line[1] col[8] json[{\"a\":1 ~!~\"b\":2}] }"},
        {"[tru]", "{JsonDeserializer line[1] col[2] json[[~!~tru]] }"},
        {"nul", "{JsonDeserializer line[1] col[1] json[~!~nul] }"},
        {"unhe(", "{JsonDeserializer line[1] col[1] json[~!~unhe(] }"},
        {"-", "not a number, unexpected '-'{JsonDeserializer line[1] col[1] json[~!~-] }"},
        {"[- 1]", "not a number, unexpected '-'{JsonDeserializer line[1] col[2] json[[~!~- 1]] }"},
        {"\"ab\\", "expect:\" get:\\0{JsonDeserializer line[1] col[5] json[\"ab\\~!~] }"},
        {"'ab", "expect:' get:\\0{JsonDeserializer line[1] col[4] json['ab~!~] }"},
        {"\"\\u12", "{JsonDeserializer line[1] col[2] json[\"~!~\\u12] }"},
        {"unhex \"00\"", "expect:( get:\"{JsonDeserializer line[1] col[7] json[unhex ~!~\"00\"] }"},
        {"unhex", "expect:( get:{JsonDeserializer line[1] col[6] json[unhex~!~] }"},
        {"unhex(", "expect:' or \" get:{JsonDeserializer line[1] col[7] json[unhex(~!~] }"},
        {"unhex(00)", "expect:' or \" get:0{JsonDeserializer line[1] col[7] json[unhex(~!~00)] }"},
        {"unhex('00'", "expect:) get:{JsonDeserializer line[1] col[11] json[unhex('00'~!~] }"},
        {"unhex(\"abc\")",
         "length of the string can't be odd! str[abc] length[3]"
         "{JsonDeserializer line[1] col[12] json[unhex(\"abc\"~!~)] }"},
        // At most 30 bytes before the error and 20 after it are shown.
        {"[\"0123456789\",\"0123456789\",\"0123456789\" \"01234567890123456789xyz\"]",
         "{JsonDeserializer line[1] col[41] json[89\",\"0123456789\",\"0123456789\" "
         "~!~\"0123456789012345678] }"},
    };
    for (const Case& c : cases) {
        vask::ResourcePool rp;
        JsonDeserializer reader(rp);
        try {
            reader.deserialize(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (vask::ParseErrorException& e) {
            // STREQ demands the exact message, so any change in wording or excerpt width fails
            // here.
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(JsonReader, NullTextIsRefused) {
    vask::ResourcePool rp;
    JsonDeserializer reader(rp);
    try {
        // NULL text is refused with NullPointerException, not with a parse error.
        reader.deserialize(NULL);
        ADD_FAILURE();
    } catch (vask::NullPointerException& e) {
        EXPECT_STREQ(e.what(), "text can't be NULL");
    }
}

TEST(JsonReader, ReaderIsReusableAndRestartsAtLineOne) {
    vask::ResourcePool rp;
    JsonDeserializer reader(rp);
    EXPECT_THROW(reader.deserialize("\n\n\n [x"), vask::ParseErrorException);
    EXPECT_EQ(reader.current_line(), 4);
    EXPECT_EQ(reader.current_column(), 4);
    IVar& first = reader.deserialize("'abc'");
    IVar& second = reader.deserialize("{'k':'longer text'}");
    EXPECT_EQ(reader.current_line(), 1);
    // Values of earlier texts keep their own copy of the scratch text.
    EXPECT_STREQ(first.c_str(), "abc");
    EXPECT_STREQ(second.get(vask::string("k")).c_str(), "longer text");
}

// Builds depth copies of open, then 1, then depth copies of close, so nested(2, "[", "]") is
// [[1]].
std::string nested(int depth, const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += "1";
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

TEST(JsonReader, NestingIsBoundedAt512) {
    // Each [{"k": unit adds two levels, an array and a dict. 256 units therefore reach the same
    // 512 levels as 512 brackets, and 257 units reach 514. The row of 100000 unclosed brackets
    // must be refused too.
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {nested(512, "[", "]"), true},         {nested(513, "[", "]"), false},
        {nested(256, "[{\"k\":", "}]"), true}, {nested(257, "[{\"k\":", "}]"), false},
        {std::string(100000, '['), false},
    };
    for (const Case& c : cases) {
        vask::ResourcePool rp;
        JsonDeserializer reader(rp);
        if (c.accepted) {
            const IVar* value = &reader.deserialize(c.text.c_str());
            // The writer walks the deepest accepted tree too.
            EXPECT_EQ(json_text(*value), c.text);
            // Follows the first element or key k down to the number 1, counting containers, so the
            // count equals the nesting depth.
            int depth = 0;
            while (value->is_array() || value->is_dict()) {
                value = value->is_array() ? &value->get(static_cast<size_t>(0))
                                          : &value->get(vask::string("k"));
                ++depth;
            }
            EXPECT_EQ(depth, 512);
            EXPECT_EQ(value->to_int32(), 1);
        } else {
            EXPECT_THROW(reader.deserialize(c.text.c_str()), vask::ParseErrorException)
                << c.text.size();
        }
    }
    // The bound is per text: a reader that refused deep input reads again.
    vask::ResourcePool rp;
    JsonDeserializer reader(rp);
    // A refused 600-level text leaves the same reader able to read 512 levels.
    EXPECT_THROW(reader.deserialize(nested(600, "[", "]").c_str()), vask::ParseErrorException);
    EXPECT_NO_THROW(reader.deserialize(nested(512, "[", "]").c_str()));
}

// Every block the reader draws comes from the pool's memory and goes back
// with the pool; a failed allocation carries the position like a syntax
// error does.
TEST(JsonReader, AllocatesOnlyFromThePoolAndReportsExhaustion) {
    const char* text = "{\"name\":\"value\",\"list\":[1,2.5,true,null,unhex(\"00\")],\"d\":{}}";
    vask_test::counting_mempool counted;
    size_t while_reading;
    {
        vask::ResourcePool rp(counted);
        JsonDeserializer reader(rp);
        // Counts only the allocations made by deserialize, not those made in setting up the pool
        // and reader.
        size_t before = counted.mallocs();
        reader.deserialize(text);
        while_reading = counted.mallocs() - before;
    }
    // Checked after the pool's scope has ended, so the counts include what the pool gave back on
    // destruction.
    EXPECT_EQ(counted.outstanding_blocks(), 0u);
    EXPECT_EQ(counted.size_mismatches(), 0u);
    // At least eleven allocations are needed for the loop below to test failure at many points.
    ASSERT_GT(while_reading, 10u);

    // Each pass allows grant allocations, so the reader runs out at a different point each time,
    // from the first allocation to the last one it needs.
    for (size_t grant = 0; grant < while_reading; ++grant) {
        vask_test::failing_mempool failing(1000);
        {
            vask::ResourcePool rp(failing);
            JsonDeserializer reader(rp);
            failing.allow(grant);
            try {
                reader.deserialize(text);
                ADD_FAILURE() << "no failure with " << grant << " allocations";
            } catch (vask::BadAllocException& e) {
                // Running out of memory is reported with the same position suffix as a syntax
                // error.
                EXPECT_NE(std::string(e.what()).find("{JsonDeserializer line[1] col["),
                          std::string::npos)
                    << e.what();
            }
        }
        // Even after a failure partway through, nothing stays allocated once the pool is gone.
        EXPECT_EQ(failing.outstanding_blocks(), 0u) << grant;
        EXPECT_EQ(failing.size_mismatches(), 0u) << grant;
    }
}

}  // namespace
