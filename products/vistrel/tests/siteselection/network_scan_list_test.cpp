// The network scan list: merging, sorting, filtering, searching and ageing of scan replies, and the screen
// following real scans of simulated cameras on loopback.

#include "siteselection/network_scan_cell.h"
#include "siteselection/network_scan_data_provider.h"
#include "siteselection/network_scan_view_controller.h"
#include "support/app_text_context.h"
#include "support/cpu_text_target.h"
#include "support/voq_test_support.h"
#include "sys/task_queue.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/table_view.h"
#include "ui/text_context_provider.h"
#include "video/device_info.h"
#include "voqplus/network_scanner.h"
#include "voqplus/wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace siteselection {
namespace {

using namespace std::chrono_literals;

cfg::DiscoveredDevice scanTestDevice(std::uint8_t id, const char* unitName,
                                     std::uint32_t kind = video::kDeviceKindCamera,
                                     std::uint16_t httpsPort = 443) {
    cfg::DiscoveredDevice device{};
    std::snprintf(device.unitName, sizeof device.unitName, "%s", unitName);
    std::snprintf(device.displayName, sizeof device.displayName, "DOME 7000");
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0xAB, 0xCD, id};
    std::memcpy(device.mac, mac, 6);
    const std::uint8_t ip[4] = {192, 168, 1, id};
    std::memcpy(device.ipv4, ip, 4);
    device.httpPort = 80;
    device.httpsPort = httpsPort;
    device.capabilities.kind = kind;
    device.firmwareVersion = 0x07000000;
    return device;
}

std::vector<std::u16string> scanTestVisibleNames(const NetworkScanDataProvider& provider) {
    std::vector<std::u16string> names;
    for (int index : provider.visibleRows()) {
        names.push_back(provider.items()[static_cast<std::size_t>(index)]->unitName);
    }
    return names;
}

TEST(NetworkScanList, RowsSortByPriorityThenNameWithTheNewestFirst) {
    NetworkScanDataProvider provider(nullptr, nullptr, nullptr, false, 0, 0);
    const cfg::DiscoveredDevice devices[] = {
        scanTestDevice(1, "Bb"),  scanTestDevice(2, "Recorder", video::kDeviceKindRecorder),
        scanTestDevice(3, "Aaa"), scanTestDevice(4, "Encoder", video::kDeviceKindEncoder),
        scanTestDevice(5, "Bb"),
    };
    provider.addDiscoveredDevices(devices, 5, 0);
    // Recorders (100) above cameras (10) above encoders (0); shorter names first; equal names newest first.
    EXPECT_EQ(scanTestVisibleNames(provider),
              (std::vector<std::u16string>{u"Recorder", u"Bb", u"Bb", u"Aaa", u"Encoder"}));
    EXPECT_EQ(provider.items()[static_cast<std::size_t>(provider.visibleRows()[1])]->device.mac[5], 5);
    EXPECT_EQ(provider.totalCount(), 5u);

    // Only the reports from `first` on are taken; a repeated report refreshes its item.
    cfg::DiscoveredDevice renamed = devices[0];
    std::snprintf(renamed.unitName, sizeof renamed.unitName, "Gate");
    const cfg::DiscoveredDevice again[] = {devices[2], renamed};
    provider.addDiscoveredDevices(again, 2, 1);
    EXPECT_EQ(provider.items().size(), 5u);
    EXPECT_EQ(provider.items()[0]->unitName, u"Gate");
}

