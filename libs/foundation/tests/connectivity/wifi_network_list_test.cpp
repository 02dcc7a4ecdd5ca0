#include "connectivity/wifi_mapping.h"
#include "connectivity/wifi_network_list.h"
#include "connectivity/wifi_scan_results.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace connectivity {
namespace {

WifiScannedNetwork scanned(const char* ssid, std::initializer_list<uint8_t> bssidTails) {
    WifiScannedNetwork network{};
    network.network.ssidLength = static_cast<uint32_t>(std::strlen(ssid));
    std::memcpy(network.network.ssid, ssid, network.network.ssidLength);
    for (uint8_t tail : bssidTails) {
        WifiBssRecord& bss = network.bss[network.bssCount++];
        const uint8_t bssid[6] = {0x00, 0x11, 0x22, 0x33, 0x44, tail};
        std::memcpy(bss.bssid, bssid, 6);
    }
    return network;
}

struct Recorded {
    int32_t kind;
    uint32_t handle;
    std::string ssid;
};

class WifiNetworkListTest : public ::testing::Test {
protected:
    void refresh(std::vector<WifiScannedNetwork> networks) {
        events.clear();
        list->refresh(networks.data(), networks.size(), "wlan0", &record, this);
    }

    static void record(void* owner, const WifiEvent& event) {
        std::string ssid;
        if (event.kind == kWifiEventNetworkRemoved) {
            ssid.assign(reinterpret_cast<const char*>(event.network.ssid), event.network.ssidLength);
        }
        static_cast<WifiNetworkListTest*>(owner)->events.push_back({event.kind, event.handle, ssid});
    }

    uint32_t handleOf(const char* ssid) const {
        for (size_t i = 0; i < list->size(); ++i) {
            const WifiNetworkEntry& entry = list->at(i);
            if (entry.network.ssidLength == std::strlen(ssid) &&
                std::memcmp(entry.network.ssid, ssid, entry.network.ssidLength) == 0) {
                return entry.handle;
            }
        }
        return 0;
    }

    // The list holds 1024 entries inline, too much for the test thread's stack.
    std::unique_ptr<WifiNetworkList> list = std::make_unique<WifiNetworkList>(utils::defaultHeap());
    std::vector<Recorded> events;
};

TEST_F(WifiNetworkListTest, NetworkThatDisappearsLosesItsHandleForGood) {
    refresh({scanned("Camera", {1})});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kWifiEventNetworkAdded);
    const uint32_t first = events[0].handle;
    EXPECT_NE(first & 0xFFFF, 0u);
    EXPECT_NE(list->find(first), nullptr);

    refresh({});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kWifiEventNetworkRemoved);
    EXPECT_EQ(events[0].handle, first);
    EXPECT_EQ(events[0].ssid, "Camera");
    EXPECT_EQ(list->find(first), nullptr);

    refresh({scanned("Camera", {1})});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].handle, first);
    EXPECT_EQ(list->find(first), nullptr) << "a stale handle must not reach the network again";
    EXPECT_NE(list->find(events[0].handle), nullptr);
}

TEST_F(WifiNetworkListTest, AccessPointSetsWithOneOrdinarySsidAreSeparateNetworks) {
    refresh({scanned("Office", {1}), scanned("Office", {2, 3})});
    ASSERT_EQ(list->size(), 2u);
    const uint32_t a = list->at(0).handle;
    const uint32_t b = list->at(1).handle;
    EXPECT_NE(a, b);

    refresh({scanned("Office", {2, 3}), scanned("Office", {1})});
    EXPECT_TRUE(events.empty()) << "the same sets in another order are the same networks";
    EXPECT_EQ(list->at(0).handle, a);
    EXPECT_EQ(list->at(1).handle, b);
}

TEST_F(WifiNetworkListTest, ChangingAccessPointsKeepTheHandleOnlyForTheMakersOwnNetworks) {
    struct Case {
        const char* ssid;
        std::initializer_list<uint8_t> before, after;
        bool keepsHandle;
    };
    const Case cases[] = {
        {"Varneth_Installation_Tool_0042", {1}, {1, 2}, true},
        {"Varneth_Installation_Tool_0042", {1, 2}, {2}, true},
        {"Varneth Cam 5100", {1}, {1, 2}, true},
        // Same number of access points but others: searched like any network.
        {"Varneth_Installation_Tool_0042", {1}, {2}, false},
        {"VarnethCam", {1}, {1, 2}, false},
        {"Office", {1}, {1, 2}, false},
    };
    for (const Case& c : cases) {
        list = std::make_unique<WifiNetworkList>(utils::defaultHeap());
        refresh({scanned(c.ssid, c.before)});
        const uint32_t before = handleOf(c.ssid);
        refresh({scanned(c.ssid, c.after)});
        EXPECT_EQ(handleOf(c.ssid) == before, c.keepsHandle) << c.ssid;
        EXPECT_EQ(events.empty(), c.keepsHandle) << c.ssid;
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->at(0).bssCount, c.after.size()) << "the entry carries the new access points";
    }
}

TEST_F(WifiNetworkListTest, TwoNetworksOfOneScanNeverShareAnEntry) {
    refresh({scanned("Varneth_Installation_Tool_1", {1})});
    const uint32_t tool = handleOf("Varneth_Installation_Tool_1");
    // Both differ in their number of access points from the known entry, so both could claim it.
    refresh(
        {scanned("Varneth_Installation_Tool_1", {1, 2}), scanned("Varneth_Installation_Tool_1", {3, 4, 5})});
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->at(0).handle, tool);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kWifiEventNetworkAdded);
}

