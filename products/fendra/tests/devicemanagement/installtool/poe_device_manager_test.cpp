// The installation tool manager: saved tools in their files and the keychain, damaged files, folder and
// keychain failures, credentials bound to the access point they were first used with, the tools of the
// WLAN scan, display names and the restart countdown.

#include "devicemanagement/installtool/poe_device_manager.h"
#include "io/io_manager_linux.h"
#include "support/temp_folder.h"
#include "sys/keychain.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "ui/run_loop.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace devicemanagement;

namespace {

// The Wi-Fi module as the manager sees it: records what it was asked.
struct PoeManagerTestLink final : IPoeWifiLink {
    int connectToAccessPoint(const std::uint8_t bssid[6], const char* passphrase) override {
        joins.emplace_back(std::string(reinterpret_cast<const char*>(bssid), 6), passphrase);
        return answer;
    }
    bool disconnect() override { return true; }
    int startScan() override { return 0; }
    bool gatewayAddress(std::uint8_t out[4]) override {
        out[0] = 127, out[1] = 0, out[2] = 0, out[3] = 1;
        return true;
    }
    void followNetwork(const WifiNetworkId& network) override { followed.push_back(network); }
    void unfollowNetwork(const WifiNetworkId&) override { ++unfollowed; }

    int answer = IPoeWifiLink::kConnecting;
    std::vector<std::pair<std::string, std::string>> joins;
    std::vector<WifiNetworkId> followed;
    int unfollowed = 0;
};

// A keychain whose writes fail, as a full disk or a locked file makes them.
struct PoeManagerFailingKeychain final : sys::Keychain {
    bool write(const void*, std::uint32_t, const void*, std::uint32_t, const char16_t*) override {
        return false;
    }
    sys::KeychainReadResult read(const void*, std::uint32_t, void*, std::uint32_t, char16_t*,
                                 std::uint32_t) override {
        return {};
    }
    bool remove(const void*, std::uint32_t) override { return false; }
};

WifiNetworkId poeManagerTestNetwork(const std::string& ssid) {
    WifiNetworkId network;
    network.length = static_cast<std::uint32_t>(std::min(ssid.size(), sizeof network.ssid));
    std::memcpy(network.ssid, ssid.data(), network.length);
    return network;
}

PoeDeviceSettings poeManagerTestSettings(const std::u16string& ssid, const std::u16string& key) {
    PoeDeviceSettings settings;
    settings.ssid = ssid;
    settings.wlanKey = key;
    settings.userName = u"admin";
    settings.password = u"s3cret";
    return settings;
}

std::string poeManagerTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

class PoeDeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_ = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
        const std::string keychainPath = folder_.path() + "/user.keychain";
        keychain_ = sys::createKeychain(utils::defaultHeap(),
                                        std::u16string(keychainPath.begin(), keychainPath.end()).c_str());
    }
    void TearDown() override {
        sys::destroyKeychain(keychain_);
        sys::destroyTaskQueueTimed(timed_);
        sys::destroyTaskQueueManaged(main_);
    }

    PoeServices services(sys::Keychain* keychain = nullptr) {
        PoeServices record;
        record.heap = utils::defaultHeap();
        record.io = &io_;
        record.keychain = keychain != nullptr ? keychain : keychain_;
        record.mainQueue = main_;
        record.timedQueue = timed_;
        record.savedToolsFolder = folder_.path() + "/" + kPoeSavedToolsFolder;
        return record;
    }

    std::vector<std::string> savedFiles() {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(folder_.path() + "/" + kPoeSavedToolsFolder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    testing_support::TempFolder folder_;
    io::IOManagerLinux io_{nullptr, "Kelvara", "Kelvara"};
    sys::TaskQueueManaged* main_ = nullptr;
    sys::TaskQueueTimed* timed_ = nullptr;
    sys::Keychain* keychain_ = nullptr;
    PoeManagerTestLink link_;
};

TEST_F(PoeDeviceManagerTest, SavedToolsRoundTripWithCredentialsOnlyInTheKeychain) {
    {
        PoeDeviceManager manager(&link_, services());
        manager.addSavedDevice(poeManagerTestSettings(u"Varneth_Installation_Tool_A1B2C3", u"wlan-key-1"));
        // Two tools without an identity each get their own file.
        manager.addSavedDevice(poeManagerTestSettings(u"Site tool", u""));
        manager.addSavedDevice(poeManagerTestSettings(u"Site tool", u"other"));
        ASSERT_EQ(manager.deviceCount(), 3u);
        EXPECT_EQ(manager.lastError(), PoeMessage::None);
        EXPECT_NE(manager.deviceAt(0)->id, manager.deviceAt(1)->id);
        EXPECT_NE(manager.deviceAt(1)->id, manager.deviceAt(2)->id);
        // A tool whose name no other has goes to the front; the same name goes behind its namesake.
        EXPECT_EQ(manager.deviceAt(0)->getDisplayName(), u"Site tool");
        EXPECT_EQ(manager.deviceAt(0)->wlanKey, "");
        EXPECT_EQ(manager.deviceAt(1)->wlanKey, "other");
        EXPECT_EQ(manager.deviceAt(2)->getDisplayName(), u"Varneth Installation Tool (A1B2C3)");
    }
    const std::vector<std::string> files = savedFiles();
    ASSERT_EQ(files.size(), 3u);
    for (const std::string& name : files) {
        EXPECT_EQ(name.size(), 36u + 8u) << name;
        const std::string bytes = poeManagerTestRead(folder_.path() + "/" + kPoeSavedToolsFolder + name);
        EXPECT_EQ(bytes.substr(0, 4), "bwit");
        EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
        EXPECT_EQ(bytes.find("wlan-key"), std::string::npos);
    }

    PoeDeviceManager reloaded(&link_, services());
    ASSERT_EQ(reloaded.deviceCount(), 3u);
    int withKey = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const PoeDevice* tool = reloaded.deviceAt(i);
        EXPECT_EQ(tool->userName, "admin");
        EXPECT_EQ(tool->password, "s3cret");
        withKey += tool->wlanKey == "wlan-key-1" ? 1 : 0;
    }
    EXPECT_EQ(withKey, 1);
    EXPECT_EQ(reloaded.getNetworksOfInterest().size(), 3u);
}

