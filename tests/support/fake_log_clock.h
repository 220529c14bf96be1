// A stand-in for the logging library's clock and sleep (vexspace::xset_clock)
// for the life of the object: time stands still until the test moves it,
// and every sleep returns at once, counted, after moving the time on by its
// length. An optional hook runs inside each sleep with the number of sleeps
// so far, on the sleeping thread. One at a time per process.
#pragma once

#include <time.h>

#include <atomic>
#include <functional>

#include "qvlib/src/vexlog/xutil.h"

namespace vexlog_test {

class fake_log_clock {
public:
    // 2026-01-01 00:00:00 UTC, a plain second far from any edge.
    static constexpr time_t kStart = 1767225600;

    explicit fake_log_clock(time_t start = kStart) {
        _millis.store(static_cast<long long>(start) * 1000);
        _sleeps.store(0);
        _slept_ms.store(0);
        vexspace::xset_clock(&now, &sleep);
    }
    ~fake_log_clock() {
        vexspace::xset_clock(nullptr, nullptr);
        hook() = nullptr;
    }
    fake_log_clock(const fake_log_clock&) = delete;
    fake_log_clock& operator=(const fake_log_clock&) = delete;

    void advance_seconds(int seconds) { _millis.fetch_add(static_cast<long long>(seconds) * 1000); }
    time_t seconds() const { return now(); }
    int sleeps() const { return _sleeps.load(); }
    long long slept_ms() const { return _slept_ms.load(); }
    // Set before the code under test sleeps; called as hook(count).
    void on_sleep(std::function<void(int)> hook_fn) { hook() = std::move(hook_fn); }

private:
    static time_t now() { return static_cast<time_t>(_millis.load() / 1000); }
    static void sleep(int ms) {
        _millis.fetch_add(ms);
        _slept_ms.fetch_add(ms);
        int count = _sleeps.fetch_add(1) + 1;
        if (hook()) hook()(count);
    }
    static std::function<void(int)>& hook() {
        static std::function<void(int)> fn;
        return fn;
    }

    static inline std::atomic<long long> _millis{0};
    static inline std::atomic<int> _sleeps{0};
    static inline std::atomic<long long> _slept_ms{0};
};

}  // namespace vexlog_test
