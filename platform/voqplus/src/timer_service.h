#pragma once
// The library's timer thread: System timers and callbacks that must not run on the caller's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "gate.h"

namespace voqplus::detail {

class TimerService {
public:
    using Clock = std::chrono::steady_clock;
    static TimerService& instance();

    int addTimer(uint32_t first, uint32_t period, const RegistrationPtr& reg, std::vector<uint8_t> payload);
    // Removes the timers of that callback (any when null) and user; returns their registrations, also that of
    // a timer whose callback is running.
    std::vector<RegistrationPtr> cancel(VoqCallback callback, void* user);
    // Runs `task` on the timer thread as soon as possible.
    void post(std::function<void()> task);

private:
    TimerService();
    void run();

    struct Timer {
        int id;
        uint32_t period;
        RegistrationPtr reg;
        std::vector<uint8_t> payload;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, Timer> timers_;
    std::vector<std::function<void()>> tasks_;
    RegistrationPtr running_; // the timer whose callback runs now
    int nextId_ = 1;
    std::thread thread_;
};

} // namespace voqplus::detail
