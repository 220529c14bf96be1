// Lock helpers of the logging library and the plain log: the mutex type
// clang's thread-safety analysis knows as a lock, the one scoped lock of
// the library, and a counter changed only under its own mutex. Any thread
// may use them.
#pragma once

#include <pthread.h>

#include "vask/thread/thread_annotations.h"

// A plain pthread mutex (same type, same initialiser) that the analysis
// treats as a lock, so fields can be GUARDED_BY it.
typedef pthread_mutex_t xmutex_t CAPABILITY("mutex");

class SCOPED_CAPABILITY xAutoLock {
public:
    explicit xAutoLock(xmutex_t* mutex) ACQUIRE(*mutex) : _mutex(mutex) {
        pthread_mutex_lock(_mutex);
    }
    ~xAutoLock() RELEASE() { pthread_mutex_unlock(_mutex); }
    xAutoLock(const xAutoLock&) = delete;
    xAutoLock& operator=(const xAutoLock&) = delete;

private:
    xmutex_t* _mutex;
};

class xAtomic {
public:
    xAtomic() { pthread_mutex_init(&_mutex, nullptr); }
    ~xAtomic() { pthread_mutex_destroy(&_mutex); }
    xAtomic(const xAtomic&) = delete;
    xAtomic& operator=(const xAtomic&) = delete;

    // Each answers the value after the change.
    int add() {
        xAutoLock guard(&_mutex);
        return ++_value;
    }
    int sub() {
        xAutoLock guard(&_mutex);
        return --_value;
    }
    int reset(int value) {
        xAutoLock guard(&_mutex);
        _value = value;
        return _value;
    }
    int cnt() {
        xAutoLock guard(&_mutex);
        return _value;
    }

    // For callers that hold mutex() across a longer step and read the value
    // inside it.
    xmutex_t* mutex() RETURN_CAPABILITY(_mutex) { return &_mutex; }
    int cntLocked() const REQUIRES(_mutex) { return _value; }

private:
    xmutex_t _mutex;
    int _value GUARDED_BY(_mutex) = 0;
};
