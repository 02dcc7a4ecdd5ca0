#include "ui/drop_down_list.h"

#include "ui/button.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/view_manager.h"

#include "utils/assert.h"

#include <algorithm>

namespace ui {

namespace {

// "Options": the title a new list shows until its owner sets one.
constexpr std::uint32_t kDropDownArrowIcon = 31;
constexpr float kDropDownTitleTop = 12;
constexpr float kDropDownTitleX = 16;
constexpr float kDropDownArrowGap = 16;
constexpr float kDropDownArrowWidth = 24;
constexpr float kDropDownArrowInset = 36;
constexpr UIColor kDropDownItemTextColor{34.0f / 255, 34.0f / 255, 34.0f / 255, 1};
constexpr UIColor kDropDownArrowPressed{0, 142.0f / 255, 207.0f / 255, 1};
constexpr std::uint32_t kDropDownAllStates = 63;
constexpr std::int32_t kDropDownPlaceholderPalette = 39;

} // namespace

const UIDropDownList::DefaultStyle& UIDropDownList::getDefaultStyle() {
    static const DefaultStyle style = [] {
        DefaultStyle s;
        s.borderEdges = 0;
        s.borderColor = UIColor{191.0f / 255, 192.0f / 255, 194.0f / 255, 1};
        s.backgroundColor = shadeColor(s.borderColor, 0);
        s.textColor = UIColor{0, 0, 0, 1};
        s.flyoutColor = s.backgroundColor;
        s.arrowGlyph = getIconGlyph(kDropDownArrowIcon);
        return s;
    }();
    return style;
}

UIDropDownList::UIDropDownList(math::vec2 position, UISize size) : UIView(position, size) {
    const DefaultStyle& style = getDefaultStyle();
    flyout_ = makeSharedView<UIFlyout>("dropdo0-1#UIFlyout", position, size);
    flyout_->setLayoutMode(UIFlyout::kLayoutVerticalList);
    flyout_->setNeedsItemLayout();
    modal_ = std::make_shared<UIModalFlyout>(flyout_);

    // The handlers hold the list by plain pointer: the list owns the flyout and the controller, and takes
    // their handlers down in its destructor.
    modal_->onDismissRequest = [this](UIModalFlyout*) {
        if (onSelectionChanged && flyout_->getSelectedItem()) {
            onSelectionChanged(this, flyout_->getSelectedItem());
        }
    };
    flyout_->onDidHide = [this](UIFlyout*, const std::shared_ptr<UIView>&, UIAnimationResult) {
        afterFlyoutClosed();
    };
    flyout_->onItemChosen = [this](UIFlyout*, const std::shared_ptr<UIView>& item) {
        if (onSelectionChanged) {
            onSelectionChanged(this, item);
        }
        if (UIViewManager* manager = getUIViewManager()) {
            if (manager->isTopModalViewController(modal_.get())) {
                manager->dismissModalViewController(true);
            }
        }
        return false;
    };

    titleLabel_ = makeSharedView<UILabel>("dropdo0-2#UILabel", math::vec2{0, 0}, UISize{0, 0}, u"");
    titleLabel_->setUserInteractionMode(UIM_UserInteractionDisabledForViewOnly);
    titleLabel_->setTextColor(UIColor{0, 0, 0, 1});
    addChild(titleLabel_);
    setTitle(localized(TextId::Options), 0);

    placeholder_ = makeSharedView<UILabel>("dropdo0-3#UILabel", math::vec2{0, 0}, size, u"");
    placeholder_->setAutoresizingMask(ui::kResizeKeepLeftRight);
    placeholder_->setVerticalAlignment(2);
    placeholder_->setTextColor(UIStyle::getColor(kDropDownPlaceholderPalette));

    arrow_ = makeSharedView<UIButton>("dropdo0-4#UIButton", math::vec2{size.width - kDropDownArrowInset, 0},
                                      UISize{kDropDownArrowWidth, size.height}, style.arrowGlyph);
    arrow_->setFont(ui::kFontIcon20, 0, kDropDownAllStates);
    arrow_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight |
                                ui::kResizeCentreVertically);
    arrow_->setBackgroundColor(UIColor{0, 0, 0, 0}, kDropDownAllStates);
    arrow_->setRenderFlags(1, false, 0);
    arrow_->setTextColor(UIColor{0, 0, 0, 1}, kDropDownAllStates);
    arrow_->setTextColor(shadeColor(kDropDownArrowPressed, 1), 2);
    arrow_->setTextColor(kDropDownArrowPressed, 4);
    arrow_->onClicked = [this](UIButton*, const UIEvent&) { openFlyout(); };
    addChild(arrow_);

