#include "devicemanagement/configuration/camera_menu_item.h"

#include "ui/animation.h"
#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/form_view.h"
#include "ui/image.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/ui_insets.h"

#include <string>
#include <string_view>

namespace {

constexpr UIColor kMenuItemWhite{1, 1, 1, 1};
constexpr UIColor kMenuItemClear{0, 0, 0, 0};
constexpr UIColor kMenuItemDisabledBackground{0xDF / 255.0f, 0xE0 / 255.0f, 0xE1 / 255.0f, 1};
constexpr UIColor kMenuItemGrey{0xBF / 255.0f, 0xC0 / 255.0f, 0xC2 / 255.0f, 1};
constexpr std::uint32_t kMenuItemLeftEdge = 1;
constexpr std::uint32_t kMenuItemBottomEdge = 8;
constexpr float kMenuItemStripe = 8;
constexpr float kMenuItemHeaderHeight = 30;
constexpr UISize kMenuItemPictureSize{40, 40};
constexpr std::uint32_t kMenuItemAllStates = 63;
constexpr float kMenuItemLineTextLeft = 28;
// Retargetable, with an animation controller.
constexpr int kMenuItemAnimationOptions = 10;

UIColor menuItemColour(MenuItemState state) {
    switch (state) {
    case MenuItemState::Ok:
        return ui::UIStyle::getCorporateColor(6);
    case MenuItemState::Warning:
        return ui::UIStyle::getCorporateColor(10);
    case MenuItemState::Error:
        return ui::UIStyle::getCorporateColor(0);
    case MenuItemState::Neutral:
        break;
    }
    return ui::UIStyle::getCorporateColor(4);
}

const char16_t* menuItemGlyph(MenuItemState state) {
    switch (state) {
    case MenuItemState::Ok:
        return u"\uEB0A";
    case MenuItemState::Warning:
        return u"\uEB0C";
    case MenuItemState::Error:
        return u"\uEB08";
    case MenuItemState::Neutral:
        break;
    }
    return u"";
}

float menuItemTextHeight(const ui::UILabel& label, float width) {
    return label.measureContent(true, width).height();
}

} // namespace

// ---- LineView

CameraMenuItem::LineView::LineView(math::vec2 position, UISize size, int lineNumber)
    : ui::UIView(position, size), lineNumber_(lineNumber) {
    highlightView_ = ui::makeSharedView<ui::UIView>(
        "menuit1-0#UIView", math::vec2{kMenuItemLineTextLeft, 0},
        UISize{std::max(0.0f, size.width - kMenuItemLineTextLeft), size.height});
    highlight_ = std::make_unique<PanelTransition>(
        [this] { highlightView_->setBackgroundColor(kMenuItemClear); },
        [this] { highlightView_->setBackgroundColor(kMenuItemDisabledBackground); }, kHighlightSeconds);
    markLabel_ = ui::makeSharedView<ui::UILabel>("menuit1-1#UILabel", math::vec2{0, 0},
                                                 UISize{20, size.height}, u"\uEB0A");
    markLabel_->setFont(ui::kFontIcon24, 16);
    markLabel_->setVerticalAlignment(2);
    markLabel_->setTextColor(ui::UIStyle::getCorporateColor(6));
    numberLabel_ =
        ui::makeSharedView<ui::UILabel>("menuit1-2#UILabel", math::vec2{28, 0}, UISize{16, size.height}, u"");
    numberLabel_->setFont(ui::kFontBold, 12);
    numberLabel_->setTextAlignment(2);
    numberLabel_->setVerticalAlignment(2);
    const std::u16string number = [lineNumber] {
        const std::string digits = std::to_string(lineNumber);
        return std::u16string(digits.begin(), digits.end());
    }();
    numberLabel_->setText(number.c_str());
    numberLabel_->setHidden(true);
    titleLabel_ = ui::makeSharedView<ui::UILabel>("menuit1-3#UILabel", math::vec2{28, 0},
                                                  UISize{size.width - 28, size.height}, u"");
    titleLabel_->setFont(ui::kFontRegularSmall, 0);
    titleLabel_->setVerticalAlignment(2);
    subtitleLabel_ = ui::makeSharedView<ui::UILabel>("menuit1-4#UILabel", math::vec2{28, 0},
                                                     UISize{size.width - 28, size.height}, u"");
    subtitleLabel_->setFont(ui::kFontRegularSmall, 0);
    subtitleLabel_->setMultiline(true);
    subtitleLabel_->setVerticalAlignment(2);
    subtitleLabel_->setHidden(true);
    expandButton_ = ui::makeSharedView<ui::UIButton>("menuit1-5#UIButton", math::vec2{size.width - 50, 5},
                                                     UISize{50, size.height - 5}, u"\uE147");
    expandButton_->setFont(ui::kFontIcon24, 0, kMenuItemAllStates);
    expandButton_->setTextColor(kMenuItemGrey, kMenuItemAllStates);
    expandButton_->setBackgroundColor(kMenuItemClear, kMenuItemAllStates);
    expandButton_->setHidden(true);
    expandButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onExpandPressed) {
            onExpandPressed(lineNumber_);
        }
    };
    setBackgroundColor(kMenuItemClear);
    addChild(highlightView_);
    addChild(markLabel_);
    addChild(numberLabel_);
    addChild(titleLabel_);
    addChild(subtitleLabel_);
    addChild(expandButton_);
}

