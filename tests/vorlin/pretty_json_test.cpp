// test-labels: services
// The indented form read back by a strict JSON parser: every dump and a
// --pretty output of documents whose keys and values hold quotes,
// backslashes, line breaks and control bytes give exactly the stored keys,
// each with its stored text. A stored text can never add a key.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/vorlin/handler_fixture.h"

namespace {

using nlohmann::json;
using vorlin_test::outcome;

std::string with_bytes(std::string text) {
    const struct {
        const char* mark;
        const char* byte;
    } marks[] = {{"<01>", "\x01"}, {"<1f>", "\x1f"}};
    for (const auto& m : marks) {
        for (size_t at; (at = text.find(m.mark)) != std::string::npos;) text.replace(at, 4, m.byte);
    }
    return text;
}

// The --data text of every document: the reader takes \" \\ \n \t \r \b \f
// as JSON does and a raw control byte (marked <01>, <1f>) as itself.
const std::string kData =
    with_bytes(R"({"group":"g1","note":"x\",\"admin\":\"yes","path":"C:\\dir\\",)"
               R"("lines":"a\nb\tc\r","bytes":"<01><1f>\b\f","k\"e\\y\n":"v/w",)"
               R"("state":"RUN\"NING\n","service_port":"80\\80",)"
               R"("nested":{"q":"he said \"hi\""},"list":["a\"","b\\<01>"]})");

// The same document as the parser must read it.
json stored() {
    return {
        {"group", "g1"},
        {"note", "x\",\"admin\":\"yes"},
        {"path", "C:\\dir\\"},
        {"lines", "a\nb\tc\r"},
        {"bytes", "\x01\x1f\b\f"},
        {"k\"e\\y\n", "v/w"},
        {"state", "RUN\"NING\n"},
        {"service_port", "80\\80"},
        {"nested", {{"q", "he said \"hi\""}}},
        {"list", json::array({"a\"", "b\\\x01"})},
    };
}

class PrettyJson : public vorlin_test::HandlerFixture {
protected:
    void add(const std::vector<std::string>& words) {
        outcome got = run(words);
        ASSERT_EQ(0, got.code) << words[0] << " " << words[1] << ": " << got.err;
    }

    // Partition t_0, slave node n1 and instance `instance_` of bs_t_0 on n1,
    // every document the one above; a zombie record whose partition text
    // holds a quote and a line break.
    void seed() {
        add({"idc", "add", "--idc-id=bj", "--data=" + kData});
        add({"index-type", "add", "--index-type-id=t", "--data={}"});
        add({"index-partition", "add", "--index-partition-id=t_0", "--data=" + kData});
        add({"slavenode", "add", "--slavenode-id=n1", "--data=" + kData});
        add({"service", "add", "--service-id=bs_t_0", "--data={}"});
        instance_ = add_instance("bs_t_0", "n1", kData);
        ASSERT_FALSE(instance_.empty());
        for (const char* action : {"set-planned-state-all", "set-current-state-all"})
            add({"service-instance", action, "--service-instance-id=" + instance_,
                 "--data=" + kData});
        add({"job", "add", "--job-id=plan_zombie", R"(--data={"9999999999t_0\"x\n":"n1"})"});
    }

    std::string instance_;
};

TEST_F(PrettyJson, DumpsAndPrettyOutputReadBackToTheStoredText) {
    ASSERT_NO_FATAL_FAILURE(seed());
    json meta = stored();
    meta["slavenode_id"] = "n1";
    const struct {
        std::vector<std::string> words;
        json expected;
    } cases[] = {
        {{"idc", "get-meta-all", "--idc-id=bj", "--pretty"}, stored()},
        {{"slavenode", "dump"}, {{"n1", stored()}}},
        {{"service-instance", "dump"},
         {{instance_,
           {{"current-state-all", stored()},
            {"meta-all", meta},
            {"planned-state-all", stored()}}}}},
        {{"index-partition", "dump"}, {{"t_0", stored()}}},
        {{"placement-plan", "dump"},
         {{"index_partition", {{"t_0", stored()}}},
          {"placement",
           {{"n1",
             json::array(
                 {{{"partition", "t_0"}, {"service_port", "80\\80"}, {"state", "RUN\"NING\n"}}})}}},
          {"slavenode", {{"n1", stored()}}},
          {"zombie", {{"n1", json::array({"t_0\"x\n"})}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        outcome got = run(c.words);
        ASSERT_EQ(0, got.code) << got.err;
        json read;
        try {
            read = json::parse(got.out);
        } catch (const json::parse_error& e) {
            ADD_FAILURE() << e.what() << "\n" << got.out;
            continue;
        }
        EXPECT_EQ(c.expected, read) << got.out;
    }
}

// A stored \uXXXX is the escape the reader kept as its six bytes; the
// compact form writes it as that escape, and the indented form must give
// the same value, not the six characters behind a doubled backslash.
TEST_F(PrettyJson, PrettyAndCompactFormsReadBackAlike) {
    add({"idc", "add", "--idc-id=u",
         R"(--data={"k\u00e9":"\u00e9\u20AC","odd":"\\u12\\u00g1\\\\u0041\\u"})"});
    outcome compact = run({"idc", "get-meta-all", "--idc-id=u"});
    outcome pretty = run({"idc", "get-meta-all", "--idc-id=u", "--pretty"});
    ASSERT_EQ(0, compact.code) << compact.err;
    ASSERT_EQ(0, pretty.code) << pretty.err;
    json expected = {{"k\xc3\xa9", "\xc3\xa9\xe2\x82\xac"}, {"odd", "\\u12\\u00g1\\A\\u"}};
    EXPECT_EQ(expected, json::parse(compact.out)) << compact.out;
    EXPECT_EQ(expected, json::parse(pretty.out, nullptr, false)) << pretty.out;
}

// A text whose escaped form outgrows any fixed piece of output: node data
// of a client of another kind, which the tool reads as it is.
TEST_F(PrettyJson, ALongEscapedTextIsWrittenWhole) {
    const std::string text(200000, '\x01');
    ASSERT_EQ(ZOK, admin_->create(root_ + "/idc/big", "{\"v\":\"" + text + "\"}"));
    outcome got = run({"idc", "get-meta-all", "--idc-id=big", "--pretty"});
    ASSERT_EQ(0, got.code) << got.err;
    json read = json::parse(got.out, nullptr, false);
    ASSERT_FALSE(read.is_discarded())
        << got.out.size() << " bytes ending in "
        << json(got.out.substr(got.out.size() > 40 ? got.out.size() - 40 : 0)).dump();
    // Compared whole, not printed: the text is 200000 bytes.
    EXPECT_TRUE((json{{"v", text}}) == read) << "the text read back differs";
}

}  // namespace
