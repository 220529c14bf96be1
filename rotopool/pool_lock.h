// The lock of the connection pool and of the authentication layer above it:
// a mutex clang's thread-safety analysis can follow, its scoped hold, and a
// condition variable that waits on that hold. Any thread may use them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vask/thread/thread_annotations.h"

class CAPABILITY("mutex") pool_mutex {
public:
    pool_mutex() = default;
    pool_mutex(const pool_mutex&) = delete;
    pool_mutex& operator=(const pool_mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

private:
    friend class pool_lock;
    std::mutex m_mutex;
};

class SCOPED_CAPABILITY pool_lock {
public:
    explicit pool_lock(pool_mutex& mutex) ACQUIRE(mutex) : m_hold(mutex.m_mutex) {}
    ~pool_lock() RELEASE() {}
    pool_lock(const pool_lock&) = delete;
    pool_lock& operator=(const pool_lock&) = delete;

    // Releases the mutex while waiting and holds it again on return; true
    // when woken before the limit (or spuriously).
    bool wait_for(std::condition_variable& condition, std::chrono::milliseconds limit) {
        return condition.wait_for(m_hold, limit) == std::cv_status::no_timeout;
    }

private:
    std::unique_lock<std::mutex> m_hold;
};