void CameraMenuItem::LineView::setSubtitle(const char16_t* text) {
    subtitleLabel_->setText(text != nullptr ? text : u"");
    const bool has = text != nullptr && text[0] != 0;
    expandButton_->setHidden(!has);
    if (!has) {
        setExpanded(false);
    }
    setNeedsLayout(false);
}

void CameraMenuItem::LineView::setExpanded(bool expanded) {
    expanded_ = expanded;
    titleLabel_->setHidden(expanded);
    subtitleLabel_->setHidden(!expanded);
    expandButton_->setText(expanded ? u"\uE296" : u"\uE147");
    setNeedsLayout(false);
}

CameraMenuItem::LineView::~LineView() = default;

void CameraMenuItem::LineView::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    const UISize size = getSize();
    const float x = numberShown_ ? 52.0f : kMenuItemLineTextLeft;
    highlightView_->setPosition({kMenuItemLineTextLeft, 0});
    highlightView_->setSize({std::max(0.0f, size.width - kMenuItemLineTextLeft), size.height});
    markLabel_->setSize({20, size.height});
    numberLabel_->setSize({16, size.height});
    const float room = std::max(0.0f, size.width - x - (expandButton_->isHidden() ? 0.0f : 48.0f));
    titleLabel_->setPosition({x, 0});
    titleLabel_->setSize({room, size.height});
    subtitleLabel_->setPosition({x, 0});
    subtitleLabel_->setSize({room, size.height});
    expandButton_->setPosition({size.width - 50, 5});
    expandButton_->setSize({50, std::max(0.0f, size.height - 5)});
}

bool CameraMenuItem::LineView::onPointerHover(const ui::UIEvent& event) {
    if (hoverEnabled_) {
        if (isPointerInside(event, nullptr, 0)) {
            highlight_->animateIn();
        } else {
            highlight_->animateOut();
        }
    }
    // Every line and card sees the pointer move, so that the one it left switches off.
    return false;
}

void CameraMenuItem::LineView::setHoverEnabled(bool enabled) {
    hoverEnabled_ = enabled;
    if (!enabled) {
        highlight_->jumpOut();
    }
}

void CameraMenuItem::LineView::setState(MenuItemState state) {
    markLabel_->setHidden(state == MenuItemState::Neutral);
    markLabel_->setText(menuItemGlyph(state));
    markLabel_->setTextColor(menuItemColour(state));
}

void CameraMenuItem::LineView::setNumberShown(bool shown) {
    numberShown_ = shown;
    numberLabel_->setHidden(!shown);
    setNeedsLayout(true);
}

// ---- CameraMenuItem

