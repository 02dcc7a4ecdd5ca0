#pragma once
// The network scan list's rows: merges the discovery's replies into a list of items (one per MAC and port),
// keeps the rows that pass the kind, firmware and item filters and match the search text in sorted order
// (priority, then unit name), ages items across scans, requests each drawn camera's thumbnail once, and
// tells its owner about selections and counts.
//
// Thread: main thread; the discovery manager calls its listeners from the main task queue.

#include "math/types.h"
#include "siteselection/network_scan_item.h"
#include "sys/thread_checker.h"
#include "ui/search_bar.h"
#include "ui/table_view_data_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace siteselection {

class NetworkScanViewController;

// Search fields: which texts the search text is looked for in.
enum NetworkScanSearchField : int {
    SF_UnitName = 1,
    SF_TypeName = 2,
    SF_Address = 4,
    SF_MacText = 8,
};

class NetworkScanDataProvider final : public ui::IUITableViewDataSource,
                                      public ui::IUITableViewDelegate,
                                      public ui::IUISearchBarDelegate {
public:
    using ItemFilter = std::function<bool(const NetworkScanItem&)>;
    using SelectionCallback =
        std::function<void(const std::u16string& url, const std::shared_ptr<NetworkScanItem>&)>;
    using CountsCallback = std::function<void(std::uint32_t matching, std::uint32_t total)>;

    static constexpr int kMaskPointCount = 64;

    // `owner` makes the cells; `table` may be null (the list is kept without rows).
    NetworkScanDataProvider(NetworkScanViewController* owner, ui::UITableView* table,
                            cfg::DeviceDiscoveryManager* discovery, bool showThumbnails, int cellMode,
                            int maxMissedScans);
    ~NetworkScanDataProvider() override;
    NetworkScanDataProvider(const NetworkScanDataProvider&) = delete;
    NetworkScanDataProvider& operator=(const NetworkScanDataProvider&) = delete;

    void addDiscoveredDevices(const cfg::DiscoveredDevice* devices, int count, int first);
    // Kind bits: -1 every kind, else bit 1 cameras, 2 encoders, 4 panoramic, 8 recorders. With `keep`, or
    // with nothing changed, the list ages instead of emptying.
    void setFilter(int kindBits, std::uint32_t minimumFirmware, ItemFilter filter, bool keep);
    const std::vector<std::shared_ptr<NetworkScanItem>>& collectSelectedItems();
    void setSearchFields(int fields) { searchFields_ = fields; }
    void setRowHeight(float height) { rowHeight_ = height; }
    float getRowHeight() const { return rowHeight_; }
    void detachTable() { table_ = nullptr; }

    SelectionCallback onItemSelected;
    SelectionCallback onItemDeselected;
    CountsCallback onCountsChanged;

    // ---- inspection
    const std::vector<std::shared_ptr<NetworkScanItem>>& items() const { return items_; }
    const std::vector<int>& visibleRows() const { return visibleRows_; }
    std::uint32_t totalCount() const { return totalCount_; }
    std::uint32_t matchingCount() const { return matchingCount_; }
    const math::vec2* maskPoints() const { return mask_.data(); }

    // ---- table
    int numberOfRowsInSection(int) override { return static_cast<int>(visibleRows_.size()); }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, int row,
                                                    bool heightChanged) override;
    std::shared_ptr<ui::UITableViewCell> createCell(int reuseType) override;
    float heightForRow(int) override { return rowHeight_; }
    RowMetrics rowMetrics(int) override { return {50.0f, 0.0f}; }
    void didSelectRow(int row) override;
    void didDeselectRow(int row) override;
    void searchTextChanged(const utils::WString& text, bool committed) override;

private:
    static void onThumbnail(void* context, std::uint16_t request, const std::uint8_t* jpeg,
                            std::uint64_t length);
    void thumbnailArrived(std::uint16_t request, const std::uint8_t* jpeg, std::uint64_t length);
    bool passesFilters(const NetworkScanItem& item) const;
    bool matchesSearch(const NetworkScanItem& item) const;
    int insertSorted(int index);
    void rebuildVisibleRows(bool countTotal);
    void notifyCounts();
    std::shared_ptr<NetworkScanItem> itemAtRow(int row) const;
    int findItem(const cfg::DiscoveredDevice& reply) const;
    void clearVisibleRows();
    void indexItems();

    NetworkScanViewController* owner_;
    ui::UITableView* table_;
    cfg::DeviceDiscoveryManager* discovery_;
    std::vector<math::vec2> mask_;
    float rowHeight_ = 70.0f;
    int searchFields_ = -1;
    std::uint32_t totalCount_ = 0;
    std::uint32_t matchingCount_ = 0;
    ItemFilter filter_;
    std::vector<std::shared_ptr<NetworkScanItem>> items_;
    std::vector<int> visibleRows_;
    // Per item: whether it has a visible row. Items by MAC address (48 bits).
    std::vector<char> visible_;
    std::unordered_map<std::uint64_t, std::vector<int>> itemsByMac_;
    std::vector<std::shared_ptr<NetworkScanItem>> selected_;
    std::string searchText_;
    std::uint32_t kindMask_ = 0xFFFFFFFFu;
    std::uint32_t minimumFirmware_ = 0;
    bool showThumbnails_;
    int cellMode_;
    int maxMissedScans_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace siteselection
