#include "quorx/quorx.h"

#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// PCRE's matcher recurses on the caller's stack, a level per step it may
// have to go back to: (a|b)*c takes two per character of the subject, so a
// long subject would run the thread out of stack. Each search is given a
// recursion limit that fits the stack left to the calling thread; a search
// that needs more answers PCRE_ERROR_RECURSIONLIMIT.

// Stack kept for what runs beside the matcher's levels: PCRE's own entry,
// a signal handler that lands while the matcher is deep, and the program
// arguments and environment that the main thread's reported stack leaves
// out. At most this much, and never more than a quarter of what is left:
// a fixed amount would leave a small thread no level at all, where a short
// subject needs only a few.
const size_t k_stack_reserve = 128 * 1024;
const size_t k_stack_reserve_share = 4;

// Bytes of stack one level of the matcher takes, as PCRE reports it to the
// call below; 0 when this PCRE keeps its levels on the heap.
size_t level_size() {
    static const size_t size = [] {
        int on_stack = 0;
        if (pcre_config(PCRE_CONFIG_STACKRECURSE, &on_stack) != 0 || on_stack == 0)
            return size_t(0);
        int rc = pcre_exec(NULL, NULL, NULL, -999, -999, 0, NULL, 0);
        return rc < 0 ? static_cast<size_t>(-rc) : size_t(0);
    }();
    return size;
}

// PCRE's own limit, the most a search is ever allowed.
unsigned long default_limit() {
    static const unsigned long limit = [] {
        unsigned long configured = 0;
        if (pcre_config(PCRE_CONFIG_MATCH_LIMIT_RECURSION, &configured) != 0) return 10000000UL;
        return configured;
    }();
    return limit;
}

// The lowest address the calling thread's stack may grow down to (its guard
// left out), found once per thread; 0 when the thread library cannot tell.
uintptr_t stack_floor() {
    thread_local uintptr_t floor = 0;
    thread_local bool known = false;
    if (!known) {
        known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* low = NULL;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &low, &size) == 0)
                floor = reinterpret_cast<uintptr_t>(low);
            pthread_attr_destroy(&attr);
        }
    }
    return floor;
}

// The recursion limit for a search started from this frame; 0 to leave
// PCRE's own.
unsigned long recursion_limit() {
    size_t level = level_size();
    if (level == 0) return 0;
    // The frame's own address: a local variable may live on a sanitizer's
    // side stack instead.
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t floor = stack_floor();
    // An unknown stack is taken to hold 1 MiB below this frame, well under
    // what threads are given.
    if (floor == 0 || floor >= here) floor = here - (here < 1048576 ? here : 1048576);
    size_t room = here - floor;
    size_t reserve = room / k_stack_reserve_share;
    if (reserve > k_stack_reserve) reserve = k_stack_reserve;
    unsigned long limit = (room - reserve) / level;
    if (limit < 1) limit = 1;
    return limit < default_limit() ? limit : default_limit();
}

// PCRE fills two integers per span and uses a third per span as work
// space, all in one vector.
int* ovector_of(quorx_match_t* rmatch) {
    return reinterpret_cast<int*>(rmatch);
}

// A search stopped by one of the matcher's limits has not found out whether
// the text matches there.
bool is_limit(int rc) {
    return rc == PCRE_ERROR_RECURSIONLIMIT || rc == PCRE_ERROR_MATCHLIMIT;
}

// The number of groups, or PCRE's negative code for a handle it refuses.
int capture_count(const quorx_t* re) {
    int count = 0;
    int rc = pcre_fullinfo(re->_re, re->_extra, PCRE_INFO_CAPTURECOUNT, &count);
    return rc != 0 ? rc : count;
}

// Adds offset to both ends of the first n spans, turning offsets in the rest
// of the text into offsets in the whole text.
void shift_spans(quorx_match_t* spans, int n, int offset) {
    for (int i = 0; i < n; ++i) {
        spans[i].match_begin += offset;
        spans[i].match_end += offset;
    }
}

// Copies len bytes when they fit before the destination's end.
bool put(replace_type_t* state, const char* from, int len) {
    if (len <= 0) return true;
    if (len > state->dst_end - state->dst) return false;
    memcpy(state->dst, from, len);
    state->dst += len;
    return true;
}

