#pragma once

#include "ui/navigation_controller.h"
#include "ui/toggle_button.h"
#include "utils/fixed_function.h"
#include "utils/string.h"

#include <cstdint>
#include <memory>
#include <vector>

// A navigation controller that shows one of several tab controllers at a time, with a row of toggle buttons
// (one per tab, exactly one selected) directly under its bar. Selecting a tab replaces the shown controller
// with a horizontal slide whose direction follows the tab order; a change asked for while the controller is
// off screen runs when it appears. The tabs may align a header area across all tabs through
// ITabSubController: every tab must implement it (a fatal misuse otherwise).
//
// Thread: main thread only.

namespace ui {

class ITabSubController {
public:
    virtual ~ITabSubController() = default;
    // The height the tab's header area needs at `width`.
    virtual float getHeaderHeight(float width) = 0;
    // Lays the tab out with a header area of that height.
    virtual void setHeaderHeight(float height) = 0;
};

class UITabController : public UINavigationController {
public:
    static constexpr float kMaxHeaderHeight = 70;

    struct Tab {
        utils::InlineWString<32> title;
        std::shared_ptr<UIViewController> viewController;
        int fontStyle = 0;
        bool enabled = true;
    };

    explicit UITabController(std::uint32_t components);
    ~UITabController() override;

    std::shared_ptr<UIView> onLoadView() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    virtual void onTabViewLoaded(UIView& root) { (void)root; }
    virtual bool isTabController() const { return true; }

    // Appends a copy of the tab and rebuilds the buttons; the first tab is selected at once.
    void addTab(const Tab& tab);
    void selectTab(int index, bool animated);
    void setTabBarInsets(const UIInsets& insets);
    const UIInsets& getTabBarInsets() const { return tabBarInsets_; }

    int getSelectedIndex() const { return selectedIndex_; }
    int getTabCount() const { return static_cast<int>(tabs_.size()); }
    const std::vector<std::shared_ptr<UIToggleButton>>& getTabButtons() const { return buttons_; }
    float getTabBarHeight() const { return tabBarHeight_; }

    // The tab's x and width for each of `count` buttons over `width` at window scale `scale`, each edge on a
    // physical pixel and the row filling the width exactly.
    static void layoutTabRow(float width, int count, float scale, float* x, float* w);

    utils::FixedFunction<void(int)> onTabChanged;
    utils::FixedFunction<void(UIToggleButton*)> onTabButtonCreated;

private:
    void rebuildTabButtons();
    void layoutTabButtons(float width);
    void alignHeaders(float width);

    UIToggleButtonGroup group_;
    int selectedIndex_ = -1;
    std::vector<Tab> tabs_;
    std::vector<std::shared_ptr<UIToggleButton>> buttons_;
    float tabBarHeight_ = 58;
    UIInsets tabBarInsets_{0, 0, 0, 0};
};

} // namespace ui
