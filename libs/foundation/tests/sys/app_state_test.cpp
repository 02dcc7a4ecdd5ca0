#include "sys/app_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct AppStateSubscriber {
    std::string name;
    std::vector<std::string>* log;
};

void record(sys::AppState*, void* context, void* argument) {
    auto* subscriber = static_cast<AppStateSubscriber*>(context);
    subscriber->log->push_back(subscriber->name + ":" +
                               std::to_string(*static_cast<std::int32_t*>(argument)));
}

// What `record` logs for a subscriber named `name` receiving `state`.
std::string appStateEntry(const char* name, sys::AppLifecycleState state) {
    return std::string(name) + ":" + std::to_string(static_cast<std::int32_t>(state));
}

void recordTwice(sys::AppState*, void* context, void* argument) {
    record(nullptr, context, argument);
    record(nullptr, context, argument);
}

void refuseClose(sys::AppState*, void*, void* argument) {
    auto* request = static_cast<sys::AppCloseRequest*>(argument);
    if (request->kind == sys::kAppEventMayClose) {
        request->refuse = 1;
        request->reason = "Videos are exported";
    }
}

TEST(AppStateTest, NotifiesInOrderOrInReverse) {
    std::vector<std::string> log;
    AppStateSubscriber a{"a", &log}, b{"b", &log}, c{"c", &log};
    sys::AppState state;
    state.subscribe(&a, record);
    state.subscribe(&b, record);
    state.subscribe(&c, record);

    using sys::AppLifecycleState;
    state.notifyState(AppLifecycleState::Restored, false);
    EXPECT_EQ(log, (std::vector<std::string>{appStateEntry("a", AppLifecycleState::Restored),
                                             appStateEntry("b", AppLifecycleState::Restored),
                                             appStateEntry("c", AppLifecycleState::Restored)}));
    log.clear();
    state.notifyState(AppLifecycleState::WindowDestroying, true);
    EXPECT_EQ(log, (std::vector<std::string>{appStateEntry("c", AppLifecycleState::WindowDestroying),
                                             appStateEntry("b", AppLifecycleState::WindowDestroying),
                                             appStateEntry("a", AppLifecycleState::WindowDestroying)}));

    // Removing one keeps the others' order.
    log.clear();
    state.unsubscribe(&b);
    state.notifyState(AppLifecycleState::ServicesInitialised, false);
    EXPECT_EQ(log, (std::vector<std::string>{appStateEntry("a", AppLifecycleState::ServicesInitialised),
                                             appStateEntry("c", AppLifecycleState::ServicesInitialised)}));
}

TEST(AppStateTest, SubscribingTwiceReplacesTheCallback) {
    std::vector<std::string> log;
    AppStateSubscriber a{"a", &log};
    sys::AppState state;
    state.subscribe(&a, record);
    state.subscribe(&a, recordTwice);
    EXPECT_EQ(state.subscriberCount(), 1u);
    state.notifyState(sys::AppLifecycleState::Minimising, false);
    const std::string entry = appStateEntry("a", sys::AppLifecycleState::Minimising);
    EXPECT_EQ(log, (std::vector<std::string>{entry, entry}));
}

TEST(AppStateTest, CloseRequestCarriesTheRefusal) {
    sys::AppState state;
    int context = 0;
    state.subscribe(&context, refuseClose);
    sys::AppCloseRequest request;
    state.notifyEvent(&request, false);
    EXPECT_EQ(request.refuse, 1);
    EXPECT_STREQ(request.reason, "Videos are exported");
}

TEST(AppStateTest, GrowsPastTheInlineRoom) {
    std::vector<std::string> log;
    std::vector<AppStateSubscriber> subscribers(200, AppStateSubscriber{"s", &log});
    sys::AppState state;
    for (AppStateSubscriber& subscriber : subscribers) {
        state.subscribe(&subscriber, record);
    }
    state.notifyState(sys::AppLifecycleState::Minimised, false);
    EXPECT_EQ(log.size(), 200u);
}

TEST(AppStateDeathTest, UnsubscribingAnUnknownContextIsFatal) {
    int context = 0;
    EXPECT_DEATH(
        {
            sys::AppState state;
            state.subscribe(&context, record);
            state.unsubscribe(&context);
            state.unsubscribe(&context);
        },
        "Subscription not found!");
}

} // namespace
