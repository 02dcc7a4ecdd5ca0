// The current WLAN strip on the Wi-Fi connection module over a mock NetworkManager on a private bus: no
// connection, an ordinary WLAN, a camera's access point with its "Disconnect", the radio switched off and a
// strip without a module; and how its labels sit in the strip.

#include "devicemanagement/wifi/wifi_connection_module.h"
#include "devicemanagement/wifi/wifi_info_link.h"
#include "devicemanagement/wifi/wifi_info_view.h"
#include "support/view_golden_fixture.h"
#include "support/wifi_module_fixture.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace devicemanagement;

namespace {

constexpr int kWifiInfoTestTimeoutMs = 40000;

void wifiInfoTestPress(ui::UIButton& button) {
    ASSERT_FALSE(button.isHidden());
    ASSERT_TRUE(button.isEnabled());
    button.onClicked(&button, ui::UIEvent{});
}

} // namespace

class WifiInfoViewTest : public testing_support::WidgetViewGoldenTest {
protected:
    void SetUp() override {
        WidgetViewGoldenTest::SetUp();
        ASSERT_TRUE(wlan_.start());
        wlan_.mock.addAccessPoint(wlan_.device, "cama", "Varneth 01-02-03", "00:40:8C:44:55:66", 80);
        wlan_.mock.addAccessPoint(wlan_.device, "lobby", "Lobby", "02:00:00:00:00:07", 20);
        wlan_.mock.setPassphrase("Lobby", "the lobby's passphrase");
        wlan_.mock.setPassphrase("Varneth 01-02-03", "the camera's passphrase");
        ASSERT_TRUE(wlan_.open());
        module_ = wlan_.module.get();
    }
    void TearDown() override {
        link_.reset();
        view_.reset();
        wlan_.close();
        WidgetViewGoldenTest::TearDown();
    }
    bool until(const std::function<bool()>& condition) {
        return wlan_.until(condition, kWifiInfoTestTimeoutMs);
    }
    // The strip, following `module` through its link; without one it only draws what it is given.
    void makeView(ConnectionModule_Wifi* module) {
        link_.reset();
        view_.reset();
        view_ = ui::makeSharedView<WifiInfoView>("connec0-0#WifiInfoView", math::vec2{0, 0}, UISize{300, 30});
        if (module != nullptr) {
            link_ = std::make_unique<WifiInfoLink>(*module, view_);
        }
        view_->updateLayout(false);
    }
    std::u16string title() const { return view_->titleLabel()->getText().c_str(); }

    testing_support::fendra::WifiModuleOnMock wlan_;
    ConnectionModule_Wifi* module_ = nullptr;
    std::shared_ptr<WifiInfoView> view_;
    std::unique_ptr<WifiInfoLink> link_;
};

