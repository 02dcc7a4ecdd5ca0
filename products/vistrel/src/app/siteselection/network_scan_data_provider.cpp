#include "siteselection/network_scan_data_provider.h"

#include "siteselection/network_scan_cell.h"
#include "siteselection/network_scan_view_controller.h"
#include "ui/image_view.h"
#include "ui/style.h"
#include "ui/table_view.h"
#include "utils/string.h"

#include <algorithm>

namespace siteselection {

namespace {

constexpr int kScanListReuseType = 1;
constexpr float kScanListInitialRowHeight = 70.0f;

std::string networkScanFolded(const std::u16string& text) {
    std::string folded(text.size() * 3 + 1, '\0');
    const int length =
        utils::utf16CaseFoldToUtf8(text.c_str(), folded.data(), static_cast<int>(folded.size()));
    folded.resize(static_cast<std::size_t>(std::max(length, 0)));
    return folded;
}

std::uint64_t networkScanMacKey(const std::uint8_t* mac) {
    std::uint64_t key = 0;
    for (int i = 0; i < 6; ++i) {
        key = key << 8 | mac[i];
    }
    return key;
}

std::uint32_t networkScanKindMask(int bits) {
    if (bits == -1) {
        return 0xFFFFFFFFu;
    }
    std::uint32_t mask = 0;
    mask |= (bits & 1) != 0 ? 1u << 2 : 0u;
    mask |= (bits & 2) != 0 ? 1u << 1 : 0u;
    mask |= (bits & 4) != 0 ? 1u << 3 : 0u;
    mask |= (bits & 8) != 0 ? 1u << 4 : 0u;
    return mask;
}

} // namespace

NetworkScanDataProvider::NetworkScanDataProvider(NetworkScanViewController* owner, ui::UITableView* table,
                                                 cfg::DeviceDiscoveryManager* discovery, bool showThumbnails,
                                                 int cellMode, int maxMissedScans)
    : owner_(owner), table_(table), discovery_(discovery), mask_(kMaskPointCount),
      showThumbnails_(showThumbnails), cellMode_(cellMode), maxMissedScans_(maxMissedScans) {
    const float half = kScanListInitialRowHeight / 2 - 15;
    ui::makeCirclePoints({half, half}, 0.9f * half, mask_.data(), kMaskPointCount);
    items_.reserve(1024);
    visibleRows_.reserve(1024);
    if (discovery_ != nullptr) {
        discovery_->addThumbnailListener(&NetworkScanDataProvider::onThumbnail, this);
    }
}

NetworkScanDataProvider::~NetworkScanDataProvider() {
    table_ = nullptr;
    onCountsChanged = nullptr;
    setFilter(-1, 0, nullptr, false);
    if (discovery_ != nullptr) {
        discovery_->removeThumbnailListener(&NetworkScanDataProvider::onThumbnail, this);
    }
}

bool NetworkScanDataProvider::passesFilters(const NetworkScanItem& item) const {
    const int kind = item.kind();
    return item.device.firmwareVersion >= minimumFirmware_ && (kindMask_ & (1u << kind)) != 0;
}

bool NetworkScanDataProvider::matchesSearch(const NetworkScanItem& item) const {
    if (searchText_.empty()) {
        return true;
    }
    const auto contains = [this](const std::u16string& text) {
        return networkScanFolded(text).find(searchText_) != std::string::npos;
    };
    return ((searchFields_ & SF_Address) != 0 && contains(item.address)) ||
           ((searchFields_ & SF_MacText) != 0 && contains(networkScanMacText(item.device.mac))) ||
           ((searchFields_ & SF_UnitName) != 0 && contains(item.unitName)) ||
           ((searchFields_ & SF_TypeName) != 0 && contains(item.typeName));
}

int NetworkScanDataProvider::insertSorted(int index) {
    const NetworkScanItem& item = *items_[static_cast<std::size_t>(index)];
    // The rows are in order, so the first row the new item goes before is found by halving.
    const auto at = std::partition_point(visibleRows_.begin(), visibleRows_.end(), [&](int row) {
        const NetworkScanItem& other = *items_[static_cast<std::size_t>(row)];
        return !(other.sortPriority < item.sortPriority ||
                 (other.sortPriority == item.sortPriority &&
                  compareNetworkScanNames(other.unitName, item.unitName) >= 0));
    });
    const auto position = at - visibleRows_.begin();
    visibleRows_.insert(at, index);
    visible_[static_cast<std::size_t>(index)] = 1;
    return static_cast<int>(position);
}

void NetworkScanDataProvider::clearVisibleRows() {
    visibleRows_.clear();
    std::fill(visible_.begin(), visible_.end(), 0);
}

void NetworkScanDataProvider::indexItems() {
    itemsByMac_.clear();
    visible_.assign(items_.size(), 0);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        itemsByMac_[networkScanMacKey(items_[i]->device.mac)].push_back(static_cast<int>(i));
    }
}

