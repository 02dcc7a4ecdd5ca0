#include "siteselection/network_scan_view_controller.h"

#include "siteselection/network_scan_cell.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/help_annotation.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/search_bar.h"
#include "ui/style.h"
#include "ui/table_view.h"

#include <cstdio>

namespace siteselection {

namespace {

constexpr std::uint32_t kScanViewRefreshIcon = 14;
// The count label ends where the refresh button begins and is wide enough for "9999/9999" in its font; the
// search bar ends where the label begins.
constexpr float kScanViewCountWidth = 100;
constexpr float kScanViewCountRight = 60;

} // namespace

NetworkScanViewController::NetworkScanViewController(cfg::DeviceDiscoveryManager* discovery,
                                                     bool showThumbnails, int cellMode, int maxMissedScans)
    : discovery_(discovery), showThumbnails_(showThumbnails), cellMode_(cellMode),
      maxMissedScans_(maxMissedScans) {}

NetworkScanViewController::~NetworkScanViewController() {
    unsubscribe();
    onItemSelected_ = nullptr;
    onItemDeselected_ = nullptr;
}

void NetworkScanViewController::subscribe() {
    if (!subscribed_ && discovery_ != nullptr) {
        subscribed_ = discovery_->addReportListener(&NetworkScanViewController::onScanReport, this);
    }
}

void NetworkScanViewController::unsubscribe() {
    if (subscribed_ && discovery_ != nullptr) {
        discovery_->removeReportListener(&NetworkScanViewController::onScanReport, this);
    }
    subscribed_ = false;
}

std::shared_ptr<ui::UITableViewCell> NetworkScanViewController::createCell(const math::vec2* maskPoints,
                                                                           int cellMode) {
    return ui::makeSharedView<NetworkScanCellDefault>("networ0-6#NetworkScanCellDefault", maskPoints,
                                                      cellMode);
}

std::shared_ptr<ui::UIView> NetworkScanViewController::onLoadView() {
    const float w = 300;
    const float h = 500;
    auto root = ui::makeSharedUIView("networ0-7#UIView", {0, 0}, {w, h});
    root->setAutoresizingMask(ui::kResizeStretch);
    root->setBackgroundColor(ui::UIStyle::getColor(6));

    table_ =
        ui::makeSharedView<ui::UITableView>("networ0-8#UITableView", math::vec2{0, 50}, UISize{w, h - 50});
    table_->setAutoresizingMask(ui::kResizeStretch);
    provider_ = std::make_unique<NetworkScanDataProvider>(this, table_.get(), discovery_, showThumbnails_,
                                                          cellMode_, maxMissedScans_);
    provider_->setSearchFields(searchFields_);
    provider_->onItemSelected = [this](const std::u16string& url,
                                       const std::shared_ptr<NetworkScanItem>& item) {
        if (onItemSelected_) {
            onItemSelected_(url, item);
        }
    };
    provider_->onItemDeselected = [this](const std::u16string& url,
                                         const std::shared_ptr<NetworkScanItem>& item) {
        if (onItemDeselected_) {
            onItemDeselected_(url, item);
        }
    };
    provider_->onCountsChanged = [this](std::uint32_t matching, std::uint32_t total) {
        char16_t text[32];
        char ascii[32];
        std::snprintf(ascii, sizeof ascii, "%u/%u", matching, total);
        int i = 0;
        for (; ascii[i] != 0; ++i) {
            text[i] = static_cast<char16_t>(ascii[i]);
        }
        text[i] = 0;
        if (countLabel_) {
            countLabel_->setText(text);
        }
    };
    table_->setDataSource(provider_.get());
    table_->setDelegate(provider_.get());
    table_->setAllowsMultipleSelection(allowsMultipleSelection_);
    root->addChild(table_);

    auto header = ui::makeSharedUIView("networ0-9#UIView", {0, 0}, {w, 50});
    header->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    header->setBackgroundColor(ui::UIStyle::getColor(16));
    header->setBorder(ui::UIStyle::getColor(17), 8, 1);
    root->addChild(header);

    searchBar_ =
        ui::makeSharedView<ui::UISearchBar>("networ0-A#UISearchBar", math::vec2{10, 10},
                                            UISize{w - kScanViewCountRight - kScanViewCountWidth - 10, 30});
    searchBar_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    searchBar_->setBackgroundColor(ui::UIStyle::getColor(16));
    searchBar_->setDelegate(provider_.get());
    header->addChild(searchBar_);

    countLabel_ = ui::makeSharedView<ui::UILabel>(
        "networ1-D#UILabel", math::vec2{w - kScanViewCountRight - kScanViewCountWidth, 0},
        UISize{kScanViewCountWidth, 50}, u"-/-");
    countLabel_->setTextAlignment(1);
    countLabel_->setVerticalAlignment(1);
    countLabel_->setFont(ui::kFontRegularSmall, 0);
    countLabel_->setTextColor(ui::UIStyle::getColor(0));
    countLabel_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    header->addChild(countLabel_);

    refreshButton_ = ui::makeSharedView<ui::UIButton>("networ0-B#UIButton", math::vec2{w - 58, 1},
                                                      UISize{48, 48}, ui::getIconGlyph(kScanViewRefreshIcon));
    refreshButton_->setFont(ui::kFontSymbol24, 0, 63);
    refreshButton_->setBackgroundColor(ui::UIStyle::getColor(16), 63);
    refreshButton_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    ui::UIHelpAnnotation help;
    help.title = ui::localized(ui::TextId::RefreshNetworkScan);
    refreshButton_->setHelpAnnotation(help);
    refreshButton_->onPressed = [this](ui::UIButton*, const ui::UIEvent&) { restartScan(false); };
    header->addChild(refreshButton_);

    indicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>("networ0-C#UIActivityIndicatorView",
                                                                 math::vec2{w - 48, 11}, UISize{28, 28}, 0);
    indicator_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    header->addChild(indicator_);

    table_->reloadData();
    subscribe();
    return root;
}

void NetworkScanViewController::onUnloadView() {
    unsubscribe();
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
    if (searchBar_) {
        searchBar_->setDelegate(nullptr);
    }
    provider_.reset();
    table_.reset();
    indicator_.reset();
    searchBar_.reset();
    refreshButton_.reset();
    countLabel_.reset();
    UIViewController::onUnloadView();
}

void NetworkScanViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    const int flags = startFlags_;
    startFlags_ = 0;
    if ((flags & ShowKnownDevices) != 0 && discovery_ != nullptr && provider_) {
        std::vector<cfg::DiscoveredDevice> known;
        known.reserve(1024);
        const std::int32_t count = discovery_->getDeviceCount();
        for (std::int32_t i = 0; i < count; ++i) {
            cfg::DiscoveredDevice device{};
            if (discovery_->getDevice(i, device)) {
                known.push_back(device);
            }
        }
        provider_->addDiscoveredDevices(known.data(), static_cast<int>(known.size()), 0);
    }
    if ((flags & StartScan) != 0) {
        if ((flags & RescanOnce) != 0) {
            rescansLeft_ = 1;
        }
        restartScan((flags & ShowKnownDevices) != 0);
    }
}

