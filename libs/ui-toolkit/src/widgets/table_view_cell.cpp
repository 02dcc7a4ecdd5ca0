#include "ui/table_view_cell.h"

#include "ui/animation.h"
#include "ui/button.h"
#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/platform_metrics.h"
#include "ui/style.h"
#include "utils/assert.h"

namespace ui {

namespace {

constexpr float kCellRemoveButtonWidth = 31.0f;
constexpr float kCellReorderHandleWidth = 32.0f;
constexpr float kCellStateFadeSeconds = 0.2f;
constexpr uint32_t kCellAllStates = 63;
constexpr uint32_t kCellHoverState = 2;
constexpr uint32_t kCellDisabledState = 32;
constexpr uint32_t kCellReorderIcon = 24;
constexpr uint32_t kCellWhiteStyle = 36;
constexpr int kCellAnimationOptions = UIAnimationOptions::Retargetable | UIAnimationOptions::Controller;
const UIColor kCellControlDisabledColor{0xE1 / 255.0f, 0xE1 / 255.0f, 0xE2 / 255.0f, 1};
const UIColor kCellControlHoverColor{162.0f / 255, 186.0f / 255, 210.0f / 255, 1};

// One help annotation: the localised text `id` in the current language as its title.
UIView::HelpProvider cellHelpProvider(TextId id) {
    return [id](UIHelpAnnotation* out, int capacity) {
        if (capacity < 1) {
            return 0;
        }
        out[0] = UIHelpAnnotation{};
        out[0].title = localized(id);
        return 1;
    };
}

void cellStyleControl(UIButton& button, const UIColor& textColor) {
    button.setTextColor(textColor, kCellAllStates);
    button.setTextColor(kCellControlDisabledColor, kCellDisabledState);
    button.setTextColor(kCellControlHoverColor, kCellHoverState);
}

} // namespace

UITableViewCell::UITableViewCell(math::vec2 position, UISize size, const UIRect& insets)
    : UIView(position, size), removeButtonTextColor_(UIStyle::getColor(kCellWhiteStyle)), insets_(insets) {
    setClipsToBounds(true);
    setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    contentView_ = makeSharedView<UITableViewCellContentView>(
        "tablev0-3#UITableViewCellContentView", math::vec2{insets.left, insets.top},
        UISize{size.width - insets.left - insets.right, size.height - insets.top - insets.bottom});
    contentView_->setAutoresizingMask(ui::kResizeStretch);
    UIView::addChild(contentView_);
    backgroundView_ = contentView_;
}

UITableViewCell::~UITableViewCell() {
    UIAnimation::manager().stopAnimationsForOwner(this);
}

void UITableViewCell::dropBuiltInLabel(std::shared_ptr<UILabel>& label) {
    if (!label) {
        return;
    }
    KV_CHECK_MSG(label->getParent() == contentView_.get(),
                 "titleLabel_->getParentView() == contentView_.get()");
    label->removeFromParent(true);
    label.reset();
}

void UITableViewCell::addChild(const std::shared_ptr<UIView>& child) {
    dropBuiltInLabel(titleLabel_);
    dropBuiltInLabel(detailLabel_);
    contentView_->addChild(child);
}

bool UITableViewCell::removeChild(const std::shared_ptr<UIView>& child, int mode) {
    if (mode == 1 && child == contentView_) {
        contentView_->removeAllChildren(false);
        return false;
    }
    return UIView::removeChild(child, mode);
}

void UITableViewCell::setBackgroundColor(const UIColor& color) {
    UIView::setBackgroundColor(color);
    backgroundColor_ = color;
}

void UITableViewCell::setContentBackgroundColor(const UIColor& color, bool asNormal) {
    if (state_ == Normal) {
        contentView_->setBackgroundColor(color);
    }
    if (asNormal) {
        normalColor_ = color;
    }
}

const UIColor& UITableViewCell::colorForState(int state) const {
    if (state == Highlighted) {
        return highlightedColor_;
    }
    return state == Selected ? selectedColor_ : normalColor_;
}

// ---- pointer

bool UITableViewCell::onPointerDown(const UIEvent& event) {
    if (!isPointerInside(event, nullptr, 0)) {
        return false;
    }
    pressed_ = true;
    if (pressHandler_) {
        pressHandler_(this, event);
    }
    return true;
}

void UITableViewCell::onPointerUp(const UIEvent& event) {
    if (event.pointer.pointerCount > 0) {
        if (pressed_ && containsWindowPoint(event.firstPointer().position())) {
            pressed_ = false;
            if (clickHandler_) {
                clickHandler_(this, event);
            }
        } else if (pressed_ && state_ == Highlighted) {
            setSelectionState(Normal, true);
        }
    }
    pressed_ = false;
}

// Space or Enter on the focused row: what a tap on it does.
bool UITableViewCell::onKeyboardActivate(const UIEvent& event) {
    if (!clickHandler_) {
        return false;
    }
    if (pressHandler_) {
        pressHandler_(this, event);
    }
    clickHandler_(this, event);
    return true;
}

void UITableViewCell::onPointerCancel(const UIEvent&) {
    if (pressed_) {
        pressed_ = false;
        if (state_ == Highlighted) {
            setSelectionState(Normal, true);
        }
    }
}

// ---- state

void UITableViewCell::showSelectionState(int state) {
    state_ = state;
    backgroundView_->setBackgroundColor(colorForState(state));
    onSelectionStateChanged();
}

void UITableViewCell::setSelectionState(int state, bool animated) {
    if (state == state_) {
        return;
    }
    state_ = state;
    const UIColor color = colorForState(state);
    if (animated) {
        UIAnimation::animate(
            UIAnimation::manager(), kCellStateFadeSeconds,
            [this, color](UIAnimationController*) {
                backgroundView_->setBackgroundColor(color);
                onSelectionStateChanged();
            },
            {}, UIEasing::CubicInOut, kCellAnimationOptions, this);
    } else {
        backgroundView_->setBackgroundColor(color);
        onSelectionStateChanged();
    }
}

// ---- editing

void UITableViewCell::createRemoveButton(float height) {
    removeButton_ = makeSharedView<UIButton>("tablev0-2#UIButton", math::vec2{-kCellRemoveButtonWidth, 0},
                                             UISize{kCellRemoveButtonWidth, height}, u"\uE118");
    removeButton_->setHelpProvider(cellHelpProvider(TextId::RemoveThisItem));
    removeButton_->setTakesKeyboardFocus(false); // a component of the cell
    removeButton_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    removeButton_->setFont(ui::kFontIcon24, 0, kCellAllStates);
    cellStyleControl(*removeButton_, removeButtonTextColor_);
    removeButton_->setBackgroundColor(UIColor{0, 0, 0, 0}, kCellAllStates);
    removeButton_->setTextAlignment(2);
    removeButton_->onClicked = [this](UIButton*, const UIEvent&) {
        if (removeHandler_) {
            removeHandler_(this);
        }
    };
}

void UITableViewCell::createReorderHandle(float width, float height) {
    reorderHandle_ =
        makeSharedView<UIButton>("tablev0-7#UIButton", math::vec2{width, 0},
                                 UISize{kCellReorderHandleWidth, height}, getIconGlyph(kCellReorderIcon));
    reorderHandle_->setHelpProvider(cellHelpProvider(TextId::DragItemToReorderTheList));
    reorderHandle_->setTakesKeyboardFocus(false);
    reorderHandle_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight);
    reorderHandle_->setFont(ui::kFontSymbol24, 0, kCellAllStates);
    cellStyleControl(*reorderHandle_, UIStyle::getColor(kCellWhiteStyle));
    UIStyle::applyButtonStyle(reorderHandle_.get(), 0, 18);
    reorderHandle_->setRenderFlags(2, true, 0);
    reorderHandle_->setRenderFlags(1, false, 0);
    reorderHandle_->onPressed = [this](UIButton*, const UIEvent& event) {
        if (dragStartHandler_) {
            dragStartHandler_(this, event);
        }
    };
}

