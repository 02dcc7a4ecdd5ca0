#include "ui/more_control.h"
#include "ui/font_styles.h"

#include "ui/icon_button.h"
#include "ui/popover_controller.h"

#include <algorithm>

namespace ui {

namespace {

constexpr float kMoreControlMenuWidth = 300;
constexpr float kMoreControlItemX = 10;
constexpr float kMoreControlShadowRadius = 5;
constexpr UIColor kMoreControlArrowColor{124.0f / 255, 124.0f / 255, 124.0f / 255, 1};

} // namespace

UIMoreControl::UIMoreControl(math::vec2 position, UISize size, const char16_t* glyph)
    : UIView(position, size) {
    menu_ = makeSharedUIView("moreco0-1#UIView", {0, 0}, {kMoreControlMenuWidth, size.height});
    menu_->setBackgroundColor(UIColor{1, 1, 1, 1});
    menu_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    button_ = makeSharedView<UIBatchedIconButton>("moreco0-2#UIBatchedIconButton", glyph, ui::kFontSymbol32,
                                                  u"", math::vec2{0, 0}, size, UIIconButton::kIconLeft);
    button_->setAutoresizingMask(ui::kResizeStretch);
    addChild(button_);
    button_->onClicked = [this](UIButton*, const UIEvent&) { showMenu(); };
    button_->setRenderFlags(1, false, 0);
}

UIMoreControl::~UIMoreControl() {
    button_->onClicked = {};
}

void UIMoreControl::addItem(const std::shared_ptr<UIView>& view, bool append) {
    if (view && itemCount_ < kMaxItems) {
        if (append) {
            items_[static_cast<std::size_t>(itemCount_)] = view;
        } else {
            std::move_backward(items_.begin(), items_.begin() + itemCount_, items_.begin() + itemCount_ + 1);
            items_[0] = view;
        }
        ++itemCount_;
        menu_->addChild(view);
    }
    setHidden(false);
    setEnabled(true);
    layoutMenu();
}

void UIMoreControl::removeItem(const std::shared_ptr<UIView>& view) {
    for (int i = 0; i < itemCount_; ++i) {
        if (view && items_[static_cast<std::size_t>(i)].lock() == view) {
            view->removeFromParent(false);
            std::move(items_.begin() + i + 1, items_.begin() + itemCount_, items_.begin() + i);
            --itemCount_;
            items_[static_cast<std::size_t>(itemCount_)].reset();
            break;
        }
    }
    setHidden(itemCount_ == 0 && hideWhenEmpty_);
    setEnabled(itemCount_ > 0);
    layoutMenu();
}

void UIMoreControl::setHideWhenEmpty(bool hide) {
    hideWhenEmpty_ = hide;
    setHidden(hide && itemCount_ == 0);
}

bool UIMoreControl::hasLiveItems() const {
    return std::any_of(items_.begin(), items_.begin() + itemCount_,
                       [](const std::weak_ptr<UIView>& item) { return !item.expired(); });
}

void UIMoreControl::layoutMenu() {
    float w = 0;
    for (int i = 0; i < itemCount_; ++i) {
        if (const std::shared_ptr<UIView> item = items_[static_cast<std::size_t>(i)].lock()) {
            w = std::max(w, item->getContentBounds().width());
        }
    }
    w = std::min(w, kMaxItemWidth);
    float y = kItemGap;
    int live = 0;
    for (int i = 0; i < itemCount_; ++i) {
        if (const std::shared_ptr<UIView> item = items_[static_cast<std::size_t>(i)].lock()) {
            item->setPosition({kMoreControlItemX, y});
            item->setSize({w, kItemHeight});
            y += kItemHeight + kItemGap;
            ++live;
        }
    }
    menuSize_ = {w + 2 * kMoreControlItemX, (kItemHeight + kItemGap) * static_cast<float>(live) + kItemGap};
    menu_->setSize(menuSize_);
}

UIRect UIMoreControl::getMenuRect() const {
    if (!button_) {
        return UIRect{};
    }
    const math::vec2 p = getPosition();
    const UISize s = getSize();
    const float top = std::max(p.y + kItemGap, kMenuTopLimit);
    const float left = p.x + s.width - menuSize_.width - kItemGap;
    return UIRect{top, left, top + menuSize_.height, left + menuSize_.width};
}

void UIMoreControl::showMenu() {
    UIPopoverOptions options;
    UIRect frame = getMenuRect();
    // The popover places its frame in the window's coordinates; the menu rectangle is the parent's.
    if (const UIView* parent = getParent()) {
        const math::vec2 origin = parent->convertToWindow({0, 0});
        frame = {frame.top + origin.y, frame.left + origin.x, frame.bottom + origin.y,
                 frame.right + origin.x};
    }
    options.frame = frame;
    options.backgroundColor = UIColor{1, 1, 1, 1};
    options.arrowColor = kMoreControlArrowColor;
    options.shadowRadius = kMoreControlShadowRadius;
    options.dismissOnDeactivation = true;
    options.permittedArrows = Arrow::None;
    options.anchorView = button_;
    popover_ = std::make_shared<UIPopoverController_Deprecated>();
    popover_->setContentView(menu_, &options);
    popover_->present(false);
}

void UIMoreControl::dismissMenu() {
    if (popover_ && popover_->isPresented()) {
        popover_->dismiss(0);
    }
}

void UIMoreControl::setBatchedIcon(std::uint32_t iconId, const UIColor& color, math::vec2 offset) {
    button_->setBatchIcon(iconId, color, offset);
}

void UIMoreControl::clearBatchedIcon() {
    button_->clearBatchIcon();
}

void UIMoreControl::setButtonBackgroundColor(const UIColor& color, std::uint32_t stateMask) {
    button_->setBackgroundColor(color, stateMask);
}

void UIMoreControl::setButtonTextColor(const UIColor& color, std::uint32_t stateMask) {
    button_->setTextColor(color, stateMask);
}

} // namespace ui
