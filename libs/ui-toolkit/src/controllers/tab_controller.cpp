#include "ui/tab_controller.h"

#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/view_manager.h"
#include "utils/assert.h"

#include <algorithm>
#include <cmath>

namespace ui {

UITabController::UITabController(std::uint32_t components) : UINavigationController(components) {}

UITabController::~UITabController() {
    group_.selectionChanged = nullptr;
    group_.removeAllButtons();
}

std::shared_ptr<UIView> UITabController::onLoadView() {
    std::shared_ptr<UIView> root = UINavigationController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    for (const std::shared_ptr<UIToggleButton>& button : buttons_) {
        root->addChild(button);
    }
    onTabViewLoaded(*root);
    // The first layout pass places the tab row (onViewLayout).
    root->setNeedsLayout(false);
    return root;
}

void UITabController::addTab(const Tab& tab) {
    tabs_.emplace_back();
    Tab& added = tabs_.back();
    added.title = tab.title;
    added.viewController = tab.viewController;
    added.fontStyle = tab.fontStyle;
    added.enabled = tab.enabled;
    rebuildTabButtons();
    if (isViewLoaded()) {
        getView()->setNeedsLayout(false);
    }
}

void UITabController::rebuildTabButtons() {
    group_.selectionChanged = nullptr;
    group_.removeAllButtons();
    while (buttons_.size() < tabs_.size()) {
        auto button = makeSharedView<UIToggleButton>("tabcon9-1#UIToggleButton", math::vec2{0, 0},
                                                     UISize{0, 0}, UIToggleButton::kText, u"", 0);
        UIStyle::applyActionButtonStyle(button.get(), 3, nullptr);
        button->setContentInsets(UIRect{0, 5, 0, 5});
        button->setMultiline(true);
        if (onTabButtonCreated) {
            onTabButtonCreated(button.get());
        }
        buttons_.push_back(button);
        if (isViewLoaded()) {
            getView()->addChild(button);
        }
    }
    while (buttons_.size() > tabs_.size()) {
        buttons_.back()->removeFromParent(true);
        buttons_.pop_back();
    }
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        UIToggleButton& button = *buttons_[i];
        button.setTag(static_cast<std::int32_t>(i));
        button.setText(tabs_[i].title.c_str());
        button.setFont(tabs_[i].fontStyle, 0, kButtonStateAll);
        button.setUserInteractionMode(tabs_[i].enabled ? UIM_UserInteractionEnabled
                                                       : UIM_UserInteractionDisabled);
        group_.addButton(buttons_[i]);
    }
    group_.selectionChanged = [this](UIButton* button) {
        if (button != nullptr) {
            selectTab(button->getTag(), getCurrentState() == AS_DidAppear);
        }
    };
    if (!tabs_.empty() && selectedIndex_ < 0) {
        group_.selectButtonAt(0, true);
    } else if (selectedIndex_ >= 0) {
        group_.selectButtonAt(selectedIndex_, false);
    }
}

void UITabController::selectTab(int index, bool animated) {
    if (index == selectedIndex_ || index < 0 || index >= getTabCount()) {
        return;
    }
    std::uint32_t animation = 0;
    if (animated) {
        // Unsigned, as the order of the tabs: the first selection (from -1) slides in from the left.
        animation = static_cast<unsigned>(selectedIndex_) < static_cast<unsigned>(index) ? 2 : 1;
    }
    replaceTopViewController(tabs_[static_cast<std::size_t>(index)].viewController, animation);
    selectedIndex_ = index;
    if (group_.getSelectedButton().get() != buttons_[static_cast<std::size_t>(index)].get()) {
        group_.selectButtonAt(index, false);
    }
    if (isViewLoaded()) {
        layoutTabButtons(getView()->getSize().width);
    }
    if (onTabChanged) {
        onTabChanged(index);
    }
}

void UITabController::setTabBarInsets(const UIInsets& insets) {
    if (insets == tabBarInsets_) {
        return;
    }
    tabBarInsets_ = insets;
    if (isViewLoaded()) {
        getView()->setNeedsLayout(false);
    }
}

void UITabController::layoutTabRow(float width, int count, float scale, float* x, float* w) {
    if (count <= 0) {
        return;
    }
    const float c = std::trunc(width / static_cast<float>(count) + 0.5f);
    const float remainder = std::round(c * scale) / scale - c;
    float at = 0;
    for (int i = 0; i < count; ++i) {
        x[i] = at;
        w[i] = c;
        at += c + remainder;
    }
    w[count - 1] = std::round(width * scale) / scale - x[count - 1];
}

void UITabController::layoutTabButtons(float width) {
    const int n = static_cast<int>(buttons_.size());
    if (n == 0) {
        return;
    }
    UIViewManager* manager = getUIViewManager();
    const float scale = manager != nullptr ? manager->getWindowScale() : 1.0f;
    std::vector<float> x(static_cast<std::size_t>(n));
    std::vector<float> w(static_cast<std::size_t>(n));
    layoutTabRow(width, n, scale, x.data(), w.data());
    const std::shared_ptr<UINavigationBar>& bar = getNavigationBar();
    const float y = bar ? bar->getSize().height : 0.0f;
    for (int i = 0; i < n; ++i) {
        buttons_[static_cast<std::size_t>(i)]->setPosition({x[static_cast<std::size_t>(i)], y});
        buttons_[static_cast<std::size_t>(i)]->setSize({w[static_cast<std::size_t>(i)], tabBarHeight_});
    }
}

void UITabController::alignHeaders(float width) {
    float header = 0;
    for (const Tab& tab : tabs_) {
        auto* sub = dynamic_cast<ITabSubController*>(tab.viewController.get());
        KV_CHECK_MSG(sub != nullptr, "subCtrl");
        header = std::max(header, sub->getHeaderHeight(width));
    }
    header = std::min(header, kMaxHeaderHeight);
    for (const Tab& tab : tabs_) {
        dynamic_cast<ITabSubController*>(tab.viewController.get())->setHeaderHeight(header);
    }
}

void UITabController::onViewLayout(UISize size, UISize previousSize) {
    UINavigationController::onViewLayout(size, previousSize);
    const std::shared_ptr<UINavigationBar>& bar = getNavigationBar();
    const float barHeight = bar ? bar->getSize().height : 0.0f;
    const float bottomPadding = getView()->getSafeAreaInsets().bottom;
    setContentInsets({tabBarInsets_.left, barHeight + tabBarHeight_ + tabBarInsets_.top, tabBarInsets_.right,
                      std::max(bottomPadding, tabBarInsets_.bottom)});
    layoutTabButtons(size.width);
    alignHeaders(size.width);
}

} // namespace ui
