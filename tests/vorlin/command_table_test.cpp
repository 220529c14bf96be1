/*
 * Checks the static command table g_meta and global_options against fixed expectations: object
 * names, action counts, handler pointers, and usage lines against a golden file. It also checks
 * the rules each option entry must keep for parsing to work. It further pins the defaults of a
 * fresh cli_request and the four lines that get_version prints.
 */
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libzkwrapper/zk_cluster_manager.h"
#include "tests/support/test_util.h"
#include "tests/vorlin/option_names.h"
#include "vorlin/version.h"
#include "vorlin/vorlin.h"
#include "vorlin/vorlin_ex.h"

namespace {

using vorlin_test::memory_stream;

// Finds usage.golden in the data folder beside this source file by cutting __FILE__ at its last
// slash.
std::string golden_path() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/usage.golden";
}

// The action list of each type ends with an entry whose action name is null, and n counts the
// entries before it.
int action_count(int type_index) {
    int n = 0;
    while (g_meta[type_index].actions[n].action != nullptr) ++n;
    return n;
}

TEST(CommandTable, HoldsFifteenObjectsAnd193ActionsServedBy192Handlers) {
    const char* objects[] = {"cluster",      "idc",        "group",
                             "slavenode",    "index-type", "index-partition",
                             "index",        "service",    "service-instance",
                             "command",      "job",        "task",
                             "dyndata-meta", "dyndata",    "placement-plan"};
    // These sum to 193: 16+15+15+17+10+11+10+22+24+9+11+10+11+11+1.
    const int actions_per_object[] = {16, 15, 15, 17, 10, 11, 10, 22, 24, 9, 11, 10, 11, 11, 1};
    int actions = 0;
    // Handler pointers go into a set, so 193 actions give 192 distinct handlers only if exactly
    // one handler serves two actions.
    std::set<cli_action> handlers;
    for (int t = 0; t < CLI_ZK_TYPE_NUM; ++t) {
        EXPECT_STREQ(objects[t], g_meta[t].type);
        EXPECT_EQ(actions_per_object[t], action_count(t)) << g_meta[t].type;
        for (int a = 0; a < action_count(t); ++a) {
            ASSERT_NE(nullptr, g_meta[t].actions[a].action_impl);
            handlers.insert(g_meta[t].actions[a].action_impl);
        }
        actions += action_count(t);
    }
    EXPECT_EQ(193, actions);
    EXPECT_EQ(192u, handlers.size());
    // The one shared handler: cluster create repairs whatever is missing.
    EXPECT_STREQ("create", g_meta[0].actions[1].action);
    EXPECT_STREQ("repair", g_meta[0].actions[2].action);
    EXPECT_EQ(g_meta[0].actions[1].action_impl, g_meta[0].actions[2].action_impl);
}

TEST(CommandTable, UsageLinesMatchTheGoldenFile) {
    memory_stream err;
    cli_request request;
    // Usage text goes to the error stream that memory_stream captures. stdout is passed but not
    // checked.
    request.set_io(stdout, err.file());
    for (int t = 0; t < CLI_ZK_TYPE_NUM; ++t) {
        for (int a = 0; a < action_count(t); ++a) {
            request.type_index = t;
            request.action_index = a;
            print_usage(request);
        }
    }
    std::vector<std::string> expected =
        vorlin_test::lines_of(vorlin_test::read_file(golden_path()));
    std::vector<std::string> got = vorlin_test::lines_of(err.text());
    ASSERT_EQ(193u, expected.size());
    ASSERT_EQ(expected.size(), got.size());
    // Lines are compared one by one, so a mismatch names its own line instead of failing the whole
    // text.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], got[i]);
}

TEST(CommandTable, UsageNeedsValidIndexes) {
    memory_stream err;
    cli_request request;
    request.set_io(stdout, err.file());
    // Each pair is just out of range: type -1 or CLI_ZK_TYPE_NUM, action 1 of placement-plan
    // (which has one action), action -1, and action 16 of cluster (which has 16).
    int bad[][2] = {{-1, 0}, {CLI_ZK_TYPE_NUM, 0}, {14, 1}, {1, -1}, {0, 16}};
    for (auto& b : bad) {
        request.type_index = b[0];
        request.action_index = b[1];
        print_usage(request);
    }
    // Invalid indexes print nothing at all, not even part of a line.
    EXPECT_EQ("", err.text());
}