TEST_F(PoeDeviceManagerTest, DamagedFilesAreSkippedAndTheRestLoads) {
    {
        PoeDeviceManager manager(&link_, services());
        manager.addSavedDevice(poeManagerTestSettings(u"Good tool", u"key"));
    }
    const std::string folder = folder_.path() + "/" + kPoeSavedToolsFolder;
    const std::string good = poeManagerTestRead(folder + savedFiles()[0]);
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    };
    std::string version0 = good;
    version0[4] = 0;
    std::string version2 = good;
    version2[4] = 2;
    std::string magic = good;
    magic[0] = 'x';
    std::string offsetPastEnd = good;
    offsetPastEnd[6] = static_cast<char>(0xF0);
    std::string otherId = good;
    otherId[good.find("uuid") + 9] ^= 0x55;
    const Case cases[] = {
        {"00000000-0000-0000-0000-000000000001.trv5210", good.substr(0, 7), false},
        {"00000000-0000-0000-0000-000000000002.trv5210", magic, false},
        {"00000000-0000-0000-0000-000000000003.trv5210", version2, false},
        {"00000000-0000-0000-0000-000000000004.trv5210", offsetPastEnd, false},
        {"00000000-0000-0000-0000-000000000005.trv5210", std::string("bwit\1\0\12\0\0\0", 10), false},
        {"00000000-0000-0000-0000-000000000006.trv5210", version0 + "",
         false}, // same identity as the good one
        {"00000000-0000-0000-0000-000000000007.trv5210", otherId, true},
        {"notes.txt", good, false},
    };
    std::filesystem::remove(folder + savedFiles()[0]);
    std::ofstream(folder + "AAAAAAAA-0000-0000-0000-000000000000.trv5210", std::ios::binary) << version0;
    for (const Case& c : cases) {
        std::ofstream(folder + c.name, std::ios::binary) << c.bytes;
    }
    PoeDeviceManager manager(&link_, services());
    // The version-0 file and the file with another identity.
    ASSERT_EQ(manager.deviceCount(), 2u);
    for (std::size_t i = 0; i < manager.deviceCount(); ++i) {
        EXPECT_EQ(manager.deviceAt(i)->getDisplayName(), u"Good tool");
    }
}

