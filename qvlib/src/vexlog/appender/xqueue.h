// The bounded queues between logging threads and the threads that write
// their lines out (the asynchronous file writer, the log-server senders).
// XQueue is a plain ring of values with no lock: one thread at a time.
// XSigQu wraps it with a mutex and a condition so that any number of
// producers and consumers may use it; it never owns what the values point
// to.
#pragma once

#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include "qvlib/src/vexlog/xlock.h"

namespace vexspace {

// The two indices move downwards and chase each other: a value is stored at
// the front index before it moves, and taken at the back index after it
// moves, so values come out in the order they went in.
template <typename T>
class XQueue {
public:
    XQueue() = default;
    ~XQueue() { destroy(); }
    XQueue(const XQueue&) = delete;
    XQueue& operator=(const XQueue&) = delete;

    // -1 for a capacity of 1 or less or when the array cannot be had.
    int create(int cap) {
        if (cap <= 1) {
            return -1;
        }
        destroy();
        clear();
        _items = static_cast<T*>(malloc(sizeof(T) * static_cast<size_t>(cap)));
        if (_items == nullptr) {
            return -1;
        }
        _capacity = cap;
        return 0;
    }
    // Forgets every value held.
    void clear() {
        _size = 0;
        _front = 0;
        _back = 1;
    }
    void destroy() {
        free(_items);
        _items = nullptr;
        _capacity = 0;
        clear();
    }
    bool empty() const { return _size == 0; }
    bool full() const { return _size == _capacity; }
    int size() const { return _size; }
    int capacity() const { return _capacity; }

    int push_front(const T& value) {
        if (full()) {
            return -1;
        }
        _items[_front] = value;
        ++_size;
        _front = _front == 0 ? _capacity - 1 : _front - 1;
        return 0;
    }
    int pop_back(T& value) {
        if (empty()) {
            return -1;
        }
        _back = _back == 0 ? _capacity - 1 : _back - 1;
        value = _items[_back];
        --_size;
        return 0;
    }
    // Takes up to n values, oldest first; answers how many.
    int pop_backs(T* values, int n) {
        int taken = 0;
        while (taken < n && pop_back(values[taken]) == 0) {
            ++taken;
        }
        return taken;
    }

private:
    int _capacity = 0;
    int _size = 0;
    int _front = 0;
    int _back = 1;
    T* _items = nullptr;
};

template <typename T>
class XSigQu {
public:
    XSigQu() = default;
    ~XSigQu() { destroy(); }
    XSigQu(const XSigQu&) = delete;
    XSigQu& operator=(const XSigQu&) = delete;

    // -1 when already created or the ring cannot be made. Made and
    // destroyed by the owner while no other thread uses the queue.
    int create(int cap) NO_THREAD_SAFETY_ANALYSIS {
        if (_created) {
            return -1;
        }
        pthread_mutex_init(&_mutex, nullptr);
        // Waits are measured on the monotonic clock, so a change of the
        // wall clock neither stretches nor cuts them.
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&_cond, &attr);
        pthread_condattr_destroy(&attr);
        _created = true;
        _wait = true;
        return _queue.create(cap);
    }
    void destroy() NO_THREAD_SAFETY_ANALYSIS {
        if (!_created) {
            return;
        }
        pthread_cond_destroy(&_cond);
        pthread_mutex_destroy(&_mutex);
        _created = false;
        _queue.destroy();
    }

    // -1 when full; a waiting consumer is woken otherwise.
    int push_front(const T& value) EXCLUDES(_mutex) {
        xAutoLock guard(&_mutex);
        int result = _queue.push_front(value);
        if (result == 0) {
            pthread_cond_signal(&_cond);
        }
        return result;
    }
    // Takes up to n values. With timeout above 0, an empty queue and waiting
    // allowed, waits once for at most timeout seconds (a push, wake() or
    // the time limit ends the wait). Answers how many were taken.
    int pop_backs(T* values, int n, int timeout) EXCLUDES(_mutex) {
        xAutoLock guard(&_mutex);
        if (timeout > 0 && _queue.empty() && _wait) {
            struct timespec until;
            clock_gettime(CLOCK_MONOTONIC, &until);
            until.tv_sec += timeout;
            pthread_cond_timedwait(&_cond, &_mutex, &until);
        }
        int taken = _queue.pop_backs(values, n);
        _handed += taken;
        return taken;
    }
    // The consumer has finished with n values it took.
    void done(int n) {
        xAutoLock guard(&_mutex);
        _handed -= n;
    }
    int size() {
        xAutoLock guard(&_mutex);
        return _queue.size();
    }
    // Values queued or taken and not yet done: what a drain waits for.
    int pending() {
        xAutoLock guard(&_mutex);
        return _queue.size() + _handed;
    }
    // Stops consumers from sleeping from now on and wakes the one that is.
    void wake() {
        xAutoLock guard(&_mutex);
        _wait = false;
        pthread_cond_broadcast(&_cond);
    }
    bool created() const { return _created; }

private:
    xmutex_t _mutex;
    XQueue<T> _queue GUARDED_BY(_mutex);
    pthread_cond_t _cond;
    bool _created = false;  // set and cleared by the owner alone
    bool _wait GUARDED_BY(_mutex) = false;
    int _handed GUARDED_BY(_mutex) = 0;
};

}  // namespace vexspace