    flyoutColor_ = style.flyoutColor;
    flyout_->setHighlightColor(flyoutColor_);
    textColor_ = style.textColor;
    arrow_->setTextColor(textColor_, 1);

    setCurrentView(nullptr);
    setBackgroundColor(style.backgroundColor);
    setBorder(style.borderColor, static_cast<std::uint32_t>(style.borderEdges), 1);
}

UIDropDownList::~UIDropDownList() {
    flyout_->onDidHide = {};
    flyout_->onItemChosen = {};
    modal_->onDismissRequest = {};
    if (arrow_) {
        arrow_->onClicked = {};
    }
}

// ---- title and box

void UIDropDownList::layoutTitle() {
    titleLabel_->setText(titleText_.c_str());
    titleLabel_->setFont(titleFontStyle_, titleFontSize_);
    const UIRect bounds = titleLabel_->measureContent(false, 0);
    measuredTitle_ = {bounds.width(), bounds.height()};
    titleDirty_ = false;
    effectiveTitleWidth_ = titleWidthSetting_;
    currentViewNeedsLayout_ = true;
    setNeedsLayout(false);
    setCurrentView(currentView_);
}

float UIDropDownList::titleWidth() const {
    return effectiveTitleWidth_ > 0 ? effectiveTitleWidth_ : measuredTitle_.width;
}

void UIDropDownList::setCurrentView(const std::shared_ptr<UIView>& requested) {
    const std::shared_ptr<UIView> view =
        requested ? requested : std::static_pointer_cast<UIView>(placeholder_);
    if (!view) {
        return; // during construction, before the placeholder exists
    }
    const bool wasCurrent = view == currentView_;
    if (wasCurrent) {
        if (!hasLayoutDirtyBits(7) && !titleChanged_ && !currentViewNeedsLayout_) {
            return;
        }
    } else {
        restoreCurrentView();
        currentView_ = view;
        UIView* parent = view->getParent();
        home_ = parent != nullptr ? parent->weak_from_this() : std::weak_ptr<UIView>{};
        homeSize_ = view->getSize();
    }
    const UISize s = getSize();
    const float h = view->getSize().height;
    const float tw = titleWidth();
    float x = 0;
    float top = 0;
    if (titlePlacement_ == kTitleAbove) {
        x = kDropDownTitleX;
        top = titleText_.empty() ? 0 : kDropDownTitleTop;
    } else if (titlePlacement_ == kTitleLeft) {
        x = tw + titleIndent_;
        if (x > 0) {
            x += kSpacing;
        }
    }
    const float y = (view->getAutoresizingMask() & 4) != 0 ? 0 : (s.height - top - h) / 2 + top;
    view->setPosition({x, y});
    flyout_->setMinimumWidth(s.width - tw);
    float w = s.width - (x + kSpacing);
    const UIRect arrowFrame = arrow_->getFrame();
    if (arrowFrame.left > 0 && s.width > arrow_->getSize().width) {
        w -= arrow_->getSize().width + kDropDownArrowGap;
    }
    view->setSize({w, h});
    if (auto* label = dynamic_cast<UILabel*>(view.get())) {
        label->setVerticalAlignment(2);
        label->setMultiline(false);
        label->setTextColor(textColor_);
        label->startMarquee();
    }
    titleChanged_ = false;
    currentViewNeedsLayout_ = false;
    if (!wasCurrent) {
        addChild(view);
    }
    // The title follows the box: above it at the top left, or left of it centred.
    if (titlePlacement_ == kTitleAbove) {
        titleLabel_->setHidden(false);
        titleLabel_->setPosition({kDropDownTitleX, 5.2f});
        titleLabel_->setSize(measuredTitle_);
    } else if (titlePlacement_ == kTitleLeft) {
        titleLabel_->setHidden(false);
        titleLabel_->setPosition({titleIndent_, (s.height - measuredTitle_.height) / 2});
        titleLabel_->setSize({tw, measuredTitle_.height});
    } else {
        titleLabel_->setHidden(true);
    }
}

void UIDropDownList::restoreCurrentView() {
    if (!currentView_) {
        return;
    }
    const std::shared_ptr<UIView> view = currentView_;
    if (view == placeholder_) {
        view->removeFromParent(true);
    } else {
        if (auto* label = dynamic_cast<UILabel*>(view.get())) {
            label->setTextColor(kDropDownItemTextColor);
        }
        if (const std::shared_ptr<UIView> home = home_.lock()) {
            view->setSize(homeSize_);
            view->removeFromParent(false);
            // The flyout's content takes its items back through the scroll view.
            if (home.get() == flyout_->getScrollView()->getContentView()) {
                flyout_->getScrollView()->addChild(view);
            } else {
                home->addChild(view);
            }
        } else {
            view->removeFromParent(false);
        }
    }
    currentView_.reset();
    home_.reset();
    flyout_->setNeedsItemLayout();
}

