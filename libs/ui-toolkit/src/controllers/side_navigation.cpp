#include "ui/side_navigation.h"

#include "ui/animation.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/font_styles.h"
#include "ui/form_view.h"
#include "ui/icon_button.h"
#include "ui/style.h"
#include "ui/style_targets.h"

#include <utility>

namespace ui {

namespace {

constexpr const char16_t* kSideNavMenuGlyph = u"\uE0F0";
constexpr UIColor kSideNavBackground{82.0f / 255.0f, 95.0f / 255.0f, 107.0f / 255.0f, 1};
constexpr UIColor kSideNavHover{0, 142.0f / 255.0f, 207.0f / 255.0f, 1};
constexpr UIColor kSideNavWhite{1, 1, 1, 1};
constexpr float kSideNavRow = 48;

// Every item button takes a full-width row of the form, 48 units tall.
UIRect sideNavigationItemLayout(UIView*, float itemWidth) {
    return UIRect{0, 0, kSideNavRow, itemWidth};
}

// Takes a group's form out of the panel and drops its items; their buttons no longer call back.
void sideNavigationClearGroup(std::shared_ptr<UIFormView>& form, std::vector<SideNavigationItem>& items) {
    if (form) {
        form->removeFromParent(true);
        form.reset();
    }
    for (SideNavigationItem& item : items) {
        if (item.button) {
            item.button->onClicked = nullptr;
        }
    }
    items.clear();
}

} // namespace

// ---- panel

SideNavigationView::SideNavigationView() : UIView({0, 0}, {kWidth, 600}) {
    setBackgroundColor(kSideNavBackground);
    // The panel covers what lies behind it, dimmed or not.
    setUserInteractionMode(UIM_UserInteractionBlocking);
    menuButton_ =
        makeSharedView<UIButton>("sidena9-1#UIButton", math::vec2{0, 0}, UISize{48, 48}, kSideNavMenuGlyph);
    UIStyle::applyActionButtonStyle(menuButton_.get(), 2, nullptr);
    menuButton_->setFont(ui::kFontIcon24, 0, kButtonStateAll);
    menuButton_->setBackgroundColor({0, 0, 0, 0}, kButtonStateAll);
    menuButton_->setTextColor(kSideNavWhite, kButtonStateAll);
    menuButton_->setTextColor(kSideNavHover, kButtonStateHover);
    menuButton_->onClicked = [this](UIButton*, const UIEvent&) {
        if (onMenuButton) {
            const utils::FixedFunction<void()> handler = onMenuButton;
            handler();
        }
    };
    addChild(menuButton_);
}

SideNavigationView::~SideNavigationView() {
    menuButton_->onClicked = nullptr;
    clearPrimaryItems();
    clearSecondaryItems();
}

std::shared_ptr<UIFormView> SideNavigationView::makeItemForm(const UIRect& frame, std::uint8_t autoresizing) {
    auto form = makeSharedView<UIFormView>("sidena9-2#UIFormView", math::vec2{frame.left, frame.top},
                                           UISize{frame.width(), frame.height()});
    form->setAutoresizingMask(autoresizing);
    addChild(form);
    return form;
}

void SideNavigationView::callItem(bool primary, UIButton* button, const UIEvent& event) {
    std::vector<SideNavigationItem>& items = primary ? primaryItems_ : secondaryItems_;
    const auto index = static_cast<std::size_t>(button->getTag());
    if (index < items.size() && items[index].action) {
        const auto action = items[index].action; // the action may replace the items
        action(button, event);
    }
}

void SideNavigationView::buildPrimaryItems(const std::vector<SideNavigationItem>& items) {
    clearPrimaryItems();
    if (items.empty()) {
        return;
    }
    const UISize size = getSize();
    primaryForm_ = makeItemForm(UIRect{kPrimaryTop, 0, size.height, size.width}, 15);
    primaryForm_->setContentInsets({12, 0, 10, 0});
    primaryForm_->setRowSpacing(0);
    const UIColor disabled{191.0f / 255.0f, 192.0f / 255.0f, 194.0f / 255.0f, 0.6f};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SideNavigationItem& item = primaryItems_.emplace_back();
        item.title = items[i].title;
        item.secondText = items[i].secondText;
        item.glyph = items[i].glyph;
        item.action = items[i].action;
        item.id = items[i].id;
        auto button =
            makeSharedView<UIIconButton>("sidena9-3#UIIconButton", item.glyph, 12, item.title.c_str(),
                                         math::vec2{0, 0}, UISize{size.width - 20, kSideNavRow}, 0);
        button->setMultiline(true);
        button->setTag(static_cast<std::int32_t>(i));
        button->setTextAlignment(0);
        button->setAutoresizingMask(ui::kResizeKeepLeftRight);
        UIStyle::applyActionButtonStyle(button.get(), 2, &kSideNavWhite);
        button->setTextColor(shadeColor(kSideNavWhite, 4), kButtonStateHover);
        button->setTextColor(shadeColor(kSideNavWhite, 6), kButtonStatePressed);
        button->setTextColor(disabled, kButtonStateDisabled);
        button->onClicked = [this](UIButton* pressed, const UIEvent& event) {
            callItem(true, pressed, event);
        };
        primaryForm_->addCustomView(button, sideNavigationItemLayout, nullptr);
        item.button = std::move(button);
    }
}

