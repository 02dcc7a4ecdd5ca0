// The Wi-Fi connection module as the project model sees it, over a mock NetworkManager on a private bus:
// the connection record of a camera's access point, only "connected" and "disconnected" passed on, the
// passphrase known for the access point it was used with and for no other, joining a discovered camera
// again; and the signal levels of the WLAN lists.

#include "devicemanagement/wifi/model_wifi_link.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wlan_network_cell.h"
#include "support/wifi_module_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace devicemanagement;

namespace {

constexpr int kModelWifiLinkWaitMs = 60000;
constexpr std::uint8_t kModelWifiLinkCamera[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};
constexpr std::uint8_t kModelWifiLinkBssid[6] = {0x00, 0x40, 0x8C, 0x44, 0x55, 0x66};
constexpr std::uint8_t kModelWifiLinkLobby[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};

struct ModelWifiLinkEvents {
    std::vector<std::int32_t> seen;
    static void record(void* context, std::int32_t event) {
        static_cast<ModelWifiLinkEvents*>(context)->seen.push_back(event);
    }
};

} // namespace

class ModelWifiLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(wlan_.start());
        wlan_.mock.addAccessPoint(wlan_.device, "cama", "Varneth 01-02-03", "00:40:8C:44:55:66", 80);
        wlan_.mock.addAccessPoint(wlan_.device, "lobby", "Lobby", "02:00:00:00:00:07", 20);
        wlan_.mock.setPassphrase("Lobby", "the lobby's passphrase");
        wlan_.mock.setPassphrase("Varneth 01-02-03", "the camera's passphrase");
        ASSERT_TRUE(wlan_.open());
        module_ = wlan_.module.get();
        link_ = std::make_unique<ModelWifiLink>(*module_);
    }
    void TearDown() override {
        link_.reset();
        wlan_.close();
    }
    bool until(const std::function<bool()>& condition) {
        return wlan_.until(condition, kModelWifiLinkWaitMs);
    }

    testing_support::fendra::WifiModuleOnMock wlan_;
    ConnectionModule_Wifi* module_ = nullptr;
    std::unique_ptr<ModelWifiLink> link_;
};

TEST_F(ModelWifiLinkTest, ACamerasAccessPointReachesTheModelWithItsPassphraseBoundToIt) {
    ASSERT_TRUE(until([&] { return module_->getCameraDiscoveryCount() == 1; }));
    EXPECT_TRUE(link_->findCameraAccessPoint(kModelWifiLinkCamera));
    EXPECT_FALSE(link_->isOnCameraAccessPoint());
    EXPECT_EQ(link_->getConnectionInfo(true).state, 0u);
    ModelWifiLinkEvents events;
    link_->addConnectionListener(&ModelWifiLinkEvents::record, &events);

    ASSERT_EQ(module_->connectToCamera(kModelWifiLinkCamera, "the camera's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    // This adapter gets no address on the camera's network: the module reports a timeout, which is no
    // connection for the model.
    ASSERT_TRUE(until([&] { return module_->isConnectedToCamera(); }));
    const model::WifiConnectionInfo info = link_->getConnectionInfo(true);
    EXPECT_FALSE(info.cameraAddressValid);
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(std::memcmp(info.cameraMac, kModelWifiLinkCamera, 6), 0);
    EXPECT_EQ(std::memcmp(info.accessPoint, kModelWifiLinkBssid, 6), 0);
    EXPECT_TRUE(link_->isOnCameraAccessPoint());
    EXPECT_TRUE(link_->isCameraConnection());
    EXPECT_EQ(link_->networkName(), u"Varneth 01-02-03");
    // The passphrase is known for the access point it was used with, not for another one.
    ASSERT_NE(link_->findKnownPassphrase(kModelWifiLinkBssid), nullptr);
    EXPECT_STREQ(link_->findKnownPassphrase(kModelWifiLinkBssid), "the camera's passphrase");
    EXPECT_EQ(link_->findKnownPassphrase(kModelWifiLinkLobby), nullptr);

    // A planned interruption is not a disconnection for the model.
    link_->expectAccessPointAgain(kModelWifiLinkCamera);
    EXPECT_TRUE(events.seen.empty());

    ASSERT_TRUE(link_->disconnect());
    ASSERT_TRUE(until([&] { return !events.seen.empty(); }));
    EXPECT_EQ(events.seen, std::vector<std::int32_t>{1});
    link_->removeConnectionListener(&ModelWifiLinkEvents::record, &events);

    // Joining the discovered camera again uses the passphrase kept for its access point.
    link_->joinCameraAccessPoint(kModelWifiLinkCamera);
    ASSERT_TRUE(until([&] { return link_->isOnCameraAccessPoint(); }));
    testing_support::LastActivation activation;
    ASSERT_TRUE(wlan_.mock.lastActivation(activation));
    EXPECT_EQ(activation.psk, "the camera's passphrase");
}

TEST_F(ModelWifiLinkTest, AnOrdinaryWlanIsNoCameraConnectionAndAnUnknownCameraIsNotJoined) {
    ASSERT_TRUE(until([&] { return module_->getCameraDiscoveryCount() == 1; }));
    const std::uint8_t unknown[6] = {0x00, 0x40, 0x8C, 0x09, 0x09, 0x09};
    EXPECT_FALSE(link_->findCameraAccessPoint(unknown));
    link_->joinCameraAccessPoint(unknown);
    ASSERT_EQ(module_->connectToAccessPoint(kModelWifiLinkLobby, "the lobby's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(
        until([&] { return module_->getConnectionInfo(true).state == WifiConnectionState::Connected; }));
    EXPECT_EQ(link_->getConnectionInfo(true).state, 0u);
    EXPECT_FALSE(link_->isOnCameraAccessPoint());
    EXPECT_FALSE(link_->isCameraConnection());
    EXPECT_EQ(link_->networkName(), u"Lobby");
}

TEST(WlanNetworkCellTest, SignalLevelsFollowTheReceivedStrength) {
    struct Case {
        std::int32_t rssi;
        std::int32_t level;
    };
    for (const Case& c :
         {Case{-50, 2}, Case{-40, 2}, Case{-67, 1}, Case{-84, 0}, Case{-101, 0}, Case{0, 2}}) {
        EXPECT_EQ(WlanNetworkCell::levelForRssi(c.rssi), c.level) << c.rssi;
    }
}
