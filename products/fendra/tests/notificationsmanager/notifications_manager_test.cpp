#include "notificationsmanager/notifications_manager.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

// An observer that records its calls and may act inside its callback.
struct Observer {
    Observer(std::string n, std::vector<std::string>* l, NotificationsManager* m = nullptr)
        : name(std::move(n)), log(l), manager(m) {}
    std::string name;
    std::vector<std::string>* log;
    NotificationsManager* manager;
    std::function<void(Observer&)> during;

    static void callback(void* self, void* data) {
        auto& observer = *static_cast<Observer*>(self);
        observer.log->push_back(observer.name + (data == nullptr ? ":null" : ""));
        if (observer.during) {
            observer.during(observer);
        }
    }
    static void other(void* self, void*) { static_cast<Observer*>(self)->log->push_back("other"); }
};

TEST(NotificationsManager, SubscribeTwiceKeepsOneEntryWithTheLaterCallback) {
    NotificationsManager manager;
    std::vector<std::string> log;
    Observer a{"a", &log};
    manager.addObserver(&a, NID_ProjectSettingsSaved, Observer::callback);
    manager.addObserver(&a, NID_ProjectSettingsSaved, Observer::other);
    manager.postNotification(NID_ProjectSettingsSaved, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"other"});
    EXPECT_EQ(manager.observerCount(NID_ProjectSettingsSaved), 1u);
}

TEST(NotificationsManager, AFifthObserverIsNotAddedAndNullDataReachesAll) {
    NotificationsManager manager;
    std::vector<std::string> log;
    std::vector<Observer> observers;
    observers.reserve(5);
    for (int i = 0; i < 5; ++i) {
        observers.emplace_back(std::to_string(i), &log);
    }
    for (Observer& observer : observers) {
        manager.addObserver(&observer, NID_ProjectSettingsSaved, Observer::callback);
    }
    manager.postNotification(NID_ProjectSettingsSaved, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"0:null", "1:null", "2:null", "3:null"}));
    manager.postNotification(NID_AddCameraByAddress, &log);
    EXPECT_EQ(log.size(), 4u);
}

TEST(NotificationsManager, RemovalInsideTheCallbackTakesEffectAfterThePost) {
    NotificationsManager manager;
    std::vector<std::string> log;
    Observer a{"a", &log, &manager};
    Observer b{"b", &log};
    a.during = [&](Observer& self) { self.manager->removeObserver(&b); };
    manager.addObserver(&a, 5, Observer::callback);
    manager.addObserver(&b, 5, Observer::callback);
    manager.postNotification(5, &log);
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_EQ(manager.observerCount(5), 1u);

    // An observer that removes itself and subscribes again (same pointer) stays with the new callback.
    log.clear();
    a.during = [&](Observer& self) {
        self.manager->removeObserver(&self);
        self.manager->addObserver(&self, 5, Observer::other);
        self.during = nullptr;
    };
    manager.postNotification(5, &log);
    manager.postNotification(5, &log);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "other"}));
}

TEST(NotificationsManager, RemoveObserverLeavesEveryIdentifier) {
    NotificationsManager manager;
    std::vector<std::string> log;
    Observer a{"a", &log};
    manager.addObserver(&a, 5, Observer::callback);
    manager.addObserver(&a, 7, Observer::callback);
    manager.removeObserver(&a);
    manager.postNotification(5, &log);
    manager.postNotification(7, nullptr);
    EXPECT_TRUE(log.empty());
}

// A nested post of the same identifier keeps the outer post's deferral: an observer removed after the inner
// post returns is still skipped and erased only when the outer post ends, never while it walks the list.
TEST(NotificationsManager, NestedPostKeepsTheOuterDispatchingMark) {
    NotificationsManager manager;
    std::vector<std::string> log;
    Observer a{"a", &log, &manager};
    Observer b{"b", &log, &manager};
    Observer c{"c", &log};
    int depth = 0;
    a.during = [&](Observer& self) {
        if (depth++ == 0) {
            self.manager->postNotification(5, &log);
            self.manager->removeObserver(&b);
        }
    };
    manager.addObserver(&a, 5, Observer::callback);
    manager.addObserver(&b, 5, Observer::callback);
    manager.addObserver(&c, 5, Observer::callback);
    manager.postNotification(5, &log);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b", "c", "c"}));
    EXPECT_EQ(manager.observerCount(5), 2u);
}

} // namespace