void SideNavigationView::buildSecondaryItems(const std::vector<SideNavigationItem>& items) {
    clearSecondaryItems();
    if (items.empty()) {
        return;
    }
    const UISize size = getSize();
    secondaryForm_ = makeItemForm(UIRect{size.height - kSecondaryHeight, 0, size.height, size.width}, 11);
    for (std::size_t i = 0; i < items.size(); ++i) {
        SideNavigationItem& item = secondaryItems_.emplace_back();
        item.title = items[i].title;
        item.secondText = items[i].secondText;
        item.glyph = items[i].glyph;
        item.action = items[i].action;
        item.id = items[i].id;
        auto button =
            makeSharedView<UIIconButton>("sidena9-4#UIIconButton", item.glyph, 13, item.title.c_str(),
                                         math::vec2{0, 0}, UISize{size.width - 20, 40}, 0);
        button->setFont(ui::kFontLight, 0, kButtonStateAll);
        button->setMultiline(true);
        button->setTag(static_cast<std::int32_t>(i));
        button->setTextAlignment(2);
        button->setAutoresizingMask(ui::kResizeKeepLeftRight);
        button->setBackgroundColor({0, 0, 0, 0}, kButtonStateAll);
        button->setTextColor(kSideNavWhite, kButtonStateAll);
        button->setTextColor(kSideNavHover, kButtonStateHover);
        button->onClicked = [this](UIButton* pressed, const UIEvent& event) {
            callItem(false, pressed, event);
        };
        secondaryForm_->addCustomView(button, sideNavigationItemLayout, nullptr);
        item.button = std::move(button);
    }
}

void SideNavigationView::clearPrimaryItems() {
    sideNavigationClearGroup(primaryForm_, primaryItems_);
}

void SideNavigationView::clearSecondaryItems() {
    sideNavigationClearGroup(secondaryForm_, secondaryItems_);
}

// ---- presenter

SideNavigationPresenter::SideNavigationPresenter() {
    panel_ = makeSharedView<SideNavigationView>("sidena9-5#SideNavigationView");
    panel_->onMenuButton = [this] { hide(); };
    dimming_ = makeSharedUIView("sidena9-6#UIView", {0, 0}, {100, 44});
    dimming_->setBackgroundColor({1, 1, 1, 0.5f});
    dimming_->setUserInteractionMode(UIM_UserInteractionBlocking);
    slide_ = UIVisibilityTransition::create(
        kDuration, [this] { applyOut(); }, [this] { applyIn(); }, UIEasing::CubicInOut);
    slide_->setWillShow([this](float) { willComeIn(); });
    slide_->setDidShow([this](UIAnimationResult result) {
        // The slide moved the panel inside the animation, where its layout bits wait for the animation;
        // once in, the panel and its buttons take their window positions (hit tests and anchors use them).
        if (result == UIAnimationResult::EAS_Completed) {
            UIView::markLayoutDirty(panel_.get(), kLayoutDirtyPosition, false);
        }
        if (result == UIAnimationResult::EAS_Completed && slide_->isShown() && onDidShow) {
            onDidShow();
        }
    });
    slide_->setWillHide([this](float) {
        if (onWillHide) {
            onWillHide();
        }
    });
    slide_->setDidHide([this](UIAnimationResult result) {
        // A hide cut short by a show leaves the panel where it is.
        if (result == UIAnimationResult::EAS_Completed && !slide_->isShown()) {
            didGoOut();
        }
    });
}

