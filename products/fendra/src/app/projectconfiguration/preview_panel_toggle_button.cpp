#include "projectconfiguration/preview_panel_toggle_button.h"

#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/label.h"

#include <cmath>

namespace {

constexpr const char16_t* kToggleOpenGlyph = u"\uE181";
constexpr const char16_t* kToggleClosedGlyph = u"\uE0A0";
constexpr float kToggleVerticalTravel = 40;
constexpr float kToggleSideTravel = -20;

} // namespace

PreviewPanelToggleButton::PreviewPanelToggleButton(float inset, math::vec2 position, UISize size)
    : UIView(position, size), halfInset_(inset * 0.5f) {
    body_ = ui::makeSharedView<ui::UIView>("prevpa0-1#UIView", math::vec2{0, 0},
                                           UISize{size.width - inset, size.height});
    body_->setOutline({0, 5, 0, 0}, {0, 0, 0, 0.25f});
    body_->setBackgroundColor(normalColour_);
    addChild(body_);
    label_ = ui::makeSharedView<ui::UILabel>("prevpa0-2#UILabel", math::vec2{0, 0}, size, kToggleClosedGlyph);
    label_->setAutoresizingMask(ui::kResizeStretch);
    label_->setVerticalAlignment(2);
    label_->setTextAlignment(2);
    label_->setFont(ui::kFontIcon24, 0);
    label_->setTextColor({1, 1, 1, 1});
    label_->setCenter({size.width / 2 - halfInset_, size.height / 2});
    addChild(label_);
    updateGlyph();
}

PreviewPanelToggleButton::~PreviewPanelToggleButton() = default;

void PreviewPanelToggleButton::setColors(const UIColor& normal, const UIColor& highlight) {
    normalColour_ = normal;
    highlightColour_ = highlight;
    body_->setBackgroundColor(hovering_ ? highlightColour_ : normalColour_);
}

void PreviewPanelToggleButton::setOpen(bool open) {
    if (open != isOpen_) {
        isOpen_ = open;
        updateGlyph();
    }
}

bool PreviewPanelToggleButton::contains(const ui::UIEvent& event) const {
    return isPointerInside(event, nullptr, 0);
}

bool PreviewPanelToggleButton::onPointerDown(const ui::UIEvent& event) {
    const ui::UIPointerEntry& pointer = event.firstPointer();
    pressPoint_ = {static_cast<float>(pointer.x), static_cast<float>(pointer.y)};
    return contains(event);
}

bool PreviewPanelToggleButton::onPointerHover(const ui::UIEvent& event) {
    const bool inside = contains(event);
    if (inside != hovering_) {
        body_->setBackgroundColor(inside ? highlightColour_ : normalColour_);
    }
    hovering_ = inside;
    return inside;
}

void PreviewPanelToggleButton::onPointerCancel(const ui::UIEvent&) {
    hovering_ = false;
    body_->setBackgroundColor(normalColour_);
}

void PreviewPanelToggleButton::onPointerUp(const ui::UIEvent& event) {
    if (contains(event)) {
        toggle(event);
        return;
    }
    const ui::UIPointerEntry& pointer = event.firstPointer();
    if (std::fabs(static_cast<float>(pointer.y) - pressPoint_.y) >= kToggleVerticalTravel) {
        return;
    }
    const float dx = static_cast<float>(pointer.x) - pressPoint_.x;
    if (dx > kToggleSideTravel || (isOpen_ && dx < kToggleSideTravel)) {
        toggle(event);
    }
}

void PreviewPanelToggleButton::toggle(const ui::UIEvent& event) {
    body_->setBackgroundColor(normalColour_);
    isOpen_ = !isOpen_;
    updateGlyph();
    if (pressHandler) {
        pressHandler(this, event);
    }
}

void PreviewPanelToggleButton::updateGlyph() {
    label_->setText(isOpen_ ? kToggleOpenGlyph : kToggleClosedGlyph);
}
