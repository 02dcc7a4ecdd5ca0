#include "connectivity/wifi_context_linux.h"
#include "support/nm_mock_bus.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace connectivity {
namespace {

using testing_support::NmMockBus;
using testing_support::runUntil;

struct Seen {
    int32_t kind;
    uint32_t handle;
    uint32_t state;
    std::string ssid;
};

struct Recorder {
    std::vector<Seen> events;
    std::vector<uint32_t> batchSizes;

    static void onEvents(void* self, WifiContext*, const WifiEvent* events, uint32_t count) {
        auto* recorder = static_cast<Recorder*>(self);
        recorder->batchSizes.push_back(count);
        for (uint32_t i = 0; i < count; ++i) {
            const WifiEvent& event = events[i];
            Seen seen{event.kind, event.handle, 0, {}};
            if (event.kind == kWifiEventConnectionState) {
                seen.state = event.state;
            }
            if (event.kind == kWifiEventNetworkRemoved) {
                seen.ssid.assign(reinterpret_cast<const char*>(event.network.ssid), event.network.ssidLength);
            }
            recorder->events.push_back(seen);
        }
    }

    bool has(int32_t kind, uint32_t state = 0) const {
        return std::any_of(events.begin(), events.end(),
                           [&](const Seen& seen) { return seen.kind == kind && seen.state == state; });
    }

    std::vector<uint32_t> states() const {
        std::vector<uint32_t> states;
        for (const Seen& seen : events) {
            if (seen.kind == kWifiEventConnectionState) {
                states.push_back(seen.state);
            }
        }
        return states;
    }
};

std::string ssidOf(const WifiNetworkInfo& info) {
    return std::string(reinterpret_cast<const char*>(info.ssid), info.ssidLength);
}

class WifiContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        ASSERT_NE(queue_, nullptr);
    }

    void TearDown() override {
        utils::destroyHeapObject(wifi_);
        sys::destroyTaskQueueManaged(queue_);
        mock_.stop();
    }

    void open(uint32_t scanTimeoutMs = 30000) {
        WifiContextLinux::Options options;
        options.busAddress = mock_.address();
        options.scanTimeoutMs = scanTimeoutMs;
        wifi_ = utils::createHeapObject<WifiContextLinux>(utils::defaultHeap(), queue_, options);
        ASSERT_NE(wifi_, nullptr);
        ASSERT_TRUE(wifi_->addListener(&Recorder::onEvents, &recorder_));
    }

    // A Wi-Fi adapter on the loopback interface, so that its address is real, with two networks.
    void stageAdapter() {
        ASSERT_TRUE(mock_.start());
        device_ = mock_.addWifiAdapter("wifi0", "lo");
        camAp1_ = mock_.addAccessPoint(device_, "cam1", "CamNet", "00:11:22:33:44:55", 80);
        camAp2_ = mock_.addAccessPoint(device_, "cam2", "CamNet", "00:11:22:33:44:01", 40);
        mock_.addAccessPoint(device_, "open", "Lobby", "02:00:00:00:00:07", 20,
                             testing_support::kApSecurityNone);
    }

    uint32_t handleOf(const char* ssid) {
        uint32_t handles[16] = {};
        const uint32_t count = wifi_->getNetworkHandles(handles, 16, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            WifiNetworkInfo info{};
            if (wifi_->getNetworkInfo(handles[i], &info) && ssidOf(info) == ssid) {
                return handles[i];
            }
        }
        return 0;
    }

    bool waitFor(int32_t kind, uint32_t state = 0) {
        return runUntil(queue_, [&] { return recorder_.has(kind, state); });
    }

    NmMockBus mock_;
    sys::TaskQueueManaged* queue_ = nullptr;
    WifiContextLinux* wifi_ = nullptr;
    Recorder recorder_;
    std::string device_;
    std::string camAp1_;
    std::string camAp2_;
};

