// The installation tool manager's link to the Wi-Fi connection module against a mock NetworkManager on a
// private bus: a tool's access point joined by its BSSID with the tool's key, and the followed networks.

#include "devicemanagement/installtool/poe_wifi_link.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "support/nm_mock_bus.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace devicemanagement;

TEST(PoeWifiLinkTest, JoinsAToolsAccessPointWithItsKey) {
    testing_support::NmMockBus mock;
    ASSERT_TRUE(mock.start());
    const std::string device = mock.addWifiAdapter("wifi0", "lo");
    mock.addAccessPoint(device, "tool", "Varneth_Installation_Tool_0042", "02:52:00:00:00:01", 70);
    mock.setPassphrase("Varneth_Installation_Tool_0042", "58213674");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", mock.address(), 1);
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
                return wifi->getNetworkHandles(handles, 4, nullptr) == 1;
            },
            40000));
        const std::uint8_t bssid[6] = {0x02, 0x52, 0x00, 0x00, 0x00, 0x01};
        ASSERT_EQ(link.connectToAccessPoint(bssid, "58213674"), IPoeWifiLink::kConnecting);
        testing_support::LastActivation activation;
        ASSERT_TRUE(testing_support::runUntil(
            main, [&] { return mock.lastActivation(activation); }, 40000));
        EXPECT_EQ(std::string(activation.ssid.begin(), activation.ssid.end()),
                  "Varneth_Installation_Tool_0042");
        EXPECT_EQ(activation.psk, "58213674");

        WifiNetworkId network;
        std::memcpy(network.ssid, "Tool", 4);
        network.length = 4;
        link.followNetwork(network);
        link.followNetwork(network);
        EXPECT_EQ(link.followedNetworks().size(), 1u);
        link.unfollowNetwork(network);
        EXPECT_TRUE(link.followedNetworks().empty());
    }
    connectivity::destroyWifiContext(wifi);
    sys::destroyTaskQueueTimed(timed);
    sys::destroyTaskQueueManaged(main);
    mock.stop();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
