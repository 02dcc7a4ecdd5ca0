#pragma once

#include "sys/sys_fwd.h"
#include "utils/array.h"

#include <cstdint>
#include <memory>

// The application's life-cycle announcements. The application shell sends state values and events from
// the main thread; any component of the system subscribes with a context pointer. Subscribers are called with
// the list's lock held, so a callback must not subscribe or unsubscribe.

namespace sys {

// The life-cycle states the application shell sends through notifyState (subscribers receive a pointer to
// the i32 value): the services are up; the window is about to be destroyed; the window is being minimised,
// then is minimised (video pauses here); the window is being restored (video resumes here), then is restored
// (screens refresh here). Each pair is sent back to back, once per change.
enum class AppLifecycleState : std::int32_t {
    ServicesInitialised = 0,
    WindowDestroying = 2,
    Minimising = 3,
    Minimised = 4,
    Restoring = 5,
    Restored = 6,
};

// The state value behind a notifyState callback's argument (which may be any i32 a sender chose).
AppLifecycleState appLifecycleState(const void* argument);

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
    void notifyState(AppLifecycleState state, bool reverse) {
        notifyState(static_cast<std::int32_t>(state), reverse);
    }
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