// The count label shows four-digit counts whole in the application's font, beside the search bar and the
// refresh button.
TEST(NetworkScanList, TheCountLabelHoldsFourDigitCountsWhole) {
    testing_support::CpuTextTarget target{64, 64, 1.0f};
    testing_support::AppTextContext text(&target);
    ui::setUITextContext(&text.context());
    auto controller = std::make_shared<NetworkScanViewController>(nullptr, false, 0, 0);
    ASSERT_TRUE(controller->loadViewIfNeeded());
    ui::UILabel& count = *controller->countLabel();
    for (const char16_t* shown : {u"53/53", u"999/999", u"9999/9999"}) {
        count.setText(shown);
        count.getTextBounds();
        EXPECT_FALSE(count.isTruncated())
            << std::string(shown, shown + std::char_traits<char16_t>::length(shown));
    }
    const UIRect label = count.getFrame();
    EXPECT_LE(label.right, controller->refreshButton()->getFrame().left);
    controller->unloadView();
    ui::setUITextContext(nullptr);
}

TEST(NetworkScanList, SameMacWithBothPortsChangedIsASecondItem) {
    NetworkScanDataProvider provider(nullptr, nullptr, nullptr, false, 0, 0);
    cfg::DiscoveredDevice device = scanTestDevice(1, "Cam");
    provider.addDiscoveredDevices(&device, 1, 0);
    EXPECT_EQ(provider.items()[0]->address, u"192.168.1.1");
    EXPECT_EQ(provider.items()[0]->url, u"https://192.168.1.1");
    device.httpsPort = 8443;
    provider.addDiscoveredDevices(&device, 1, 0);
    ASSERT_EQ(provider.items().size(), 1u) << "the HTTP port still matches";
    EXPECT_EQ(provider.items()[0]->address, u"192.168.1.1:8443");
    EXPECT_EQ(provider.items()[0]->url, u"https://192.168.1.1:8443");
    device.httpPort = 8080;
    device.httpsPort = 9443;
    provider.addDiscoveredDevices(&device, 1, 0);
    EXPECT_EQ(provider.items().size(), 2u);
    // A count of 0 and a missing array change nothing.
    provider.addDiscoveredDevices(&device, 0, 0);
    provider.addDiscoveredDevices(nullptr, 3, 0);
    EXPECT_EQ(provider.items().size(), 2u);
}