// ---- items

void UIDropDownList::insertItem(const std::shared_ptr<UIView>& item, int index) {
    if (!item) {
        return;
    }
    const int count = flyout_->getItemCount();
    const int at = index < 0 || index >= count ? count : index;
    flyout_->raiseWidestItem(item->getSize().width + 2 * flyout_->getItemMargin());
    // A text item takes the list's look; another item (a colour sample, say) keeps its own colours.
    if (auto* label = dynamic_cast<UILabel*>(item.get())) {
        label->setBackgroundColor(UIColor{0, 0, 0, 0});
        label->setTextColor(kDropDownItemTextColor);
        label->setVerticalAlignment(2);
        label->setSize({item->getSize().width, getSize().height});
        label->setAutoresizingMask(ui::kResizeKeepLeftRight);
    }
    flyout_->shiftSeparators(index);
    flyout_->insertItem(item, at);
    if (count == 0 && !modal_->isPresented() && item->handlesOwnEvents() && placeholder_->getText().empty()) {
        setSelectedItem(item, false);
    }
}

int UIDropDownList::addSeparator() {
    const int count = flyout_->getSeparatorCount();
    const int id = count == 0 ? 0 : flyout_->getSeparator(count - 1).id + 1;
    flyout_->addSeparator(id, flyout_->getItemCount());
    return id;
}

void UIDropDownList::removeAllItems() {
    if (currentView_ && currentView_ != placeholder_) {
        currentView_->removeFromParent(true);
        currentView_.reset();
        home_.reset();
    }
    flyout_->removeAllItems();
    currentView_.reset();
    setCurrentView(nullptr);
}

int UIDropDownList::getItemCount() const {
    return flyout_->getItemCount();
}

UIView* UIDropDownList::getItem(int index) const {
    return flyout_->itemAtIndex(index).get();
}

int UIDropDownList::indexOfItem(const UIView* view) const {
    return flyout_->indexOfItem(view);
}

std::shared_ptr<UIView> UIDropDownList::getSelectedItem() const {
    return flyout_->getSelectedItem();
}

int UIDropDownList::getSelectedIndex() const {
    return flyout_->indexOfItem(flyout_->getSelectedItem().get());
}

// ---- selection

void UIDropDownList::setSelectedItem(const std::shared_ptr<UIView>& item, bool dismissIfOpen) {
    const std::shared_ptr<UIView> previous = flyout_->getSelectedItem();
    flyout_->setSelectedItem(item);
    flyout_->setHighlightedItem(item);
    flyout_->setNeedsDisplay(false);
    if (!modal_->isPresented()) {
        if (previous && onItemReturned) {
            onItemReturned(this, previous);
        }
        setCurrentView(item);
        if (onSelectionChanged) {
            onSelectionChanged(this, item);
        }
        return;
    }
    if (dismissIfOpen && modal_->getCurrentState() != AS_WillDisappear) {
        if (UIViewManager* manager = getUIViewManager()) {
            if (manager->isTopModalViewController(modal_.get())) {
                manager->dismissModalViewController(true);
            }
        }
    }
}

std::shared_ptr<UIView> UIDropDownList::selectIndex(int index) {
    std::shared_ptr<UIView> item = flyout_->itemAtIndex(index);
    setSelectedItem(item, false);
    return item;
}

void UIDropDownList::selectItemWithTag(int tag) {
    for (int i = 0; i < flyout_->getItemCount(); ++i) {
        std::shared_ptr<UIView> item = flyout_->itemAtIndex(i);
        if (item->getViewTag() == tag) {
            setSelectedItem(item, false);
            return;
        }
    }
}

// ---- appearance

void UIDropDownList::setTitle(const char16_t* text, float width) {
    titleText_ = text != nullptr ? text : u"";
    titleWidthSetting_ = width;
    titleDirty_ = true;
    titleChanged_ = true;
    layoutTitle();
}

void UIDropDownList::setTitleFontStyle(int style) {
    titleFontStyle_ = style;
    titleDirty_ = true;
    layoutTitle();
}

void UIDropDownList::setTitlePlacement(int placement) {
    titlePlacement_ = placement;
    layoutTitle();
}

void UIDropDownList::setTitleIndent(float x) {
    if (x != titleIndent_) {
        titleIndent_ = x;
        currentViewNeedsLayout_ = true;
        setNeedsLayout(false);
    }
}

