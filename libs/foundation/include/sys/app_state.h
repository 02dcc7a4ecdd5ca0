#pragma once

#include "sys/sys_fwd.h"
#include "utils/array.h"

#include <cstdint>
#include <memory>

// The application's life-cycle announcements. The application shell sends state values and events from
// the main thread; any part of the system subscribes with a context pointer. Subscribers are called with
// the list's lock held, so a callback must not subscribe or unsubscribe.

namespace sys {

// State values passed (by pointer to an i32) to notifyState.
inline constexpr std::int32_t kAppStateServicesInitialised = 0;
inline constexpr std::int32_t kAppStateWindowDestroying = 2;

// Event kinds passed to notifyEvent; every event record begins with its kind.
inline constexpr std::int32_t kAppEventMayClose = 1;

// Asks whether the application may close. A subscriber that wants it to stay open sets `refuse` and a
// static reason text (the shell uses "Default" when none was set).
struct AppCloseRequest {
    std::int32_t kind = kAppEventMayClose;
    std::uint8_t refuse = 0;
    const char* reason = nullptr;
};

class AppState {
public:
    // argument: a pointer to the i32 state value, or to the event record.
    using Callback = void (*)(AppState* appState, void* context, void* argument);

    AppState();
    ~AppState();

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // A context subscribed already gets the new callback.
    void subscribe(void* context, Callback callback);
    // Unsubscribing a context that is not subscribed is a programmer error.
    void unsubscribe(void* context);
    // In subscription order, or from the last to the first with `reverse`.
    void notifyState(std::int32_t value, bool reverse);
    void notifyEvent(void* event, bool reverse);

    std::size_t subscriberCount() const;

private:
    struct Subscription {
        void* context;
        Callback callback;
    };

    void notify(void* argument, bool reverse);

    utils::InlineArray<Subscription, 128 * sizeof(Subscription)> subscriptions_;
    std::unique_ptr<Mutex> mutex_;
};

} // namespace sys
