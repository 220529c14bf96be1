// Command-line scanner with the customary long-option rules: long options
// and their unambiguous abbreviations, argument permutation (off when the
// environment holds POSIXLY_CORRECT), "--" ending the options, the -W escape
// and long-only mode. The re-entrant entry points keep the whole scanning
// state in the caller's _getopt_data, so threads may scan at once, each with
// its own state and argument array; the process-wide entry points share the
// globals below and one private state: one thread at a time. Everything lives
// in its own namespace, apart from the C library's scanner of the same names.
// The scanner reorders the caller's argv pointers, never the words.
#pragma once

namespace vorlin_getopt {

// One long option; a list ends with an entry whose name is null. With a
// null flag the scanner answers val, otherwise it stores val in *flag and
// answers 0. (No names for the has_arg values: the C library's header
// defines them as macros.)
struct option {
    const char* name;
    int has_arg;  // 0 no value, 1 a required value, 2 an optional value
    int* flag;
    int val;
};

enum _getopt_ordering {
    REQUIRE_ORDER = 0,    // stop at the first non-option word
    PERMUTE = 1,          // step over non-option words, move them behind the options
    RETURN_IN_ORDER = 2,  // answer each non-option word as the value of code 1
};

// The scanning state. Zeroed with optind 1 (or 0, which asks for a fresh
// start) it begins a new scan; the ordering is chosen at the first call.
struct _getopt_data {
    int optind;    // next word of argv to look at
    int opterr;    // non-zero: diagnostics on standard error
    int optopt;    // after an error: the option letter, the long option's val, or 0
    char* optarg;  // value of the option just answered, or null
    int __initialized;
    char* __nextchar;  // rest of the word being scanned; null or empty: take a new word
    _getopt_ordering __ordering;
    int __posixly_correct;
    int __first_nonopt;  // the block of non-option words already stepped over
    int __last_nonopt;
};

// Answers the next option's code, -1 at the end of the options, '?' for an
// error (':' for a missing value when optstring begins with ':'), 1 for a
// non-option word in RETURN_IN_ORDER, 'W' for an unknown name after -W.
int _getopt_internal_r(int argc, char** argv, const char* optstring, const option* longopts,
                       int* longind, int long_only, _getopt_data* d);
int _getopt_long_r(int argc, char** argv, const char* options, const option* long_options,
                   int* opt_index, _getopt_data* d);
int _getopt_long_only_r(int argc, char** argv, const char* options, const option* long_options,
                        int* opt_index, _getopt_data* d);

// Process-wide form. Setting optind to 0 starts a fresh scan.
extern int optind;
extern int opterr;
extern int optopt;
extern char* optarg;

int _getopt_internal(int argc, char** argv, const char* optstring, const option* longopts,
                     int* longind, int long_only);
int getopt(int argc, char** argv, const char* optstring);
int getopt_long(int argc, char** argv, const char* options, const option* long_options,
                int* opt_index);
int getopt_long_only(int argc, char** argv, const char* options, const option* long_options,
                     int* opt_index);

}  // namespace vorlin_getopt