void UIDropDownList::setLabelText(const char16_t* text) {
    placeholder_->setText(text != nullptr ? text : u"");
}

void UIDropDownList::setTextColor(const UIColor& color) {
    textColor_ = color;
    arrow_->setTextColor(color, 1);
}

void UIDropDownList::setFlyoutColor(const UIColor& color) {
    flyoutColor_ = color;
    flyout_->setHighlightColor(color);
}

// ---- opening and closing

void UIDropDownList::openFlyout() {
    if (modal_->isPresented() || flyout_->getItemCount() == 0) {
        return;
    }
    restoreCurrentView();
    std::shared_ptr<UIView> v = flyout_->getSelectedItem();
    if (!v) {
        v = placeholder_;
    }
    if (onItemReturned) {
        onItemReturned(this, v);
    }
    flyout_->setAnchorView(shared_from_this(), getAbsoluteOrigin());
    flyout_->setAutoresizingMask(getAutoresizingMask() != 0 ? getAutoresizingMask() : 63);
    const math::vec2 at = convertToWindow(v->getPosition());
    modal_->setAnchorRect(UIRect{at.y, at.x, at.y, at.x});
    if (UIViewManager* manager = getUIViewManager()) {
        manager->presentModalViewController(modal_, nullptr, 0, nullptr);
    }
}

void UIDropDownList::afterFlyoutClosed() {
    becomeFirstResponder();
    const std::shared_ptr<UIView> selected = flyout_->getSelectedItem();
    setCurrentView(selected);
    if (!modal_->wasDismissedWithoutChoice() && selected && onItemCommitted) {
        onItemCommitted(this, selected);
    }
    if (onFlyoutClosed) {
        onFlyoutClosed(this);
    }
    const std::shared_ptr<UIView> now = flyout_->getSelectedItem();
    if (now != selected) {
        setCurrentView(now);
    }
}

// ---- input

bool UIDropDownList::onKeyDown(const UIEvent& event) {
    switch (event.key.keyCode) {
    case UIKeyCode::Up:
    case UIKeyCode::Down:
    case UIKeyCode::Enter:
        openFlyout();
        return true;
    default:
        return false;
    }
}

bool UIDropDownList::onPointerDown(const UIEvent& event) {
    const bool inside = isEventInside(event, false);
    if (inside && event.pointer.deviceKind == UIPointerDevice::Mouse) {
        openFlyout();
    }
    return inside;
}

void UIDropDownList::onPointerUp(const UIEvent& event) {
    if (isEventInside(event, false) && event.pointer.deviceKind != UIPointerDevice::Mouse) {
        openFlyout();
    }
}

bool UIDropDownList::onEvent(const UIEvent& event) {
    if (event.type != UET_Wheel || !wheelSelection_) {
        return false;
    }
    const math::vec2 local =
        convertFromWindow({static_cast<float>(event.wheel.x), static_cast<float>(event.wheel.y)});
    if (!pointInside(local, &event, 0)) {
        return false;
    }
    const int index = getSelectedIndex();
    const int count = getItemCount();
    int next = -1;
    if (event.wheel.deltaY > 0 && index > 0) {
        next = index - 1;
    } else if (event.wheel.deltaY < 0 && index < count - 1) {
        next = index + 1;
    }
    if (next >= 0) {
        const std::shared_ptr<UIView> item = flyout_->itemAtIndex(next);
        setSelectedItem(item, false);
        if (onItemCommitted) {
            onItemCommitted(this, item);
        }
    }
    return true;
}

// ---- layout and size

void UIDropDownList::onLayout(const UILayoutRecord& record) {
    UIView::onLayout(record);
    if (!currentViewNeedsLayout_ && (record.mask & kLayoutDirtySize) == 0) {
        return;
    }
    if (currentView_) {
        KV_CHECK(currentView_->getParent() == this);
        currentViewNeedsLayout_ = true;
        setCurrentView(currentView_);
        return;
    }
    if (modal_->isPresented() && !modal_->wasDismissedWithoutChoice() && flyout_->onDismissRequest &&
        flyout_->onDismissRequest(flyout_.get())) {
        flyout_->hide();
    }
}

UIRect UIDropDownList::getContentBounds() const {
    float titleShare = titleWidth();
    if (titleShare > 0) {
        titleShare += kSpacing;
    }
    float content = flyout_->getContentBounds().width();
    if (currentView_ == placeholder_) {
        content = std::max(content, placeholder_->getContentBounds().width());
    }
    const UISize arrow = arrow_->getSize();
    return UIRect{0, 0, std::max(arrow.height, measuredTitle_.height),
                  titleShare + kSpacing + content + arrow.width};
}

} // namespace ui
