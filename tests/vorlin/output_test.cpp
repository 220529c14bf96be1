// The printed forms of handler results: id lists, word lines and the
// indented JSON form with its exact whitespace.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"
#include "vask/ResourcePool.h"
#include "vaskext/var/serializer/JsonDeserializer.h"
#include "vorlin/vorlin.h"

namespace {

using vorlin_test::memory_stream;

// Binds the request's output and error streams to memory, so each printer's texts can be read
// back; each case builds its own so the texts never mix.
struct printed {
    memory_stream out;
    memory_stream err;
    cli_request request;
    printed() { request.set_io(out.file(), err.file()); }
};

// The parsed value lives in rp, which stays alive until print_json has finished with it.
std::string pretty(const std::string& json) {
    vask::ResourcePool rp;
    printed p;
    print_json(p.request, vask::var::JsonDeserializer(rp).deserialize(json.c_str()));
    EXPECT_EQ("", p.err.text());
    return p.out.text();
}

// cli_print_list writes one line per value. cli_print_token joins the values with spaces and ends
// with one newline, so two empty values give "\n\n" and " \n", and no values give nothing.
TEST(Output, ListsAndTokens) {
    struct Case {
        std::vector<std::string> values;
        std::string list, token;
    } cases[] = {
        {{"a", "b", "c"}, "a\nb\nc\n", "a b c\n"},
        {{"only"}, "only\n", "only\n"},
        {{"", ""}, "\n\n", " \n"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        printed list, token;
        cli_print_list(list.request, c.values);
        cli_print_token(token.request, c.values);
        EXPECT_EQ(c.list, list.out.text());
        EXPECT_EQ(c.token, token.out.text());
        EXPECT_EQ("", list.err.text() + token.err.text());
    }
}

// Keys come out sorted, every scalar is quoted as its text, and each level indents four more
// spaces.
TEST(Output, PrettyJsonKeepsItsExactLayout) {
    struct Case {
        const char* name;
        std::string json, printed;
    } cases[] = {
        {"nesting", R"({"d":["x",{"e":3}],"a":1,"b":{"c":2}})",
         "{\n"
         "    \"a\":\"1\",\n"
         "    \"b\":{\n"
         "        \"c\":\"2\"\n"
         "    },\n"
         "    \"d\":[\n"
         "        \"x\",\n"
         "        {\n"
         "            \"e\":\"3\"\n"
         "        }\n"
         "    ]\n"
         "}\n"},
        {"a scalar alone", "5", "\"5\"\n"},
        {"scalars quoted as their text", R"({"t":true,"n":null,"f":1.5})",
         "{\n    \"f\":\"1.5\",\n    \"n\":\"null\",\n    \"t\":\"true\"\n}\n"},
        {"quotes and backslashes escaped in keys and texts", R"({"q\"k\\":"a\\b\""})",
         R"({
    "q\"k\\":"a\\b\""
})"
         "\n"},
        // The reader keeps \uXXXX as its six bytes, and the compact form
        // passes them through as the escape they are; so does this one.
        // Only a backslash that starts no such escape is doubled.
        {"a stored \\u escape passed through as the compact form does",
         R"({"k\u00E9":"\u00e9\u20AC\\u12\\u00g1\\\\u0041\\u"})",
         R"({
    "k\u00E9":"\u00e9\u20AC\\u12\\u00g1\\\u0041\\u"
})"
         "\n"},
        {"bytes below 0x20 escaped, every other byte as it is",
         "\"\\b\\t\\n\\f\\r\x01\x1f /\x7f\xc3\xa9~\"",
         R"("\b\t\n\f\r\u0001\u001f /)"
         "\x7f\xc3\xa9~\"\n"},
        {"empty dictionary", "{}", "{\n}\n"},
        {"empty array", "[]", "[\n]\n"},
        {"arrays in arrays", "[[1],[]]", "[\n    [\n        \"1\"\n    ],\n    [\n    ]\n]\n"},
    };
    // The case name in the message identifies which layout differs.
    for (const Case& c : cases) EXPECT_EQ(c.printed, pretty(c.json)) << c.name;
}

// At depth 1 every line after the first gets four extra spaces of indent, the closing brace
// included, and no final newline is written.
TEST(Output, PrettyJsonAtADepthEndsWithoutANewline) {
    vask::ResourcePool rp;
    printed p;
    print_json(p.request, vask::var::JsonDeserializer(rp).deserialize(R"({"a":[1]})"), 1);
    EXPECT_EQ("{\n        \"a\":[\n            \"1\"\n        ]\n    }", p.out.text());
}

// Each level adds four spaces, so depth 2 gives eight before the formatted text.
TEST(Output, SkipAndPrintIndentsAndCutsAtOneMebibyte) {
    memory_stream out;
    skip_and_print(2, out.file(), "%s=%d", "k", 7);
    EXPECT_EQ("        k=7", out.text());

    memory_stream long_out;
    // The text is 1048586 characters long. The output keeps 1048575 of them after the four-space
    // indent, so the cut falls on the formatted text and the indent is not counted.
    std::string huge(1048576 + 10, 'x');
    skip_and_print(1, long_out.file(), "%s", huge.c_str());
    EXPECT_EQ("    " + std::string(1048575, 'x'), long_out.text());
}

}  // namespace
