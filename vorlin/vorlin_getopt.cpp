/*
 * Parses command-line options in the GNU getopt manner. It handles short letters from an option
 * string, long names from an option table (exact or unambiguous prefix), long-only mode, "-W
 * name", and "--". It can also permute non-options behind the options. All parse state lives in a
 * _getopt_data, and each call returns one option. The _r functions take the caller's state.
 * getopt, getopt_long and getopt_long_only share g_getopt_data: they copy optind and opterr into
 * it and copy optind, optarg and optopt back out. A caller repeats calls over the same argv until
 * -1. Setting optind to 0 starts a new parse.
 */
#include "vorlin/vorlin_getopt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

namespace vorlin_getopt {

// Starts at 1 so that argv[0] is skipped.
int optind = 1;
int opterr = 1;
int optopt = '?';
char* optarg = nullptr;

namespace {

// Its static storage is zero-initialized, so the first call finds it uninitialized and runs
// initialize.
_getopt_data g_getopt_data;

// A lone "-" is a non-option (it conventionally names standard input).
bool is_nonoption(const char* word) {
    // "foo" and "-" are non-options, while "-x" and "--x" are not. "--" itself is handled by the
    // caller.
    return word[0] != '-' || word[1] == '\0';
}

// A leading ':' in the option string reports a missing value as ':' instead of '?'.
int missing_value_code(const char* optstring) {
    return optstring[0] == ':' ? ':' : '?';
}

// Moves the block of non-options [__first_nonopt, __last_nonopt) behind the
// options [__last_nonopt, optind) that followed it, in place: the shorter
// block is swapped with the matching end of the longer one until both meet.
void exchange(char** argv, _getopt_data* d) {
    // For example, with argv [p, a, b, -x, -y, -z], bottom 1, middle 3 and top 6: first a,b is
    // swapped with -y,-z (top becomes 4), giving [p,-y,-z,-x,a,b]. Then -y is swapped with -x
    // (bottom 2), then -z with -y (bottom 3). The result is [p,-x,-y,-z,a,b], with the non-options
    // now at [4,6).
    int bottom = d->__first_nonopt;
    int middle = d->__last_nonopt;
    int top = d->optind;
    while (top > middle && middle > bottom) {
        if (top - middle > middle - bottom) {
            int len = middle - bottom;
            for (int i = 0; i < len; ++i) std::swap(argv[bottom + i], argv[top - len + i]);
            top -= len;
        } else {
            int len = top - middle;
            for (int i = 0; i < len; ++i) std::swap(argv[bottom + i], argv[middle + i]);
            bottom += len;
        }
    }
    // The non-option block has moved forward by the number of options that were behind it.
    d->__first_nonopt += d->optind - d->__last_nonopt;
    d->__last_nonopt = d->optind;
}

// A leading '-' selects RETURN_IN_ORDER and '+' selects REQUIRE_ORDER, and either mark is skipped
// in the returned string. Otherwise POSIXLY_CORRECT in the environment decides between
// REQUIRE_ORDER and PERMUTE.
const char* initialize(const char* optstring, _getopt_data* d) {
    d->__first_nonopt = d->__last_nonopt = d->optind;
    d->__nextchar = nullptr;
    d->__posixly_correct = getenv("POSIXLY_CORRECT") != nullptr;
    if (optstring[0] == '-') {
        d->__ordering = RETURN_IN_ORDER;
        ++optstring;
    } else if (optstring[0] == '+') {
        d->__ordering = REQUIRE_ORDER;
        ++optstring;
    } else {
        d->__ordering = d->__posixly_correct ? REQUIRE_ORDER : PERMUTE;
    }
    d->__initialized = 1;
    return optstring;
}

// How the long name being scanned was introduced: "--name", "-name" in
// long-only mode, or "-W name". The diagnostics quote the name behind it.
enum long_form { DOUBLE_DASH, SINGLE_DASH, W_ESCAPE };

const char* form_prefix(long_form form) {
    switch (form) {
        case DOUBLE_DASH:
            return "--";
        case SINGLE_DASH:
            return "-";
        case W_ESCAPE:
            return "-W ";
    }
    return "";
}

// Scans the long name in d->__nextchar (up to '=' or its end), whose word is
// argv[d->optind]. Answers -1 only in long-only mode for a single-dash word
// that names no long option but starts with a short option letter: the
// caller then scans it as short options.
int long_option(int argc, char** argv, const char* optstring, const option* longopts, int* longind,
                int long_only, _getopt_data* d, int print_errors, long_form form) {
    // An exact name match wins. Failing that, a prefix match is used: it must be unique, or,
    // outside long-only mode, every match must share has_arg, flag and val. For example, with
    // "verbose" and "version", "--ver" is ambiguous and "--verb" is accepted.
    char* nameend = d->__nextchar;
    while (*nameend != '\0' && *nameend != '=') ++nameend;
    size_t namelen = static_cast<size_t>(nameend - d->__nextchar);
    const char* prefix = form_prefix(form);

    const option* found = nullptr;
    int found_index = -1;
    for (int i = 0; longopts[i].name != nullptr; ++i) {
        if (strlen(longopts[i].name) == namelen &&
            strncmp(longopts[i].name, d->__nextchar, namelen) == 0) {
            found = &longopts[i];
            found_index = i;
            break;
        }
    }
    if (found == nullptr) {
        bool ambiguous = false;
        for (int i = 0; longopts[i].name != nullptr; ++i) {
            const option* p = &longopts[i];
            if (strncmp(p->name, d->__nextchar, namelen) != 0) continue;
            if (found == nullptr) {
                found = p;
                found_index = i;
            } else if (long_only || found->has_arg != p->has_arg || found->flag != p->flag ||
                       found->val != p->val) {
                ambiguous = true;
            }
        }
        if (ambiguous) {
            if (print_errors)
                fprintf(stderr, "%s: option `%s%s' is ambiguous\n", argv[0], prefix, d->__nextchar);
            d->__nextchar = nullptr;
            d->optind++;
            d->optopt = 0;
            return '?';
        }
    }

    if (found == nullptr) {
        if (form == W_ESCAPE) {
            // Left to the caller, which sees the name in optarg.
            d->optarg = d->__nextchar;
            d->__nextchar = nullptr;
            d->optind++;
            return 'W';
        }
        // Only a single-dash word in long-only mode can fall back to short options. For example,
        // with option string "ab", an unknown "-ax" answers -1, and the caller then scans 'a' and
        // 'x' as letters.
        if (!long_only || argv[d->optind][1] == '-' ||
            strchr(optstring, *d->__nextchar) == nullptr) {
            if (print_errors)
                fprintf(stderr, "%s: unrecognized option `%s%s'\n", argv[0], prefix, d->__nextchar);
            d->__nextchar = nullptr;
            d->optind++;
            d->optopt = 0;
            return '?';
        }
        return -1;
    }

    // The word is consumed before the value checks, so the error returns below have already
    // advanced optind.
    d->optind++;
    d->__nextchar = nullptr;
    if (*nameend != '\0') {
        if (found->has_arg == 0) {
            if (print_errors)
                fprintf(stderr, "%s: option `%s%s' doesn't allow an argument\n", argv[0], prefix,
                        found->name);
            d->optopt = found->val;
            return '?';
        }
        // This is the only way an optional value (has_arg 2) is taken.
        d->optarg = nameend + 1;
    } else if (found->has_arg == 1) {
        if (d->optind >= argc) {
            if (print_errors)
                fprintf(stderr, "%s: option `%s%.*s' requires an argument\n", argv[0], prefix,
                        static_cast<int>(namelen), nameend - namelen);
            d->optopt = found->val;
            return missing_value_code(optstring);
        }
        d->optarg = argv[d->optind++];
    }
    if (longind != nullptr) *longind = found_index;
    // With a flag pointer, val is stored through it and 0 is returned in place of val.
    if (found->flag != nullptr) {
        *found->flag = found->val;
        return 0;
    }
    return found->val;
}

}  // namespace

// __nextchar keeps the place inside a grouped short word such as "-abc" between calls. A null or
// empty __nextchar starts the next word.
int _getopt_internal_r(int argc, char** argv, const char* optstring, const option* longopts,
                       int* longind, int long_only, _getopt_data* d) {
    int print_errors = d->opterr;
    if (argc < 1) return -1;
    d->optarg = nullptr;

    // Runs initialize on first use or when the caller reset optind to 0.
    if (d->optind == 0 || !d->__initialized) {
        if (d->optind == 0) d->optind = 1;
        optstring = initialize(optstring, d);
    } else if (optstring[0] == '-' || optstring[0] == '+') {
        ++optstring;
    }
    if (optstring[0] == ':') print_errors = 0;

    if (d->__nextchar == nullptr || *d->__nextchar == '\0') {
        // A caller that moved optind past the end has nothing left to scan.
        if (d->optind > argc) d->optind = argc;
        if (d->__last_nonopt > d->optind) d->__last_nonopt = d->optind;
        if (d->__first_nonopt > d->optind) d->__first_nonopt = d->optind;

        // Moves the non-options seen so far behind the options scanned since then. It then skips a
        // new run of non-options, recording it as [__first_nonopt, __last_nonopt).
        if (d->__ordering == PERMUTE) {
            if (d->__first_nonopt != d->__last_nonopt && d->__last_nonopt != d->optind)
                exchange(argv, d);
            else if (d->__last_nonopt != d->optind)
                d->__first_nonopt = d->optind;
            while (d->optind < argc && is_nonoption(argv[d->optind])) d->optind++;
            d->__last_nonopt = d->optind;
        }

        // "--" ends the options: everything after it is a non-option.
        if (d->optind != argc && strcmp(argv[d->optind], "--") == 0) {
            d->optind++;
            if (d->__first_nonopt != d->__last_nonopt && d->__last_nonopt != d->optind)
                exchange(argv, d);
            else if (d->__first_nonopt == d->__last_nonopt)
                d->__first_nonopt = d->optind;
            d->__last_nonopt = argc;
            d->optind = argc;
        }

        if (d->optind == argc) {
            // Point at the non-options that were moved to the end.
            if (d->__first_nonopt != d->__last_nonopt) d->optind = d->__first_nonopt;
            return -1;
        }

        if (is_nonoption(argv[d->optind])) {
            // REQUIRE_ORDER stops at the first non-option. RETURN_IN_ORDER returns the non-option
            // as code 1 with the word in optarg.
            if (d->__ordering == REQUIRE_ORDER) return -1;
            d->optarg = argv[d->optind++];
            return 1;
        }

        if (longopts != nullptr) {
            char* word = argv[d->optind];
            if (word[1] == '-') {
                d->__nextchar = word + 2;
                return long_option(argc, argv, optstring, longopts, longind, long_only, d,
                                   print_errors, DOUBLE_DASH);
            }
            // In long-only mode a single-dash word is tried as a long name, unless it is one
            // letter found in the option string; "-v" with 'v' in the string stays short.
            if (long_only && (word[2] != '\0' || strchr(optstring, word[1]) == nullptr)) {
                d->__nextchar = word + 1;
                int code = long_option(argc, argv, optstring, longopts, longind, long_only, d,
                                       print_errors, SINGLE_DASH);
                if (code != -1) return code;
            }
        }
        d->__nextchar = argv[d->optind] + 1;
    }

    // Short options, one letter of the current word per call.
    char c = *d->__nextchar++;
    const char* letter = strchr(optstring, c);
    // When the letter is the last one of its word, optind moves to the next word.
    if (*d->__nextchar == '\0') ++d->optind;

    // ':' and ';' only punctuate the option string; they are no letters.
    if (letter == nullptr || c == ':' || c == ';') {
        if (print_errors) {
            if (d->__posixly_correct)
                fprintf(stderr, "%s: illegal option -- %c\n", argv[0], c);
            else
                fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
        }
        d->optopt = c;
        return '?';
    }

    // "W;" in the option string makes "-W" introduce a long name.
    if (letter[0] == 'W' && letter[1] == ';' && longopts != nullptr) {
        // -W name (or -Wname) stands for --name.
        char* name;
        if (*d->__nextchar != '\0') {
            name = d->__nextchar;
        } else if (d->optind >= argc) {
            if (print_errors)
                fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
            d->optopt = c;
            return missing_value_code(optstring);
        } else {
            name = argv[d->optind];
        }
        d->__nextchar = name;
        // Long-only is passed as 0, so an unknown name after -W never falls back to short letters.
        return long_option(argc, argv, optstring, longopts, longind, 0, d, print_errors, W_ESCAPE);
    }

    // With "x:", the value is required and is either glued ("-xval") or the next word. With "x::",
    // a value is taken only when glued.
    if (letter[1] == ':') {
        if (letter[2] == ':') {
            // An optional value only when glued to the letter.
            if (*d->__nextchar != '\0') {
                d->optarg = d->__nextchar;
                d->optind++;
            }
        } else if (*d->__nextchar != '\0') {
            d->optarg = d->__nextchar;
            d->optind++;
        } else if (d->optind >= argc) {
            if (print_errors)
                fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
            d->optopt = c;
            // The missing value turns the returned code into ':' or '?'.
            c = static_cast<char>(missing_value_code(optstring));
        } else {
            d->optarg = argv[d->optind++];
        }
        // A letter that takes a value always ends its word.
        d->__nextchar = nullptr;
    }
    return c;
}

int _getopt_long_r(int argc, char** argv, const char* options, const option* long_options,
                   int* opt_index, _getopt_data* d) {
    return _getopt_internal_r(argc, argv, options, long_options, opt_index, 0, d);
}

int _getopt_long_only_r(int argc, char** argv, const char* options, const option* long_options,
                        int* opt_index, _getopt_data* d) {
    return _getopt_internal_r(argc, argv, options, long_options, opt_index, 1, d);
}

// opterr is copied in but never copied back.
int _getopt_internal(int argc, char** argv, const char* optstring, const option* longopts,
                     int* longind, int long_only) {
    g_getopt_data.optind = optind;
    g_getopt_data.opterr = opterr;
    int result =
        _getopt_internal_r(argc, argv, optstring, longopts, longind, long_only, &g_getopt_data);
    optind = g_getopt_data.optind;
    optarg = g_getopt_data.optarg;
    optopt = g_getopt_data.optopt;
    return result;
}

// No long table is passed, so "--name" is reported as an invalid '-' letter and "-W;" has no
// effect.
int getopt(int argc, char** argv, const char* optstring) {
    return _getopt_internal(argc, argv, optstring, nullptr, nullptr, 0);
}

int getopt_long(int argc, char** argv, const char* options, const option* long_options,
                int* opt_index) {
    return _getopt_internal(argc, argv, options, long_options, opt_index, 0);
}

int getopt_long_only(int argc, char** argv, const char* options, const option* long_options,
                     int* opt_index) {
    return _getopt_internal(argc, argv, options, long_options, opt_index, 1);
}

}  // namespace vorlin_getopt
