#include "cloud/cloud_status_view.h"

#include "ui/activity_indicator.h"
#include "ui/event.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/progress_bar.h"

namespace {

constexpr UIColor kStatusSlate{0.3216f, 0.3725f, 0.4196f, 1};
constexpr UIColor kStatusGreen{0.4706f, 0.7451f, 0.1255f, 1};
constexpr UIColor kStatusRed{0.9176f, 0, 0.0863f, 1};
constexpr UIColor kStatusBlue{0, 0.6039f, 0.9294f, 1};
constexpr UIColor kStatusTrack{0.8078f, 0.8196f, 0.8431f, 1};
constexpr UIColor kStatusGrey{0.4784f, 0.4980f, 0.5333f, 1};
constexpr UIColor kStatusNavy{0.0667f, 0.1765f, 0.2667f, 1};

std::shared_ptr<ui::UILabel> statusLabel(const char* identifier, math::vec2 position, UISize size,
                                         const char16_t* text, std::int32_t font, const UIColor& color) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, position, size, text);
    label->setTextAlignment(2);
    label->setVerticalAlignment(2);
    label->setFont(font, 0);
    label->setTextColor(color);
    label->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    return label;
}

} // namespace

CloudStatusView::CloudStatusView(math::vec2 position, UISize size) : UIView(position, size) {
    const float w = size.width;
    const float h = size.height;
    icon_ = statusLabel("clouds1-5#UILabel", {0, 0}, {w, h - 4}, u"\uE0F2", 13, kStatusSlate);
    addChild(icon_);
    badge_ = statusLabel("clouds0-2#UILabel", {w / 2, h / 2 - 8}, {w / 2, h / 2}, u"", 16, kStatusGreen);
    addChild(badge_);
    ring_ = ui::makeSharedView<ui::UIProgressBar>("clouds0-3#UIProgressBar", math::vec2{17, 5},
                                                  UISize{36, 36}, ui::UIProgressBar::kRing);
    ring_->setColor(kStatusBlue);
    ring_->setTrackColor(kStatusTrack);
    ring_->setBackgroundColor({0, 0, 0, 0});
    ring_->setProgress(0);
    ring_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    addChild(ring_);
    caption_ = statusLabel("clouds0-4#UILabel", {0, h / 2 + 5}, {w, h / 2 - 5}, u"", 9, kStatusGrey);
    caption_->setHidden(true);
    addChild(caption_);
    spinner_ = ui::makeSharedView<ui::UIActivityIndicatorView>("clouds1-6#UIActivityIndicatorView",
                                                               math::vec2{20, 5}, UISize{h / 2, h / 2}, 3);
    spinner_->setColor(kStatusNavy);
    spinner_->setHidden(true);
    spinner_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    addChild(spinner_);
    badge_->setHidden(true);
}

CloudStatusView::~CloudStatusView() = default;

void CloudStatusView::setSyncState(const sys::uuid_t& project, std::uint8_t state) {
    project_ = project;
    state_ = state;
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    if (state > 5) {
        return;
    }
    const bool cloud = state == 2 || state == 3 || state == 4;
    icon_->setHidden(!cloud);
    ring_->setHidden(state != 2);
    badge_->setHidden(state != 3 && state != 4);
    if (state == 2) {
        badge_->setTextColor(kStatusGreen);
    } else if (state == 3) {
        badge_->setText(ui::getIconGlyph(5));
        badge_->setTextColor(kStatusGreen);
    } else if (state == 4) {
        badge_->setText(ui::getIconGlyph(48));
        badge_->setTextColor(kStatusRed);
    }
    if (state == 1 || state == 5) {
        spinner_->setHidden(false);
        spinner_->startAnimating();
        caption_->setText(ui::localized(state == 1 ? ui::TextId::ScanningStatus : ui::TextId::Deleting));
        caption_->setHidden(false);
    }
}

void CloudStatusView::setShareState(std::int32_t shareState) {
    if (state_ == 1 || state_ == 5) {
        return;
    }
    if (shareState == 2 || shareState == 3) {
        caption_->setText(ui::localized(shareState == 2 ? ui::TextId::Owner : ui::TextId::Editor));
        caption_->setHidden(false);
    } else {
        caption_->setHidden(true);
    }
}

void CloudStatusView::setProgress(float value) {
    if (state_ == 2) {
        ring_->setProgress(value);
    }
}

bool CloudStatusView::contains(const ui::UIEvent& event) const {
    const ui::UIPointerEntry& pointer = event.firstPointer();
    const math::vec2 local =
        convertFromWindow({static_cast<float>(pointer.x), static_cast<float>(pointer.y)});
    const UISize size = getSize();
    return local.x >= 0 && local.y >= 0 && local.x < size.width && local.y < size.height;
}

bool CloudStatusView::onPointerDown(const ui::UIEvent& event) {
    pressed_ = !isHidden() && getAlpha() > 0 && contains(event);
    return pressed_;
}

void CloudStatusView::onPointerUp(const ui::UIEvent& event) {
    const bool tapped = pressed_ && contains(event);
    pressed_ = false;
    if (tapped && onTap) {
        onTap(this, event, project_, state_);
    }
}