CameraMenuItem::CameraMenuItem(math::vec2 position, UISize size) : ui::UIView(position, size) {
    setTakesKeyboardFocus(true);
    highlight_ = std::make_unique<PanelTransition>(
        [this] { setBackgroundColor(kMenuItemWhite); },
        [this] { setBackgroundColor(kMenuItemDisabledBackground); }, kHighlightSeconds);
    imageView_ =
        ui::makeSharedView<ui::UIImageView>("menuit0-5#UIImageView", math::vec2{0, 0}, kMenuItemPictureSize);
    imageView_->setContentMode(ui::UIImageView::kModeCentre);
    titleLabel_ =
        ui::makeSharedView<ui::UILabel>("menuit0-1#UILabel", math::vec2{0, 0}, UISize{200, 20}, u"");
    titleLabel_->setFont(ui::kFontMedium, 0);
    descriptionLabel_ =
        ui::makeSharedView<ui::UILabel>("menuit0-2#UILabel", math::vec2{135, 0}, UISize{365, 30}, u"");
    descriptionLabel_->setFont(ui::kFontRegularSmall, 0);
    descriptionLabel_->setMultiline(true);
    messageLabel_ =
        ui::makeSharedView<ui::UILabel>("menuit0-3#UILabel", math::vec2{0, 0}, UISize{365, 30}, u"");
    messageLabel_->setFont(ui::kFontBold, 12);
    messageLabel_->setMultiline(true);
    messageLabel_->setHidden(true);
    messageLabel_->setVerticalAlignment(2);
    lineHeaderLabel_ =
        ui::makeSharedView<ui::UILabel>("menuit0-4#UILabel", math::vec2{0, 0},
                                        UISize{200, kMenuItemHeaderHeight}, ui::localized(ui::TextId::Line));
    lineHeaderLabel_->setFont(ui::kFontBold, 12);
    lineHeaderLabel_->setVerticalAlignment(1);
    addChild(imageView_);
    addChild(titleLabel_);
    addChild(descriptionLabel_);
    addChild(messageLabel_);
    addChild(lineHeaderLabel_);
    setLineCount(1);
    applyDisabledMask(1);
}

CameraMenuItem::~CameraMenuItem() {
    // The height and line animations end here, before the lines go.
    ui::UIAnimation::manager().stopAnimationsForOwner(this);
}

void CameraMenuItem::setImage(const ui::UIImage& image) {
    imageView_->setImage(image);
}

void CameraMenuItem::setTitle(const char16_t* text) {
    titleLabel_->setText(text);
    setNeedsLayout(true);
}

void CameraMenuItem::setDescription(const char16_t* text) {
    descriptionLabel_->setText(text);
    setNeedsLayout(true);
}

void CameraMenuItem::setLineCount(std::uint32_t count) {
    for (const std::shared_ptr<LineView>& line : lines_) {
        line->removeFromParent(true);
    }
    lines_.clear();
    lineCount_ = count;
    linesMode_ = count == 0 ? 0 : (count == 1 ? 1 : 2);
    lineHeaderLabel_->setHidden(linesMode_ != 2 || hasMessage_);
    if (count >= 2) {
        highlight_->jumpOut(); // from now on the lines highlight, not the card
    }
    for (std::uint32_t i = 1; i <= count; ++i) {
        auto line = ui::makeSharedView<LineView>("menuit0-5#LineView", math::vec2{0, 0},
                                                 UISize{100, kLineHeight}, static_cast<int>(i));
        line->setNumberShown(linesMode_ == 2);
        line->setHoverEnabled(count >= 2 && disabledMask_ == 0);
        line->onExpandPressed = [this](int number) { toggleLineExpansion(number); };
        if (i < count) {
            line->setBorder(kMenuItemGrey, kMenuItemBottomEdge, 1);
            line->setBorderInsets(UIInsets{28, 0, 0, 0});
        }
        line->setHidden(hasMessage_);
        addChild(line);
        lines_.push_back(std::move(line));
    }
    setNeedsLayout(true);
}

void CameraMenuItem::setKind(MenuItemState state) {
    kind_ = state;
    if (disabledMask_ == 0) {
        setBorder(menuItemColour(state), kMenuItemLeftEdge, kMenuItemStripe);
    }
}

void CameraMenuItem::setLineStatus(MenuItemState state, std::uint32_t index) {
    lines_[index - 1]->setState(state);
    setNeedsLayout(true);
}

void CameraMenuItem::setLineTitle(const char16_t* text, std::uint32_t index) {
    lines_[index - 1]->titleLabel().setText(text);
}

void CameraMenuItem::setLineSubtitle(const char16_t* text, std::uint32_t index) {
    lines_[index - 1]->setSubtitle(text);
    setNeedsLayout(true);
}

