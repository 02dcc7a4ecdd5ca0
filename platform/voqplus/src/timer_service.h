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

    using NowFunction = uint64_t (*)(void* context);

    int addTimer(uint32_t first, uint32_t period, const RegistrationPtr& reg, std::vector<uint8_t> payload);
    // Timers are due on this clock (milliseconds); null returns to the steady clock.
    void setClock(NowFunction now, void* context);
    // Wakes the timer thread to run what the clock's advance made due.
    void clockAdvanced();
    // Removes the timers of that callback (any when null) and user; returns their registrations, also that of
    // a timer whose callback is running.
    std::vector<RegistrationPtr> cancel(VoqCallback callback, void* user);
    // Runs `task` on the timer thread as soon as possible.
    void post(std::function<void()> task);

private:
    TimerService();
    void run();
    // Under mutex_.
    uint64_t nowMs() const;

    struct Timer {
        int id;
        uint32_t period;
        RegistrationPtr reg;
        std::vector<uint8_t> payload;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    // Keyed by the due time in milliseconds on the timers' clock.
    std::multimap<uint64_t, Timer> timers_;
    NowFunction now_ = nullptr;
    void* nowContext_ = nullptr;
    std::vector<std::function<void()>> tasks_;
    RegistrationPtr running_; // the timer whose callback runs now
    int nextId_ = 1;
    std::thread thread_;
};

} // namespace voqplus::detail
