#include "net/connectivity_manager_linux.h"
#include "support/nm_mock_bus.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace net {
namespace {

using testing_support::runUntil;

// NetworkManager's Connectivity and State values.
constexpr uint32_t kNone = 1, kPortal = 2, kLimited = 3, kFull = 4;
constexpr uint32_t kAsleep = 10, kDisconnected = 20, kConnecting = 40, kLocal = 50, kSite = 60, kGlobal = 70;

TEST(ConnectivityMappingTest, StatusFromConnectivityAndState) {
    struct Case {
        uint32_t connectivity, state;
        ConnectivityStatus status;
    };
    const Case cases[] = {
        {kFull, kLocal, kConnectivityInternet},
        {kLimited, kGlobal, kConnectivityLocalNetwork},
        {kPortal, kGlobal, kConnectivityLocalNetwork},
        {kNone, kGlobal, kConnectivityDisconnected},
        {5, kGlobal, kConnectivityUnknown}, // a value this program does not know
        // While checks are off or have not run, the global state stands in.
        {0, kGlobal, kConnectivityInternet},
        {0, kSite, kConnectivityLocalNetwork},
        {0, kLocal, kConnectivityLocalNetwork},
        {0, kConnecting, kConnectivityDisconnected},
        {0, kDisconnected, kConnectivityDisconnected},
        {0, kAsleep, kConnectivityDisconnected},
        {0, 0, kConnectivityUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connectivityStatusFromRaw(rawConnectivity(c.connectivity, c.state)), c.status)
            << c.connectivity << "/" << c.state;
    }
}

struct Subscriber {
    std::vector<ConnectivityStatus> seen;
    ConnectivityManager* manager = nullptr;
    Subscriber* removeDuringCall = nullptr;

    static void onChange(void* self, const ConnectivityEvent* event) {
        auto* subscriber = static_cast<Subscriber*>(self);
        EXPECT_EQ(event->kind, kConnectivityEventStatusChanged);
        subscriber->seen.push_back(event->status);
        if (subscriber->removeDuringCall != nullptr) {
            subscriber->manager->unsubscribe(nullptr, subscriber->removeDuringCall);
        }
    }
};

class ConnectivityManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 16, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        ASSERT_NE(queue_, nullptr);
    }
    void TearDown() override {
        utils::destroyHeapObject(manager_);
        sys::destroyTaskQueueManaged(queue_);
        mock_.stop();
    }
    void open(const char* address) {
        ConnectivityManagerLinux::Options options;
        options.busAddress = address;
        manager_ = utils::createHeapObject<ConnectivityManagerLinux>(utils::defaultHeap(), queue_, options);
        ASSERT_NE(manager_, nullptr);
    }
    bool waitForPost() {
        return runUntil<>(static_cast<sys::TaskQueueManaged*>(nullptr),
                          [&] { return queue_->usedBytes() > 0; });
    }

    testing_support::NmMockBus mock_;
    sys::TaskQueueManaged* queue_ = nullptr;
    ConnectivityManagerLinux* manager_ = nullptr;
};

TEST_F(ConnectivityManagerTest, ChangesReachSubscribersOnTheQueueThread) {
    ASSERT_TRUE(mock_.start());
    open(mock_.address());
    EXPECT_EQ(manager_->status(), kConnectivityInternet) << "read at creation";
    Subscriber subscriber;
    ASSERT_TRUE(manager_->subscribe(&Subscriber::onChange, &subscriber));

    mock_.setConnectivity(kLimited);
    ASSERT_TRUE(waitForPost());
    EXPECT_EQ(manager_->status(), kConnectivityInternet)
        << "the status changes with the delivery, not before";
    queue_->execute(-1);
    EXPECT_EQ(manager_->status(), kConnectivityLocalNetwork);

    // Another raw value with the same status is still a change; the same raw value is none.
    mock_.setConnectivity(kPortal);
    ASSERT_TRUE(runUntil(queue_, [&] { return subscriber.seen.size() == 2; }));
    mock_.setConnectivity(kPortal);
    mock_.setConnectivity(kNone);
    ASSERT_TRUE(runUntil(queue_, [&] { return subscriber.seen.size() >= 3; }));

    // Checks switched off: the global state decides. Its change is the fence: changes are delivered in order,
    // so a change wrongly made of the repeated raw value would stand before it.
    mock_.setConnectivity(0);
    ASSERT_TRUE(runUntil(queue_, [&] { return subscriber.seen.back() == kConnectivityInternet; }));
    queue_->execute(-1);
    EXPECT_EQ(subscriber.seen,
              (std::vector<ConnectivityStatus>{kConnectivityLocalNetwork, kConnectivityLocalNetwork,
                                               kConnectivityDisconnected, kConnectivityInternet}));
    mock_.setGlobalState(kDisconnected);
    ASSERT_TRUE(runUntil(queue_, [&] { return subscriber.seen.size() == 5; }));
    EXPECT_EQ(subscriber.seen.back(), kConnectivityDisconnected);
    EXPECT_EQ(manager_->status(), kConnectivityDisconnected);
}

TEST_F(ConnectivityManagerTest, SubscriberRemovedDuringANotificationIsNotCalled) {
    ASSERT_TRUE(mock_.start());
    open(mock_.address());
    Subscriber second;
    Subscriber first;
    first.manager = manager_;
    first.removeDuringCall = &second;
    ASSERT_TRUE(manager_->subscribe(&Subscriber::onChange, &first));
    ASSERT_TRUE(manager_->subscribe(&Subscriber::onChange, &second));

    mock_.setConnectivity(kLimited);
    ASSERT_TRUE(runUntil(queue_, [&] { return first.seen.size() == 1; }));
    EXPECT_TRUE(second.seen.empty());
    mock_.setConnectivity(kFull);
    ASSERT_TRUE(runUntil(queue_, [&] { return first.seen.size() == 2; }));
    EXPECT_TRUE(second.seen.empty());
}

TEST_F(ConnectivityManagerTest, WithoutNetworkManagerTheStatusStaysUnknown) {
    open("unix:path=/nonexistent/kelvara-test-bus");
    EXPECT_EQ(manager_->status(), kConnectivityUnknown);
    Subscriber subscriber;
    EXPECT_TRUE(manager_->subscribe(&Subscriber::onChange, &subscriber));
    queue_->execute(-1);
    EXPECT_TRUE(subscriber.seen.empty());
}

} // namespace
} // namespace net
