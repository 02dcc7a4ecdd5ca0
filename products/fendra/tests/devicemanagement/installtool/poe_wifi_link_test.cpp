// The installation tool manager on the Wi-Fi connection module through its link, against a mock
// NetworkManager on a private bus: a tool's access point in the scan becomes a found tool, the manager
// joins it by its BSSID with the default key, the module hands the connection to the manager, and the
// saved tools' WLANs are followed by name.

#include "devicemanagement/installtool/poe_wifi_link.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "io/io_manager_linux.h"
#include "support/nm_mock_bus.h"
#include "support/temp_folder.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace devicemanagement;

namespace {

bool poeLinkTestFollows(const ConnectionModule_Wifi& module, const std::string& ssid) {
    for (const WifiNetworkOfInterest& entry : module.followedNetworks()) {
        if (std::string(reinterpret_cast<const char*>(entry.network.ssid), entry.network.length) == ssid) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(PoeWifiLinkTest, TheManagerFindsJoinsAndFollowsToolsThroughTheModule) {
    testing_support::NmMockBus mock;
    ASSERT_TRUE(mock.start());
    const std::string device = mock.addWifiAdapter("wifi0", "lo");
    mock.addAccessPoint(device, "tool", "Varneth_Installation_Tool_0042", "02:52:00:00:00:01", 70);
    mock.addAccessPoint(device, "lobby", "Lobby", "02:00:00:00:00:07", 20);
    mock.setPassphrase("Varneth_Installation_Tool_0042", "58213674");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", mock.address(), 1);
    testing_support::TempFolder folder;
    io::IOManagerLinux io{nullptr, "Kelvara", "Kelvara"};
    sys::TaskQueueManaged* main =
        sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
    sys::TaskQueueTimed* timed = sys::createTaskQueueTimed(utils::defaultHeap());
    connectivity::WifiContext* wifi = connectivity::createWifiContext(utils::defaultHeap(), main);
    ASSERT_NE(wifi, nullptr);
    {
        ConnectionModule_Wifi module(wifi, main, timed, nullptr);
        PoeWifiLink link(&module);
        std::uint8_t gateway[4] = {};
        EXPECT_FALSE(link.gatewayAddress(gateway)); // not connected
        ASSERT_TRUE(testing_support::runUntil(
            main,
            [&] {
                std::uint32_t handles[4];
                return wifi->getNetworkHandles(handles, 4, nullptr) == 2;
            },
            40000));

        PoeServices services;
        services.heap = utils::defaultHeap();
        services.io = &io;
        services.mainQueue = main;
        services.timedQueue = timed;
        services.savedToolsFolder = folder.path() + "/" + kPoeSavedToolsFolder;
        auto manager = std::make_unique<PoeDeviceManager>(&link, services);
        link.attach(manager.get());
        // The tool's access point, already visible, is offered to the manager; the lobby is not a tool.
        ASSERT_EQ(manager->deviceCount(), 1u);
        PoeDevice* tool = manager->deviceAt(0);
        EXPECT_TRUE(tool->hasStatus(PoeDeviceStatus::Found));
        EXPECT_EQ(manager->selectedDevice(), tool);
        EXPECT_TRUE(poeLinkTestFollows(module, "Varneth_Installation_Tool_0042"));
        EXPECT_FALSE(poeLinkTestFollows(module, "Lobby"));

        // Joined by its BSSID with the default key; the module gives the connection to the manager.
        ASSERT_EQ(manager->connectDevice(tool), PoeDeviceManager::kConnectStarted);
        testing_support::LastActivation activation;
        ASSERT_TRUE(testing_support::runUntil(
            main, [&] { return mock.lastActivation(activation); }, 40000));
        EXPECT_EQ(std::string(activation.ssid.begin(), activation.ssid.end()),
                  "Varneth_Installation_Tool_0042");
        EXPECT_EQ(activation.psk, "58213674");
        ASSERT_TRUE(testing_support::runUntil(
            main, [&] { return module.getConnectionInfo(false).state == WifiConnectionState::Connected; },
            40000));
        EXPECT_EQ(module.getConnectionInfo(false).kind, WifiConnectionKind::ClaimedByConsumer);

        // A saved tool's WLAN is followed by name while it is saved.
        PoeDeviceSettings saved;
        saved.ssid = u"Site tool";
        manager->addSavedDevice(saved);
        EXPECT_TRUE(poeLinkTestFollows(module, "Site tool"));
        for (std::size_t i = 0; i < manager->deviceCount(); ++i) {
            if (manager->deviceAt(i)->getDisplayName() == u"Site tool") {
                manager->removeSavedDevice(manager->deviceAt(i));
                break;
            }
        }
        EXPECT_FALSE(poeLinkTestFollows(module, "Site tool"));

        link.attach(nullptr);
        manager.reset();
    }
    connectivity::destroyWifiContext(wifi);
    sys::destroyTaskQueueTimed(timed);
    sys::destroyTaskQueueManaged(main);
    mock.stop();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(PoeWifiLinkTest, ConnectionEventsOfTheModuleMarkTheSelectedToolsJoin) {
    // The module's join announcement (5) and the system's answers about Wi-Fi access (6 denied, 8 allowed).
    struct Case {
        std::int32_t event;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {5, false, true}, {6, true, false}, {8, true, false}, {7, true, true}, {0, false, false}};
    testing_support::TempFolder folder;
    io::IOManagerLinux io{nullptr, "Kelvara", "Kelvara"};
    sys::TaskQueueManaged* main =
        sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
    sys::TaskQueueTimed* timed = sys::createTaskQueueTimed(utils::defaultHeap());
    {
        struct NoWifi final : IPoeWifiLink {
            int connectToAccessPoint(const std::uint8_t*, const char*) override { return kConnecting; }
            bool disconnect() override { return true; }
            int startScan() override { return 0; }
            bool gatewayAddress(std::uint8_t*) override { return false; }
            void followNetwork(const WifiNetworkId&) override {}
            void unfollowNetwork(const WifiNetworkId&) override {}
        } noWifi;
        PoeServices services;
        services.heap = utils::defaultHeap();
        services.io = &io;
        services.mainQueue = main;
        services.timedQueue = timed;
        services.savedToolsFolder = folder.path() + "/" + kPoeSavedToolsFolder;
        PoeDeviceManager manager(&noWifi, services);
        manager.onWifiConnectionEvent(5); // no tool selected: nothing to mark
        PoeDeviceSettings saved;
        saved.ssid = u"Site tool";
        manager.addSavedDevice(saved);
        manager.selectDevice(manager.deviceAt(0));
        PoeDevice* tool = manager.selectedDevice();
        ASSERT_NE(tool, nullptr);
        for (const Case& c : cases) {
            tool->setActivityFlags(PoeDeviceActivity::ConnectingWlan, c.before);
            manager.onWifiConnectionEvent(c.event);
            EXPECT_EQ(tool->hasActivity(PoeDeviceActivity::ConnectingWlan), c.after) << c.event;
        }
        // A failed join the module could not place ends every tool's joining and signing in.
        tool->setActivityFlags(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn, true);
        manager.onConnectFailedUnknownNetwork();
        EXPECT_FALSE(tool->hasActivity(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn));
        // With one tool and nothing selected, selectOnlyDevice selects it and shows it; clearing ends it.
        struct Shown final : IPoeConfigDelegate {
            void setPoeDataSource(IPoeDataSource* source) override { this->source = source; }
            void showPoeDevice(PoeDevice* shownTool) override { tools.push_back(shownTool); }
            IPoeDataSource* source = nullptr;
            std::vector<PoeDevice*> tools;
        } shown;
        manager.setConfigDelegate(&shown);
        EXPECT_EQ(shown.source, &manager);
        manager.selectOnlyDevice(true);
        EXPECT_EQ(manager.selectedDevice(), nullptr);
        manager.selectOnlyDevice(false);
        EXPECT_EQ(manager.selectedDevice(), tool);
        EXPECT_EQ(shown.tools, std::vector<PoeDevice*>{tool});
        manager.showDeviceConfiguration(nullptr);
        EXPECT_EQ(shown.tools.back(), nullptr);
        manager.setConfigDelegate(nullptr);
        // Tools' networks, and names only tools carry, are claimed; others are not.
        WifiNetworkId site;
        std::memcpy(site.ssid, "Site tool", 9);
        site.length = 9;
        EXPECT_TRUE(manager.claimsNetwork(site, u"Site tool"));
        EXPECT_TRUE(manager.claimsNetwork(WifiNetworkId{}, u"Varneth_Installation_Tool_77"));
        EXPECT_FALSE(manager.claimsNetwork(WifiNetworkId{}, u"Lobby"));
        EXPECT_FALSE(manager.claimsNetwork(WifiNetworkId{}, nullptr));
    }
    sys::destroyTaskQueueTimed(timed);
    sys::destroyTaskQueueManaged(main);
}