TEST_F(WifiContextTest, WithoutAdapterEveryOperationAnswersNoAdapter) {
    struct Case {
        const char* what;
        bool startMock;
    };
    const Case cases[] = {{"NetworkManager without a Wi-Fi device", true},
                          {"no NetworkManager at all", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.startMock) {
            ASSERT_TRUE(mock_.start());
        }
        WifiContextLinux::Options options;
        options.busAddress = c.startMock ? mock_.address() : "unix:path=/nonexistent/kelvara-test-bus";
        WifiContextLinux wifi(utils::defaultHeap(), queue_, options);
        EXPECT_FALSE(wifi.hasInterface());
        EXPECT_EQ(wifi.getRadioState(), kWifiRadioUnavailable);
        EXPECT_EQ(wifi.scanNetworks(), -1);
        EXPECT_EQ(wifi.connect(0x10001, "passphrase"), -1);
        EXPECT_EQ(wifi.disconnect(), -1);
        EXPECT_EQ(wifi.getInterfaceState(), kWifiStateOther);
        WifiConnectionInfo info{};
        EXPECT_EQ(wifi.getConnectionInfo(&info), -1);
        uint32_t total = 99;
        EXPECT_EQ(wifi.getNetworkHandles(nullptr, 0, &total), 0u);
        EXPECT_EQ(total, 0u);
        mock_.stop();
    }
}

