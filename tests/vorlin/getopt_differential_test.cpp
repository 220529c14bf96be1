// The scanner against the C library's getopt_long and getopt_long_only on
// random argument vectors: every call must give the same answer, value,
// optind, optopt and long-option index, print a diagnostic in the same
// calls, and leave the array in the same order.
//
// Differences on purpose, not exercised here:
// - the diagnostics have their own wording ("unrecognized option `--x'",
//   "illegal option -- c" under POSIXLY_CORRECT): only whether a call
//   printed one is compared; getopt_test.cpp checks the texts;
// - "-W name" with an unknown name answers 'W' with the name in optarg
//   instead of an error (getopt_test.cpp), so no option string here has "W;".
#include <getopt.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_util.h"
#include "vorlin/vorlin_getopt.h"

namespace {

// One row of the long-option table, built into both the C library's table and the scanner's; when
// sets_flag is true the entry gets a pointer to the shared flag and val is stored there instead of
// being returned.
struct option_row {
    const char* name;
    int has_arg;
    bool sets_flag;
    int val;
};

// Abbreviations that fit one entry, several entries with one answer
// (gamma/gamut, delta/dim through one flag) and several with different ones.
const option_row k_rows[] = {
    {"alpha", no_argument, false, 'a'},       {"alpine", required_argument, false, 'p'},
    {"beta", optional_argument, false, 'b'},  {"bet", no_argument, false, 'B'},
    {"gamma", required_argument, false, 'g'}, {"gamut", required_argument, false, 'g'},
    {"delta", no_argument, true, 7},          {"dim", no_argument, true, 7},
};
const size_t k_row_count = sizeof(k_rows) / sizeof(k_rows[0]);

// Words are drawn at random, so the list mixes exact names, unique and ambiguous abbreviations,
// values given after '=' and empty ones, single-dash long names that only long-only mode reads as
// such, short-letter clusters, "--", "-" and plain non-options.
const char* const k_words[] = {
    "--alpha", "--alp",   "--al",     "--a",     "--alpha=1", "--alpine", "--alpine=x", "--alpi",
    "--beta",  "--beta=", "--beta=v", "--bet",   "--be",      "--b",      "--gam",      "--gamma=3",
    "--gamu",  "--gamut", "--delta",  "--del=1", "--d",       "--dim=",   "--x",        "--x=1",
    "--",      "-",       "-a",       "-ab",     "-abv",      "-b",       "-bx",        "-c",
    "-cval",   "-z",      "-:",       "-;",      "-W",        "plain",    "word",       "42",
    "--=x",    "-alpha",  "-alp",     "-al",     "-d",        "-de",      "---alpha",   "-gam=1",
    "-beta",   "-bet",    "-x",
};
const size_t k_word_count = sizeof(k_words) / sizeof(k_words[0]);

// The prefixes select scanning modes: '+' stops at the first non-option, '-' returns each
// non-option as code 1, ':' silences diagnostics and answers ':' for a missing value; "W" without
// ';' is an ordinary letter.
const char* const k_optstrings[] = {
    "", "ab:c::", "+ab:c::", "-ab:c::", ":ab:c::", "-:a", "ab:Wc::"};

// The same scan runs through the C library, through the scanner's re-entrant form with its own
// state, and through its form that keeps state in process-wide globals.
enum scanner { C_LIBRARY, REENTRANT, PROCESS_WIDE };

// Everything one call leaves behind, so two scans can be compared call by call.
struct call {
    int code;
    bool has_optarg;
    std::string optarg;
    int optind;
    int optopt;  // compared after errors only
    int longind;
    // The shared flag's value after the call; it is reset only at the start of a scan, so once set
    // it stays set in later calls.
    int flag;
    bool diagnosed;
};

// Builds the failure text: each call in brackets, then the final array order as indexes into the
// original words.
std::string describe(const std::vector<call>& calls, const std::vector<int>& order) {
    std::string text;
    for (const call& c : calls) {
        text += "[code " + std::to_string(c.code) +
                (c.has_optarg ? " optarg '" + c.optarg + "'" : std::string(" no optarg")) +
                " optind " + std::to_string(c.optind) + " optopt " + std::to_string(c.optopt) +
                " longind " + std::to_string(c.longind) + " flag " + std::to_string(c.flag) +
                (c.diagnosed ? " diagnosed" : "") + "] ";
    }
    text += "order:";
    for (int i : order) text += " " + std::to_string(i);
    return text;
}

// A diagnostic is noticed by growth in the size of descriptor 2, which works only while it refers
// to something whose size grows, such as a file; if fstat fails both readings are -1 and nothing
// counts as diagnosed.
long long stderr_size() {
    struct stat st;
    return fstat(2, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// optopt counts only after an error answer, '?' or ':'; every other field must match exactly.
bool same(const call& a, const call& b) {
    bool error = a.code == '?' || a.code == ':';
    return a.code == b.code && a.has_optarg == b.has_optarg && a.optarg == b.optarg &&
           a.optind == b.optind && (!error || a.optopt == b.optopt) && a.longind == b.longind &&
           a.flag == b.flag && a.diagnosed == b.diagnosed;
}

// Holds the two option tables, whose flag entries both point at flag_, and runs one complete scan
// at a time with any of the three scanners.
class differential {
public:
    // Rows are copied in the same order into both tables, so a long-option index names the same
    // row in each; each table ends with the all-null row the scanners stop at.
    differential() {
        for (size_t i = 0; i < k_row_count; ++i) {
            const option_row& r = k_rows[i];
            c_options_.push_back({r.name, r.has_arg, r.sets_flag ? &flag_ : nullptr, r.val});
            our_options_.push_back({r.name, r.has_arg, r.sets_flag ? &flag_ : nullptr, r.val});
        }
        c_options_.push_back({nullptr, 0, nullptr, 0});
        our_options_.push_back({nullptr, 0, nullptr, 0});
    }

    // Scans `words` to the end; `order` receives the final array as indexes
    // into `words`.
    std::vector<call> run(scanner s, const std::vector<std::string>& words, const char* optstring,
                          bool long_only, std::vector<int>* order) {
        // argv holds pointers into the strings of words; the scanners permute only this pointer
        // array, which is how the final order is recovered afterwards.
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        int argc = static_cast<int>(words.size());
        flag_ = 0;
        // All three scanners are reset before each scan: the re-entrant state is zeroed with
        // optind 1, and each set of globals gets optind 0, which starts a fresh scan.
        vorlin_getopt::_getopt_data state = {};
        state.optind = 1;
        state.opterr = 1;
        ::optind = 0;
        ::opterr = 1;
        vorlin_getopt::optind = 0;
        vorlin_getopt::opterr = 1;

        std::vector<call> calls;
        // Seven words of at most four letters each give far fewer than 64 calls, so the bound only
        // stops a scanner that never answers -1.
        for (int n = 0; n < 64; ++n) {
            call c;
            // Preset to -1 so a call that stores no long-option index leaves a recognisable value.
            c.longind = -1;
            // Compared with the size after the call to set diagnosed.
            long long before = stderr_size();
            const char* optarg;
            if (s == C_LIBRARY) {
                c.code = long_only ? getopt_long_only(argc, argv.data(), optstring,
                                                      c_options_.data(), &c.longind)
                                   : getopt_long(argc, argv.data(), optstring, c_options_.data(),
                                                 &c.longind);
                optarg = ::optarg;
                c.optind = ::optind;
                c.optopt = ::optopt;
            } else if (s == REENTRANT) {
                c.code = vorlin_getopt::_getopt_internal_r(argc, argv.data(), optstring,
                                                           our_options_.data(), &c.longind,
                                                           long_only, &state);
                optarg = state.optarg;
                c.optind = state.optind;
                c.optopt = state.optopt;
            } else {
                c.code = long_only
                             ? vorlin_getopt::getopt_long_only(argc, argv.data(), optstring,
                                                               our_options_.data(), &c.longind)
                             : vorlin_getopt::getopt_long(argc, argv.data(), optstring,
                                                          our_options_.data(), &c.longind);
                optarg = vorlin_getopt::optarg;
                c.optind = vorlin_getopt::optind;
                c.optopt = vorlin_getopt::optopt;
            }
            c.diagnosed = stderr_size() != before;
            c.has_optarg = optarg != nullptr;
            c.optarg = optarg != nullptr ? optarg : "";
            c.flag = flag_;
            calls.push_back(c);
            // The -1 call is recorded before stopping, so the final optind is compared as well.
            if (c.code == -1) break;
        }
        // Maps each final pointer back to its word by address, so equal words drawn twice are
        // still told apart.
        order->clear();
        for (int i = 0; i < argc; ++i)
            for (int j = 0; j < argc; ++j)
                if (argv[i] == words[j].c_str()) order->push_back(j);
        return calls;
    }

private:
    int flag_ = 0;
    std::vector<option> c_options_;
    std::vector<vorlin_getopt::option> our_options_;
};

TEST(LongOptionScannerDifferential, MatchesTheCLibraryOnRandomArgumentVectors) {
    const int k_vectors = 3000;
    // A fixed seed makes every run draw the same vectors, so a reported mismatch can be
    // reproduced.
    std::mt19937 random(20240611);
    differential d;
    vorlin_test::stderr_capture err;  // diagnostics are counted, not shown
    int mismatches = 0;
    int compared_calls = 0;
    // Stops after five mismatching scans so a broad difference does not flood the output.
    for (int v = 0; v < k_vectors && mismatches < 5; ++v) {
        std::vector<std::string> words = {"prog"};
        // Zero to seven words after the program name.
        int length = static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) words.push_back(k_words[random() % k_word_count]);
        const char* optstring = k_optstrings[random() % (sizeof(k_optstrings) / sizeof(char*))];
        // Each vector runs four times, with POSIXLY_CORRECT cleared and set and in both long and
        // long-only mode, each time through all three scanners.
        for (int posix = 0; posix < 2; ++posix) {
            if (posix)
                setenv("POSIXLY_CORRECT", "1", 1);
            else
                unsetenv("POSIXLY_CORRECT");
            for (int long_only = 0; long_only < 2; ++long_only) {
                std::vector<int> c_order, order, global_order;
                std::vector<call> expected =
                    d.run(C_LIBRARY, words, optstring, long_only, &c_order);
                std::vector<call> got = d.run(REENTRANT, words, optstring, long_only, &order);
                std::vector<call> global =
                    d.run(PROCESS_WIDE, words, optstring, long_only, &global_order);
                // The scans must agree in the number of calls, in the final array order and call
                // by call, the re-entrant results being compared with both other scanners.
                bool equal = expected.size() == got.size() && got.size() == global.size() &&
                             c_order == order && order == global_order;
                for (size_t i = 0; equal && i < expected.size(); ++i)
                    equal = same(expected[i], got[i]) && same(got[i], global[i]);
                compared_calls += static_cast<int>(expected.size());
                if (!equal) {
                    ++mismatches;
                    std::string line;
                    for (const std::string& w : words) line += " " + w;
                    ADD_FAILURE() << "argv:" << line << "\noptstring '" << optstring
                                  << "' long_only " << long_only << " POSIXLY_CORRECT " << posix
                                  << "\nC library:    " << describe(expected, c_order)
                                  << "\nre-entrant:   " << describe(got, order)
                                  << "\nprocess-wide: " << describe(global, global_order);
                }
            }
        }
    }
    // Cleared so later tests do not inherit it.
    unsetenv("POSIXLY_CORRECT");
    // Every scan makes at least one call, the final -1, so 4 * k_vectors is the floor when all
    // vectors run; being above it shows some scans actually found options.
    EXPECT_GT(compared_calls, 4 * k_vectors);
}

}  // namespace
