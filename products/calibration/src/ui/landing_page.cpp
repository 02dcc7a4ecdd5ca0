#include "ui/landing_page.h"
#include "ui/font_styles.h"

#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/icon_button.h"
#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

#include <algorithm>

namespace {

constexpr UIColor kLandingHeaderColor = ui::colorFromRgb(0x005691);
constexpr UIColor kLandingWhite{1, 1, 1, 1};
constexpr UIColor kLandingTileBorder = ui::colorFromRgb(0xBFC0C2);
constexpr const char* kLandingBrandImage = "ui-toolkit/flowband/flowband_blue.png";
constexpr float kLandingTitleFontSize = 48;

// Icon-font glyphs: a folder, a video camera, a photo camera.
constexpr char16_t kLandingProjectsGlyph[] = u"\uE3F7";
constexpr char16_t kLandingLiveGlyph[] = u"\uF204";
constexpr char16_t kLandingStillGlyph[] = u"\uF20D";

struct LandingLabel {
    const char* identifier;
    math::vec2 position;
    UISize size;
    ui::TextId text;
    float fontSize; // 0: the style's
    std::uint8_t autoresizingMask;
    bool multiline;
};

constexpr LandingLabel kLandingLabels[] = {
    {"landin0-5#UILabel", {50, 30}, {650, 30}, ui::TextId::Varneth, 0, 0, false},
    {"landin0-6#UILabel",
     {50, 50},
     {650, 50},
     ui::TextId::CameraCalibration,
     kLandingTitleFontSize,
     0,
     false},
    {"landin0-7#UILabel", {50, 160}, {650, 50}, ui::TextId::ThoroughCalibrationEssential, 0, 9, true},
    {"landin0-8#UILabel", {50, 210}, {650, 50}, ui::TextId::ToolsProvidedWithinApplication, 0, 9, true},
};

} // namespace

OptionTile::OptionTile(math::vec2 position, UISize size) : ui::UIView(position, size) {
    iconLabel_ = ui::makeSharedView<ui::UILabel>("landin0-1#UILabel", math::vec2{20, 70}, UISize{60, 60},
                                                 kLandingProjectsGlyph);
    iconLabel_->setFont(ui::UIIconButton::kIconFontStyle, 0);
    iconLabel_->setTextAlignment(2);
    iconLabel_->setVerticalAlignment(2);
    iconLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    addChild(iconLabel_);
    descriptionLabel_ =
        ui::makeSharedView<ui::UILabel>("landin0-2#UILabel", math::vec2{20, 150}, UISize{60, 150}, u"");
    descriptionLabel_->setTextAlignment(2);
    descriptionLabel_->setMultiline(true);
    descriptionLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(descriptionLabel_);
}

bool OptionTile::contains(const ui::UIEvent& event) const {
    if (isHidden() || getAlpha() <= 0) {
        return false;
    }
    const ui::UIPointerEntry& pointer = event.firstPointer();
    const math::vec2 local =
        convertFromWindow({static_cast<float>(pointer.x), static_cast<float>(pointer.y)});
    const UISize size = getSize();
    return local.x >= 0 && local.y >= 0 && local.x < size.width && local.y < size.height;
}

bool OptionTile::onPointerDown(const ui::UIEvent& event) {
    pressed_ = contains(event);
    return pressed_;
}

void OptionTile::onPointerUp(const ui::UIEvent& event) {
    const bool selected = pressed_ && contains(event);
    pressed_ = false;
    if (selected && onSelect) {
        onSelect();
    }
}

bool OptionTile::onPointerHover(const ui::UIEvent& event) {
    const bool inside = contains(event);
    if (inside) {
        setBorder(kLandingTileBorder, 15, 1);
    } else {
        setBorder({0, 0, 0, 0}, 0, 1);
    }
    return inside;
}

void OptionTile::onPointerCancel(const ui::UIEvent&) {
    pressed_ = false;
    setBorder({0, 0, 0, 0}, 0, 1);
}

void OptionTile::setIcon(const char16_t* glyph) {
    iconLabel_->setText(glyph);
}

void OptionTile::setDescription(const char16_t* text) {
    descriptionLabel_->setText(text);
}