void UITableViewCell::removeEditingControls(bool all) {
    if (removeButton_ && (all || !editing_ || editingStyle_ != kTableEditingStyleDelete)) {
        removeButton_->removeFromParent(true);
    }
    if (reorderHandle_ && (all || !editing_ || !showsReorderControl_)) {
        reorderHandle_->removeFromParent(true);
    }
}

void UITableViewCell::setEditingState(bool editing, int style, bool showsReorder, bool animated) {
    if (editing == editing_ && style == editingStyle_) {
        return;
    }
    editing_ = editing;
    editingStyle_ = style;
    showsReorderControl_ = showsReorder;
    const UISize size = getSize();
    if (editing && style == kTableEditingStyleDelete) {
        if (removeButton_) {
            removeButton_->setSize({kCellRemoveButtonWidth, size.height});
            removeButton_->setPosition({-kCellRemoveButtonWidth, 0});
        } else {
            createRemoveButton(size.height);
        }
        if (removeButton_->getParent() != this) {
            UIView::addChild(removeButton_);
        }
        removeButton_->bringToFront();
    }
    if (editing && showsReorder) {
        if (!reorderHandle_) {
            createReorderHandle(size.width, size.height);
        }
        if (reorderHandle_->getParent() != this) {
            UIView::addChild(reorderHandle_);
        }
        reorderHandle_->moveAbove(contentView_);
    }
    if (animated) {
        UIAnimation::animate(
            UIAnimation::manager(), UIPlatformMetrics::defaultAnimationDuration(),
            [this](UIAnimationController*) {
                layoutContentView();
                onEditingStateChanged();
            },
            [this](UIAnimationResult, UIAnimationTrack*) {
                if (!editing_) {
                    removeEditingControls(true);
                }
            },
            UIEasing::CubicInOut, kCellAnimationOptions);
    } else {
        removeEditingControls(false);
        layoutContentView();
        onEditingStateChanged();
    }
}