TEST_F(WifiContextTest, ListsTheNetworksNearbyWithTheirAccessPoints) {
    stageAdapter();
    open();
    uint32_t total = 0;
    uint32_t one = 0;
    EXPECT_EQ(wifi_->getNetworkHandles(&one, 1, &total), 1u);
    EXPECT_EQ(total, 2u);

    WifiNetworkInfo cam{};
    ASSERT_TRUE(wifi_->getNetworkInfo(handleOf("CamNet"), &cam));
    EXPECT_EQ(ssidOf(cam), "CamNet");
    ASSERT_EQ(cam.bssCount, 2u);
    EXPECT_EQ(cam.bss[0].bssid[5], 0x01);
    EXPECT_EQ(cam.bss[0].linkQuality, 40u);
    EXPECT_EQ(cam.bss[0].rssi, -80);
    EXPECT_EQ(cam.bss[1].bssid[5], 0x55);
    EXPECT_EQ(cam.auth, kWifiAuthWpa2Psk);
    EXPECT_EQ(cam.cipher, kWifiCipherCcmp);
    EXPECT_EQ(cam.signal, -60);
    EXPECT_EQ(cam.security, kWifiSecuritySecured);

    WifiNetworkInfo lobby{};
    ASSERT_TRUE(wifi_->getNetworkInfo(handleOf("Lobby"), &lobby));
    EXPECT_EQ(lobby.auth, kWifiAuthOpen);
    EXPECT_EQ(lobby.cipher, kWifiCipherNone);
    EXPECT_EQ(lobby.security, kWifiSecurityOpen);

    const uint8_t bssid[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint32_t found = 0;
    wifi_->findNetworkByBSSID(&found, bssid);
    EXPECT_EQ(found, handleOf("CamNet"));

    // The first refresh is one burst: one delivery with both networks.
    ASSERT_TRUE(runUntil(queue_, [&] { return recorder_.events.size() >= 2; }));
    EXPECT_EQ(recorder_.batchSizes.front(), 2u);

    EXPECT_EQ(wifi_->getInterfaceState(), kWifiStateDisconnected);
    EXPECT_EQ(wifi_->getRadioState(), kWifiRadioOn);
    mock_.setManagerBool("WirelessHardwareEnabled", false);
    EXPECT_EQ(wifi_->getRadioState(), kWifiRadioOff);
}

TEST_F(WifiContextTest, ScansFollowAccessPointsComingAndGoing) {
    stageAdapter();
    open();
    EXPECT_EQ(wifi_->scanNetworks(), 0);
    EXPECT_EQ(wifi_->scanNetworks(), 1) << "a scan is already running";

    const std::string toolAp =
        mock_.addAccessPoint(device_, "tool", "Varneth_Installation_Tool_7", "00:aa:00:00:00:01", 60);
    mock_.completeScan(device_);
    ASSERT_TRUE(runUntil(queue_, [&] { return handleOf("Varneth_Installation_Tool_7") != 0; }));
    ASSERT_TRUE(runUntil(queue_, [&] { return wifi_->scanNetworks() == 0; }))
        << "the finished scan frees the flag";
    const uint32_t tool = handleOf("Varneth_Installation_Tool_7");

    // The tool's access point is lost: its network and handle go.
    recorder_.events.clear();
    mock_.removeAccessPoint(device_, toolAp);
    ASSERT_TRUE(waitFor(kWifiEventNetworkRemoved));
    EXPECT_EQ(recorder_.events.back().handle, tool);
    EXPECT_EQ(recorder_.events.back().ssid, "Varneth_Installation_Tool_7");
    WifiNetworkInfo info{};
    EXPECT_FALSE(wifi_->getNetworkInfo(tool, &info));
    EXPECT_EQ(wifi_->connect(tool, "twelve chars"), -2) << "a stale handle";

    // One of two access points of a network goes: an ordinary network becomes a new one.
    const uint32_t cam = handleOf("CamNet");
    mock_.removeAccessPoint(device_, camAp2_);
    ASSERT_TRUE(runUntil(queue_, [&] { return handleOf("CamNet") != 0 && handleOf("CamNet") != cam; }));
}

TEST_F(WifiContextTest, RefusedAndLostScansDoNotBlockTheNextOne) {
    stageAdapter();
    open(200);
    mock_.refuseScans(device_, true);
    EXPECT_EQ(wifi_->scanNetworks(), -1);
    mock_.refuseScans(device_, false);
    EXPECT_EQ(wifi_->scanNetworks(), 0);
    // No results within the scan time: the scan failed.
    ASSERT_TRUE(waitFor(kWifiEventScanFailed));
    EXPECT_EQ(recorder_.events.back().handle, 0u);
    EXPECT_EQ(wifi_->scanNetworks(), 0);
}

TEST_F(WifiContextTest, JoinsAndLeavesANetworkThroughATemporaryConnection) {
    stageAdapter();
    // Characters that would break a connection description built as text reach the service unchanged.
    const char* passphrase = "p<a>&'\"s]]>s w%sord";
    mock_.setPassphrase("CamNet", passphrase);
    open();
    const uint32_t cam = handleOf("CamNet");
    ASSERT_EQ(wifi_->connect(cam, passphrase), 0);

    testing_support::LastActivation sent;
    ASSERT_TRUE(mock_.lastActivation(sent));
    EXPECT_EQ(std::string(sent.ssid.begin(), sent.ssid.end()), "CamNet");
    EXPECT_EQ(sent.psk, passphrase);
    EXPECT_EQ(sent.keyManagement, "wpa-psk");
    EXPECT_EQ(sent.protocols, "rsn");
    EXPECT_EQ(sent.pairwise, "ccmp");
    EXPECT_EQ(sent.mode, "infrastructure");
    EXPECT_EQ(sent.persist, "volatile") << "the system must not keep the connection or its key";
    EXPECT_EQ(sent.type, "802-11-wireless");
    EXPECT_EQ(sent.device, device_);

    ASSERT_TRUE(waitFor(kWifiEventConnectionState, kWifiStateConnected));
    EXPECT_EQ(recorder_.states(), (std::vector<uint32_t>{kWifiStateConnecting, kWifiStateConnected}));
    for (const Seen& seen : recorder_.events) {
        if (seen.kind == kWifiEventConnectionState) {
            EXPECT_EQ(seen.handle, cam);
        }
    }
    EXPECT_EQ(wifi_->getInterfaceState(), kWifiStateConnected);

    WifiConnectionInfo info{};
    ASSERT_EQ(wifi_->getConnectionInfo(&info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.ssid), info.ssidLength), "CamNet");
    const uint8_t firstAp[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(info.bssid, firstAp, 6), 0);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(info.ipv4, loopback, 4), 0);
    EXPECT_EQ(info.valid, 0) << "the loopback interface has no gateway";

    recorder_.events.clear();
    EXPECT_EQ(wifi_->disconnect(), 0);
    ASSERT_TRUE(waitFor(kWifiEventConnectionState, kWifiStateDisconnected));
    EXPECT_EQ(recorder_.states(), (std::vector<uint32_t>{kWifiStateDisconnecting, kWifiStateDisconnected}));
    EXPECT_EQ(wifi_->disconnect(), -1) << "nothing left to leave";
}