void NetworkScanViewController::restartScan(bool keep) {
    if (indicator_) {
        indicator_->startAnimating();
    }
    if (refreshButton_) {
        refreshButton_->setHidden(true);
    }
    if (provider_) {
        provider_->setFilter(kindFilter_, minimumFirmware_, itemFilter_, keep);
    }
    scanning_ = true;
    if (discovery_ != nullptr) {
        discovery_->startScan(scanMode_);
    }
}

void NetworkScanViewController::onScanReport(void* context, const cfg::DiscoveredDevice* devices,
                                             std::int32_t count, std::int32_t first) {
    static_cast<NetworkScanViewController*>(context)->scanReport(devices, count, first);
}

void NetworkScanViewController::scanReport(const cfg::DiscoveredDevice* devices, std::int32_t count,
                                           std::int32_t first) {
    if (devices == nullptr) {
        scanning_ = false;
        if (refreshButton_) {
            refreshButton_->setHidden(false);
        }
        if (indicator_) {
            indicator_->stopAnimating();
        }
        if (rescansLeft_ > 0) {
            --rescansLeft_;
            restartScan(false);
        }
        return;
    }
    if (count != 0 && provider_) {
        provider_->addDiscoveredDevices(devices, count, first);
    }
}

void NetworkScanViewController::setSearchFields(int fields) {
    searchFields_ = fields;
    if (provider_) {
        provider_->setSearchFields(fields);
    }
}

void NetworkScanViewController::setAllowsMultipleSelection(bool allows) {
    allowsMultipleSelection_ = allows;
    if (table_) {
        table_->setAllowsMultipleSelection(allows);
    }
}

void NetworkScanViewController::setRowHeight(float height) {
    if (provider_) {
        provider_->setRowHeight(height);
        table_->reloadData();
    }
}

float NetworkScanViewController::getRowHeight() const {
    return provider_ ? provider_->getRowHeight() : 0.0f;
}

std::vector<std::shared_ptr<NetworkScanItem>> NetworkScanViewController::getSelectedItems() {
    return provider_ ? provider_->collectSelectedItems() : std::vector<std::shared_ptr<NetworkScanItem>>{};
}

void NetworkScanViewController::selectAllItems() {
    if (!table_ || !table_->allowsMultipleSelection() || !provider_) {
        return;
    }
    const int rows = static_cast<int>(provider_->visibleRows().size());
    for (int row = 0; row < rows; ++row) {
        table_->selectRow(row, false, true);
    }
}

void NetworkScanViewController::deselectAllItems() {
    if (!table_ || !provider_) {
        return;
    }
    const int rows = static_cast<int>(provider_->visibleRows().size());
    for (int row = 0; row < rows; ++row) {
        table_->deselectRow(row, true, true);
    }
}

std::shared_ptr<NetworkScanViewController>
createNetworkScanViewController(cfg::DeviceDiscoveryManager* discovery, int flags, int kindFilter,
                                bool multipleSelection, NetworkScanDataProvider::SelectionCallback selected,
                                NetworkScanDataProvider::SelectionCallback deselected) {
    auto controller = std::make_shared<NetworkScanViewController>(discovery, true, 0, 2);
    controller->setStartFlags(flags);
    controller->setKindFilter(kindFilter);
    controller->setAllowsMultipleSelection(multipleSelection);
    controller->setItemSelectedCallback(std::move(selected));
    controller->setItemDeselectedCallback(std::move(deselected));
    return controller;
}

} // namespace siteselection
