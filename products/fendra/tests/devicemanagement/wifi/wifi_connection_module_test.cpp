// The Wi-Fi connection module over the Wi-Fi context, against a mock NetworkManager on a private bus: the
// adapter sits on the loopback interface, so its address is real and it has no gateway.

#include "devicemanagement/wifi/wifi_connection_module.h"

#include "support/nm_mock_bus.h"
#include "sys/app_state.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "ui/localized_strings.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using devicemanagement::ConnectionModule_Wifi;
using devicemanagement::WifiConnectionKind;
using devicemanagement::WifiConnectionState;
using testing_support::runUntil;

constexpr int kWifiModuleTestTimeoutMs = 40000;

struct WifiModuleTestLog {
    std::vector<std::int32_t> connection;
    std::vector<std::pair<std::int32_t, std::uint32_t>> discovery;
    static void onConnection(void* self, std::int32_t event) {
        static_cast<WifiModuleTestLog*>(self)->connection.push_back(event);
    }
    static void onDiscovery(void* self, std::int32_t event, std::uint32_t index) {
        static_cast<WifiModuleTestLog*>(self)->discovery.emplace_back(event, index);
    }
    bool saw(std::int32_t event) const {
        return std::find(connection.begin(), connection.end(), event) != connection.end();
    }
};

// A consumer that follows networks by name, accepts one visible name, may claim the connection, and notes
// what it is told as "event:SSID".
struct WifiModuleTestConsumer final : devicemanagement::IWifiConsumer {
    std::vector<devicemanagement::WifiNetworkId> interest;
    std::string accepted;
    bool claims = false;
    std::vector<std::string> calls;

    static devicemanagement::WifiNetworkId id(const std::string& ssid) {
        devicemanagement::WifiNetworkId network;
        std::memcpy(network.ssid, ssid.data(), ssid.size());
        network.length = static_cast<std::uint32_t>(ssid.size());
        return network;
    }
    static std::string name(const devicemanagement::WifiNetworkOfInterest& entry) {
        return std::string(reinterpret_cast<const char*>(entry.network.ssid), entry.network.length);
    }
    bool saw(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    std::vector<devicemanagement::WifiNetworkId> getNetworksOfInterest() override { return interest; }
    bool acceptsNetwork(const connectivity::WifiNetworkInfo& info) override {
        return std::string(reinterpret_cast<const char*>(info.ssid), info.ssidLength) == accepted;
    }
    void onNetworkLost(const devicemanagement::WifiNetworkOfInterest& entry) override {
        calls.push_back("lost:" + name(entry));
    }
    bool claimConnection(devicemanagement::WifiConnectionInfo& info) override {
        calls.emplace_back("claim");
        if (claims) {
            info.kind = WifiConnectionKind::ClaimedByConsumer;
        }
        return claims;
    }
    void onConnectFailed(const devicemanagement::WifiNetworkOfInterest& entry) override {
        calls.push_back("failed:" + name(entry));
    }
    void onConnected(const devicemanagement::WifiNetworkOfInterest& entry) override {
        calls.push_back("connected:" + name(entry));
    }
    void onDisconnected(const devicemanagement::WifiNetworkOfInterest& entry) override {
        calls.push_back("disconnected:" + name(entry));
    }
    void onAddressChanged() override { calls.emplace_back("address"); }
    void onConnectFailedUnknownNetwork() override { calls.emplace_back("failed:?"); }
};

class WifiConnectionModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mock_.start());
        device_ = mock_.addWifiAdapter("wifi0", "lo");
        cameraB_ = mock_.addAccessPoint(device_, "camb", "Varneth 0A-0B-0C", "00:40:8C:11:22:33", 60);
        cameraA_ = mock_.addAccessPoint(device_, "cama", "Varneth 01-02-03", "00:40:8C:44:55:66", 80);
        mock_.addAccessPoint(device_, "lobby", "Lobby", "02:00:00:00:00:07", 20);
        // Names that look like a camera's but are not.
        mock_.addAccessPoint(device_, "notcam1", "Cam Varneth 12-34-56", "02:00:00:00:00:08", 20);
        mock_.addAccessPoint(device_, "notcam2", "Varneth camera", "02:00:00:00:00:09", 20);
        mock_.setPassphrase("Lobby", "the lobby's passphrase");
        mock_.setPassphrase("Varneth 01-02-03", "the camera's passphrase");
        // The Wi-Fi context speaks to the system bus: here the mock's.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", mock_.address(), 1);
        main_ = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
        wifi_ = connectivity::createWifiContext(utils::defaultHeap(), main_);
        ASSERT_NE(wifi_, nullptr);
        module_ = std::make_unique<ConnectionModule_Wifi>(wifi_, main_, timed_, &appState_);
        ASSERT_TRUE(module_->addConnectionListener(&WifiModuleTestLog::onConnection, &log_));
        ASSERT_TRUE(module_->addDiscoveryListener(&WifiModuleTestLog::onDiscovery, &log_));
    }
    void TearDown() override {
        module_.reset();
        if (wifi_ != nullptr) {
            connectivity::destroyWifiContext(wifi_);
        }
        sys::destroyTaskQueueTimed(timed_);
        sys::destroyTaskQueueManaged(main_);
        mock_.stop();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    bool until(const std::function<bool()>& condition) {
        return runUntil(main_, condition, kWifiModuleTestTimeoutMs);
    }
    bool networksSeen(std::uint32_t count) {
        return until([&] {
            std::uint32_t handles[16];
            return wifi_->getNetworkHandles(handles, 16, nullptr) == count;
        });
    }
    // The consumers of the followed network, or nothing when it is not followed.
    std::vector<devicemanagement::IWifiConsumer*> followers(const std::string& ssid) const {
        for (const devicemanagement::WifiNetworkOfInterest& entry : module_->followedNetworks()) {
            if (entry.network == WifiModuleTestConsumer::id(ssid)) {
                return entry.consumers;
            }
        }
        return {};
    }

    testing_support::NmMockBus mock_;
    std::string device_;
    std::string cameraA_;
    std::string cameraB_;
    sys::TaskQueueManaged* main_ = nullptr;
    sys::TaskQueueTimed* timed_ = nullptr;
    connectivity::WifiContext* wifi_ = nullptr;
    std::unique_ptr<ConnectionModule_Wifi> module_;
    WifiModuleTestLog log_;
    sys::AppState appState_;
};

