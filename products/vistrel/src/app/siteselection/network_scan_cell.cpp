#include "siteselection/network_scan_cell.h"

#include "siteselection/network_scan_data_provider.h"
#include "siteselection/network_scan_item.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/style.h"

namespace siteselection {

namespace {

constexpr float kScanCellWidth = 300;
constexpr float kScanCellHeight = 70;

std::uint32_t networkScanKindIcon(int kind) {
    switch (kind) {
    case 2:
        return 42;
    case 3:
        return 44;
    case 4:
        return 37;
    default:
        return 66;
    }
}

} // namespace

NetworkScanCellBase::NetworkScanCellBase()
    : ui::UITableViewCell({0, 0}, {kScanCellWidth, kScanCellHeight}, UIRect{0, 0, 0, 0}) {}

NetworkScanCellDefault::NetworkScanCellDefault(const math::vec2* maskPoints, int cellMode)
    : cellMode_(cellMode) {
    const float w = kScanCellWidth;
    const float h = kScanCellHeight;
    const float half = (w - h + 5) / 2;
    setSelectedBackgroundColor(ui::UIStyle::getColor(22));

    title_ = ui::makeSharedView<ui::UILabel>("networ0-1#UILabel", math::vec2{h - 20, 15},
                                             UISize{half, h / 2 - 15}, u"");
    title_->setFont(ui::kFontMedium, 12);
    title_->setTextAlignment(0);
    title_->setVerticalAlignment(1);
    title_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(title_);

    address_ = ui::makeSharedView<ui::UILabel>("networ0-2#UILabel", math::vec2{h - 20 + half, 15},
                                               UISize{half, h / 2 - 15}, u"");
    address_->setFont(ui::kFontRegularSmall, 0);
    address_->setTextAlignment(2);
    address_->setVerticalAlignment(1);
    address_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    addChild(address_);

    detail_ = ui::makeSharedView<ui::UILabel>("networ0-3#UILabel", math::vec2{h - 20, h / 2},
                                              UISize{w - h + 5, h / 2 - 15}, u"");
    detail_->setFont(ui::kFontRegularSmall, 0);
    detail_->setVerticalAlignment(1);
    detail_->setBorder(ui::UIStyle::getColor(17), 4, 1);
    detail_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(detail_);

    thumbnail_ = ui::makeSharedView<ui::UIMaskedImageView>("networ0-4#UIMaskedImageView", math::vec2{5, 15},
                                                           UISize{h - 30, h - 30});
    thumbnail_->setMaskPoints(maskPoints, NetworkScanDataProvider::kMaskPointCount);
    thumbnail_->setContentMode(2);
    thumbnail_->setHidden(true);
    addChild(thumbnail_);

    kind_ =
        ui::makeSharedView<ui::UILabel>("networ0-5#UILabel", math::vec2{10, 15}, UISize{h - 40, h - 30}, u"");
    kind_->setFont(ui::kFontSymbol32, 0);
    kind_->setTextAlignment(1);
    kind_->setVerticalAlignment(1);
    addChild(kind_);

    indexChangedHandler = [](ui::UITableViewCell* cell, int row) {
        cell->setBackgroundColor(ui::UIStyle::getColor(row % 2 != 0 ? 16 : 6));
    };
    onSelectionStateChanged();
}

void NetworkScanCellDefault::configureWithItem(const NetworkScanItem& item) {
    if (cellMode_ == 1) {
        title_->setText(item.typeName.c_str());
        detail_->setText((u"MAC: " + networkScanMacText(item.device.mac)).c_str());
    } else {
        title_->setText(item.unitName.empty() ? item.address.c_str() : item.unitName.c_str());
        detail_->setText(item.typeName.c_str());
    }
    address_->setText((u"IP " + item.address).c_str());
    kind_->setText(ui::getIconGlyph(networkScanKindIcon(item.kind())));
}

void NetworkScanCellDefault::clearThumbnail() {
    thumbnail_->setImage(ui::UIImage{});
    kind_->setHidden(false);
    thumbnail_->setHidden(true);
}

void NetworkScanCellDefault::setThumbnail(const ui::UIImage& image) {
    kind_->setHidden(true);
    thumbnail_->setImage(image);
    thumbnail_->setHidden(false);
}

void NetworkScanCellDefault::onSelectionStateChanged() {
    const int state = getSelectionState();
    const std::uint32_t style = state == 1 ? 22 : (state == 2 ? 38 : 37);
    const std::uint32_t border = state == 1 ? 22 : (state == 2 ? 38 : 17);
    const UIColor text = ui::UIStyle::getColor(style);
    for (ui::UILabel* label : {title_.get(), address_.get(), detail_.get(), kind_.get()}) {
        label->setTextColor(text);
    }
    detail_->setBorder(ui::UIStyle::getColor(border), 4, 1);
}

} // namespace siteselection