TEST_F(PoeDeviceManagerTest, FolderAndKeychainFailuresAreReportedNotFatal) {
    // The folder cannot be made: a file stands where it should be.
    PoeServices blocked = services();
    std::ofstream(folder_.path() + "/blocked") << "x";
    blocked.savedToolsFolder = folder_.path() + "/blocked/" + kPoeSavedToolsFolder;
    {
        PoeDeviceManager manager(&link_, blocked);
        EXPECT_EQ(manager.lastError(), PoeMessage::FolderUnavailable);
        manager.addSavedDevice(poeManagerTestSettings(u"Tool", u"key"));
        ASSERT_EQ(manager.deviceCount(), 1u);
        EXPECT_EQ(manager.deviceAt(0)->message, PoeMessage::FolderUnavailable);
        // Removing what could not be saved leaves it in the list.
        manager.removeSavedDevice(manager.deviceAt(0));
        EXPECT_EQ(manager.deviceCount(), 1u);
    }
    PoeManagerFailingKeychain failing;
    PoeDeviceManager manager(&link_, services(&failing));
    manager.addSavedDevice(poeManagerTestSettings(u"Tool", u"key"));
    ASSERT_EQ(manager.deviceCount(), 1u);
    EXPECT_EQ(manager.lastError(), PoeMessage::NotSaved);
    EXPECT_EQ(manager.deviceAt(0)->message, PoeMessage::NotSaved);
    // No temporary file is left beside the saved one.
    for (const std::string& name : savedFiles()) {
        EXPECT_EQ(name.find("~tmp"), std::string::npos) << name;
    }
}

