#pragma once
// The network scan list screen: a search bar, the count of matching and found devices, a refresh button
// with an activity indicator, and the table of devices the network scan finds. It starts scans on the
// device discovery, follows their results and hands selections to its owner. Screens that add cameras
// derive from it and supply their own rows through createCell.
//
// Thread: main thread.

#include "siteselection/network_scan_data_provider.h"
#include "ui/ui_fwd.h"
#include "ui/view_controller.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace siteselection {

enum ScanStartFlags : int {
    StartScan = 1,
    ShowKnownDevices = 2,
    RescanOnce = 4,
};

class NetworkScanViewController : public ui::UIViewController {
public:
    NetworkScanViewController(cfg::DeviceDiscoveryManager* discovery, bool showThumbnails, int cellMode,
                              int maxMissedScans);
    ~NetworkScanViewController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void onUnloadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    // A new row of the list; derived screens return their own row class.
    virtual std::shared_ptr<ui::UITableViewCell> createCell(const math::vec2* maskPoints, int cellMode);

    void setStartFlags(int flags) { startFlags_ = flags; }
    void setScanMode(int mode) { scanMode_ = mode; }
    void setKindFilter(int bits) { kindFilter_ = bits; }
    void setSearchFields(int fields);
    void setMinimumFirmwareVersion(std::uint32_t version) { minimumFirmware_ = version; }
    void setItemFilter(NetworkScanDataProvider::ItemFilter filter) { itemFilter_ = std::move(filter); }
    void setAllowsMultipleSelection(bool allows);
    void setRowHeight(float height);
    float getRowHeight() const;
    std::vector<std::shared_ptr<NetworkScanItem>> getSelectedItems();
    void selectAllItems();
    void deselectAllItems();
    void setItemSelectedCallback(NetworkScanDataProvider::SelectionCallback callback) {
        onItemSelected_ = std::move(callback);
    }
    void setItemDeselectedCallback(NetworkScanDataProvider::SelectionCallback callback) {
        onItemDeselected_ = std::move(callback);
    }
    // Starts a scan; with `keep` the list stays and ages instead of emptying.
    void restartScan(bool keep);

    // ---- inspection
    NetworkScanDataProvider* dataProvider() const { return provider_.get(); }
    ui::UITableView* tableView() const { return table_.get(); }
    ui::UILabel* countLabel() const { return countLabel_.get(); }
    ui::UIButton* refreshButton() const { return refreshButton_.get(); }
    ui::UISearchBar* searchBar() const { return searchBar_.get(); }
    ui::UIActivityIndicatorView* activityIndicator() const { return indicator_.get(); }
    bool isScanning() const { return scanning_; }

private:
    static void onScanReport(void* context, const cfg::DiscoveredDevice* devices, std::int32_t count,
                             std::int32_t first);
    void scanReport(const cfg::DiscoveredDevice* devices, std::int32_t count, std::int32_t first);
    void subscribe();
    void unsubscribe();

    cfg::DeviceDiscoveryManager* discovery_;
    std::unique_ptr<NetworkScanDataProvider> provider_;
    std::shared_ptr<ui::UITableView> table_;
    std::shared_ptr<ui::UIActivityIndicatorView> indicator_;
    std::shared_ptr<ui::UIButton> refreshButton_;
    std::shared_ptr<ui::UISearchBar> searchBar_;
    std::shared_ptr<ui::UILabel> countLabel_;
    int scanMode_ = 0;
    int kindFilter_ = -1;
    int searchFields_ = -1;
    std::uint32_t minimumFirmware_ = 0;
    NetworkScanDataProvider::ItemFilter itemFilter_;
    int startFlags_ = 0;
    int rescansLeft_ = 0;
    bool allowsMultipleSelection_ = false;
    bool showThumbnails_;
    int cellMode_;
    int maxMissedScans_;
    bool subscribed_ = false;
    bool scanning_ = false;
    NetworkScanDataProvider::SelectionCallback onItemSelected_;
    NetworkScanDataProvider::SelectionCallback onItemDeselected_;
};

// The scan list for a screen that shows it: `flags` are ScanStartFlags, `kindFilter` the kind bits (-1 every
// kind), `multipleSelection` lets the user pick several devices; `selected` and `deselected` hear about
// each row the user picks or drops.
std::shared_ptr<NetworkScanViewController>
createNetworkScanViewController(cfg::DeviceDiscoveryManager* discovery, int flags, int kindFilter,
                                bool multipleSelection, NetworkScanDataProvider::SelectionCallback selected,
                                NetworkScanDataProvider::SelectionCallback deselected);

} // namespace siteselection