// Without a default route through the interface (the loopback one here) the address and gateway are the
// ones NetworkManager configured for the joined network, and they go with it.
TEST_F(WifiContextTest, AJoinedNetworksAddressComesFromTheServiceWhenTheKernelHasNoRoute) {
    stageAdapter();
    mock_.setPassphrase("CamNet", "the right one");
    mock_.setNetworkAddress("CamNet", "127.0.0.77", 24, "127.0.0.78");
    open();
    ASSERT_EQ(wifi_->connect(handleOf("CamNet"), "the right one"), 0);
    ASSERT_TRUE(waitFor(kWifiEventConnectionState, kWifiStateConnected));
    WifiConnectionInfo info{};
    ASSERT_EQ(wifi_->getConnectionInfo(&info), 0);
    const uint8_t address[4] = {127, 0, 0, 77};
    const uint8_t gateway[4] = {127, 0, 0, 78};
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(std::memcmp(info.ipv4, address, 4), 0);
    EXPECT_EQ(std::memcmp(info.gateway, gateway, 4), 0);

    recorder_.events.clear();
    EXPECT_EQ(wifi_->disconnect(), 0);
    ASSERT_TRUE(waitFor(kWifiEventConnectionState, kWifiStateDisconnected));
    ASSERT_EQ(wifi_->getConnectionInfo(&info), 0);
    EXPECT_EQ(info.valid, 0);
}

// Needs a network namespace of its own to set routes in: CTest runs it as
// connectivity.gateway_in_network_namespace.
TEST_F(WifiContextTest, GatewayChangesAreReported) {
    const char* inNamespace = std::getenv("KV_TEST_NETNS");
    if (inNamespace == nullptr || std::string(inNamespace) != "1") {
        GTEST_SKIP() << "runs in a network namespace of its own";
    }
    ASSERT_EQ(std::system("ip link set lo up && ip addr add 10.77.0.2/24 dev lo"), 0);
    stageAdapter();
    open();
    ASSERT_TRUE(runUntil(queue_, [&] { return recorder_.events.size() == 2; })) << "the two networks";
    EXPECT_FALSE(recorder_.has(kWifiEventGatewayChanged));

    struct Step {
        const char* command;
        const uint8_t gateway[4];
    };
    const Step steps[] = {
        {"ip route add default via 10.77.0.1 dev lo", {10, 77, 0, 1}},
        {"ip route replace default via 10.77.0.9 dev lo", {10, 77, 0, 9}},
    };
    std::size_t reported = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_EQ(std::system(step.command), 0);
        ASSERT_TRUE(runUntil(queue_, [&] {
            return std::count_if(recorder_.events.begin(), recorder_.events.end(), [](const Seen& seen) {
                       return seen.kind == kWifiEventGatewayChanged;
                   }) == static_cast<std::ptrdiff_t>(reported + 1);
        }));
        ++reported;
        WifiConnectionInfo info{};
        ASSERT_EQ(wifi_->getConnectionInfo(&info), 0);
        EXPECT_EQ(info.valid, 1);
        EXPECT_EQ(std::memcmp(info.gateway, step.gateway, 4), 0);
    }
    // A change that leaves the gateway as it was is no gateway change: the next real one is the next event.
    ASSERT_EQ(std::system("ip addr add 10.77.0.3/24 dev lo && ip route replace default via 10.77.0.5 dev lo"),
              0);
    ASSERT_TRUE(runUntil(queue_, [&] {
        return std::count_if(recorder_.events.begin(), recorder_.events.end(),
                             [](const Seen& seen) { return seen.kind == kWifiEventGatewayChanged; }) >= 3;
    }));
    EXPECT_EQ(std::count_if(recorder_.events.begin(), recorder_.events.end(),
                            [](const Seen& seen) { return seen.kind == kWifiEventGatewayChanged; }),
              3);
}