TEST_F(PoeDeviceManagerTest, SavedKeyGoesOnlyToTheAccessPointItWasFirstUsedWith) {
    const std::uint8_t first[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::uint8_t impostor[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
    const WifiNetworkId network = poeManagerTestNetwork("Varneth_Installation_Tool_0042");
    {
        PoeDeviceManager manager(&link_, services());
        manager.addSavedDevice(poeManagerTestSettings(u"Varneth_Installation_Tool_0042", u"saved-key"));
        PoeDevice* tool = manager.deviceAt(0);
        EXPECT_EQ(manager.connectDevice(tool), PoeDeviceManager::kConnectNotPossible); // never seen
        ASSERT_TRUE(manager.acceptsNetwork(network, first));
        ASSERT_EQ(manager.connectDevice(tool), PoeDeviceManager::kConnectStarted);
        ASSERT_EQ(link_.joins.size(), 1u);
        EXPECT_EQ(link_.joins[0].second, "saved-key");
        EXPECT_TRUE(tool->hasActivity(PoeDeviceActivity::ConnectingWlan));
    }
    // After a restart, an access point with the same name but another BSSID gets nothing without asking.
    PoeDeviceManager manager(&link_, services());
    PoeDevice* tool = manager.deviceAt(0);
    ASSERT_TRUE(manager.acceptsNetwork(network, impostor));
    EXPECT_EQ(manager.connectDevice(tool), PoeDeviceManager::kConnectNeedsConfirmation);
    EXPECT_EQ(tool->message, PoeMessage::OtherAccessPoint);
    EXPECT_EQ(link_.joins.size(), 1u);
    // The user confirmed: the key goes there and is bound to it from now on.
    ASSERT_EQ(manager.connectDevice(tool, true), PoeDeviceManager::kConnectStarted);
    ASSERT_EQ(link_.joins.size(), 2u);
    EXPECT_EQ(link_.joins[1].first, std::string(reinterpret_cast<const char*>(impostor), 6));
    EXPECT_EQ(manager.connectDevice(tool), PoeDeviceManager::kConnectStarted);
    // A tool without a key of its own joins with the default key, which is no secret of the user's.
    PoeDevice* scanned = nullptr;
    ASSERT_TRUE(manager.acceptsNetwork(poeManagerTestNetwork("Varneth_Installation_Tool_0099"), first));
    scanned = manager.deviceAt(manager.deviceCount() - 1);
    ASSERT_EQ(manager.connectDevice(scanned), PoeDeviceManager::kConnectStarted);
    EXPECT_EQ(link_.joins.back().second, "58213674");
    // The module's other answers.
    link_.answer = IPoeWifiLink::kConnectAlreadyRunning;
    EXPECT_EQ(manager.connectDevice(scanned), PoeDeviceManager::kConnectRefused);
    EXPECT_FALSE(scanned->hasActivity(PoeDeviceActivity::ConnectingWlan));
}

TEST_F(PoeDeviceManagerTest, ScanResultsDisplayNamesAndSelection) {
    PoeDeviceManager manager(&link_, services());
    std::vector<PoeDeviceEvent> events;
    ASSERT_TRUE(manager.addListener(
        this, [&](PoeDeviceEvent kind, PoeDevice*, std::int32_t) { events.push_back(kind); }));
    const std::uint8_t bssid[6] = {0x02, 1, 2, 3, 4, 5};
    EXPECT_FALSE(manager.acceptsNetwork(poeManagerTestNetwork("Lobby"), bssid));
    ASSERT_TRUE(manager.acceptsNetwork(poeManagerTestNetwork("Varneth_Installation_Tool_A1B2C3"), bssid));
    ASSERT_EQ(manager.deviceCount(), 1u);
    EXPECT_EQ(manager.selectedDevice(), manager.deviceAt(0));
    EXPECT_TRUE(manager.deviceAt(0)->hasStatus(PoeDeviceStatus::Found));
    EXPECT_EQ(manager.getNetworksOfInterest().size(), 0u);
    manager.onNetworkLost(poeManagerTestNetwork("Varneth_Installation_Tool_A1B2C3"));
    EXPECT_FALSE(manager.deviceAt(0)->hasStatus(PoeDeviceStatus::Found));
    EXPECT_NE(std::find(events.begin(), events.end(), PoeDeviceEvent::DeviceLost), events.end());

    struct Case {
        const char* ssid;
        const char16_t* name;
    };
    const Case cases[] = {
        {"Varneth_Installation_Tool_A1B2C3", u"Varneth Installation Tool (A1B2C3)"},
        {"Varneth", u"Varneth Installation Tool ()"},
        {"Site 4 tool", u"Site 4 tool"},
    };
    for (const Case& c : cases) {
        PoeDevice tool(nullptr);
        tool.setNetwork(poeManagerTestNetwork(c.ssid));
        EXPECT_EQ(tool.getDisplayName(), c.name) << c.ssid;
    }
    manager.removeListener(this);
}

TEST_F(PoeDeviceManagerTest, RestartCountdownKeepsTheLongerTimeAndRejoins) {
    // The countdown runs on the run loop's frames: the manager joins the loop when it starts and leaves it
    // when the last countdown ended.
    ui::UIRunLoop runLoop;
    PoeServices withRunLoop = services();
    withRunLoop.runLoop = &runLoop;
    PoeDeviceManager manager(&link_, withRunLoop);
    const std::uint8_t bssid[6] = {0x02, 1, 2, 3, 4, 5};
    ASSERT_TRUE(manager.acceptsNetwork(poeManagerTestNetwork("Varneth_Installation_Tool_77"), bssid));
    PoeDevice* tool = manager.deviceAt(0);
    std::vector<std::int32_t> shown;
    tool->countdownCallback = [&](std::int32_t seconds, std::int32_t) { shown.push_back(seconds); };
    tool->setActivityFlags(PoeDeviceActivity::ApplyingSettings, true);
    EXPECT_FALSE(runLoop.isRegistered(&manager));
    manager.didStartConfigurationTimer(tool, 40);
    ASSERT_TRUE(manager.hasCountdowns());
    EXPECT_TRUE(runLoop.isRegistered(&manager));
    runLoop.update(30'500, 30'500);
    manager.didStartConfigurationTimer(tool, 20); // longer than the 9.5 s left: it wins
    runLoop.update(15'000, 45'500);
    EXPECT_TRUE(manager.hasCountdowns());
    EXPECT_TRUE(runLoop.isRegistered(&manager));
    EXPECT_TRUE(tool->hasActivity(PoeDeviceActivity::ApplyingSettings));
    runLoop.update(5'000, 50'500);
    EXPECT_FALSE(manager.hasCountdowns());
    EXPECT_FALSE(runLoop.isRegistered(&manager));
    EXPECT_FALSE(tool->hasActivity(PoeDeviceActivity::ApplyingSettings));
    // The end of ApplyingSettings starts the rejoin and the sign-in after it.
    EXPECT_TRUE(tool->hasActivity(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn));
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), 9);
    EXPECT_EQ(shown.back(), 0);
}