void CameraMenuItem::toggleLineExpansion(int lineNumber) {
    // At most one line is open: the pressed one switches, every other one closes.
    for (const std::shared_ptr<LineView>& line : lines_) {
        line->setExpanded(line->lineNumber() == lineNumber && !line->isExpanded());
    }
    animateNextLayout_ = true;
    setNeedsLayout(true);
    if (const std::shared_ptr<ui::UIFormView> form = formView_.lock()) {
        form->setNeedsLayout(true);
    }
}

void CameraMenuItem::setEnabled(bool on) {
    applyDisabledMask(on ? disabledMask_ & ~1u : disabledMask_ | 1u);
}

void CameraMenuItem::setAvailable(bool on) {
    applyDisabledMask(on ? disabledMask_ & ~2u : disabledMask_ | 2u);
}

void CameraMenuItem::applyDisabledMask(std::uint32_t mask) {
    if (mask == disabledMask_ && !forceRefresh_) {
        return;
    }
    disabledMask_ = mask;
    if (mask == 0) {
        setBackgroundColor(highlight_->headsForShown() ? kMenuItemDisabledBackground : kMenuItemWhite);
        setBorder(menuItemColour(kind_), kMenuItemLeftEdge, kMenuItemStripe);
    } else {
        // A card that takes no taps does not highlight.
        highlight_->jumpOut();
        setBackgroundColor(kMenuItemDisabledBackground);
        setBorder(kMenuItemGrey, kMenuItemLeftEdge, kMenuItemStripe);
    }
    for (const std::shared_ptr<LineView>& line : lines_) {
        line->setHoverEnabled(lineCount_ >= 2 && mask == 0);
    }
    forceRefresh_ = false;
}

void CameraMenuItem::setMessage(const char16_t* text) {
    // The menu's layout sets the message on every pass: the same message again changes nothing.
    if ((text != nullptr) == hasMessage_ &&
        (text == nullptr ||
         std::u16string_view(text) == std::u16string_view(messageLabel_->getText().c_str()))) {
        return;
    }
    hasMessage_ = text != nullptr;
    messageLabel_->setText(text != nullptr ? text : u"");
    messageLabel_->setHidden(!hasMessage_);
    lineHeaderLabel_->setHidden(hasMessage_ || lineCount_ < 2);
    for (const std::shared_ptr<LineView>& line : lines_) {
        line->setHidden(hasMessage_);
    }
    if (hasMessage_) {
        switchHighlightsOff();
    }
    setNeedsLayout(true);
}

float CameraMenuItem::linesBlockHeight() {
    float inset = linesMode_ == 2 ? kMenuItemHeaderHeight : (wideLayout_ ? 16.0f : 10.0f);
    if (linesMode_ == 0 && !hasMessage_) {
        inset = 0;
    }
    linesInset_ = inset;
    float total = 0;
    for (const std::shared_ptr<LineView>& line : lines_) {
        total += line->isExpanded() ? kExpandedLineHeight : kLineHeight;
    }
    return inset + total;
}

UIRect CameraMenuItem::formLayout(float width) {
    // The card is measured at the width the form offers; the height follows from its texts and lines. After
    // a line opened or closed the height moves to the new one.
    const bool animated = animateNextLayout_;
    setSize({width, std::max(getSize().height, 1.0f)});
    updateLayout(true);
    animateNextLayout_ = false;
    const UISize target{width, contentHeight_};
    if (animated) {
        ui::UIAnimation::animate(
            ui::UIAnimation::manager(), kResizeSeconds,
            [this, target](ui::UIAnimationController*) { setSize(target); }, {}, ui::UIEasing::CubicInOut,
            kMenuItemAnimationOptions, this);
    } else {
        setSize(target);
    }
    return UIRect{0, 0, contentHeight_, width};
}

