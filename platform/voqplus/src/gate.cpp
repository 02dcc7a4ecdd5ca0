#include "gate.h"

#include <algorithm>
#include <atomic>

namespace voqplus::detail {

Gate& Gate::instance() {
    static Gate* gate = new Gate; // outlives every library thread
    return *gate;
}

uint64_t Gate::newScope() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

RegistrationPtr Gate::adopt(Registration* reg) {
    {
        std::lock_guard lock(mutex_);
        live_.insert(reg);
    }
    return RegistrationPtr(reg, [](Registration* r) {
        Gate::instance().forget(r);
        delete r;
    });
}

RegistrationPtr Gate::make(VoqCallback callback, void* user, uint64_t scope) {
    auto* reg = new Registration;
    reg->callback = callback;
    reg->user = user;
    reg->scope = scope;
    return adopt(reg);
}

RegistrationPtr Gate::makeReceiver(RtpReceiver receiver, void* user, uint64_t scope) {
    auto* reg = new Registration;
    reg->receiver = receiver;
    reg->user = user;
    reg->scope = scope;
    return adopt(reg);
}

void Gate::forget(Registration* reg) {
    std::lock_guard lock(mutex_);
    live_.erase(reg);
}

bool Gate::enter(Registration* reg) {
    if (reg == nullptr) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (reg->dead) {
        return false;
    }
    running_.push_back({reg, std::this_thread::get_id()});
    return true;
}

void Gate::leave(Registration* reg) {
    {
        std::lock_guard lock(mutex_);
        const auto self = std::this_thread::get_id();
        auto it = std::find_if(running_.rbegin(), running_.rend(),
                               [&](const Running& r) { return r.reg == reg && r.thread == self; });
        if (it != running_.rend()) {
            running_.erase(std::next(it).base());
        }
    }
    idle_.notify_all();
}

void Gate::waitFor(const std::vector<Registration*>& regs, std::unique_lock<std::mutex>& lock) {
    const auto self = std::this_thread::get_id();
    // A thread that is itself waiting here is blocked inside its handler; waiting for it could deadlock.
    auto busy = [&] {
        return std::any_of(running_.begin(), running_.end(), [&](const Running& r) {
            return r.thread != self &&
                   std::find(waiting_.begin(), waiting_.end(), r.thread) == waiting_.end() &&
                   std::find(regs.begin(), regs.end(), r.reg) != regs.end();
        });
    };
    waiting_.push_back(self);
    idle_.notify_all();
    idle_.wait(lock, [&] { return !busy(); });
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), self));
}

void Gate::revoke(uint64_t scope, const void* fn, void* user) {
    std::unique_lock lock(mutex_);
    std::vector<Registration*> hit;
    for (Registration* reg : live_) {
        if (reg->user != user || (scope != kAnyScope && reg->scope != scope)) {
            continue;
        }
        if (fn != nullptr && reinterpret_cast<const void*>(reg->callback) != fn &&
            reinterpret_cast<const void*>(reg->receiver) != fn) {
            continue;
        }
        reg->dead = true;
        hit.push_back(reg);
    }
    // Running calls keep their registration alive, so the pointers stay valid while they are compared.
    waitFor(hit, lock);
}

void Gate::revokeScope(uint64_t scope) {
    std::unique_lock lock(mutex_);
    std::vector<Registration*> hit;
    for (Registration* reg : live_) {
        if (reg->scope == scope) {
            reg->dead = true;
            hit.push_back(reg);
        }
    }
    waitFor(hit, lock);
}

void Gate::revoke(const RegistrationPtr& reg) {
    if (!reg) {
        return;
    }
    std::unique_lock lock(mutex_);
    reg->dead = true;
    waitFor({reg.get()}, lock);
}

} // namespace voqplus::detail
