#pragma once
// The rows of the network scan list. NetworkScanCellBase is what the list fills (a derived row class may lay
// out its own views); NetworkScanCellDefault shows a device's name, address, type or MAC, a glyph of its kind
// and its round thumbnail.
//
// Thread: main thread.

#include "math/types.h"
#include "ui/image.h"
#include "ui/table_view_cell.h"
#include "ui/ui_fwd.h"

#include <memory>

namespace siteselection {

struct NetworkScanItem;

class NetworkScanCellBase : public ui::UITableViewCell {
public:
    NetworkScanCellBase();
    virtual void configureWithItem(const NetworkScanItem&) {}
    virtual void clearThumbnail() {}
    virtual void setThumbnail(const ui::UIImage&) {}
};

class NetworkScanCellDefault : public NetworkScanCellBase {
public:
    // `maskPoints`: 64 points of the thumbnail's circle. Mode 0 shows name and type, mode 1 type and MAC.
    NetworkScanCellDefault(const math::vec2* maskPoints, int cellMode);

    void configureWithItem(const NetworkScanItem& item) override;
    void clearThumbnail() override;
    void setThumbnail(const ui::UIImage& image) override;
    void onSelectionStateChanged() override;

    ui::UILabel& titleLabel() const { return *title_; }
    ui::UILabel& addressLabel() const { return *address_; }
    ui::UILabel& detailLabel() const { return *detail_; }
    ui::UILabel& kindLabel() const { return *kind_; }
    ui::UIMaskedImageView& thumbnailView() const { return *thumbnail_; }

private:
    int cellMode_;
    std::shared_ptr<ui::UILabel> title_;
    std::shared_ptr<ui::UILabel> address_;
    std::shared_ptr<ui::UILabel> detail_;
    std::shared_ptr<ui::UILabel> kind_;
    std::shared_ptr<ui::UIMaskedImageView> thumbnail_;
};

} // namespace siteselection