TEST_F(WifiContextTest, WrongPassphraseEndsInOneFailure) {
    stageAdapter();
    mock_.setPassphrase("CamNet", "the right one");
    open();
    const uint32_t cam = handleOf("CamNet");
    EXPECT_EQ(wifi_->connect(cam, "short"), -1)
        << "the service refuses a key that cannot be a WPA passphrase";

    ASSERT_EQ(wifi_->connect(cam, "not the right one"), 0);
    ASSERT_TRUE(waitFor(kWifiEventConnectionState, kWifiStateConnectionFailed));
    ASSERT_TRUE(runUntil(queue_, [&] { return wifi_->getInterfaceState() == kWifiStateDisconnected; }));
    queue_->execute(-1);
    EXPECT_EQ(recorder_.states(), (std::vector<uint32_t>{kWifiStateConnecting, kWifiStateConnectionFailed}));
    EXPECT_EQ(recorder_.events.back().handle, cam);
}

TEST_F(WifiContextTest, RemovedAdapterTakesItsNetworksAlong) {
    stageAdapter();
    open();
    ASSERT_TRUE(runUntil(queue_, [&] { return recorder_.events.size() == 2; }));
    const uint32_t cam = handleOf("CamNet");

    mock_.removeWifiAdapter(device_);
    ASSERT_TRUE(runUntil(queue_, [&] { return recorder_.events.size() == 4; }));
    EXPECT_EQ(recorder_.events[2].kind, kWifiEventNetworkRemoved);
    EXPECT_EQ(recorder_.events[3].kind, kWifiEventNetworkRemoved);
    EXPECT_EQ(wifi_->getNetworkHandles(nullptr, 0, nullptr), 0u);
    EXPECT_EQ(wifi_->getRadioState(), kWifiRadioUnavailable);
    EXPECT_EQ(wifi_->scanNetworks(), -1);
    EXPECT_EQ(wifi_->connect(cam, "twelve chars"), -1);
    EXPECT_EQ(wifi_->getInterfaceState(), kWifiStateOther);
}

// Listener bookkeeping needs no service: events are queued directly.
TEST(WifiContextListenerTest, BurstsArriveAsOneDeliveryAndRemovalDuringItIsSafe) {
    sys::TaskQueueManaged* queue =
        sys::createTaskQueueManaged(nullptr, 1 << 16, sys::kMainTaskQueueMaxInlinePayload, nullptr);
    WifiContextLinux::Options options;
    options.busAddress = "unix:path=/nonexistent/kelvara-test-bus";
    auto* wifi = utils::createHeapObject<WifiContextLinux>(utils::defaultHeap(), queue, options);

    struct Listener {
        WifiContextLinux* wifi;
        Listener* other;
        int calls = 0;
        uint32_t lastCount = 0;
        static void onEvents(void* self, WifiContext*, const WifiEvent*, uint32_t count) {
            auto* listener = static_cast<Listener*>(self);
            ++listener->calls;
            listener->lastCount = count;
            if (listener->other != nullptr) {
                listener->wifi->removeListener(nullptr, listener->other);
            }
        }
    };
    Listener second{wifi, nullptr};
    Listener first{wifi, &second};
    ASSERT_TRUE(wifi->addListener(&Listener::onEvents, &first));
    ASSERT_TRUE(wifi->addListener(&Listener::onEvents, &second));

    WifiEvent event{};
    event.kind = kWifiEventGatewayChanged;
    for (int i = 0; i < 3; ++i) {
        wifi->notifyEvent(event);
    }
    queue->execute(-1);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.lastCount, 3u);
    EXPECT_EQ(second.calls, 0) << "removed by the first listener during the same delivery";

    wifi->notifyEvent(event);
    queue->execute(-1);
    EXPECT_EQ(first.calls, 2);
    EXPECT_EQ(first.lastCount, 1u);
    EXPECT_EQ(second.calls, 0);

    // 64 listeners at most; the same context only replaces its callback.
    std::vector<int> contexts(70);
    int accepted = 1;
    for (int& context : contexts) {
        accepted += wifi->addListener(&Listener::onEvents, &context) ? 1 : 0;
    }
    EXPECT_EQ(accepted, 64);
    EXPECT_TRUE(wifi->addListener(&Listener::onEvents, &first));

    // Destruction drops a delivery still queued.
    wifi->notifyEvent(event);
    utils::destroyHeapObject(wifi);
    queue->execute(-1);
    EXPECT_EQ(first.calls, 2);
    sys::destroyTaskQueueManaged(queue);
}

} // namespace
} // namespace connectivity