int replace_callback(quorx_callback_param_t* param) {
    replace_type_t* state = static_cast<replace_type_t*>(param->arg);
    const quorx_match_t& whole = param->rmatch[0];
    if (!put(state, param->src + state->last_match, whole.match_begin - state->last_match)) {
        state->error = -1;
    }
    state->last_match = whole.match_end;

    for (const char* t = state->replace_string; *t != '\0'; ++t) {
        if (t[0] == '\\' && t[1] >= '1' && t[1] <= '9' && t[1] - '0' < param->nrmatch) {
            const quorx_match_t& group = param->rmatch[t[1] - '0'];
            int len = group.match_end - group.match_begin;
            if (group.match_begin >= 0 && len > 0) {
                int room = static_cast<int>(state->dst_end - state->dst);
                if (len > room) {
                    put(state, param->src + group.match_begin, room);
                    state->error = -1;
                } else {
                    put(state, param->src + group.match_begin, len);
                }
            }
            ++t;
        } else if (!put(state, t, 1)) {
            // A cut replacement is a failed one: the caller must not take
            // a shortened text for the result.
            state->error = -1;
            break;
        }
    }

    if (state->limit == 1) {
        if (!put(state, param->src + whole.match_end, param->src_size - whole.match_end)) {
            state->error = -1;
        }
        return -1;
    }
    if (state->error != 0) return -1;
    if (state->limit > 1) --state->limit;
    return 0;
}

}  // namespace

quorx_match_t* quorx_match_init(int n) {
    if (n < 0) return NULL;
    size_t bytes = (static_cast<size_t>(n) / 2 + 1) * 24;
    return static_cast<quorx_match_t*>(malloc(bytes));
}

int quorx_match_destroy(quorx_match_t* rmatch) {
    free(rmatch);
    return 0;
}

quorx_t* quorx_init(const char* reg, const char** errinfo, int option) {
    const char* unused = NULL;
    if (errinfo == NULL) errinfo = &unused;
    *errinfo = NULL;
    if (reg == NULL) {
        *errinfo = "reg is NULL";
        return NULL;
    }
    quorx_t* re = static_cast<quorx_t*>(malloc(sizeof(quorx_t)));
    if (re == NULL) {
        *errinfo = "failed to get memory";
        return NULL;
    }
    int erroffset = 0;
    re->_re = pcre_compile(reg, option, errinfo, &erroffset, NULL);
    if (re->_re == NULL) {
        free(re);
        return NULL;
    }
    re->_extra = pcre_study(re->_re, 0, errinfo);
    if (*errinfo != NULL) {
        pcre_free(re->_re);
        free(re);
        return NULL;
    }
    return re;
}

int quorx_destroy(quorx_t* re) {
    if (re == NULL) return 0;
    if (re->_extra != NULL) pcre_free_study(re->_extra);
    pcre_free(re->_re);
    free(re);
    return 0;
}

int quorx_search(const quorx_t* re, const char* src, int src_size, quorx_match_t* rmatch, int n,
                 int option) {
    if (re == NULL || src == NULL || src_size < 0) return QUORX_BAD_ARGUMENT;
    // Three integers per span must still be an int. Any negative count is
    // refused by the matcher alike; only its product could overflow.
    if (n > INT_MAX / 3) return QUORX_BAD_ARGUMENT;
    int ovecsize = n < 0 ? -1 : 3 * n;
    // The study data with this search's recursion limit: a copy, since a
    // handle is shared by threads with stacks of their own, and made here
    // when studying found nothing to add.
    pcre_extra extra;
    if (re->_extra != NULL) {
        extra = *re->_extra;
    } else {
        memset(&extra, 0, sizeof(extra));
    }
    unsigned long limit = recursion_limit();
    if (limit != 0) {
        extra.flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        extra.match_limit_recursion = limit;
    }
    int rc = pcre_exec(re->_re, &extra, src, src_size, 0, option, ovector_of(rmatch), ovecsize);
    return rc == 0 ? n : rc;
}

int quorx_match(const quorx_t* re, const char* src, int src_size, quorx_match_t* rmatch, int n,
                int option) {
    if (re == NULL || src == NULL || src_size < 0) return QUORX_BAD_ARGUMENT;
    quorx_match_t* own = NULL;
    if (rmatch == NULL || n == 0) {
        int groups = capture_count(re);
        if (groups < 0) return groups;
        n = groups + 1;
        own = quorx_match_init(n);
        if (own == NULL) return QUORX_NO_MEMORY;
        rmatch = own;
    }
    int rc = quorx_search(re, src, src_size, rmatch, n, option);
    bool whole = rc >= 1 && rmatch[0].match_begin == 0 && rmatch[0].match_end == src_size;
    quorx_match_destroy(own);
    if (whole) return rc;
    // Its code says so, where -1 would claim the text does not match.
    if (is_limit(rc)) return rc;
    return PCRE_ERROR_NOMATCH;
}