TEST_F(WifiInfoViewTest, TellsTheConnectionAndLeavesACamerasAccessPoint) {
    ASSERT_TRUE(until([&] { return module_->getCameraDiscoveryCount() == 1; }));
    // Not joined: said so, the title centred in the strip, no button.
    makeView(module_);
    EXPECT_EQ(title(), std::u16string(ui::localized(ui::TextId::NoWlanConnection)));
    EXPECT_TRUE(view_->nameLabel()->isHidden());
    EXPECT_TRUE(view_->disconnectButton()->isHidden());
    EXPECT_FLOAT_EQ(view_->titleLabel()->getPosition().y, (30 - 15) / 2.0f);
    EXPECT_FLOAT_EQ(view_->titleLabel()->getSize().width, 300);

    // An ordinary WLAN: its kind and name, nothing to leave; the strip follows the module's event.
    const std::uint8_t lobby[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
    ASSERT_EQ(module_->connectToAccessPoint(lobby, "the lobby's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(until([&] { return title() == std::u16string(ui::localized(ui::TextId::WlanNetwork)); }))
        << std::string(title().begin(), title().end());
    EXPECT_EQ(std::u16string(view_->nameLabel()->getText().c_str()), u"Lobby");
    EXPECT_TRUE(view_->disconnectButton()->isHidden());
    view_->updateLayout(false);
    EXPECT_FLOAT_EQ(view_->titleLabel()->getPosition().y, 0);
    EXPECT_FLOAT_EQ(view_->nameLabel()->getPosition().y, 15);
    ASSERT_TRUE(module_->disconnect());
    ASSERT_TRUE(
        until([&] { return title() == std::u16string(ui::localized(ui::TextId::NoWlanConnection)); }));

    // A camera's access point: "Disconnect" beside the labels; pressed, it waits disabled for the module,
    // and the disconnection clears the strip.
    const std::uint8_t camera[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};
    ASSERT_EQ(module_->connectToCamera(camera, "the camera's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(until([&] { return module_->isConnectedToCamera(); }));
    makeView(module_);
    EXPECT_EQ(title(), std::u16string(ui::localized(ui::TextId::WlanCamera)));
    EXPECT_EQ(std::u16string(view_->nameLabel()->getText().c_str()), u"Varneth 01-02-03");
    ui::UIButton* button = view_->disconnectButton();
    EXPECT_FALSE(button->isHidden());
    EXPECT_FLOAT_EQ(button->getPosition().x, 300 - button->getSize().width);
    EXPECT_FLOAT_EQ(view_->titleLabel()->getSize().width, 300 - button->getSize().width - 5);
    wifiInfoTestPress(*button);
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(
        until([&] { return title() == std::u16string(ui::localized(ui::TextId::NoWlanConnection)); }));
    EXPECT_TRUE(button->isHidden());
}

TEST_F(WifiInfoViewTest, ARadioSwitchedOffOrNoModuleShowsNoButton) {
    wlan_.mock.setManagerBool("WirelessEnabled", false);
    ASSERT_TRUE(until([&] { return module_->getRadioState() == 1; }));
    makeView(module_);
    EXPECT_EQ(title(), std::u16string(ui::localized(ui::TextId::WlanIsDisabledWifiInfo)));
    EXPECT_TRUE(view_->disconnectButton()->isHidden());
    makeView(nullptr);
    EXPECT_EQ(title(), std::u16string());
    EXPECT_TRUE(view_->disconnectButton()->isHidden());
    // Without a module the button is never offered; kinds the strip does not know say so.
    view_->setValues(WifiInfoValues{7, {}, {}});
    EXPECT_EQ(title(), std::u16string(ui::localized(ui::TextId::WlanStateUnknown)));
}

// Drawn from values alone: each kind of WLAN names itself, only a camera's access point and the installation
// tool's network can be left, and a refused "Disconnect" is offered again.
TEST_F(WifiInfoViewTest, DrawsItsValuesWithoutAModule) {
    makeView(nullptr);
    struct {
        WifiInfoValues::Network network;
        ui::TextId title;
        bool button;
    } cases[] = {
        {WifiInfoValues::Network::Other, ui::TextId::WlanNetwork, false},
        {WifiInfoValues::Network::CameraAccessPoint, ui::TextId::WlanCamera, true},
        {WifiInfoValues::Network::InstallationTool, ui::TextId::PortableInstallationToolLabel, true}};
    for (const auto& c : cases) {
        view_->setValues(WifiInfoValues{WifiInfoValues::WID_Connection, c.network, u"Site WLAN"});
        EXPECT_EQ(title(), std::u16string(ui::localized(c.title)));
        EXPECT_EQ(std::u16string(view_->nameLabel()->getText().c_str()), u"Site WLAN");
        EXPECT_EQ(view_->disconnectButton()->isHidden(), !c.button);
    }
    int asked = 0;
    view_->onDisconnect = [&asked] {
        ++asked;
        return false;
    };
    wifiInfoTestPress(*view_->disconnectButton());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(view_->disconnectButton()->isEnabled());
}

namespace {

struct WifiInfoGoldenCase {
    const char* language;
    const char* suffix;
};

class WifiInfoViewGoldens : public WifiInfoViewTest,
                            public ::testing::WithParamInterface<WifiInfoGoldenCase> {
protected:
    void TearDown() override {
        WifiInfoViewTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

} // namespace

TEST_P(WifiInfoViewGoldens, ACamerasAccessPoint) {
    ui::chooseUiLanguage(GetParam().language, false);
    const std::uint8_t camera[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};
    ASSERT_TRUE(until([&] { return module_->getCameraDiscoveryCount() == 1; }));
    ASSERT_EQ(module_->connectToCamera(camera, "the camera's passphrase"),
              ConnectionModule_Wifi::kConnecting);
    ASSERT_TRUE(until([&] { return module_->isConnectedToCamera(); }));
    std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("wifigl-1#UIView", {0, 0}, {320, 50});
    host->setBackgroundColor({0.9216f, 0.9294f, 0.9412f, 1});
    view_ = ui::makeSharedView<WifiInfoView>("connec0-0#WifiInfoView", math::vec2{10, 10}, UISize{300, 30});
    link_ = std::make_unique<WifiInfoLink>(*module_, view_);
    host->addChild(view_);
    host->updateLayout(false);
    expectViewGolden(*host, {320, 50}, 1, (std::string("wifi_info_camera_") + GetParam().suffix).c_str());
    view_->removeFromParent(true);
}

INSTANTIATE_TEST_SUITE_P(Languages, WifiInfoViewGoldens,
                         ::testing::Values(WifiInfoGoldenCase{"en-US", "en"},
                                           WifiInfoGoldenCase{"xx-XX", "xx"}));
