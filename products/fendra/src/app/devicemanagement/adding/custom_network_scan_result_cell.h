#pragma once
// The rows of the network-scan step: a camera's type name on top, its MAC address and IP address below
// (the address moves under the MAC address when the row is too narrow for both on one line), the glyph
// of its kind or its thumbnail on the left. CustomNetworkScanViewController is the scan list that makes
// these rows.
//
// Thread: main thread.

#include "siteselection/network_scan_cell.h"
#include "siteselection/network_scan_view_controller.h"

#include <memory>

namespace devicemanagement {

class CustomNetworkScanResultCell : public siteselection::NetworkScanCellBase {
public:
    // `maskPoints`: the 64 points of the list's thumbnail mask.
    explicit CustomNetworkScanResultCell(const math::vec2* maskPoints);
    ~CustomNetworkScanResultCell() override;

    void configureWithItem(const siteselection::NetworkScanItem& item) override;
    void clearThumbnail() override;
    void setThumbnail(const ui::UIImage& image) override;
    void onSelectionStateChanged() override;
    void onLayout(const ui::UILayoutRecord& record) override;
    // Space picks or drops the row; Enter picks it and goes on to the step's default button ("Add
    // selected").
    bool onKeyboardActivate(const ui::UIEvent& event) override;
    // Down and Up move the focus to the row below or above.
    bool onKeyDown(const ui::UIEvent& event) override;

    ui::UILabel& nameLabel() const { return *name_; }
    ui::UILabel& ipLabel() const { return *ip_; }
    ui::UILabel& macLabel() const { return *mac_; }
    ui::UILabel& iconLabel() const { return *icon_; }
    ui::UIMaskedImageView& thumbnailView() const { return *thumbnail_; }

private:
    void arrangeAddressLine();
    bool focusNeighbour(bool below);

    std::shared_ptr<ui::UILabel> name_;
    std::shared_ptr<ui::UILabel> ip_;
    std::shared_ptr<ui::UILabel> mac_;
    std::shared_ptr<ui::UILabel> icon_;
    std::shared_ptr<ui::UIMaskedImageView> thumbnail_;
};

class CustomNetworkScanViewController : public siteselection::NetworkScanViewController {
public:
    using siteselection::NetworkScanViewController::NetworkScanViewController;

    std::shared_ptr<ui::UITableViewCell> createCell(const math::vec2* maskPoints, int cellMode) override;
};

} // namespace devicemanagement
