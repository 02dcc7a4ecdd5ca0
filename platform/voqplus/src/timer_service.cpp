#include "timer_service.h"

#include <algorithm>
#include <pthread.h>

namespace voqplus::detail {

TimerService& TimerService::instance() {
    static TimerService* service = new TimerService; // its thread runs until the process ends
    return *service;
}

TimerService::TimerService() {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "voqplus timers");
    thread_.detach();
}

int TimerService::addTimer(uint32_t first, uint32_t period, const RegistrationPtr& reg,
                           std::vector<uint8_t> payload) {
    std::lock_guard lock(mutex_);
    const int id = nextId_++;
    if (nextId_ <= 0) {
        nextId_ = 1;
    }
    timers_.emplace(nowMs() + first, Timer{id, period, reg, std::move(payload)});
    wake_.notify_all();
    return id;
}

void TimerService::setClock(NowFunction now, void* context) {
    std::lock_guard lock(mutex_);
    now_ = now;
    nowContext_ = context;
    wake_.notify_all();
}

void TimerService::clockAdvanced() {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

uint64_t TimerService::nowMs() const {
    if (now_ != nullptr) {
        return now_(nowContext_);
    }
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

std::vector<RegistrationPtr> TimerService::cancel(VoqCallback callback, void* user) {
    std::vector<RegistrationPtr> removed;
    std::lock_guard lock(mutex_);
    auto matches = [&](const RegistrationPtr& reg) {
        return reg && reg->user == user && (callback == nullptr || reg->callback == callback);
    };
    if (matches(running_)) {
        removed.push_back(running_);
    }
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (matches(it->second.reg)) {
            removed.push_back(it->second.reg);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

void TimerService::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
}

void TimerService::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!tasks_.empty()) {
            auto tasks = std::move(tasks_);
            tasks_.clear();
            lock.unlock();
            for (auto& task : tasks) {
                task();
            }
            lock.lock();
            continue;
        }
        if (timers_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = timers_.begin();
        const uint64_t now = nowMs();
        if (first->first > now) {
            // A clock of the caller's own only moves when it says so (clockAdvanced wakes the thread).
            if (now_ != nullptr) {
                wake_.wait(lock);
            } else {
                wake_.wait_until(lock, Clock::time_point(std::chrono::milliseconds(first->first)));
            }
            continue;
        }
        Timer timer = std::move(first->second);
        const uint64_t due = first->first;
        timers_.erase(first);
        if (timer.period > 0) {
            timers_.emplace(std::max(due + timer.period, now),
                            Timer{timer.id, timer.period, timer.reg, timer.payload});
        }
        running_ = timer.reg;
        lock.unlock();
        Gate::instance().invoke(timer.reg, [&] {
            VoqHeader header;
            VoqInputStream stream(timer.payload.data(), timer.payload.size());
            timer.reg->callback(timer.reg->user, header, stream);
        });
        lock.lock();
        running_.reset();
    }
}

} // namespace voqplus::detail
