/*
 * Tests cli_parse_options and cli_process_option by feeding word lists to a fresh cli_request and
 * checking what it holds afterwards. run_parse builds an argv from the words and sends the
 * request's error output to a memory stream. It captures the process's standard error only while
 * the parse runs, then returns the request to stdout and stderr. It also reads argv back in the
 * order the parse left it. Failure cases compare both message streams exactly. Success cases check
 * the type and action, their g_meta indices, every option field against a fresh request's default,
 * and object_id; further tests cover key and value pairing, argv reordering, POSIXLY_CORRECT and
 * single options.
 */
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"
#include "tests/vorlin/option_names.h"
#include "vorlin/vorlin.h"

namespace {

using vorlin_test::memory_stream;
using vorlin_test::stderr_capture;

// Expected help text when the object or action word is missing, and the tail after the message for
// an unknown object; an unknown action prints only its own line.
const std::string k_help =
    "Usage: vorlin.bin <OBJECT> <ACTIONS> [options]\n\n"
    "Attention: use vorlin instead of vorlin.bin\n";

// One parse of `words` into `request`, with its error stream and the
// process's standard error (the scanner's) kept apart.
struct parse {
    // The tests expect 0 from every success and 1 from every failure.
    int result;
    std::string errors;      // the request's error stream
    std::string diagnostic;  // the process's standard error
    // argv as the parse left it, which may be in a different order from the words it was given.
    std::vector<std::string> argv_after;
};

parse run_parse(std::vector<std::string> words, cli_request& request) {
    // The parse reorders these pointers, so argv_after reads them back from this vector rather
    // than from words.
    std::vector<char*> argv = vorlin_test::argv_of(words);
    memory_stream err;
    request.set_io(stdout, err.file());
    parse p;
    {
        // The capture is scoped to the parse call alone, so only the scanner's own messages land
        // in diagnostic and nothing written after the call does.
        stderr_capture diagnostic;
        p.result = cli_parse_options(static_cast<int>(words.size()), argv.data(), request);
        p.diagnostic = diagnostic.text();
    }
    p.errors = err.text();
    // Points the request back at the process streams before err goes out of scope, since the
    // caller's request outlives this call.
    request.set_io(stdout, stderr);
    // Only the first words.size() entries are read, so a terminating null entry, if argv has one,
    // is never dereferenced.
    for (size_t i = 0; i < words.size(); ++i) p.argv_after.push_back(argv[i]);
    return p;
}

struct failure_case {
    std::vector<std::string> words;
    std::string errors;
    std::string diagnostic;
};

TEST(ParseOptions, FailuresReportOnTheRequestStreamAndTheScannerOnStandardError) {
    const std::string idc_add_usage = "Usage: vorlin idc add --idc-id='' --data='{}'\n";
    const std::string idc_list_usage = "Usage: vorlin idc list [--cache]\n";
    // When the scanner rejects a word, it prints its own line on standard error, and the request
    // stream reports "unkonw option" plus the action's usage. For example, a trailing "--idc-id"
    // with no value gives "requires an argument" on one stream and the idc add usage on the other.
    // Checks of required options print nothing on standard error.
    const failure_case cases[] = {
        {{"vorlin", "idc"}, k_help, ""},
        {{"vorlin"}, k_help, ""},
        {{"vorlin", "idcs", "list"}, "\"idcs\" is not a valid zk object\n" + k_help, ""},
        {{"vorlin", "IDC", "list"}, "\"IDC\" is not a valid zk object\n" + k_help, ""},
        // Options before the object make the first of them the object name.
        {{"vorlin", "--cache", "idc", "list"},
         "\"--cache\" is not a valid zk object\n" + k_help,
         ""},
        {{"vorlin", "idc", "lst"}, "\"idc\" doesn't support \"lst\" operation\n", ""},
        {{"vorlin", "idc", "add", "--idc-id=a"}, "missing option \"--data\"\n" + idc_add_usage, ""},
        {{"vorlin", "idc", "add"}, "missing option \"--idc-id\"\n" + idc_add_usage, ""},
        {{"vorlin", "idc", "add", "--data={}", "--idc-id"},
         "unkonw option \"--idc-id\"\n" + idc_add_usage,
         "vorlin: option `--idc-id' requires an argument\n"},
        {{"vorlin", "index", "push", "--index-=1"},
         "unkonw option \"--index-=1\"\n"
         "Usage: vorlin index push [--action='register/deploy/switch'] [--build-name='group id'] "
         "[--timestamp='timestamp'] [--index-type=''] [--partition-no=''] [--hdfs-path=''] "
         "[--urllist-md5sum=''] [--index-version=''] [--index-size=''] [--url-num=''] "
         "[--index-id=''] [--service-id=''] [--total-partition='']\n",
         "vorlin: option `--index-=1' is ambiguous\n"},
        {{"vorlin", "idc", "list", "--cache=yes"},
         "unkonw option \"--cache=yes\"\n" + idc_list_usage,
         "vorlin: option `--cache' doesn't allow an argument\n"},
        {{"vorlin", "idc", "list", "--nosuch"},
         "unkonw option \"--nosuch\"\n" + idc_list_usage,
         "vorlin: unrecognized option `--nosuch'\n"},
        // There are no short options.
        {{"vorlin", "idc", "list", "-c"},
         "unkonw option \"--c\"\n" + idc_list_usage,
         "vorlin: invalid option -- c\n"},
        {{"vorlin", "idc", "list", "-cx"},
         "unkonw option \"--cx\"\n" + idc_list_usage,
         "vorlin: invalid option -- c\n"},
        // An option of other actions is unknown here.
        {{"vorlin", "task", "list", "--key=a"},
         "unkonw option \"--key=a\"\nUsage: vorlin task list\n",
         "vorlin: unrecognized option `--key=a'\n"},
    };
    for (const failure_case& c : cases) {
        std::string where;
        // where joins the words into one line that names the failing case in each message.
        for (const std::string& w : c.words) where += " " + w;
        cli_request request;
        parse p = run_parse(c.words, request);
        EXPECT_EQ(1, p.result) << where;
        EXPECT_EQ(c.errors, p.errors) << where;
        EXPECT_EQ(c.diagnostic, p.diagnostic) << where;
    }
}

struct success_case {
    std::vector<std::string> words;
    std::map<std::string, std::string> fields;  // by option name; the rest stay empty
    std::string object_id;
};

TEST(ParseOptions, StoresEveryOptionAndTheObjectIdOfTheLastMatchingOne) {
    const success_case cases[] = {
        {{"vorlin", "service", "get-meta-all", "--service-id=s1", "--cache"},
         {{"service-id", "s1"}, {"cache", "OK"}},
         "s1"},
        {{"vorlin", "cluster", "list", "--cluster-id=c2"}, {{"cluster-id", "c2"}}, "c2"},
        // Abbreviation, and the value as the next word.
        {{"vorlin", "idc", "add", "--idc=a", "--data", "{}"},
         {{"idc-id", "a"}, {"data", "{}"}},
         "a"},
        // Words that are no options are ignored.
        {{"vorlin", "idc", "list", "x", "y"}, {}, ""},
        // Every option beginning with "index" names the object; the last wins.
        {{"vorlin", "index", "push", "--index-id=i", "--index-type=t", "--index-version=3"},
         {{"index-id", "i"}, {"index-type", "t"}, {"index-version", "3"}},
         "3"},
        {{"vorlin", "dyndata", "list", "--dyndata-meta-id=m"}, {{"dyndata-meta-id", "m"}}, "m"},
        {{"vorlin", "command", "add", "--service-instance-id=si", "--command-id=c", "--data={}"},
         {{"service-instance-id", "si"}, {"command-id", "c"}, {"data", "{}"}},
         "c"},
        {{"vorlin", "idc", "add", "--idc-id=a", "--data={}", "--idc-id=b"},
         {{"idc-id", "b"}, {"data", "{}"}},
         "b"},
        // "--" ends the options.
        {{"vorlin", "idc", "list", "--", "--cache"}, {}, ""},
        {{"vorlin", "placement-plan", "dump", "--group-id=g", "--cluster-id=x"},
         {{"group-id", "g"}, {"cluster-id", "x"}},
         ""},
        {{"vorlin", "slavenode", "list", "--idc-id=i", "--clus", "c"},
         {{"idc-id", "i"}, {"cluster-id", "c"}},
         ""},
        {{"vorlin", "service-instance", "repair", "--service-instance-id=si",
          "--planned-state-attr=p"},
         {{"service-instance-id", "si"}, {"planned-state-attr", "p"}},
         "si"},
    };
    for (const success_case& c : cases) {
        std::string where;
        for (const std::string& w : c.words) where += " " + w;
        cli_request request;
        parse p = run_parse(c.words, request);
        // A failed parse ends the whole test here, because the field checks below would read a
        // request that was never filled.
        ASSERT_EQ(0, p.result) << where << ": " << p.errors;
        EXPECT_EQ("", p.errors + p.diagnostic) << where;
        EXPECT_EQ(c.words[1], request.type) << where;
        EXPECT_EQ(c.words[2], request.action) << where;
        // type_index and action_index must point at the g_meta entries whose names equal the
        // object and action words.
        EXPECT_STREQ(g_meta[request.type_index].type, c.words[1].c_str()) << where;
        EXPECT_STREQ(g_meta[request.type_index].actions[request.action_index].action,
                     c.words[2].c_str())
            << where;
        // An untouched request supplies each field's default value, so options the case does not
        // give are compared with that default.
        cli_request fresh;
        for (const char* name : vorlin_test::k_request_option_names) {
            auto given = c.fields.find(name);
            std::string expected =
                given != c.fields.end() ? given->second : *fresh.option_to_var(name);
            // option_to_var maps an option name to the request field that stores it, as a pointer
            // to that string.
            EXPECT_EQ(expected, *request.option_to_var(name)) << where << " --" << name;
        }
        // In the command case, --command-id=c follows --service-instance-id=si and c is kept. In
        // the placement-plan and slavenode cases, no option sets the id, so it stays empty.
        EXPECT_EQ(c.object_id, request.object_id) << where;
        EXPECT_TRUE(request.keys.empty()) << where;
    }
}

// keys records each --key in order, while key_values maps each --value to the key given last
// before it. A value before any key pairs with "", a repeated key keeps the later value, and a key
// with no value after it gets no pair. key and value hold the last of each.
TEST(ParseOptions, EachValuePairsWithTheKeyBeforeIt) {
    struct {
        std::vector<std::string> options;
        std::vector<std::string> keys;
        std::map<std::string, std::string> key_values;
        std::string key, value;
    } cases[] = {
        {{"--key=a", "--value=1", "--key=b", "--value=2"},
         {"a", "b"},
         {{"a", "1"}, {"b", "2"}},
         "b",
         "2"},
        {{"--value=v", "--key=k"}, {"k"}, {{"", "v"}}, "k", "v"},
        {{"--key=a", "--value=1", "--key=a", "--value=2"}, {"a", "a"}, {{"a", "2"}}, "a", "2"},
        {{"--key=a", "--key=b", "--value=2"}, {"a", "b"}, {{"b", "2"}}, "b", "2"},
    };
    for (auto& c : cases) {
        // Each case starts with --dyndata-id=d, so object_id must stay "d" whatever keys and
        // values follow.
        std::vector<std::string> words = {"vorlin", "dyndata", "add", "--dyndata-id=d"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        cli_request request;
        ASSERT_EQ(0, run_parse(words, request).result);
        EXPECT_EQ(c.keys, request.keys);
        EXPECT_EQ(c.key_values, request.key_values);
        EXPECT_EQ(c.key, request.key);
        EXPECT_EQ(c.value, request.value);
        EXPECT_EQ("d", request.object_id);
    }
}

TEST(ParseOptions, MovesOptionsBeforeTheOtherWordsAndLeavesTheWordsAlone) {
    cli_request request;
    // Expected after the parse: options first, in their order, with "--idc-id" still followed by
    // its separate value "x", then the other words in their original order.
    parse p = run_parse({"vorlin", "idc", "add", "--data={}", "extra", "--idc-id", "x"}, request);
    ASSERT_EQ(0, p.result);
    EXPECT_EQ(
        (std::vector<std::string>{"vorlin", "--data={}", "--idc-id", "x", "idc", "add", "extra"}),
        p.argv_after);
    EXPECT_EQ("x", request.idc_id);
}

// Under POSIXLY_CORRECT the scan stops at the object word, so no option is
// ever seen.
TEST(ParseOptions, PosixlyCorrectStopsAtTheObjectWord) {
    // Set only around this one parse and removed straight after, so later tests in the process
    // scan as usual.
    setenv("POSIXLY_CORRECT", "1", 1);
    cli_request request;
    parse p = run_parse({"vorlin", "idc", "add", "--idc-id=a", "--data={}"}, request);
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(1, p.result);
    // The scan stops at "idc", so the check of required options reports the first required option,
    // --idc-id, as missing.
    EXPECT_EQ("missing option \"--idc-id\"\nUsage: vorlin idc add --idc-id='' --data='{}'\n",
              p.errors);
    EXPECT_EQ("", request.idc_id);
}

TEST(ProcessOption, StoresByFullNameAndRefusesNamesWithoutAField) {
    cli_request request;
    request.type = "job";
    // An exact field name stores the value, and because it is the "job" type's id option, it also
    // sets object_id.
    EXPECT_EQ(0, cli_process_option(request, "job-id", "j1"));
    EXPECT_EQ("j1", request.job_id);
    EXPECT_EQ("j1", request.object_id);
    // A flag with no value stores "OK", and object_id is left as it was.
    EXPECT_EQ(0, cli_process_option(request, "pretty", nullptr));
    EXPECT_EQ("OK", request.pretty);
    EXPECT_EQ("j1", request.object_id);
    // Prefixes, longer names and a null name are refused with -1 and change no field.
    EXPECT_EQ(-1, cli_process_option(request, "job", "x"));
    EXPECT_EQ(-1, cli_process_option(request, "job-ids", "x"));
    EXPECT_EQ(-1, cli_process_option(request, nullptr, "x"));
    EXPECT_EQ("j1", request.job_id);
    EXPECT_EQ("j1", request.object_id);
    // A key followed by a value fills key_values just as the parse does.
    EXPECT_EQ(0, cli_process_option(request, "key", "k"));
    EXPECT_EQ(0, cli_process_option(request, "value", "v"));
    EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}}), request.key_values);
}

}  // namespace
