#pragma once
// Every library callback runs through the gate, so that removing a callback can wait until no call of it is
// running on another thread and no later call starts.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "voqplus/types.h"

namespace voqplus::detail {

constexpr uint64_t kAnyScope = ~uint64_t(0);
constexpr uint64_t kSystemScope = 0;

struct Registration {
    VoqCallback callback = nullptr;
    RtpReceiver receiver = nullptr;
    void* user = nullptr;
    uint64_t scope = kSystemScope;
    bool dead = false; // guarded by the gate's mutex
};
using RegistrationPtr = std::shared_ptr<Registration>;

class Gate {
public:
    static Gate& instance();
    static uint64_t newScope();

    RegistrationPtr make(VoqCallback callback, void* user, uint64_t scope);
    RegistrationPtr makeReceiver(RtpReceiver receiver, void* user, uint64_t scope);

    // Runs `call` unless the registration was revoked; false when it was.
    template<class F>
    bool invoke(const RegistrationPtr& reg, F&& call) {
        if (!enter(reg.get())) {
            return false;
        }
        call();
        leave(reg.get());
        return true;
    }

    // Revokes the registrations of `user` in `scope` (kAnyScope: all) whose callback or receiver is `fn`
    // (any when null), then waits for their running calls on other threads.
    void revoke(uint64_t scope, const void* fn, void* user);
    void revoke(const RegistrationPtr& reg);
    // Every registration of a scope (a client going away).
    void revokeScope(uint64_t scope);

private:
    struct Running {
        Registration* reg;
        std::thread::id thread;
    };
    bool enter(Registration* reg);
    void leave(Registration* reg);
    void forget(Registration* reg);
    RegistrationPtr adopt(Registration* reg);
    void waitFor(const std::vector<Registration*>& regs, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable idle_;
    std::unordered_set<Registration*> live_;
    std::vector<Running> running_;
    std::vector<std::thread::id> waiting_;
};

} // namespace voqplus::detail
