/*
 * Renders log events into lines. format walks the layout's pattern, copying literal characters and
 * expanding each %-item into the event's render buffer, then ends the line with a newline and a
 * terminator and stores its length. Each write is clipped to the room left, through put_item,
 * xstrcpy or strftime. fmtpattern expands the event's context pairs for %N with the second
 * pattern. The %Y format is one process-wide string, copied under its lock each time it is used,
 * and the default layout is made on first use and shared behind a second lock.
 */
#include "qvlib/src/vexlog/layout.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "qvlib/src/vexlog/event.h"
#include "qvlib/src/vexlog/logstat.h"

namespace vexspace {

xmutex_t vexlog_time_format_lock = PTHREAD_MUTEX_INITIALIZER;
char vexlog_time_format[128] = "";

namespace {

// Renders level name, date, process name, thread id and message; the NDC pattern renders one pair
// as key, colon, value and a comma, e.g. "uid:42,".
const char kDefaultPattern[] = "%L: %D:  %P * %T %R";
const char kDefaultNdcPattern[] = "%K:%V,";

xmutex_t g_def_layout_lock = PTHREAD_MUTEX_INITIALIZER;
Layout* g_def_layout GUARDED_BY(g_def_layout_lock) = nullptr;

// A null pattern is stored as empty, and every pattern is cut to MAXPATTERNSIZE - 1 characters.
void copy_pattern(char* dst, const char* src) {
    xstrcpy(dst, Layout::MAXPATTERNSIZE, src != nullptr ? src : "");
}

// Writes one snprintf-style item at *p with the room left. An item whose
// whole text does not fit ends the line: *p becomes the capacity.
bool put_item(char* buf, int capacity, int* p, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

// When room is 0 or less nothing is written, but vsnprintf still measures the text. Example:
// capacity 10, *p 7, item "12345": room is 3, vsnprintf writes "12" and answers 5, and 7 + 5 > 10
// sets *p to 10 and answers false.
bool put_item(char* buf, int capacity, int* p, const char* fmt, ...) {
    int room = capacity - *p;
    va_list args;
    va_start(args, fmt);
    int len = room > 0 ? vsnprintf(buf + *p, static_cast<size_t>(room), fmt, args)
                       : vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    if (len < 0 || *p + len > capacity) {
        *p = capacity;
        return false;
    }
    *p += len;
    return true;
}

}  // namespace

Layout::Layout() {
    copy_pattern(_pattern, kDefaultPattern);
    copy_pattern(_ndcpattern, kDefaultNdcPattern);
}

Layout::~Layout() = default;

int Layout::setPattern(const char* pattern, const char* ndc) {
    copy_pattern(_pattern, pattern);
    copy_pattern(_ndcpattern, ndc);
    return 0;
}

int Layout::setPattern(const char* pattern) {
    copy_pattern(_pattern, pattern);
    return 0;
}

int Layout::setNdcPattern(const char* ndc) {
    copy_pattern(_ndcpattern, ndc);
    return 0;
}

// A null format stores an empty one, and %Y then writes nothing.
int Layout::setTimeFormat(const char* format) {
    xAutoLock hold(&vexlog_time_format_lock);
    xstrcpy(vexlog_time_format, sizeof(vexlog_time_format), format != nullptr ? format : "");
    return 0;
}

void Layout::getTimeFormat(char* buf, int size) {
    xAutoLock hold(&vexlog_time_format_lock);
    xstrcpy(buf, size, vexlog_time_format);
}

int Layout::format(Event* evt) {
    const int capacity = evt->_renderbuf_size;
    // At least two bytes are needed, because the tail always writes the newline and the
    // terminator.
    if (capacity <= 1 || evt->_renderbuf == nullptr) {
        return -1;
    }
    char* buf = evt->_renderbuf;
    int p = 0;
    bool walking = true;
    // Version 2 and type "ACC" put "2 ACC " ahead of the pattern's items.
    if (evt->_log_version >= 0 && evt->_log_type[0] != '\0') {
        walking = put_item(buf, capacity, &p, "%d", evt->_log_version) &&
                  put_item(buf, capacity, &p, " %s ", evt->_log_type);
    }
    // walking turns false only when a put_item item overflows; the %H, %R, %Y and %N items only
    // clip and never stop the walk.
    for (const char* c = _pattern; walking && *c != '\0'; ++c) {
        if (*c != '%') {
            if (p >= capacity) {
                break;
            }
            buf[p++] = *c;
            continue;
        }
        ++c;
        // A lone % at the end of the pattern is dropped.
        if (*c == '\0') {
            break;
        }
        char text[64];
        // A letter without a case, a second % among them, is consumed and writes nothing.
        switch (*c) {
            case 'A':
                xfmtime(text, sizeof(text), evt->_tv);
                walking = put_item(buf, capacity, &p, "%s", text);
                break;
            case 'D':
                xfmtime(text, sizeof(text), evt->_tv.tv_sec);
                walking = put_item(buf, capacity, &p, "%s", text);
                break;
            case 'L':
                walking = put_item(buf, capacity, &p, "%s",
                                   getLogName(static_cast<unsigned>(evt->_level)));
                break;
            case 'P':
                walking = put_item(buf, capacity, &p, "%s", evt->_procname);
                break;
            case 'T':
                walking =
                    put_item(buf, capacity, &p, "%u", static_cast<unsigned int>(evt->_thread_id));
                break;
            // Milliseconds of the event time, 0 to 999.
            case 'U':
                walking = put_item(buf, capacity, &p, "%lu",
                                   static_cast<unsigned long>(evt->_tv.tv_usec / 1000));
                break;
            case 'H': {
                char host[128];
                // On failure the host name is empty; the last byte is forced to a terminator
                // because a cut name need not end in one.
                if (gethostname(host, sizeof(host)) != 0) {
                    host[0] = '\0';
                }
                host[sizeof(host) - 1] = '\0';
                p += xstrcpy(buf + p, capacity - p, host);
                break;
            }
            // The message is copied by its stored length, not up to a terminator, and cut to the
            // room left minus one.
            case 'R':
                p += xstrcpy(buf + p, capacity - p, evt->_msgbuf != nullptr ? evt->_msgbuf : "",
                             evt->_msgbuf != nullptr ? evt->_msgbuf_len : 0);
                break;
            case 'Y': {
                char time_format[sizeof(vexlog_time_format)];
                // The copy is taken under the lock, so a concurrent setTimeFormat cannot change
                // the format while strftime reads it.
                getTimeFormat(time_format, sizeof(time_format));
                if (time_format[0] != '\0' && p < capacity) {
                    struct tm local;
                    time_t seconds = evt->_tv.tv_sec;
                    localtime_r(&seconds, &local);
                    // strftime answers 0 when the text does not fit, so nothing is counted then.
                    p += static_cast<int>(
                        strftime(buf + p, static_cast<size_t>(capacity - p), time_format, &local));
                }
                break;
            }
            case 'N':
                p += fmtpattern(evt, buf + p, capacity - p);
                break;
            default:
                break;
        }
    }
    // Keeps the last two bytes for the newline and the terminator, overwriting the last rendered
    // character when the line is full. Example: capacity 100 and p 99 move p to 98, so buf[98]
    // holds the newline, buf[99] the terminator, and the length is 99.
    if (p >= capacity - 1) {
        p = capacity - 2;
    }
    buf[p] = '\n';
    buf[p + 1] = '\0';
    // The length counts the newline but not the terminator.
    evt->_renderbuf_len = p + 1;
    return 0;
}

int Layout::fmtpattern(Event* evt, char* buf, int size) {
    if (size <= 0) {
        return 0;
    }
    int q = 0;
    // Each pair is rendered with the whole NDC pattern in turn, so the default gives
    // "uid:42,sid:7," for two pairs.
    for (int i = 0; i < evt->_ndc_num; ++i) {
        const Event::ndc_t& pair = evt->_ndc[i];
        for (const char* c = _ndcpattern; *c != '\0'; ++c) {
            const char* text = nullptr;
            if (*c != '%') {
                if (q >= size) {
                    return 0;
                }
                buf[q++] = *c;
                continue;
            }
            ++c;
            // A lone % at the end stops this pair's pattern; the next pair starts from the
            // beginning again.
            if (*c == '\0') {
                break;
            }
            // %K and %V insert the pair's key and value, %% a percent sign; any other letter is
            // skipped.
            if (*c == 'K') {
                text = pair.key;
            } else if (*c == 'V') {
                text = pair.value;
            } else if (*c == '%') {
                text = "%";
            } else {
                continue;
            }
            int len = static_cast<int>(strlen(text));
            // An item that does not fit is cut so the terminator lands at size - 1, and that
            // length is answered.
            if (q + len > size) {
                int kept = size - 1 - q;
                if (kept > 0) {
                    memcpy(buf + q, text, static_cast<size_t>(kept));
                }
                buf[size - 1] = '\0';
                return size - 1;
            }
            memcpy(buf + q, text, static_cast<size_t>(len));
            q += len;
        }
    }
    buf[q < size ? q : size - 1] = '\0';
    return q;
}

// A failed nothrow new leaves the pointer null, so the next call tries again.
Layout* vexlog_get_def_layout() {
    xAutoLock hold(&g_def_layout_lock);
    if (g_def_layout == nullptr) {
        g_def_layout = new (std::nothrow) Layout();
    }
    return g_def_layout;
}

// The next vexlog_get_def_layout call makes a fresh layout.
void vexlog_del_def_layout() {
    xAutoLock hold(&g_def_layout_lock);
    delete g_def_layout;
    g_def_layout = nullptr;
}

// A size of 0 or less writes nothing; the answer is snprintf's, the length the full text needs.
// The month is printed 1-based, so tm_mon 2 appears as 03.
int xfmtime(char* buf, int size, const struct timeval& tv) {
    struct tm local;
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    return snprintf(buf, static_cast<size_t>(size > 0 ? size : 0), "%02d-%02d %02d:%02d:%02d:%03d",
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(tv.tv_usec / 1000));
}

int xfmtime(char* buf, int size, time_t t) {
    struct tm local;
    localtime_r(&t, &local);
    return snprintf(buf, static_cast<size_t>(size > 0 ? size : 0), "%02d-%02d %02d:%02d:%02d",
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Example: size 4, src "hello", len 5: count is 3, dst becomes "hel" and the answer is 3. A
// negative len or a null src writes only the terminator.
int xstrcpy(char* dst, int size, const char* src, int len) {
    if (dst == nullptr || size <= 0) {
        return 0;
    }
    int count = len < size - 1 ? len : size - 1;
    if (count < 0 || src == nullptr) {
        count = 0;
    }
    if (count > 0) {
        memcpy(dst, src, static_cast<size_t>(count));
    }
    dst[count] = '\0';
    return count;
}

// A null src counts as empty.
int xstrcpy(char* dst, int size, const char* src) {
    return xstrcpy(dst, size, src, src != nullptr ? static_cast<int>(strlen(src)) : 0);
}

}  // namespace vexspace