TEST(NetworkScanList, SearchFiltersAndSelectedRowsStay) {
    NetworkScanDataProvider provider(nullptr, nullptr, nullptr, false, 0, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
    provider.onCountsChanged = [&](std::uint32_t matching, std::uint32_t total) {
        counts.emplace_back(matching, total);
    };
    const cfg::DiscoveredDevice devices[] = {scanTestDevice(0x1A, "North gate"),
                                             scanTestDevice(0x2B, "Lobby"), scanTestDevice(0x3C, "Garage")};
    provider.addDiscoveredDevices(devices, 3, 0);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts.back(), std::make_pair(3u, 3u));

    struct SearchCase {
        int fields;
        const char16_t* text;
        std::vector<std::u16string> visible;
    };
    const SearchCase cases[] = {
        {-1, u"", {u"Lobby", u"Garage", u"North gate"}},
        {-1, u"LOBBY", {u"Lobby"}},
        {SF_MacText, u"cd-2b", {u"Lobby"}},
        {SF_MacText, u"cd2b", {}},
        {SF_UnitName, u"192.168", {}},
        {SF_Address, u"192.168.1.60", {u"Garage"}},
        {SF_TypeName, u"dome", {u"Lobby", u"Garage", u"North gate"}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        provider.setSearchFields(c.fields);
        provider.searchTextChanged(utils::InlineWString<32>(c.text), false);
        EXPECT_EQ(scanTestVisibleNames(provider), c.visible);
        EXPECT_EQ(provider.matchingCount(), c.visible.size());
        EXPECT_EQ(provider.totalCount(), 3u);
    }

    // A selected item stays while the search hides the others, without counting as matching.
    provider.setSearchFields(-1);
    provider.searchTextChanged(utils::InlineWString<32>(u""), false);
    provider.didSelectRow(0);
    provider.searchTextChanged(utils::InlineWString<32>(u"garage"), false);
    EXPECT_EQ(scanTestVisibleNames(provider), (std::vector<std::u16string>{u"Lobby", u"Garage"}));
    EXPECT_EQ(provider.matchingCount(), 1u);
    ASSERT_EQ(provider.collectSelectedItems().size(), 1u);
    EXPECT_EQ(provider.collectSelectedItems()[0]->unitName, u"Lobby");
}

TEST(NetworkScanList, KindFirmwareAndItemFiltersAndAgeing) {
    NetworkScanDataProvider provider(nullptr, nullptr, nullptr, false, 0, 2);
    const cfg::DiscoveredDevice devices[] = {scanTestDevice(1, "Cam"),
                                             scanTestDevice(2, "Rec", video::kDeviceKindRecorder),
                                             scanTestDevice(3, "Enc", video::kDeviceKindEncoder)};
    // Cameras and encoders only (what the adding screens ask for).
    provider.setFilter(3, 0, nullptr, false);
    provider.addDiscoveredDevices(devices, 3, 0);
    EXPECT_EQ(scanTestVisibleNames(provider), (std::vector<std::u16string>{u"Cam", u"Enc"}));
    EXPECT_EQ(provider.totalCount(), 2u);

    provider.setFilter(-1, 0x07000001, nullptr, false);
    EXPECT_TRUE(provider.items().empty()) << "a changed filter empties the list";
    provider.addDiscoveredDevices(devices, 3, 0);
    EXPECT_TRUE(provider.visibleRows().empty()) << "every firmware is below the minimum";

    provider.setFilter(
        -1, 0, [](const NetworkScanItem& item) { return item.unitName == u"Rec"; }, false);
    provider.addDiscoveredDevices(devices, 3, 0);
    EXPECT_EQ(scanTestVisibleNames(provider), (std::vector<std::u16string>{u"Cam", u"Enc"}));

    // With two missed scans allowed, an item not reported again leaves at the third restart.
    provider.setFilter(-1, 0, nullptr, false);
    provider.addDiscoveredDevices(devices, 3, 0);
    for (int restart = 1; restart <= 3; ++restart) {
        provider.setFilter(-1, 0, nullptr, true);
        provider.addDiscoveredDevices(devices, 1, 0); // only "Cam" answers
        EXPECT_EQ(provider.items().size(), restart < 3 ? 3u : 1u) << restart;
    }
    EXPECT_EQ(provider.items()[0]->missedScans, 0);
}

// Scans of simulated cameras on this process's loopback addresses, pumped on a main queue of the test.
class NetworkScanScreen : public ::testing::Test {
protected:
    void SetUp() override {
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        sys::setMainTaskQueue(queue_);
        ASSERT_TRUE(voqplus::NetworkScanner::configure(voqplus::wire::kDefaultDiscoveryGroup,
                                                       testing_support::voq::scanPort(), "127.0.0.1"));
        voqplus::NetworkScanner::setScanWindow(1500);
        discovery_ = cfg::createDeviceDiscoveryManager(nullptr, queue_);
        ASSERT_TRUE(discovery_->addReportListener(&NetworkScanScreen::countEnds, this));
    }
    void TearDown() override {
        cfg::destroyDeviceDiscoveryManager(discovery_);
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
    }
    static void countEnds(void* context, const cfg::DiscoveredDevice* devices, std::int32_t, std::int32_t) {
        static_cast<NetworkScanScreen*>(context)->ends_ += devices == nullptr ? 1 : 0;
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            queue_->execute(-1);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    sys::TaskQueueManaged* queue_ = nullptr;
    cfg::DeviceDiscoveryManager* discovery_ = nullptr;
    int ends_ = 0;
};

TEST_F(NetworkScanScreen, ScansSimulatedCamerasAndRescansOnce) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    const char* names[] = {"Lobby", "Gate", "Car park"};
    for (int host = 1; host <= 3; ++host) {
        camsim::CameraOptions options = testing_support::voq::cameraOptions(host);
        options.unitName = names[host - 1];
        cameras.push_back(testing_support::voq::startCamera(options));
        ASSERT_TRUE(cameras.back()) << host;
    }
    auto controller = std::make_shared<NetworkScanViewController>(discovery_, false, 0, 0);
    controller->setStartFlags(StartScan | RescanOnce);
    controller->setKindFilter(3);
    ASSERT_TRUE(controller->loadViewIfNeeded());
    EXPECT_EQ(std::u16string(controller->countLabel()->getText().c_str()), std::u16string(u"-/-"));
    controller->viewWillAppear(nullptr, nullptr);
    EXPECT_TRUE(controller->refreshButton()->isHidden());

    // The first scan's end starts the second at once: the refresh button stays hidden.
    ASSERT_TRUE(pumpUntil([&] { return ends_ >= 1; }));
    EXPECT_TRUE(controller->isScanning());
    EXPECT_TRUE(controller->refreshButton()->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return ends_ >= 2; }));
    EXPECT_FALSE(controller->isScanning());
    EXPECT_FALSE(controller->refreshButton()->isHidden());

    NetworkScanDataProvider& provider = *controller->dataProvider();
    EXPECT_EQ(scanTestVisibleNames(provider), (std::vector<std::u16string>{u"Gate", u"Lobby", u"Car park"}));
    EXPECT_EQ(std::u16string(controller->countLabel()->getText().c_str()), std::u16string(u"3/3"));
    ui::UITableView& table = *controller->tableView();
    ASSERT_EQ(table.numberOfRows(), 3);
    auto* cell = dynamic_cast<NetworkScanCellDefault*>(table.visibleCellForRow(1));
    ASSERT_NE(cell, nullptr);
    const NetworkScanItem& lobby = *provider.items()[static_cast<std::size_t>(provider.visibleRows()[1])];
    EXPECT_EQ(std::u16string(cell->titleLabel().getText().c_str()), std::u16string(u"Lobby"));
    EXPECT_EQ(std::u16string(cell->addressLabel().getText().c_str()), u"IP " + lobby.address);
    const std::string expected = cameras[0]->address() + ":" + std::to_string(cameras[0]->httpsPort());
    EXPECT_EQ(lobby.address, std::u16string(expected.begin(), expected.end()));

    // Selecting a row hands its URL and item to the owner.
    std::u16string selectedUrl;
    controller->setItemSelectedCallback(
        [&](const std::u16string& url, const std::shared_ptr<NetworkScanItem>&) { selectedUrl = url; });
    table.selectRow(1, false, true);
    EXPECT_EQ(selectedUrl, lobby.url);
    ASSERT_EQ(controller->getSelectedItems().size(), 1u);

    // A camera that leaves is gone after the next refresh (no missed scans allowed).
    cameras[1].reset();
    controller->refreshButton()->onPressed(controller->refreshButton(), ui::UIEvent{});
    ASSERT_TRUE(pumpUntil([&] { return ends_ >= 3; }));
    EXPECT_EQ(scanTestVisibleNames(provider), (std::vector<std::u16string>{u"Lobby", u"Car park"}));
    EXPECT_EQ(std::u16string(controller->countLabel()->getText().c_str()), std::u16string(u"2/2"));
    controller->unloadView();

    // Another list opened now shows what the discovery already knows before its own scan starts.
    auto known = createNetworkScanViewController(discovery_, ShowKnownDevices, -1, true, nullptr, nullptr);
    ASSERT_TRUE(known->loadViewIfNeeded());
    known->viewWillAppear(nullptr, nullptr);
    EXPECT_FALSE(known->isScanning());
    EXPECT_EQ(scanTestVisibleNames(*known->dataProvider()),
              (std::vector<std::u16string>{u"Lobby", u"Car park"}));
    known->selectAllItems();
    EXPECT_EQ(known->getSelectedItems().size(), 2u);
    known->unloadView();
}

} // namespace
} // namespace siteselection