// Parsing relies on these: every option lands in a field, and no flag sets
// the object id.
TEST(CommandTable, EveryOptionHasAPlaceAndTheTableCarriesNoMarks) {
    cli_request request;
    for (int t = 0; t < CLI_ZK_TYPE_NUM; ++t) {
        const char* type = g_meta[t].type;
        for (int a = 0; a < action_count(t); ++a) {
            std::set<std::string> names;
            // The options of an action end with an entry whose name is null.
            for (const cli_zk_option* o = g_meta[t].actions[a].options; o->name; ++o) {
                std::string where =
                    std::string(type) + " " + g_meta[t].actions[a].action + " --" + o->name;
                // key and value are the only option names allowed to have no request field.
                EXPECT_TRUE(request.option_to_var(o->name) != nullptr ||
                            strcmp(o->name, "key") == 0 || strcmp(o->name, "value") == 0)
                    << where;
                EXPECT_TRUE(names.insert(o->name).second) << where << " twice";
                // No option in the table may start out marked as specified.
                EXPECT_FALSE(o->specified) << where;
                EXPECT_NE(nullptr, o->description) << where;
                // An option without an argument must be optional and must not begin with any
                // object type name, so a flag such as --cluster... or --index... is refused.
                if (!o->has_arg) {
                    EXPECT_FALSE(o->required) << where;
                    for (int other = 0; other < CLI_ZK_TYPE_NUM; ++other)
                        EXPECT_NE(0,
                                  strncmp(o->name, g_meta[other].type, strlen(g_meta[other].type)))
                            << where;
                }
            }
        }
    }
    // The global options hold exactly one entry, --cluster-id, before the entry with a null name
    // that ends them.
    ASSERT_NE(nullptr, global_options[0].name);
    EXPECT_STREQ("cluster-id", global_options[0].name);
    EXPECT_STREQ("[all|bj|hd|...]", global_options[0].description);
    EXPECT_FALSE(global_options[0].required);
    EXPECT_TRUE(global_options[0].has_arg);
    EXPECT_EQ(nullptr, global_options[1].name);
}

TEST(CliRequest, StartsWithTheDefaultClusterAndEmptyOptions) {
    cli_request request;
    // Without --cluster-id a request targets "beijing", and both indexes stay -1 until parsing
    // sets them.
    EXPECT_EQ("beijing", request.cluster_id);
    EXPECT_EQ(-1, request.type_index);
    EXPECT_EQ(-1, request.action_index);
    EXPECT_EQ(stdout, request.io_out());
    EXPECT_EQ(stderr, request.io_err());
    std::set<std::string*> distinct;
    // Every listed option name maps to its own field, 35 in all, and only cluster-id starts
    // non-empty.
    for (const char* name : vorlin_test::k_request_option_names) {
        std::string* field = request.option_to_var(name);
        ASSERT_NE(nullptr, field) << name;
        distinct.insert(field);
        EXPECT_EQ(strcmp(name, "cluster-id") == 0 ? "beijing" : "", *field) << name;
    }
    EXPECT_EQ(35u, distinct.size());
    // Two option names differ from their fields: action fills action_id and resource-num fills
    // resource_num.
    EXPECT_EQ(&request.action_id, request.option_to_var("action"));
    EXPECT_EQ(&request.resource_num, request.option_to_var("resource-num"));
    // key, value and idc map to no field.
    EXPECT_EQ(nullptr, request.option_to_var("key"));
    EXPECT_EQ(nullptr, request.option_to_var("value"));
    EXPECT_EQ(nullptr, request.option_to_var("idc"));
    EXPECT_TRUE(request.keys.empty());
    EXPECT_TRUE(request.key_values.empty());
    EXPECT_EQ("", request.object_id);
}

TEST(Version, PrintsFourLinesOfBuildTexts) {
    vorlin_test::stdout_capture out;
    get_version();
    std::vector<std::string> lines = vorlin_test::lines_of(out.text());
    ASSERT_EQ(4u, lines.size());
    // Every label ends at the same column, so each value starts after 22 characters.
    EXPECT_EQ("             Version: 1.0.1.15", lines[0]);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("          Built date: [A-Z][a-z]{2} "
                                                      "[ 0-9][0-9] [0-9]{4} [0-9:]{8}")))
        << lines[1];
    EXPECT_EQ(0u, lines[2].find("       Build machine: "));
    // The line is longer than its 22-character prefix, so the machine name is not empty.
    EXPECT_GT(lines[2].size(), 22u);
    EXPECT_EQ("            Language: unknown", lines[3]);
}

}  // namespace