void UITableViewCell::layoutContentView() {
    const UISize size = getSize();
    const float a = (editing_ && editingStyle_ != kTableEditingStyleNone) ? editingIndent_ : 0.0f;
    const float contentHeight = size.height - (insets_.top + insets_.bottom);
    contentView_->setPosition({insets_.left + indentation_ + a, insets_.top});
    contentView_->setSize({size.width - (indentation_ + a + insets_.left + insets_.right), contentHeight});
    if (removeButton_) {
        const float x =
            editing_ ? (editingControlOffset() + a - kCellRemoveButtonWidth) / 2 : -kCellRemoveButtonWidth;
        removeButton_->setPosition({x, insets_.top});
        removeButton_->setSize({kCellRemoveButtonWidth, contentHeight});
    }
    if (reorderHandle_) {
        const bool shown = editing_ && showsReorderControl_;
        reorderHandle_->setPosition({shown ? size.width - kCellReorderHandleWidth : size.width, insets_.top});
        reorderHandle_->setSize({kCellReorderHandleWidth, contentHeight});
    }
}

void UITableViewCell::setSeparatorStyle(const Separator& separator) {
    separator_ = separator;
    setNeedsDisplay(false);
}

void UITableViewCell::setIndentation(float indentation) {
    if (indentation == indentation_) {
        return;
    }
    indentation_ = indentation;
    layoutContentView();
    setBorderWidths(UIRect{}, UIColor{});
}

void UITableViewCell::prepareForReuse() {
    if (titleLabel_) {
        titleLabel_->setText(u"");
    }
    if (detailLabel_) {
        detailLabel_->setText(u"");
    }
}

void UITableViewCell::onDrawOverlay(UIDrawContext& context, const UIViewDrawAttributes& attributes,
                                    const UIRect&) {
    drawFocusRing(context, attributes);
    const float t = separator_.thickness;
    if (!(t > 0)) {
        return;
    }
    const UISize cs = contentView_->getPresentationSize();
    const math::vec2 cp = contentView_->getPresentationPosition();
    const float y = cs.height + cp.y - t + 0.45f;
    const float x1 = separator_.leftInset + (separator_.fromContent ? cp.x : 0.0f);
    const float x2 = cs.width + cp.x - separator_.rightInset;
    context.setPaint(UIPaint::makeSolidColor(separator_.color, t));
    context.drawLine({x1, y}, {x2, y});
}

} // namespace ui