TEST_F(WifiConnectionModuleTest, ListsCamerasJoinsOneLosesItAndRejoins) {
    ASSERT_TRUE(until([&] {
        std::uint32_t handles[16];
        return wifi_->getNetworkHandles(handles, 16, nullptr) == 5 && module_->getCameraDiscoveryCount() == 2;
    }));
    // Sorted by name; the camera's MAC is the BSSID's maker prefix and the name's three bytes.
    EXPECT_EQ(module_->getCameraDiscoveryName(0), u"Varneth 01-02-03");
    EXPECT_EQ(module_->getCameraDiscoveryName(1), u"Varneth 0A-0B-0C");
    const std::uint8_t cameraMac[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};
    const std::uint8_t cameraBssid[6] = {0x00, 0x40, 0x8C, 0x44, 0x55, 0x66};
    devicemanagement::WifiCameraDiscovery found;
    ASSERT_TRUE(module_->findCameraDiscovery(cameraMac, found));
    EXPECT_EQ(std::memcmp(found.bssid, cameraBssid, 6), 0);
    const std::uint8_t unknown[6] = {0x00, 0x40, 0x8C, 0x09, 0x09, 0x09};
    EXPECT_FALSE(module_->findCameraDiscovery(unknown, found));
    EXPECT_EQ(module_->connectToCamera(unknown, "x"), ConnectionModule_Wifi::kConnectFailed);
    EXPECT_EQ(module_->getRadioState(), 2);

    // A camera's access point, which gives no address on this adapter (no gateway), so the
    // module waits for one and then reports that none came.
    log_.connection.clear();
    ASSERT_EQ(module_->connectToCamera(cameraMac, "the camera's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(until([&] { return module_->isConnectedToCamera(); }))
        << testing::PrintToString(log_.connection);
    const devicemanagement::WifiConnectionInfo& info = module_->getConnectionInfo(false);
    EXPECT_EQ(std::u16string(info.displayName), u"Varneth 01-02-03");
    EXPECT_EQ(std::memcmp(info.cameraMac, cameraMac, 6), 0);
    EXPECT_STREQ(module_->findPassphrase(info), "the camera's passphrase");
    ASSERT_TRUE(until([&] { return log_.saw(ConnectionModule_Wifi::AddressTimeout); }));
    EXPECT_FALSE(log_.saw(ConnectionModule_Wifi::Connected));
    // The window coming back from being minimised announces the camera's connection again.
    appState_.notifyState(sys::AppLifecycleState::Restored, false);
    EXPECT_TRUE(log_.saw(ConnectionModule_Wifi::Connected));

    // The camera restarts: its access point goes, it is expected again and joined with the stored
    // passphrase once a scan sees it.
    module_->markReconnecting(cameraBssid);
    EXPECT_EQ(module_->getConnectionInfo(false).state, WifiConnectionState::Reconnecting);
    EXPECT_TRUE(log_.saw(ConnectionModule_Wifi::Reconnecting));
    module_->reconnectTo(cameraBssid, true);
    bool disconnectFailed = false;
    module_->setDisconnectFailureHandler([&disconnectFailed] { disconnectFailed = true; });
    ASSERT_TRUE(module_->disconnect()); // the camera's radio going down
    ASSERT_TRUE(until([&] { return log_.saw(ConnectionModule_Wifi::Disconnected); }));
    EXPECT_EQ(module_->getConnectionInfo(false).state, WifiConnectionState::NotConnected);
    EXPECT_FALSE(disconnectFailed);
    log_.discovery.clear();
    mock_.removeAccessPoint(device_, cameraA_);
    ASSERT_TRUE(until([&] { return module_->getCameraDiscoveryCount() == 1; }));
    EXPECT_EQ(log_.discovery, (std::vector<std::pair<std::int32_t, std::uint32_t>>{{1, 0}}));

    cameraA_ = mock_.addAccessPoint(device_, "cama2", "Varneth 01-02-03", "00:40:8C:44:55:66", 80);
    ASSERT_TRUE(until([&] { return module_->isConnectedToCamera(); }));
    EXPECT_EQ(module_->getCameraDiscoveryCount(), 2u);
    testing_support::LastActivation again;
    ASSERT_TRUE(mock_.lastActivation(again));
    EXPECT_EQ(again.psk, "the camera's passphrase");
}

TEST_F(WifiConnectionModuleTest, AWrongPassphraseEndsInAFailedJoin) {
    const std::uint8_t cameraMac[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};
    ASSERT_TRUE(until([&] { return module_->getCameraDiscoveryCount() == 2; }));
    ASSERT_EQ(module_->connectToCamera(cameraMac, "not the passphrase"), ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(until([&] { return log_.saw(ConnectionModule_Wifi::ConnectFailed); }));
    EXPECT_FALSE(module_->isConnectedToCamera());
    EXPECT_FALSE(log_.saw(ConnectionModule_Wifi::Connected));
}

TEST_F(WifiConnectionModuleTest, AnotherNetworkIsConnectedAfterAShortDelay) {
    const std::uint8_t lobby[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
    ASSERT_TRUE(until([&] {
        std::uint32_t handle = 0;
        wifi_->findNetworkByBSSID(&handle, lobby);
        return handle != 0;
    }));
    const std::uint8_t nowhere[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
    EXPECT_EQ(module_->connectToAccessPoint(nowhere, nullptr), ConnectionModule_Wifi::kConnectFailed);
    ASSERT_EQ(module_->connectToAccessPoint(lobby, "the lobby's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(until([&] { return log_.saw(ConnectionModule_Wifi::Connected); }));
    const devicemanagement::WifiConnectionInfo& info = module_->getConnectionInfo(false);
    EXPECT_EQ(info.state, WifiConnectionState::Connected);
    EXPECT_EQ(info.kind, WifiConnectionKind::OtherNetwork);
    EXPECT_EQ(std::u16string(info.displayName), u"Lobby");
    EXPECT_FALSE(module_->isConnectedToCamera());
}

TEST_F(WifiConnectionModuleTest, FollowedNetworksTellTheirConsumersWhatHappens) {
    std::vector<std::u16string> notices;
    module_->setNoticeHandler([&notices](const std::u16string& text) { notices.push_back(text); });
    ASSERT_TRUE(networksSeen(5));
    WifiModuleTestConsumer first;
    first.interest = {WifiModuleTestConsumer::id("Office")};
    first.accepted = "Lobby";
    WifiModuleTestConsumer second;
    module_->registerConsumer(&first);
    module_->registerConsumer(&first); // once only
    // Its own network and the visible network it accepted.
    EXPECT_EQ(module_->followedNetworks().size(), 2u);
    EXPECT_EQ(followers("Office"), std::vector<devicemanagement::IWifiConsumer*>{&first});
    EXPECT_EQ(followers("Lobby"), std::vector<devicemanagement::IWifiConsumer*>{&first});
    module_->registerConsumer(&second);
    module_->followNetwork(&second, WifiModuleTestConsumer::id("Lobby"));
    module_->followNetwork(&second, WifiModuleTestConsumer::id("Lobby"));
    EXPECT_EQ(followers("Lobby"), (std::vector<devicemanagement::IWifiConsumer*>{&first, &second}));

    // A network that is neither a camera nor claimed: both consumers hear of the connection and the user
    // gets the plain notice.
    const std::uint8_t lobby[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
    ASSERT_EQ(module_->connectToAccessPoint(lobby, "the lobby's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(until([&] { return second.saw("connected:Lobby"); }));
    EXPECT_TRUE(first.saw("connected:Lobby"));
    EXPECT_TRUE(first.saw("claim")) << "asked in registration order";
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find(u"Lobby"), std::u16string::npos);
    EXPECT_EQ(notices.back().find(u"%s"), std::u16string::npos);

    // The second consumer stops following; only the first hears of the disconnection.
    module_->unfollowNetwork(&second, WifiModuleTestConsumer::id("Lobby"));
    ASSERT_TRUE(module_->disconnect());
    ASSERT_TRUE(until([&] { return first.saw("disconnected:Lobby"); }));
    EXPECT_FALSE(second.saw("disconnected:Lobby"));

    // A followed network that appears and goes again; the entry goes with its last consumer.
    const std::string office = mock_.addAccessPoint(device_, "office", "Office", "02:00:00:00:00:0a", 50);
    ASSERT_TRUE(networksSeen(6));
    mock_.removeAccessPoint(device_, office);
    ASSERT_TRUE(until([&] { return first.saw("lost:Office"); }));
    module_->unfollowNetwork(&first, WifiModuleTestConsumer::id("Office"));
    EXPECT_TRUE(followers("Office").empty());
    EXPECT_EQ(module_->followedNetworks().size(), 1u);
    module_->unregisterConsumer(&first);
    module_->unregisterConsumer(&second);
    EXPECT_TRUE(module_->followedNetworks().empty());
}

TEST_F(WifiConnectionModuleTest, AConsumerClaimsItsNetworkAndHearsOfAFailedJoin) {
    std::vector<std::u16string> notices;
    module_->setNoticeHandler([&notices](const std::u16string& text) { notices.push_back(text); });
    ASSERT_TRUE(networksSeen(5));
    WifiModuleTestConsumer tool;
    tool.accepted = "Lobby";
    module_->registerConsumer(&tool);
    const std::uint8_t lobby[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};

    tool.claims = true;
    ASSERT_EQ(module_->connectToAccessPoint(lobby, "the lobby's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(
        until([&] { return module_->getConnectionInfo(false).state == WifiConnectionState::Connected; }));
    EXPECT_EQ(module_->getConnectionInfo(false).kind, WifiConnectionKind::ClaimedByConsumer);
    EXPECT_FALSE(module_->isConnectedToCamera());
    notices.clear();
    ASSERT_TRUE(module_->disconnect());
    ASSERT_TRUE(until([&] { return tool.saw("disconnected:Lobby"); }));
    ASSERT_EQ(notices.size(), 1u);
    const std::u16string expected = ui::localized(ui::TextId::DisconnectedFromInstallationTool);
    EXPECT_EQ(notices[0], expected.substr(0, expected.find(u"%s")) + u"Lobby");

    ASSERT_EQ(module_->connectToAccessPoint(lobby, "not the lobby's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(until([&] { return tool.saw("failed:Lobby"); }));
    EXPECT_TRUE(log_.saw(ConnectionModule_Wifi::ConnectFailed));
    module_->unregisterConsumer(&tool);
}

} // namespace
