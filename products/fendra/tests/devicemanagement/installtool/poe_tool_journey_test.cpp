// A tool's whole cycle through the manager against the simulated tool on loopback: joined, signed in one
// second later, its settings read, new settings applied, the restart countdown, the rejoin and the sign-in
// that reads the new settings.

#include "devicemanagement/installtool/poe_device_manager.h"
#include "installtoolsim/install_tool_sim.h"
#include "io/io_manager_linux.h"
#include "support/http_test_env.h"
#include "support/temp_folder.h"
#include "support/wait.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace devicemanagement;

namespace {

struct PoeJourneyTestLink final : IPoeWifiLink {
    int connectToAccessPoint(const std::uint8_t*, const char* passphrase) override {
        passphrases.emplace_back(passphrase);
        return IPoeWifiLink::kConnecting;
    }
    bool disconnect() override { return true; }
    int startScan() override { return 0; }
    bool gatewayAddress(std::uint8_t out[4]) override {
        out[0] = 127, out[1] = 0, out[2] = 0, out[3] = 1;
        return true;
    }
    void followNetwork(const WifiNetworkId&) override {}
    void unfollowNetwork(const WifiNetworkId&) override {}
    std::vector<std::string> passphrases;
};

std::string poeJourneyAddress(const std::uint8_t bytes[4]) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}

} // namespace

class PoeToolJourneyTest : public testing_support::HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        main_ = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
        sim_.install(server_);
        server_.set_keep_alive_timeout(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        sim_.setOrigin("http://127.0.0.1:" + std::to_string(port_));
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        ASSERT_TRUE(testing_support::waitUntil([this] { return server_.is_running(); }));
    }

    void TearDown() override {
        sys::destroyTaskQueueTimed(timed_);
        sys::destroyTaskQueueManaged(main_);
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
        HttpClientEnvironment::TearDown();
    }

    bool pump(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (true) {
            main_->execute(-1);
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    PoeServices services() {
        PoeServices record;
        record.heap = utils::defaultHeap();
        record.io = &io_;
        record.mainQueue = main_;
        record.timedQueue = timed_;
        record.savedToolsFolder = toolsFolder_.path() + "/" + kPoeSavedToolsFolder;
        record.webInterfacePort = static_cast<std::uint16_t>(port_);
        return record;
    }

    installtoolsim::InstallToolSim sim_{"zarvu", "zarvu"};
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    testing_support::TempFolder toolsFolder_;
    io::IOManagerLinux io_{nullptr, "Kelvara", "Kelvara"};
    sys::TaskQueueManaged* main_ = nullptr;
    sys::TaskQueueTimed* timed_ = nullptr;
    PoeJourneyTestLink link_;
};

TEST_F(PoeToolJourneyTest, JoinSignInReadApplyRestartAndReadAgain) {
    PoeDeviceManager manager(&link_, services());
    int updates = 0;
    ASSERT_TRUE(manager.addListener(this, [&](PoeDeviceEvent kind, PoeDevice*, std::int32_t) {
        updates += kind == PoeDeviceEvent::DeviceUpdated ? 1 : 0;
    }));
    WifiNetworkId network;
    const char ssid[] = "Varneth_Installation_Tool_5E11";
    std::memcpy(network.ssid, ssid, sizeof ssid - 1);
    network.length = sizeof ssid - 1;
    const std::uint8_t bssid[6] = {0x02, 0x52, 0x00, 0x00, 0x00, 0x01};
    ASSERT_TRUE(manager.acceptsNetwork(network, bssid));
    PoeDevice* tool = manager.deviceAt(0);
    ASSERT_EQ(manager.connectDevice(tool), PoeDeviceManager::kConnectStarted);
    manager.onConnected(network);
    EXPECT_EQ(manager.connectedDevice(), tool);
    EXPECT_FALSE(tool->hasActivity(PoeDeviceActivity::ConnectingWlan));

    // One second after the join: signed in, then the settings read.
    ASSERT_TRUE(pump([&] { return updates == 1; }));
    EXPECT_TRUE(tool->hasStatus(PoeDeviceStatus::SignedIn));
    EXPECT_EQ(tool->message, PoeMessage::PlainHttp);
    EXPECT_EQ(poeJourneyAddress(tool->currentSettings.lanAddress), "192.168.0.1");

    PoeNetworkSettings next = tool->currentSettings;
    next.lanAddress[2] = 9;
    next.dhcpRangeStart[2] = 9;
    next.dhcpRangeEnd[2] = 9;
    tool->applyNetworkSettings(next);
    ASSERT_TRUE(pump([&] { return manager.hasCountdowns(); }));
    EXPECT_EQ(tool->webClient(), nullptr);
    EXPECT_TRUE(tool->hasActivity(PoeDeviceActivity::ApplyingSettings));
    EXPECT_EQ(sim_.lan().lanAddress, "192.168.9.1");

    // The countdown runs on the run loop's elapsed time and is shown for the selected tool.
    std::vector<std::int32_t> shown;
    tool->countdownCallback = [&](std::int32_t seconds, std::int32_t) { shown.push_back(seconds); };
    manager.selectDevice(tool);
    EXPECT_EQ(manager.onRunLoopUpdate(20'000, 0), ui::IUIRunLoopItem::kKeepRunning);
    EXPECT_EQ(manager.onRunLoopUpdate(20'000, 0), ui::IUIRunLoopItem::kUnregister);
    EXPECT_EQ(shown, (std::vector<std::int32_t>{20, 0, 0}));
    EXPECT_FALSE(tool->hasActivity(PoeDeviceActivity::ApplyingSettings));
    // The countdown's timer (40 s on the timed queue) rejoins the tool's WLAN; here it is called at once.
    manager.didStartConfigurationTimer(tool, 0);
    EXPECT_EQ(link_.passphrases.size(), 2u);
    EXPECT_EQ(link_.passphrases.back(), "58213674");
    EXPECT_TRUE(tool->hasActivity(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn));

    manager.onDisconnected(network);
    manager.onConnected(network);
    ASSERT_TRUE(pump([&] { return updates == 2; }));
    EXPECT_EQ(poeJourneyAddress(tool->currentSettings.lanAddress), "192.168.9.1");
    EXPECT_FALSE(tool->hasActivity(PoeDeviceActivity::All));
    manager.removeListener(this);
}
