// Regular expressions over PCRE with explicit lengths: compile once into a
// handle, then search, match the whole text, walk every match or every
// piece between matches through a callback, or replace matches into a
// caller's buffer. Results are integer codes; nothing throws or logs. A
// handle is only read by the searches, so threads may share one; a span
// array and a destination buffer belong to one call. Handles and span
// arrays are owned by the caller until quorx_destroy / quorx_match_destroy.
#pragma once

#include <pcre.h>

// quorx's own result codes; searches also pass on PCRE's negative matcher
// codes (-1 no match, ...).
enum {
    QUORX_BAD_ARGUMENT = -2,
    QUORX_NO_MEMORY = -6,
    QUORX_DST_TOO_SMALL = -99,
};

struct quorx_t {
    pcre* _re;
    pcre_extra* _extra;  // NULL when studying found nothing to add
};

// One span: [match_begin, match_end). A group that took no part has -1 at
// both ends (plus the text offset in the iteration functions).
struct quorx_match_t {
    int match_begin;
    int match_end;
};

struct quorx_callback_param_t {
    quorx_match_t* rmatch;  // spans as offsets into the whole text
    const char* src;        // the whole text
    void* arg;              // the caller's argument
    int nrmatch;            // valid entries of rmatch
    int src_size;
};

// A negative answer stops the iteration.
typedef int quorx_callback_t(quorx_callback_param_t* param);

// The state of one quorx_replace, handed to its callback as arg.
struct replace_type_t {
    int error;       // 0, or -1 once something did not fit
    int limit;       // replacements still allowed; 0 means no limit
    int last_match;  // offset just past the previous match
    const char* replace_string;
    char* dst;      // next write position
    char* dst_end;  // one past the destination's last byte
};

// A span array for n spans. PCRE works in three integers per span, so the
// array is larger than n quorx_match_t; a caller's own array passed with a
// count n must be at least this large. NULL when memory runs out.
quorx_match_t* quorx_match_init(int n);
int quorx_match_destroy(quorx_match_t* rmatch);

// Compiles reg with the PCRE compile options `option`. On failure answers
// NULL and points *errinfo (when errinfo is given) at a static text.
quorx_t* quorx_init(const char* reg, const char** errinfo, int option);
int quorx_destroy(quorx_t* re);

// One search from the start of the text: the number of spans set (n when
// the array was too small for every group) or a negative code. The matcher
// recurses on the calling thread's stack; a subject that would need more of
// it than the thread has left answers PCRE_ERROR_RECURSIONLIMIT.
int quorx_search(const quorx_t* re, const char* src, int src_size, quorx_match_t* rmatch, int n,
                 int option);
// Like quorx_search, but only a first match spanning the whole text counts;
// otherwise -1, or the code of the limit that stopped the search before it
// could tell. rmatch may be NULL (or n 0): a temporary array is used.
int quorx_match(const quorx_t* re, const char* src, int src_size, quorx_match_t* rmatch, int n,
                int option);
// Calls callback for every match, left to right; each search sees the rest
// of the text as a text of its own, and an empty match moves on by one
// byte. Answers the number of matches handed to the callback, or the code
// of a limit that stopped a search before it could tell whether the rest
// holds a match (the callback may have seen earlier matches).
int quorx_search_all(const quorx_t* re, const char* src, int src_size, quorx_callback_t* callback,
                     void* arg, int option);
// Calls callback for every piece between separators: entry 0 is the piece,
// entries 1 and on the separator and its groups (-1, -1 for the last
// piece). Answers the number of pieces, or the code of a limit that stopped
// a search before it could tell (no last piece is handed over then).
int quorx_split(const quorx_t* re, const char* src, int src_size, quorx_callback_t* callback,
                void* arg, int option);
// Writes src with its matches replaced by replace_string (\1 to \9 name
// groups) into dst, not NUL-terminated: the bytes written, or
// QUORX_DST_TOO_SMALL when the result does not fit, or the code of a limit
// that stopped a search before it could tell (dst then holds nothing of
// use). limit 0 replaces every match, k at most the first k.
int quorx_replace(const quorx_t* re, const char* src, int src_size, const char* replace_string,
                  char* dst, int dst_size, int limit, int option);

// The text of a result code.
const char* quorx_error(int err);