int quorx_search_all(const quorx_t* re, const char* src, int src_size, quorx_callback_t* callback,
                     void* arg, int option) {
    if (re == NULL || callback == NULL || src_size < 0) return QUORX_BAD_ARGUMENT;
    int groups = capture_count(re);
    if (groups < 0) return groups;
    int n = groups + 1;
    quorx_match_t* spans = quorx_match_init(n);
    if (spans == NULL) return QUORX_NO_MEMORY;
    int count = 0;
    int offset = 0;
    if (src != NULL) {
        do {
            int rc = quorx_search(re, src + offset, src_size - offset, spans, n, option);
            // A count would claim the text holds no further match.
            if (is_limit(rc)) count = rc;
            if (rc < 0) break;
            ++count;
            shift_spans(spans, rc, offset);
            int next = spans[0].match_end;
            if (spans[0].match_begin == spans[0].match_end) ++next;
            quorx_callback_param_t param = {spans, src, arg, rc, src_size};
            if (callback(&param) < 0) break;
            offset = next;
        } while (offset < src_size);
    }
    quorx_match_destroy(spans);
    return count;
}

int quorx_split(const quorx_t* re, const char* src, int src_size, quorx_callback_t* callback,
                void* arg, int option) {
    if (re == NULL || src == NULL || callback == NULL || src_size < 0) return QUORX_BAD_ARGUMENT;
    int groups = capture_count(re);
    if (groups < 0) return groups;
    int n = groups + 1;
    // Entry 0 is the piece, entries 1 and on the separator.
    quorx_match_t* spans = quorx_match_init(n + 1);
    if (spans == NULL) return QUORX_NO_MEMORY;
    int count = 0;
    int offset = 0;
    while (offset < src_size) {
        int rc = quorx_search(re, src + offset, src_size - offset, spans + 1, n, option);
        // The rest is not known to be one piece: no last piece, the code.
        if (is_limit(rc)) {
            quorx_match_destroy(spans);
            return rc;
        }
        if (rc < 0) break;
        ++count;
        shift_spans(spans + 1, rc, offset);
        spans[0].match_begin = offset;
        spans[0].match_end = spans[1].match_begin;
        int next = spans[1].match_end;
        if (spans[1].match_begin == spans[1].match_end) {
            // An empty separator would cut nothing: the piece takes the next
            // byte so the walk moves on; at the end of the text there is no
            // next byte to take.
            if (spans[0].match_end < src_size) ++spans[0].match_end;
            ++next;
        }
        quorx_callback_param_t param = {spans, src, arg, rc + 1, src_size};
        if (callback(&param) < 0) {
            quorx_match_destroy(spans);
            return count;
        }
        offset = next;
    }
    if (offset < src_size) {
        spans[0].match_begin = offset;
        spans[0].match_end = src_size;
        spans[1].match_begin = -1;
        spans[1].match_end = -1;
        ++count;
        quorx_callback_param_t param = {spans, src, arg, 1, src_size};
        callback(&param);
    }
    quorx_match_destroy(spans);
    return count;
}

int quorx_replace(const quorx_t* re, const char* src, int src_size, const char* replace_string,
                  char* dst, int dst_size, int limit, int option) {
    if (re == NULL || src == NULL || dst == NULL || replace_string == NULL || src_size <= 0 ||
        dst_size <= 0 || limit < 0) {
        return QUORX_BAD_ARGUMENT;
    }
    replace_type_t state = {0, limit, 0, replace_string, dst, dst + dst_size};
    int matches = quorx_search_all(re, src, src_size, replace_callback, &state, option);
    if (matches < 0) return matches;
    if (matches == 0) {
        if (dst_size < src_size) return QUORX_DST_TOO_SMALL;
        memcpy(dst, src, src_size);
        return src_size;
    }
    if (state.error != 0) return QUORX_DST_TOO_SMALL;
    // The callback of the last allowed replacement has written the rest.
    bool stopped_by_limit = limit > 0 && matches == limit;
    if (!stopped_by_limit && !put(&state, src + state.last_match, src_size - state.last_match)) {
        return QUORX_DST_TOO_SMALL;
    }
    return static_cast<int>(state.dst - dst);
}

const char* quorx_error(int err) {
    static const char* const kTexts[] = {
        "",
        "no match",
        "bad argument",
        "bad option",
        "bad magic",
        "unknown opcode",
        "no memory",
        "no substring",
        "match limit",
        "callout",
        "bad utf8",
        "bad utf8 offset",
        "partial",
        "bad partial",
        "internal error",
        "bad count",
        "dfa uitem",
        "dfa ucond",
        "dfa match limit",
        "dfa wssize",
        "dfa recurse",
        "recurse limit",
        "null wslimit",
        "bad newline",
    };
    if (err > 0) return "unknown error code";
    if (err < -23) return "buffer is too small";
    return kTexts[-err];
}