int NetworkScanDataProvider::findItem(const cfg::DiscoveredDevice& reply) const {
    const auto found = itemsByMac_.find(networkScanMacKey(reply.mac));
    if (found == itemsByMac_.end()) {
        return -1;
    }
    for (int index : found->second) {
        const cfg::DiscoveredDevice& known = items_[static_cast<std::size_t>(index)]->device;
        if (known.httpPort == reply.httpPort || known.httpsPort == reply.httpsPort) {
            return index;
        }
    }
    return -1;
}

void NetworkScanDataProvider::notifyCounts() {
    if (onCountsChanged) {
        onCountsChanged(matchingCount_, totalCount_);
    }
}

void NetworkScanDataProvider::addDiscoveredDevices(const cfg::DiscoveredDevice* devices, int count,
                                                   int first) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (count == 0 || devices == nullptr) {
        return;
    }
    std::vector<int> inserted;
    for (int d = std::max(first, 0); d < count; ++d) {
        const cfg::DiscoveredDevice& reply = devices[d];
        int index = findItem(reply);
        const bool isNew = index < 0;
        if (isNew) {
            items_.push_back(std::make_shared<NetworkScanItem>());
            index = static_cast<int>(items_.size()) - 1;
            visible_.push_back(0);
            itemsByMac_[networkScanMacKey(reply.mac)].push_back(index);
        } else {
            items_[static_cast<std::size_t>(index)]->missedScans = 0;
        }
        NetworkScanItem& item = *items_[static_cast<std::size_t>(index)];
        item.refresh(reply);
        if (visible_[static_cast<std::size_t>(index)] != 0) {
            continue;
        }
        if (!(filter_ && filter_(item)) && passesFilters(item)) {
            const bool matches = matchesSearch(item);
            totalCount_ += isNew ? 1 : 0;
            matchingCount_ += matches ? 1 : 0;
            if (matches || item.selected) {
                const int position = insertSorted(index);
                // Rows remembered earlier at or below this one moved down by it.
                for (int& row : inserted) {
                    row += row >= position ? 1 : 0;
                }
                inserted.push_back(position);
            }
        }
        notifyCounts();
    }
    std::sort(inserted.begin(), inserted.end());
    if (table_ != nullptr && !inserted.empty()) {
        table_->beginUpdates();
        for (int row : inserted) {
            table_->insertRow(row, 0);
        }
        table_->endUpdates();
    }
}

void NetworkScanDataProvider::rebuildVisibleRows(bool countTotal) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const NetworkScanItem& item = *items_[i];
        if (filter_ && filter_(item)) {
            continue;
        }
        if (passesFilters(item)) {
            const bool matches = matchesSearch(item);
            totalCount_ += countTotal ? 1 : 0;
            matchingCount_ += matches ? 1 : 0;
            if (matches || item.selected) {
                insertSorted(static_cast<int>(i));
            }
        }
        notifyCounts();
    }
}

void NetworkScanDataProvider::searchTextChanged(const utils::WString& text, bool) {
    KV_ASSERT_OWNER_THREAD(thread_);
    searchText_ = networkScanFolded(std::u16string(text.c_str()));
    clearVisibleRows();
    matchingCount_ = 0;
    rebuildVisibleRows(false);
    if (table_ != nullptr) {
        table_->reloadData();
    }
}

void NetworkScanDataProvider::setFilter(int kindBits, std::uint32_t minimumFirmware, ItemFilter filter,
                                        bool keep) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t mask = networkScanKindMask(kindBits);
    // Predicates compare by their target: an empty one equals an empty one only.
    const bool sameFilter = !filter && !filter_;
    const bool unchanged = mask == kindMask_ && minimumFirmware == minimumFirmware_ && sameFilter;
    kindMask_ = mask;
    minimumFirmware_ = minimumFirmware;
    filter_ = std::move(filter);
    if (keep || unchanged) {
        std::erase_if(items_, [this](const std::shared_ptr<NetworkScanItem>& item) {
            if (item->missedScans < maxMissedScans_) {
                ++item->missedScans;
                return false;
            }
            return true;
        });
    } else {
        items_.clear();
    }
    indexItems();
    visibleRows_.clear();
    totalCount_ = 0;
    matchingCount_ = 0;
    notifyCounts();
    if (!items_.empty()) {
        rebuildVisibleRows(true);
    }
    if (table_ != nullptr) {
        table_->reloadData();
    }
}

