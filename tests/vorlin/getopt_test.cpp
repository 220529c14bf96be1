/*
 * Checks the long-option scanner, through its re-entrant and process-wide entry points, against a
 * table of argument vectors, option strings and long-option lists. run_scan drives one scan with a
 * fresh re-entrant state while capturing standard error, and reduces the result to a trace of
 * answers, the final argument array and the printed diagnostics. The table test compares those
 * three with each case's expectations under its chosen POSIXLY_CORRECT setting. Separate tests
 * check what optopt holds after each kind of error, and that getopt_long and getopt keep their
 * state in the scanner's globals, where optind 0 starts a new scan.
 */
#include "vorlin/vorlin_getopt.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"

namespace {

using vorlin_getopt::option;

// LONG scans by getopt_long rules; LONG_ONLY also reads single-dash words as long names.
enum mode { LONG, LONG_ONLY };

// One scan reduced to strings, so a case states its whole expectation in three fields.
struct scan {
    std::string trace;        // one item per call, e.g. "idc-id=x ? end@2"
    std::string argv_after;   // the argument array once scanning ended
    std::string diagnostics;  // what the scanner printed on standard error
};

// Scans `words` to the end (or the first error) with a fresh re-entrant
// state and describes every answer.
scan run_scan(std::vector<std::string> words, const char* optstring, const option* longopts,
              mode m = LONG) {
    std::vector<char*> argv = vorlin_test::argv_of(words);
    int argc = static_cast<int>(words.size());
    // A zeroed state with optind 1 starts at the first word after the program name, apart from the
    // process-wide globals.
    vorlin_getopt::_getopt_data state = {};
    state.optind = 1;
    state.opterr = 1;
    scan result;
    // Captures everything printed during this scan; read through err.text() while still in scope.
    vorlin_test::stderr_capture err;
    // No case needs more than a handful of calls; 32 only bounds a scan that never ends.
    for (int call = 0; call < 32; ++call) {
        int index = -1;
        int code = m == LONG ? vorlin_getopt::_getopt_long_r(argc, argv.data(), optstring, longopts,
                                                             &index, &state)
                             : vorlin_getopt::_getopt_long_only_r(argc, argv.data(), optstring,
                                                                  longopts, &index, &state);
        if (!result.trace.empty()) result.trace += " ";
        // The end item records optind, which after permutation points at the first moved
        // non-option, e.g. "end@3" when a, b and c were moved behind two options.
        if (code == -1) {
            result.trace += "end@" + std::to_string(state.optind);
            break;
        }
        // Errors end the scan, so a case's trace stops at its first error.
        if (code == '?' || code == ':') {
            result.trace += static_cast<char>(code);
            break;
        }
        // A long answer is named by its table entry, or "flag" when the entry stores into a flag
        // pointer; code 1 is a non-option returned under a leading '-' optstring; anything else is
        // a short letter.
        if (index >= 0)
            result.trace += longopts[index].flag != nullptr ? "flag" : longopts[index].name;
        else if (code == 1)
            result.trace += "1";
        else
            result.trace += static_cast<char>(code);
        // An empty optarg gives "k=", a null one no "=" at all.
        if (state.optarg != nullptr) result.trace += std::string("=") + state.optarg;
    }
    // Joins the possibly permuted array with single spaces.
    for (int i = 0; i < argc; ++i) result.argv_after += (i ? " " : "") + std::string(argv[i]);
    result.diagnostics = err.text();
    return result;
}

// The command layer's kind of list: every entry answers its own position.
const option k_cli_options[] = {
    {"idc-id", 1, nullptr, 0},
    {"data", 1, nullptr, 1},
    {"cluster-id", 1, nullptr, 2},
    {nullptr, 0, nullptr, 0},
};
// "key" and "keys" share a prefix with different answers, so "--ke" is ambiguous while "--key" is
// an exact match; "k" and "f" are one-letter long names.
const option k_key_options[] = {
    {"key", 1, nullptr, 0}, {"keys", 0, nullptr, 1},  {"k", 1, nullptr, 2},
    {"f", 0, nullptr, 3},   {nullptr, 0, nullptr, 0},
};
// Target of the --verbose row; the flag case stores 5 here and the table test checks it at its
// end.
int g_flag_target = 0;
const option k_letter_options[] = {
    {"alpha", 0, nullptr, 'A'},
    {"alps", 0, nullptr, 'A'},  // same answer as alpha: not ambiguous
                                // unless long-only
    {"beta", 1, nullptr, 'B'},
    {"verbose", 0, &g_flag_target, 5},
    {nullptr, 0, nullptr, 0},
};

// trace uses run_scan's format, and posixly_correct decides whether the variable is set during the
// scan.
struct scan_case {
    const char* name;
    std::vector<std::string> words;
    const char* optstring;
    const option* longopts;
    mode m;
    bool posixly_correct;
    const char* trace;
    const char* argv_after;  // null: the array is left as it was
    const char* diagnostics;
};

// In "non-options move behind the options" the two options come first in the final array and
// optind 3 points at a, the first moved word; under POSIXLY_CORRECT the same words give end@1 and
// an untouched array.
const scan_case k_scan_cases[] = {
    {"abbreviation of a name with a value",
     {"prog", "--idc=x"},
     "",
     k_cli_options,
     LONG,
     false,
     "idc-id=x end@2",
     nullptr,
     ""},
    {"abbreviation with the value as the next word",
     {"prog", "--d", "v"},
     "",
     k_cli_options,
     LONG,
     false,
     "data=v end@3",
     nullptr,
     ""},
    {"one letter is enough when it is unique",
     {"prog", "--c=1"},
     "",
     k_cli_options,
     LONG,
     false,
     "cluster-id=1 end@2",
     nullptr,
     ""},
    {"unknown name",
     {"prog", "--x=1"},
     "",
     k_cli_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: unrecognized option `--x=1'\n"},
    {"exact name wins over longer names",
     {"prog", "--key", "v", "--k", "w"},
     "",
     k_key_options,
     LONG,
     false,
     "key=v k=w end@5",
     nullptr,
     ""},
    {"prefix of two different entries",
     {"prog", "--ke", "v"},
     "",
     k_key_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: option `--ke' is ambiguous\n"},
    {"non-options move behind the options",
     {"prog", "a", "b", "--k=1", "c", "--f"},
     "",
     k_key_options,
     LONG,
     false,
     "k=1 f end@3",
     "prog --k=1 --f a b c",
     ""},
    {"POSIXLY_CORRECT stops at the first non-option",
     {"prog", "a", "b", "--k=1", "c", "--f"},
     "",
     k_key_options,
     LONG,
     true,
     "end@1",
     "prog a b --k=1 c --f",
     ""},
    {"-- ends the options",
     {"prog", "--f", "--", "--k=1", "x"},
     "",
     k_key_options,
     LONG,
     false,
     "f end@3",
     nullptr,
     ""},
    {"missing value at the end",
     {"prog", "--key"},
     "",
     k_key_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: option `--key' requires an argument\n"},
    {"missing value of an abbreviation names the word as typed",
     {"prog", "--dat"},
     "",
     k_cli_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: option `--dat' requires an argument\n"},
    {"value given to a flag",
     {"prog", "--keys=1"},
     "",
     k_key_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: option `--keys' doesn't allow an argument\n"},
    {"empty value after the equals sign",
     {"prog", "--k="},
     "",
     k_key_options,
     LONG,
     false,
     "k= end@2",
     nullptr,
     ""},
    {"a lone dash is a non-option",
     {"prog", "-", "--f"},
     "",
     k_key_options,
     LONG,
     false,
     "f end@2",
     "prog --f -",
     ""},
    {"single-dash words are short options",
     {"prog", "-c"},
     "",
     k_cli_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: invalid option -- c\n"},
    {"unknown letter under POSIXLY_CORRECT",
     {"prog", "-c"},
     "",
     k_cli_options,
     LONG,
     true,
     "?",
     nullptr,
     "prog: illegal option -- c\n"},
    {"short letters, glued and separate values",
     {"prog", "-ab", "x", "-cy", "-c", "-bz"},
     "ab:c::",
     nullptr,
     LONG,
     false,
     "a b=x c=y c b=z end@6",
     nullptr,
     ""},
    {"short letter without its value",
     {"prog", "-b"},
     "ab:",
     nullptr,
     LONG,
     false,
     "?",
     nullptr,
     "prog: option requires an argument -- b\n"},
    {"leading colon: silent, and ':' for a missing value",
     {"prog", "-b"},
     ":ab:",
     nullptr,
     LONG,
     false,
     ":",
     nullptr,
     ""},
    {"leading colon silences long diagnostics too",
     {"prog", "--nope"},
     ":",
     k_key_options,
     LONG,
     false,
     "?",
     nullptr,
     ""},
    {"colon and semicolon are no letters",
     {"prog", "-:"},
     "a:",
     nullptr,
     LONG,
     false,
     "?",
     nullptr,
     "prog: invalid option -- :\n"},
    {"leading dash returns non-options in order",
     {"prog", "x", "-a", "y"},
     "-a",
     nullptr,
     LONG,
     false,
     "1=x a 1=y end@4",
     nullptr,
     ""},
    {"leading plus stops at the first non-option",
     {"prog", "x", "-a"},
     "+a",
     nullptr,
     LONG,
     false,
     "end@1",
     nullptr,
     ""},
    {"flag pointer receives the value",
     {"prog", "--verb"},
     "",
     k_letter_options,
     LONG,
     false,
     "flag end@2",
     nullptr,
     ""},
    {"same answer, so a shared prefix is no ambiguity",
     {"prog", "--al"},
     "",
     k_letter_options,
     LONG,
     false,
     "alpha end@2",
     nullptr,
     ""},
    {"long-only: any shared prefix is ambiguous",
     {"prog", "-al"},
     "",
     k_letter_options,
     LONG_ONLY,
     false,
     "?",
     nullptr,
     "prog: option `-al' is ambiguous\n"},
    {"long-only: single-dash names and short letters",
     {"prog", "-alpha", "-a", "-b=1", "--beta", "2"},
     "a",
     k_letter_options,
     LONG_ONLY,
     false,
     "alpha a beta=1 beta=2 end@6",
     nullptr,
     ""},
    {"long-only: unknown single-dash name",
     {"prog", "-xy"},
     "a",
     k_letter_options,
     LONG_ONLY,
     false,
     "?",
     nullptr,
     "prog: unrecognized option `-xy'\n"},
    {"long-only: value given to a flag",
     {"prog", "-alpha=3"},
     "",
     k_letter_options,
     LONG_ONLY,
     false,
     "?",
     nullptr,
     "prog: option `-alpha' doesn't allow an argument\n"},
    {"-W name stands for --name",
     {"prog", "-W", "alpha", "-Wbeta=2", "-W", "beta", "3", "-Wbe", "4"},
     "W;",
     k_letter_options,
     LONG,
     false,
     "alpha beta=2 beta=3 beta=4 end@9",
     nullptr,
     ""},
    {"-W with an unknown name is left to the caller",
     {"prog", "-W", "gamma", "-a"},
     "W;a",
     k_letter_options,
     LONG,
     false,
     "W=gamma a end@4",
     nullptr,
     ""},
    {"-W with a value given to a flag",
     {"prog", "-Walpha=1"},
     "W;",
     k_letter_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: option `-W alpha' doesn't allow an argument\n"},
    {"-W with an ambiguous name",
     {"prog", "-W", "ke"},
     "W;",
     k_key_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: option `-W ke' is ambiguous\n"},
    {"-W without a name",
     {"prog", "-W"},
     "W;",
     k_letter_options,
     LONG,
     false,
     "?",
     nullptr,
     "prog: option requires an argument -- W\n"},
};

// Each case sets or clears POSIXLY_CORRECT just before its scan; a null argv_after means the words
// must come back in their original order.
TEST(LongOptionScanner, AnswersDiagnosesAndReordersAsTheRulesSay) {
    for (const scan_case& c : k_scan_cases) {
        if (c.posixly_correct)
            setenv("POSIXLY_CORRECT", "1", 1);
        else
            unsetenv("POSIXLY_CORRECT");
        scan got = run_scan(c.words, c.optstring, c.longopts, c.m);
        std::string unchanged;
        for (size_t i = 0; i < c.words.size(); ++i) unchanged += (i ? " " : "") + c.words[i];
        EXPECT_EQ(c.trace, got.trace) << c.name;
        EXPECT_EQ(c.argv_after != nullptr ? c.argv_after : unchanged, got.argv_after) << c.name;
        EXPECT_EQ(c.diagnostics, got.diagnostics) << c.name;
    }
    // Cleared so later tests do not inherit the last case's setting.
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(5, g_flag_target);  // stored by the --verbose row
}

// Long-option errors store the option's val when the name was found (missing value, value given to
// a flag) and 0 when it was not (unknown or ambiguous name).
TEST(LongOptionScanner, ErrorsLeaveTheOffendingOptionInOptopt) {
    struct {
        std::vector<std::string> words;
        const char* optstring;
        const option* list;
        int optopt;
    } cases[] = {
        {{"prog", "-z"}, "a", k_letter_options, 'z'},
        {{"prog", "-b"}, "b:", k_letter_options, 'b'},
        {{"prog", "--beta"}, "", k_letter_options, 'B'},     // missing value: the option's val
        {{"prog", "--alpha=1"}, "", k_letter_options, 'A'},  // value given to a flag
        {{"prog", "--nope"}, "", k_letter_options, 0},       // unknown name
        {{"prog", "--ke"}, "", k_key_options, 0},            // ambiguous name
    };
    for (auto& c : cases) {
        std::vector<char*> argv = vorlin_test::argv_of(c.words);
        vorlin_getopt::_getopt_data state = {};
        state.optind = 1;
        state.opterr = 0;
        // opterr 0 keeps these errors silent, and -7 lets a stored 0 be told apart from an
        // untouched field.
        state.optopt = -7;
        EXPECT_EQ('?', vorlin_getopt::_getopt_long_r(static_cast<int>(c.words.size()), argv.data(),
                                                     c.optstring, c.list, nullptr, &state));
        EXPECT_EQ(c.optopt, state.optopt) << c.words[1];
    }
}

// Trace: with prog x --beta 1 -a y, the first call skips x and takes --beta with value 1, leaving
// optind 4; the second answers -a; at the end x and y have been moved behind, so optind 4 points
// at x.
TEST(LongOptionScanner, ProcessWideFormKeepsItsStateInTheGlobals) {
    std::string w[] = {"prog", "x", "--beta", "1", "-a", "y"};
    char* argv[] = {&w[0][0], &w[1][0], &w[2][0], &w[3][0], &w[4][0], &w[5][0], nullptr};
    int index = -1;
    // Makes the scanner start over instead of continuing an earlier scan's state.
    vorlin_getopt::optind = 0;
    EXPECT_EQ('B', vorlin_getopt::getopt_long(6, argv, "a", k_letter_options, &index));
    EXPECT_EQ(2, index);
    EXPECT_STREQ("1", vorlin_getopt::optarg);
    EXPECT_EQ(4, vorlin_getopt::optind);
    EXPECT_EQ('a', vorlin_getopt::getopt_long(6, argv, "a", k_letter_options, &index));
    // A letter without a value clears the optarg left by --beta.
    EXPECT_EQ(nullptr, vorlin_getopt::optarg);
    EXPECT_EQ(-1, vorlin_getopt::getopt_long(6, argv, "a", k_letter_options, &index));
    EXPECT_EQ(4, vorlin_getopt::optind);  // at the non-options moved behind
    EXPECT_STREQ("x", argv[4]);

    // optind 0 starts a fresh scan; opterr 0 silences it.
    std::string v[] = {"prog", "-q", "-a"};
    char* argv2[] = {&v[0][0], &v[1][0], &v[2][0], nullptr};
    vorlin_getopt::optind = 0;
    vorlin_getopt::opterr = 0;
    vorlin_test::stderr_capture err;
    EXPECT_EQ('?', vorlin_getopt::getopt(3, argv2, "a"));
    // -q is not in "a", so the call answers '?' with the letter in optopt.
    EXPECT_EQ('q', vorlin_getopt::optopt);
    EXPECT_EQ('a', vorlin_getopt::getopt(3, argv2, "a"));
    EXPECT_EQ(-1, vorlin_getopt::getopt(3, argv2, "a"));
    EXPECT_EQ("", err.text());
    // Restored so later tests get diagnostics again.
    vorlin_getopt::opterr = 1;
}

}  // namespace
