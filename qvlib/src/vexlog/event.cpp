/*
 * Keeps one event per thread under a single pthread key. getEvent creates the key once, makes the
 * calling thread's event on first use and stores it under the key, whose destructor delete_event
 * frees it at thread exit. Buffer capacities come from two process-wide atomics read at
 * construction, so setMaxLogLength reaches only events made later.
 */
#include "qvlib/src/vexlog/event.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

namespace vexspace {

std::atomic<int> vexlog_event_max_msgsize{2048};
std::atomic<int> vexlog_event_max_render_msgsize{2048};

namespace {

const int kDefaultLength = 2048;

pthread_key_t g_event_key;
pthread_once_t g_event_once = PTHREAD_ONCE_INIT;
std::atomic<bool> g_event_key_made{false};

void delete_event(void* event) {
    delete static_cast<Event*>(event);
}

void make_event_key() {
    // The result is stored because pthread_once runs this only once; later calls read it to learn
    // that the key could not be made.
    g_event_key_made.store(pthread_key_create(&g_event_key, delete_event) == 0);
}

char* allocate_buffer(int capacity, int* size) {
    char* buffer =
        capacity > 0 ? static_cast<char*>(malloc(static_cast<size_t>(capacity))) : nullptr;
    *size = buffer != nullptr ? capacity : 0;
    if (buffer != nullptr) {
        buffer[0] = '\0';
    }
    return buffer;
}

void copy_cut(char* dst, size_t size, const char* src) {
    snprintf(dst, size, "%s", src != nullptr ? src : "");
}

}  // namespace

Event::Event() {
    _msgbuf = allocate_buffer(vexlog_event_max_msgsize.load(), &_msgbuf_size);
    _renderbuf = allocate_buffer(vexlog_event_max_render_msgsize.load(), &_renderbuf_size);
}

Event::~Event() {
    free(_msgbuf);
    free(_renderbuf);
}

Event* Event::getEvent() {
    pthread_once(&g_event_once, make_event_key);
    // Without a key every call answers null, and Category::print then answers -1.
    if (!g_event_key_made.load()) {
        return nullptr;
    }
    Event* event = static_cast<Event*>(pthread_getspecific(g_event_key));
    if (event != nullptr) {
        return event;
    }
    event = new (std::nothrow) Event();
    if (event == nullptr) {
        return nullptr;
    }
    // The kernel's thread id from gettid, not the pthread handle.
    event->_thread_id = static_cast<unsigned long long>(syscall(SYS_gettid));
    // If storing fails, the event is freed here, since the key's destructor would never see it.
    if (pthread_setspecific(g_event_key, event) != 0) {
        delete event;
        return nullptr;
    }
    return event;
}

void Event::freeEvent() {
    if (!g_event_key_made.load()) {
        return;
    }
    Event* event = static_cast<Event*>(pthread_getspecific(g_event_key));
    if (event != nullptr) {
        // The key is cleared first, so the thread-exit destructor does not free the event a second
        // time.
        pthread_setspecific(g_event_key, nullptr);
        delete event;
    }
}

int Event::reset_event_key() {
    pthread_once(&g_event_once, make_event_key);
    if (g_event_key_made.load()) {
        pthread_key_delete(g_event_key);
    }
    // Afterwards each thread's next getEvent makes a new event.
    g_event_key_made.store(pthread_key_create(&g_event_key, delete_event) == 0);
    return g_event_key_made.load() ? 0 : -1;
}

int Event::setMaxLogLength(int n) {
    // For example, 0 or 8 gives 2048 and 9 gives 9; both buffers get the same capacity.
    int length = n <= 8 ? kDefaultLength : n;
    vexlog_event_max_msgsize.store(length);
    vexlog_event_max_render_msgsize.store(length);
    return length;
}

int Event::push(const char* key, const char* value) {
    if (_ndc_num >= MAXNDC) {
        return -1;
    }
    copy_cut(_ndc[_ndc_num].key, sizeof(_ndc[_ndc_num].key), key);
    copy_cut(_ndc[_ndc_num].value, sizeof(_ndc[_ndc_num].value), value);
    ++_ndc_num;
    return 0;
}

int Event::setLogVersion(int version) {
    _log_version = version;
    return 0;
}

int Event::setLogType(const char* type) {
    copy_cut(_log_type, sizeof(_log_type), type);
    return 0;
}

// The buffers and their capacities stay; only lengths and first bytes are cleared. _thread_id and
// _procname stay as well.
void Event::reset() {
    _ndc_num = 0;
    _msgbuf_len = 0;
    if (_msgbuf != nullptr) {
        _msgbuf[0] = '\0';
    }
    _renderbuf_len = 0;
    if (_renderbuf != nullptr) {
        _renderbuf[0] = '\0';
    }
    _cur_appender = nullptr;
    _log_version = -1;
    _log_type[0] = '\0';
}

}  // namespace vexspace