const std::vector<std::shared_ptr<NetworkScanItem>>& NetworkScanDataProvider::collectSelectedItems() {
    KV_ASSERT_OWNER_THREAD(thread_);
    selected_.clear();
    for (const auto& item : items_) {
        if (item->selected) {
            selected_.push_back(item);
        }
    }
    return selected_;
}

std::shared_ptr<NetworkScanItem> NetworkScanDataProvider::itemAtRow(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= visibleRows_.size()) {
        return nullptr;
    }
    return items_[static_cast<std::size_t>(visibleRows_[static_cast<std::size_t>(row)])];
}

std::shared_ptr<ui::UITableViewCell> NetworkScanDataProvider::createCell(int) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return owner_ != nullptr ? owner_->createCell(mask_.data(), cellMode_) : nullptr;
}

std::shared_ptr<ui::UITableViewCell> NetworkScanDataProvider::cellForRow(ui::UITableView& table, int row,
                                                                         bool) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::shared_ptr<ui::UITableViewCell> cell = table.dequeueReusableCell(kScanListReuseType);
    const std::shared_ptr<NetworkScanItem> item = itemAtRow(row);
    auto* scanCell = dynamic_cast<NetworkScanCellBase*>(cell.get());
    if (item == nullptr || scanCell == nullptr) {
        return cell;
    }
    scanCell->configureWithItem(*item);
    cell->setBackgroundColor(ui::UIStyle::getColor(row % 2 != 0 ? 16 : 6));
    if (showThumbnails_) {
        if (item->thumbnail.isValid()) {
            scanCell->setThumbnail(item->thumbnail);
        } else {
            scanCell->clearThumbnail();
            if (item->device.deviceType > 15 && item->thumbnailRequest == -1 &&
                item->device.thumbnailOverScan == 1 && discovery_ != nullptr) {
                const cfg::ThumbnailResult answer = discovery_->requestThumbnail(item->device.mac, 1, false);
                item->thumbnailRequest = answer.requestNumber;
                if (answer.data != nullptr && answer.length > 0 &&
                    item->thumbnail.loadFromEncodedData(answer.data, answer.length, 0)) {
                    scanCell->setThumbnail(item->thumbnail);
                }
            }
        }
    }
    if (item->selected) {
        table.selectRow(row, true, false);
    } else {
        table.deselectRow(row, true, false);
    }
    return cell;
}

void NetworkScanDataProvider::onThumbnail(void* context, std::uint16_t request, const std::uint8_t* jpeg,
                                          std::uint64_t length) {
    KV_ASSERT_OWNER_THREAD(static_cast<const NetworkScanDataProvider*>(context)->thread_);
    static_cast<NetworkScanDataProvider*>(context)->thumbnailArrived(request, jpeg, length);
}

void NetworkScanDataProvider::thumbnailArrived(std::uint16_t request, const std::uint8_t* jpeg,
                                               std::uint64_t length) {
    if (length == 0) {
        return;
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        NetworkScanItem& item = *items_[i];
        if (item.thumbnailRequest == -1 || static_cast<std::uint16_t>(item.thumbnailRequest) != request) {
            continue;
        }
        const bool valid = item.thumbnail.loadFromEncodedData(jpeg, static_cast<std::size_t>(length), 0);
        const auto row = std::find(visibleRows_.begin(), visibleRows_.end(), static_cast<int>(i));
        if (valid && row != visibleRows_.end() && table_ != nullptr) {
            table_->reloadRow(static_cast<int>(row - visibleRows_.begin()), true);
        }
        return;
    }
}

void NetworkScanDataProvider::didSelectRow(int row) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::shared_ptr<NetworkScanItem> item = itemAtRow(row);
    if (item == nullptr) {
        return;
    }
    item->selected = true;
    if (onItemSelected) {
        onItemSelected(item->url, item);
    }
}

void NetworkScanDataProvider::didDeselectRow(int row) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::shared_ptr<NetworkScanItem> item = itemAtRow(row);
    if (item == nullptr) {
        return;
    }
    item->selected = false;
    if (onItemDeselected) {
        onItemDeselected(item->url, item);
    }
}

} // namespace siteselection
