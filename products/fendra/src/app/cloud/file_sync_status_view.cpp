#include "cloud/file_sync_status_view.h"

#include "ui/activity_indicator.h"
#include "ui/checkbox.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/style.h"
#include "ui/style_targets.h"

namespace {

constexpr std::uint32_t kSyncStatusErrorIcon = 48;
constexpr std::uint32_t kSyncStatusDoneIcon = 4;
constexpr float kSyncStatusIndicatorSize = 23;

} // namespace

FileSyncStatusView::FileSyncStatusView(math::vec2 position, UISize size) : UIView(position, size) {
    glyph_ = ui::makeSharedView<ui::UILabel>("device1-1#UILabel", math::vec2{0, 0}, size,
                                             ui::getIconGlyph(kSyncStatusErrorIcon));
    glyph_->setAutoresizingMask(ui::kResizeStretch);
    glyph_->setTextAlignment(ui::kTextAlignCenter);
    glyph_->setVerticalAlignment(ui::kTextAlignCenter);
    glyph_->setFont(ui::kFontSymbol20, 0);
    addChild(glyph_);
    const float x = size.width > kSyncStatusIndicatorSize ? (size.width - kSyncStatusIndicatorSize) / 2 : 0;
    const float y = size.height > kSyncStatusIndicatorSize ? (size.height - kSyncStatusIndicatorSize) / 2 : 0;
    indicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "device1-2#UIActivityIndicatorView", math::vec2{x, y},
        UISize{kSyncStatusIndicatorSize, kSyncStatusIndicatorSize}, 3);
    indicator_->setAutoresizingMask(ui::kResizeStretch);
    indicator_->setHidden(true);
    indicator_->setColor(ui::UIStyle::getColor(38));
    addChild(indicator_);
}

FileSyncStatusView::~FileSyncStatusView() = default;

void FileSyncStatusView::setState(int state) {
    switch (state) {
    case kSynchronised:
        indicator_->stopAnimating();
        indicator_->setHidden(true);
        glyph_->setHidden(false);
        glyph_->setText(ui::getIconGlyph(kSyncStatusDoneIcon));
        glyph_->setTextColor({0, 235 / 255.0f, 0, 1});
        tappable_ = false;
        break;
    case kBusy:
        indicator_->startAnimating();
        indicator_->setHidden(false);
        glyph_->setHidden(true);
        tappable_ = false;
        break;
    case kError:
        indicator_->stopAnimating();
        indicator_->setHidden(true);
        glyph_->setHidden(false);
        glyph_->setText(ui::getIconGlyph(kSyncStatusErrorIcon));
        glyph_->setTextColor(ui::UIStyle::getColor(24));
        tappable_ = true;
        break;
    default:
        return;
    }
    state_ = state;
}

void FileSyncStatusView::setIndicatorColor(const UIColor& color) {
    indicator_->setColor(color);
}

bool FileSyncStatusView::inside(const ui::UIEvent& event) const {
    const ui::UIPointerEntry& pointer = event.firstPointer();
    const math::vec2 local =
        convertFromWindow({static_cast<float>(pointer.x), static_cast<float>(pointer.y)});
    const UISize size = getSize();
    return local.x >= 0 && local.y >= 0 && local.x < size.width && local.y < size.height;
}

bool FileSyncStatusView::onPointerDown(const ui::UIEvent& event) {
    if (!tappable_ || !inside(event)) {
        return false;
    }
    pressed_ = true;
    return true;
}

void FileSyncStatusView::onPointerUp(const ui::UIEvent& event) {
    if (tappable_ && pressed_ && inside(event) && onTap) {
        pressed_ = false;
        onTap(this, event);
        return;
    }
    pressed_ = false;
}

CloudSyncToggleButton::CloudSyncToggleButton(math::vec2 position, UISize size, const char16_t* text)
    : UIView(position, size) {
    const float h = size.height;
    checkbox_ =
        ui::makeSharedView<ui::UICheckbox>("cloudp1-C#UICheckbox", math::vec2{0, 0}, UISize{400, h}, text);
    checkbox_->changeCallback = [this](ui::UICheckbox* checkbox, bool) {
        if (onChange) {
            onChange(checkbox, status_.get());
        }
    };
    addChild(checkbox_);
    status_ = ui::makeSharedView<FileSyncStatusView>(
        "cloudp0-8#FileSyncStatusView", math::vec2{h + 10, 0.15f * h}, UISize{0.8f * h, 0.8f * h});
    status_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    status_->setIndicatorColor(ui::UIStyle::getCorporateColor(4));
    status_->onTap = [this](FileSyncStatusView*, const ui::UIEvent&) {
        if (onStatusTap) {
            onStatusTap();
        }
    };
    addChild(status_);
}

CloudSyncToggleButton::~CloudSyncToggleButton() = default;