void CameraMenuItem::onLayout(const ui::UILayoutRecord& record) {
    ui::UIView::onLayout(record);
    const float width = getSize().width;
    wideLayout_ = width >= kWideMinimum;
    const float margin = wideLayout_ ? 16.0f : 10.0f;
    const float left = wideLayout_ ? 80.0f : 18.0f;
    const float textWidth = std::max(0.0f, wideLayout_ ? width - 96 : width - 28);
    const float titleHeight = menuItemTextHeight(*titleLabel_, textWidth);
    const float descriptionHeight = menuItemTextHeight(*descriptionLabel_, textWidth);
    titleLabel_->setPosition({left, margin});
    titleLabel_->setSize({textWidth, titleHeight});
    descriptionLabel_->setPosition({left, margin + titleHeight});
    descriptionLabel_->setSize({textWidth, descriptionHeight});
    float h = margin + titleHeight + descriptionHeight;
    if (linesMode_ != 0 || !wideLayout_) {
        separatorStart_ = {left, h + 4};
        separatorEnd_ = {left + textWidth, h + 4};
        h += 4;
    }
    const float linesTop = h;
    const float block = linesBlockHeight();
    h += block + margin;
    lineHeaderLabel_->setPosition({wideLayout_ ? left : 46.0f, linesTop});
    lineHeaderLabel_->setSize({textWidth, kMenuItemHeaderHeight});
    const float stackLeft = wideLayout_ ? 52.0f : 18.0f;
    const float stackWidth = wideLayout_ ? textWidth + 28 : textWidth;
    const auto placeLines = [&] {
        float y = linesTop + linesInset_;
        for (const std::shared_ptr<LineView>& line : lines_) {
            const float height = line->isExpanded() ? kExpandedLineHeight : kLineHeight;
            line->setPosition({stackLeft, y});
            line->setSize({stackWidth, height});
            y += height;
        }
    };
    if (animateNextLayout_) {
        ui::UIAnimation::animate(
            ui::UIAnimation::manager(), kResizeSeconds, [&](ui::UIAnimationController*) { placeLines(); }, {},
            ui::UIEasing::CubicInOut, kMenuItemAnimationOptions, this);
    } else {
        placeLines();
    }
    messageLabel_->setPosition({left, linesTop});
    messageLabel_->setSize({textWidth, block});
    // The picture sits in the left column beside the title (centred on the card without lines); the narrow
    // layout has no column for it.
    const UISize picture = imageView_->getSize();
    const float pictureX = ((wideLayout_ ? 80.0f : 18.0f) - picture.width) / 2 + 4;
    const float pictureY =
        wideLayout_ && linesMode_ == 0 ? (h - picture.height) / 2 : margin + titleHeight - picture.height / 2;
    imageView_->setPosition({pictureX, pictureY});
    imageView_->setAlpha(wideLayout_ ? 1.0f : 0.0f);
    contentHeight_ = h;
}

void CameraMenuItem::onDraw(UIDrawContext& context) {
    ui::UIView::onDraw(context);
    if (linesMode_ != 0) {
        context.drawLine(separatorStart_, separatorEnd_, kMenuItemGrey, 1);
    }
}

int CameraMenuItem::lineAt(const ui::UIEvent& event) const {
    for (const std::shared_ptr<LineView>& line : lines_) {
        if (!line->isHidden() && line->isPointerInside(event, nullptr, 0)) {
            return line->lineNumber();
        }
    }
    return 0;
}

void CameraMenuItem::switchHighlightsOff() {
    highlight_->animateOut();
    for (const std::shared_ptr<LineView>& line : lines_) {
        line->switchHighlightOff();
    }
}

bool CameraMenuItem::onPointerHover(const ui::UIEvent& event) {
    if (lineCount_ < 2) {
        if (disabledMask_ == 0 && isPointerInside(event, nullptr, 0)) {
            highlight_->animateIn();
        } else {
            highlight_->animateOut();
        }
    }
    return false;
}

void CameraMenuItem::onPointerCancel(const ui::UIEvent&) {
    pressed_ = false;
    switchHighlightsOff();
}

bool CameraMenuItem::onPointerDown(const ui::UIEvent& event) {
    pressed_ = disabledMask_ == 0 && isPointerInside(event, nullptr, 0);
    return pressed_;
}

// Space or Enter on the focused card opens it, or its first line on a card of several.
bool CameraMenuItem::onKeyboardActivate(const ui::UIEvent&) {
    if (disabledMask_ != 0 || !onTap) {
        return false;
    }
    onTap(1);
    return true;
}

void CameraMenuItem::onPointerUp(const ui::UIEvent& event) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    switchHighlightsOff();
    if (!wasPressed || disabledMask_ != 0 || !onTap || !isPointerInside(event, nullptr, 0)) {
        return;
    }
    // A card of fewer than two lines is one target; otherwise only its lines are.
    if (lineCount_ < 2) {
        onTap(1);
        return;
    }
    if (const int line = lineAt(event); line != 0) {
        onTap(line);
    }
}
