// Log line layouts: a pattern of items (%L level name, %D date and time, %P
// process name, %T thread id, %R message, ...) turned into one line ending
// in a newline in the event's render buffer. A layout holds only its two
// patterns, set while the library opens; rendering writes into the calling
// thread's event, so one layout serves all threads at once.
#pragma once

#include <sys/time.h>
#include <time.h>

#include "qvlib/src/vexlog/xlock.h"

namespace vexspace {

class Event;

// strftime format of the item %Y (process-wide, initially empty). It may
// be set while other threads render lines, so it is read and written under
// its lock.
extern xmutex_t vexlog_time_format_lock;
extern char vexlog_time_format[128] GUARDED_BY(vexlog_time_format_lock);

class Layout {
public:
    static constexpr int MAXPATTERNSIZE = 1024;

    Layout();
    // Renders the line into the event's render buffer and stores its length;
    // -1 when the buffer's capacity is 1 or less, else 0.
    virtual int format(Event* evt);
    // Renders every context pair with the NDC pattern into buf (room size);
    // answers the length written.
    virtual int fmtpattern(Event* evt, char* buf, int size);
    virtual ~Layout();

    // Patterns are copied, cut to 1023 characters; each answers 0.
    int setPattern(const char* pattern, const char* ndc);
    int setPattern(const char* pattern);
    int setNdcPattern(const char* ndc);
    const char* pattern() const { return _pattern; }
    const char* ndcPattern() const { return _ndcpattern; }

    // Sets the format of %Y, cut to 127 characters; 0.
    static int setTimeFormat(const char* format);
    // Copies the format of %Y into buf (size bytes, cut to fit).
    static void getTimeFormat(char* buf, int size);

private:
    char _pattern[MAXPATTERNSIZE];
    char _ndcpattern[MAXPATTERNSIZE];
};

// The process-wide default layout, made on first use.
Layout* vexlog_get_def_layout();
void vexlog_del_def_layout();

// "%02d-%02d %02d:%02d:%02d:%03d" of the local time with milliseconds.
int xfmtime(char* buf, int size, const struct timeval& tv);
// "%02d-%02d %02d:%02d:%02d" of the local time.
int xfmtime(char* buf, int size, time_t t);
// Copies len bytes of src, at most size - 1, and terminates; answers the
// count copied.
int xstrcpy(char* dst, int size, const char* src, int len);
int xstrcpy(char* dst, int size, const char* src);

}  // namespace vexspace
