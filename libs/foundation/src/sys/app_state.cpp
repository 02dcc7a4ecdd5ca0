#include "sys/app_state.h"

#include "sys/mutex.h"
#include "utils/assert.h"

#include <cstring>

namespace sys {

AppState::AppState() : mutex_(std::make_unique<Mutex>("AppState mutex")) {}

AppState::~AppState() = default;

void AppState::subscribe(void* context, Callback callback) {
    ScopedLock lock(*mutex_);
    for (Subscription& subscription : subscriptions_) {
        if (subscription.context == context) {
            subscription.callback = callback;
            return;
        }
    }
    KV_CHECK(subscriptions_.pushBack(Subscription{context, callback}) != nullptr);
}

void AppState::unsubscribe(void* context) {
    ScopedLock lock(*mutex_);
    auto it = subscriptions_.begin();
    while (it != subscriptions_.end() && it->context != context) {
        ++it;
    }
    KV_CHECK_MSG(it != subscriptions_.end(), "Subscription not found!");
    subscriptions_.erase(static_cast<std::size_t>(it - subscriptions_.begin()));
}

AppLifecycleState appLifecycleState(const void* argument) {
    std::int32_t value = 0;
    std::memcpy(&value, argument, sizeof value);
    return static_cast<AppLifecycleState>(value);
}

void AppState::notifyState(std::int32_t value, bool reverse) {
    notify(&value, reverse);
}

void AppState::notifyEvent(void* event, bool reverse) {
    notify(event, reverse);
}

void AppState::notify(void* argument, bool reverse) {
    ScopedLock lock(*mutex_);
    const std::size_t count = subscriptions_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Subscription& subscription = subscriptions_[reverse ? count - 1 - i : i];
        subscription.callback(this, subscription.context, argument);
    }
}

std::size_t AppState::subscriberCount() const {
    ScopedLock lock(*mutex_);
    return subscriptions_.size();
}

} // namespace sys