LandingPage::LandingPage(math::vec2 position, UISize size) : ui::UIView(position, size) {
    setBackgroundColor(kLandingWhite);
    setCacheRenderMode(ui::CRM_None);

    header_ = ui::makeSharedUIView("landin0-3#UIView", {0, kHeaderTop}, {size.width, kHeaderMinHeight});
    header_->setBackgroundColor(kLandingHeaderColor);
    header_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    addChild(header_);

    auto brand = ui::makeSharedView<ui::UIImageView>("landin0-4#UIImageView", math::vec2{0, 0},
                                                     UISize{size.width, kHeaderMinHeight});
    ui::UIImage image;
    if (image.loadNamed(kLandingBrandImage, 1)) {
        brand->setImage(image);
    }
    brand->setAutoresizingMask(ui::kResizeStretch);
    brand->setContentMode(ui::UIImageView::kModeAspectFill);
    brand->setClipsToBounds(true);
    header_->addChild(brand);

    for (const LandingLabel& entry : kLandingLabels) {
        auto label = ui::makeSharedView<ui::UILabel>(entry.identifier, entry.position, entry.size,
                                                     ui::localized(entry.text));
        label->setTextColor(kLandingWhite);
        label->setFont(ui::kFontRegular, entry.fontSize);
        label->setAutoresizingMask(entry.autoresizingMask);
        label->setMultiline(entry.multiline);
        header_->addChild(label);
    }

    addTile(kLandingProjectsGlyph, ui::TextId::ProjectsAllowSaveConfiguration, LO_Projects);
    addTile(kLandingLiveGlyph, ui::TextId::CameraWithinReachDirectlyStart, LO_LiveCamera);
    addTile(kLandingStillGlyph, ui::TextId::CalibrationAlsoDoneBasedCameras, LO_StillImage);
    setNeedsLayout(false);
}

void LandingPage::addTile(const char16_t* glyph, ui::TextId descriptionText, LandingOption option) {
    auto tile =
        ui::makeSharedView<OptionTile>("landin0-9#OptionTile", math::vec2{0, 0}, UISize{100, kTileHeight});
    tile->setIcon(glyph);
    tile->setDescription(ui::localized(descriptionText));
    tile->setAutoresizingMask(ui::kResizeNone);
    tile->onSelect = [this, option] {
        if (onOptionSelected) {
            onOptionSelected(option);
        }
    };
    addChild(tile);
    tiles_.push_back(std::move(tile));
}

void LandingPage::setContentInsets(const UIRect& insets) {
    if (insets.top == insets_.top && insets.left == insets_.left && insets.bottom == insets_.bottom &&
        insets.right == insets_.right) {
        return;
    }
    insets_ = insets;
    setNeedsLayout(false);
}

void LandingPage::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    const UISize size = getSize();
    const float headerHeight = std::max(0.4f * size.height, kHeaderMinHeight);
    header_->setSize({size.width, headerHeight});
    if (tiles_.empty()) {
        return;
    }
    const float count = static_cast<float>(tiles_.size());
    const float tileWidth = (size.width - insets_.left - insets_.right - 2 * kTileMargin) / count;
    // The tiles are centred in the room below the header; nothing keeps them below it on a low page.
    const float top =
        headerHeight + kHeaderTop + (size.height - kHeaderTop - headerHeight - kTileHeight) * 0.5f;
    for (size_t i = 0; i < tiles_.size(); ++i) {
        tiles_[i]->setPosition({insets_.left + kTileMargin + static_cast<float>(i) * tileWidth, top});
        tiles_[i]->setSize({tileWidth, kTileHeight});
    }
}

void LandingPage::onDrawOverlay(UIDrawContext& context, const ui::UIViewDrawAttributes& attributes,
                                const UIRect& innerWidths) {
    ui::UIView::onDrawOverlay(context, attributes, innerWidths);
    const float x = getSize().width * 0.5f;
    const float y = header_->getSize().height + 20;
    context.fillEllipse({y - 6, x - 6, y + 6, x + 6}, kLandingWhite);
    context.drawLine({x - 1, y}, {x - 1, y + 40}, kLandingWhite, 2);
}
