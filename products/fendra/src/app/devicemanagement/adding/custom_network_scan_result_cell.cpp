#include "devicemanagement/adding/custom_network_scan_result_cell.h"

#include "siteselection/network_scan_data_provider.h"
#include "siteselection/network_scan_item.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/style.h"
#include "ui/view_manager.h"

namespace devicemanagement {

namespace {

// The row's size when it is made; the list sizes it for its width and row height.
constexpr float kScanResultCellWidth = 300;
constexpr float kScanResultCellHeight = 70;
constexpr float kScanResultMacWidth = 200;
constexpr float kScanResultIpWidth = 165;
constexpr UIColor kScanResultSeparator{0.922f, 0.929f, 0.941f, 1};
constexpr UIColor kScanResultAddressColour{0.478f, 0.498f, 0.533f, 1};
constexpr UIColor kScanResultIconColour{0, 0.337f, 0.569f, 1};
constexpr std::uint32_t kScanResultSelectedStyle = 38;

std::uint32_t scanResultKindIcon(int kind) {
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

std::shared_ptr<ui::UILabel> scanResultLabel(const char* identifier, math::vec2 position, UISize size,
                                             unsigned mask) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, position, size, u"");
    label->setVerticalAlignment(1);
    label->setAutoresizingMask(mask);
    return label;
}

} // namespace

CustomNetworkScanResultCell::CustomNetworkScanResultCell(const math::vec2* maskPoints) {
    const float w = kScanResultCellWidth;
    const float h = kScanResultCellHeight;
    setSeparatorStyle({kScanResultSeparator, 1, 0, 0, false});
    setSelectedBackgroundColor(ui::UIStyle::getColor(22));

    icon_ = scanResultLabel("networ0-5#UILabel", {10, 15}, {h - 40, h - 30}, 28);
    icon_->setFont(ui::kFontSymbol32, 0);
    icon_->setTextAlignment(1);
    addChild(icon_);

    thumbnail_ = ui::makeSharedView<ui::UIMaskedImageView>("networ0-4#UIMaskedImageView", math::vec2{5, 15},
                                                           UISize{h - 25, h - 30});
    thumbnail_->setMaskPoints(maskPoints, siteselection::NetworkScanDataProvider::kMaskPointCount);
    thumbnail_->setContentMode(2);
    thumbnail_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeCentreVertically);
    thumbnail_->setHidden(true);
    addChild(thumbnail_);

    name_ = scanResultLabel("networ0-1#UILabel", {h - 20, 15}, {w - h + 5, h / 2 - 15}, 3);
    name_->setFont(ui::kFontHeading, 0);
    name_->setTextAlignment(0);
    addChild(name_);

    mac_ = scanResultLabel("networ0-3#UILabel", {h - 20, h / 2}, {kScanResultMacWidth, h / 2 - 15}, 1);
    addChild(mac_);

    ip_ = scanResultLabel("networ0-2#UILabel", {w - 160, h / 2}, {kScanResultIpWidth, h / 2 - 15}, 2);
    ip_->setTextAlignment(0);
    addChild(ip_);

    onSelectionStateChanged();
    arrangeAddressLine();
}

CustomNetworkScanResultCell::~CustomNetworkScanResultCell() = default;

void CustomNetworkScanResultCell::configureWithItem(const siteselection::NetworkScanItem& item) {
    name_->setText(item.typeName.c_str());
    mac_->setText((u"MAC: " + siteselection::networkScanMacText(item.device.mac)).c_str());
    ip_->setText((u"IP: " + item.address).c_str());
    icon_->setText(ui::getIconGlyph(scanResultKindIcon(item.kind())));
}

void CustomNetworkScanResultCell::clearThumbnail() {
    thumbnail_->setImage(ui::UIImage{});
    thumbnail_->setHidden(true);
    icon_->setHidden(false);
}

void CustomNetworkScanResultCell::setThumbnail(const ui::UIImage& image) {
    icon_->setHidden(true);
    thumbnail_->setImage(image);
    thumbnail_->setHidden(false);
}

void CustomNetworkScanResultCell::onSelectionStateChanged() {
    const bool selected = getSelectionState() == Selected;
    const UIColor chosen = ui::UIStyle::getColor(kScanResultSelectedStyle);
    ip_->setTextColor(selected ? chosen : kScanResultAddressColour);
    mac_->setTextColor(selected ? chosen : kScanResultAddressColour);
    icon_->setTextColor(selected ? chosen : kScanResultIconColour);
}

void CustomNetworkScanResultCell::onLayout(const ui::UILayoutRecord& record) {
    ui::UITableViewCell::onLayout(record);
    arrangeAddressLine();
}

void CustomNetworkScanResultCell::arrangeAddressLine() {
    const math::vec2 mac = mac_->getPosition();
    const UISize macSize = mac_->getSize();
    const bool sharesLine = ip_->getPosition().y == mac.y;
    const float needed = macSize.width + ip_->getSize().width + 20;
    if (name_->getSize().width < needed && sharesLine) {
        ip_->setPosition({mac.x, mac.y + macSize.height});
        ip_->setAutoresizingMask(ui::kResizeKeepLeft);
    } else if (name_->getSize().width >= needed && !sharesLine) {
        const float right = name_->getPosition().x + name_->getSize().width;
        ip_->setPosition({right - ip_->getSize().width, mac.y});
        ip_->setAutoresizingMask(ui::kResizeKeepRight);
    }
}

std::shared_ptr<ui::UITableViewCell> CustomNetworkScanViewController::createCell(const math::vec2* maskPoints,
                                                                                 int) {
    return ui::makeSharedView<CustomNetworkScanResultCell>("scanne0-6#CustomNetworkScanResultCell",
                                                           maskPoints);
}

bool CustomNetworkScanResultCell::onKeyboardActivate(const ui::UIEvent& event) {
    if (event.key.keyCode != ui::UIKeyCode::Enter) {
        return UITableViewCell::onKeyboardActivate(event);
    }
    if (getSelectionState() != Selected) {
        (void)UITableViewCell::onKeyboardActivate(event);
    }
    // Not taken: the key goes on to the default button.
    return false;
}

bool CustomNetworkScanResultCell::onKeyDown(const ui::UIEvent& event) {
    if (event.key.modifiers == 0 &&
        (event.key.keyCode == ui::UIKeyCode::Down || event.key.keyCode == ui::UIKeyCode::Up)) {
        (void)focusNeighbour(event.key.keyCode == ui::UIKeyCode::Down);
        return true;
    }
    return NetworkScanCellBase::onKeyDown(event);
}

bool CustomNetworkScanResultCell::focusNeighbour(bool below) {
    ui::UIView* parent = getParent();
    ui::UIViewManager* manager = ui::getUIViewManager();
    if (parent == nullptr || manager == nullptr) {
        return false;
    }
    const float here = getPosition().y;
    std::shared_ptr<ui::UIView> nearest;
    for (const ui::UIView::ChildEntry& entry : parent->getChildren()) {
        const std::shared_ptr<ui::UIView>& child = entry.view;
        if (child == nullptr || child.get() == this || child->isHidden() || !child->takesKeyboardFocus() ||
            dynamic_cast<CustomNetworkScanResultCell*>(child.get()) == nullptr) {
            continue;
        }
        const float y = child->getPosition().y;
        if ((below ? y > here : y < here) &&
            (nearest == nullptr || (below ? y < nearest->getPosition().y : y > nearest->getPosition().y))) {
            nearest = child;
        }
    }
    return nearest != nullptr && manager->setFirstResponder(nearest);
}

} // namespace devicemanagement