TEST_F(WifiNetworkListTest, HandlesAreCopiedUpToTheCapacityWithTheFullCount) {
    refresh({scanned("A", {1}), scanned("B", {2}), scanned("C", {3})});
    uint32_t handles[2] = {};
    uint32_t total = 0;
    EXPECT_EQ(list->copyHandles(handles, 2, &total), 2u);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(handles[0], handleOf("A"));
    EXPECT_EQ(handles[1], handleOf("B"));
    EXPECT_EQ(list->copyHandles(nullptr, 0, nullptr), 0u);
}

TEST_F(WifiNetworkListTest, RemovalMovesTheLastNetworkAndKeepsItsHandle) {
    refresh({scanned("A", {1}), scanned("B", {2}), scanned("C", {3})});
    const uint32_t c = handleOf("C");
    refresh({scanned("A", {1}), scanned("C", {3})});
    ASSERT_NE(list->find(c), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->find(c)->network.ssid), 1), "C");
    const uint8_t bssidOfC[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 3};
    EXPECT_EQ(list->findByBssid(bssidOfC), c);
    const uint8_t unknown[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 9};
    EXPECT_EQ(list->findByBssid(unknown), 0u);
}

TEST_F(WifiNetworkListTest, FullTableIgnoresFurtherNetworksUntilOneLeaves) {
    std::vector<WifiScannedNetwork> networks;
    std::vector<std::string> names;
    for (uint32_t i = 0; i <= WifiNetworkList::kMaxNetworks; ++i) {
        names.push_back("net" + std::to_string(i));
    }
    for (const std::string& name : names) {
        networks.push_back(scanned(name.c_str(), {1}));
    }
    refresh(networks);
    EXPECT_EQ(list->size(), WifiNetworkList::kMaxNetworks);
    EXPECT_EQ(events.size(), WifiNetworkList::kMaxNetworks);
    EXPECT_EQ(handleOf(names.back().c_str()), 0u);

    // New networks take their handles before the missing ones give theirs back, so the freed handle
    // serves from the next refresh on.
    networks.erase(networks.begin());
    refresh(networks);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kWifiEventNetworkRemoved);
    EXPECT_EQ(events[0].ssid, "net0");
    EXPECT_EQ(handleOf(names.back().c_str()), 0u);
    refresh(networks);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kWifiEventNetworkAdded);
    EXPECT_EQ(events[0].handle, handleOf(names.back().c_str()));
    EXPECT_EQ(list->size(), WifiNetworkList::kMaxNetworks);
}

TEST_F(WifiNetworkListTest, GenerationWrapsWithinSixteenBitsAndSkipsZero) {
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        refresh({scanned("A", {1})});
        refresh({});
    }
    EXPECT_EQ(list->generation(), 1u);
    refresh({scanned("A", {1})});
    EXPECT_EQ(list->at(0).handle >> 16, 1u);
    EXPECT_NE(list->find(list->at(0).handle), nullptr);
    EXPECT_EQ(list->find(list->at(0).handle & 0xFFFF), nullptr) << "generation 0 is never valid";
}

TEST(WifiScanResultsTest, AccessPointsFormNetworksBySsidTypeAndSecurity) {
    auto ap = [](const char* ssid, uint8_t tail, uint8_t strength, uint32_t rsn,
                 uint32_t mode = nm::kModeInfrastructure) {
        WifiAccessPoint point{};
        point.ssidLength = static_cast<uint32_t>(std::strlen(ssid));
        std::memcpy(point.ssid, ssid, point.ssidLength);
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, tail};
        std::memcpy(point.bssid, bssid, 6);
        point.strength = strength;
        point.rsnFlags = rsn;
        point.flags = rsn != 0 ? nm::kApFlagPrivacy : 0;
        point.mode = mode;
        return point;
    };
    std::vector<WifiAccessPoint> points = {
        ap("Cam", 9, 30, 0x188), ap("Cam", 3, 80, 0x188),
        ap("Cam", 5, 10, 0),     ap("Cam", 7, 10, 0x188, nm::kModeAdhoc),
        ap("", 1, 50, 0),
    };
    for (uint8_t tail = 20; tail < 37; ++tail) {
        points.push_back(ap("Many", tail, 40, 0x188));
    }

    utils::Array<WifiScannedNetwork> networks(utils::defaultHeap());
    ASSERT_TRUE(groupAccessPoints(points.data(), points.size(), networks));
    ASSERT_EQ(networks.size(), 5u);

    const WifiScannedNetwork& secured = networks[0];
    EXPECT_EQ(secured.bssCount, 2u);
    EXPECT_EQ(secured.bss[0].bssid[5], 3) << "access points are kept in BSSID order";
    EXPECT_EQ(secured.bss[1].bssid[5], 9);
    EXPECT_EQ(secured.network.signalQuality, 80u) << "the strongest access point counts";
    EXPECT_EQ(secured.network.auth, kWifiAuthWpa2Psk);
    EXPECT_EQ(secured.bss[0].rssi, -60);

    EXPECT_EQ(networks[1].network.securityEnabled, 0) << "an open set with the same SSID is another network";
    EXPECT_EQ(networks[2].network.bssType, kBssTypeIndependent);
    EXPECT_EQ(networks[3].network.ssidLength, 0u) << "hidden networks are listed";

    const WifiScannedNetwork& many = networks[4];
    EXPECT_EQ(many.bssCount, kWifiMaxBssPerNetwork);
    EXPECT_EQ(many.network.accessPointCount, 17u);
    EXPECT_EQ(many.bss[0].bssid[5], 20);
    EXPECT_EQ(many.bss[15].bssid[5], 35);
}

} // namespace
} // namespace connectivity
