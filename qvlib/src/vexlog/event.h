// One message of one thread: level, time, process name, thread id, context
// pairs, the formatted message and the rendered line, in buffers allocated
// once when the event is made. Each thread has its own event (getEvent), so
// formatting and rendering need no lock; an event is used by one thread at a
// time.
#pragma once

#include <sys/time.h>

#include <atomic>

namespace vexspace {

class Appender;

// Capacities given to events made from now on (2048 at start).
extern std::atomic<int> vexlog_event_max_msgsize;
extern std::atomic<int> vexlog_event_max_render_msgsize;

class Event {
public:
    static constexpr int MAXNDC = 32;
    static constexpr int NDCSIZE = 64;

    struct ndc_t {
        char key[NDCSIZE];
        char value[NDCSIZE];
    };

    // Buffers with the current process-wide capacities; a buffer that cannot
    // be allocated has capacity 0.
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // The calling thread's event, made on first use; null when it cannot be
    // made. Freed when the thread ends.
    static Event* getEvent();
    // Frees the calling thread's event now.
    static void freeEvent();
    // Deletes and re-creates the key of the per-thread events; the events of
    // other threads are dropped without being freed.
    static int reset_event_key();
    // Sets both capacities for events made later to n, or to 2048 when n is
    // 8 or less; answers the new value.
    static int setMaxLogLength(int n);

    // Appends a context pair, each text cut to 63 characters; -1 when 32
    // pairs are held, else 0.
    int push(const char* key, const char* value);
    int setLogVersion(int version);
    // Cut to 63 characters.
    int setLogType(const char* type);
    // No pairs, empty message and line, no current output, version -1,
    // empty type.
    void reset();

    int _level = 0;
    int _log_version = -1;
    char _log_type[64] = {};
    struct timeval _tv = {};
    char _procname[64] = {};
    unsigned long long _thread_id = 0;
    ndc_t _ndc[MAXNDC] = {};
    int _ndc_num = 0;
    char* _msgbuf = nullptr;
    int _msgbuf_size = 0;
    int _msgbuf_len = 0;
    char* _renderbuf = nullptr;
    int _renderbuf_size = 0;
    int _renderbuf_len = 0;
    Appender* _cur_appender = nullptr;  // the output queueing this event
};

}  // namespace vexspace
