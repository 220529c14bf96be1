// Lock helpers of the logging library: a counter changed only under its own
// mutex, and a scoped lock. Any thread may use them.
#pragma once

#include <pthread.h>

class xAutoLock {
public:
    explicit xAutoLock(pthread_mutex_t* mutex) : _mutex(mutex) { pthread_mutex_lock(_mutex); }
    ~xAutoLock() { pthread_mutex_unlock(_mutex); }
    xAutoLock(const xAutoLock&) = delete;
    xAutoLock& operator=(const xAutoLock&) = delete;

private:
    pthread_mutex_t* _mutex;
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
    pthread_mutex_t* mutex() { return &_mutex; }
    int cntLocked() const { return _value; }

private:
    pthread_mutex_t _mutex;
    int _value = 0;
};