SideNavigationPresenter::~SideNavigationPresenter() {
    KV_ASSERT_OWNER_THREAD(thread_);
    slide_.reset();
    panel_->onMenuButton = nullptr;
    panel_->removeFromParent(true);
    dimming_->removeFromParent(true);
}

float SideNavigationPresenter::hostTopInset() const {
    const std::shared_ptr<UIView> host = host_.lock();
    return host ? host->getSafeAreaInsets().top : 0.0f;
}

void SideNavigationPresenter::willComeIn() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (const std::shared_ptr<UIView> host = host_.lock()) {
        const UISize size = host->getSize();
        const float top = hostTopInset();
        dimming_->setSize(size);
        dimming_->setPosition({0, 0});
        dimming_->setAlpha(0);
        dimming_->setAutoresizingMask(ui::kResizeStretch);
        host->addChild(dimming_);
        panel_->setSize({SideNavigationView::kWidth, size.height - top});
        panel_->setPosition({-SideNavigationView::kWidth, top});
        panel_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
        host->addChild(panel_);
        if (onWillShow) {
            onWillShow();
        }
    }
}

void SideNavigationPresenter::applyIn() {
    KV_ASSERT_OWNER_THREAD(thread_);
    panel_->setPosition({0, hostTopInset()});
    dimming_->setAlpha(1);
}

void SideNavigationPresenter::applyOut() {
    KV_ASSERT_OWNER_THREAD(thread_);
    panel_->setPosition({-SideNavigationView::kWidth, hostTopInset()});
    dimming_->setAlpha(0);
}

void SideNavigationPresenter::didGoOut() {
    KV_ASSERT_OWNER_THREAD(thread_);
    panel_->removeFromParent(true);
    dimming_->removeFromParent(true);
    if (onDidHide) {
        onDidHide();
    }
}

void SideNavigationPresenter::setPrimaryItems(const std::vector<SideNavigationItem>& items) {
    KV_ASSERT_OWNER_THREAD(thread_);
    panel_->buildPrimaryItems(items);
}

void SideNavigationPresenter::setSecondaryItems(const std::vector<SideNavigationItem>& items) {
    KV_ASSERT_OWNER_THREAD(thread_);
    panel_->buildSecondaryItems(items);
}

void SideNavigationPresenter::setItemEnabled(int id, bool enabled) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (SideNavigationItem& item : panel_->getPrimaryItems()) {
        if (item.id == id && item.button) {
            item.button->setEnabled(enabled);
            return;
        }
    }
}

void SideNavigationPresenter::setMenuButtonVisible(bool visible) {
    KV_ASSERT_OWNER_THREAD(thread_);
    panel_->getMenuButton()->setHidden(!visible);
}

void SideNavigationPresenter::show(bool dimmed, bool menuButton) {
    KV_ASSERT_OWNER_THREAD(thread_);
    dimming_->setHidden(!dimmed);
    panel_->getMenuButton()->setHidden(!menuButton);
    slide_->animateIn(0);
}

void SideNavigationPresenter::hide() {
    KV_ASSERT_OWNER_THREAD(thread_);
    slide_->animateOut(0);
}

bool SideNavigationPresenter::isShown() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return slide_->state() == 2 && slide_->isShown();
}

} // namespace ui
