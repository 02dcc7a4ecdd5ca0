// The tab controller hosted in a view: the tab row on physical pixels, the slide direction that follows the
// tab order, disabled tabs, header alignment across the tabs and the fatal check for a tab without it.

#include "support/view_manager_fixture.h"
#include "ui/animation.h"
#include "ui/tab_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace ui;

class TabTestPage final : public UIViewController, public ITabSubController {
public:
    explicit TabTestPage(float needs) : needs_(needs) {}
    float getHeaderHeight(float) override { return needs_; }
    void setHeaderHeight(float height) override { header = height; }
    float header = -1;

private:
    float needs_;
};

class TabControllerTest : public testing_support::ViewManagerFixture {
protected:
    std::shared_ptr<UITabController> makeTabs(int count) {
        auto tabs = std::make_shared<UITabController>(UINavigationBar::Components::Title);
        tabs->onTabChanged = [this](int index) { changes.push_back(index); };
        for (int i = 0; i < count; ++i) {
            pages.push_back(std::make_shared<TabTestPage>(static_cast<float>(30 + 20 * i)));
            UITabController::Tab tab;
            tab.title = u"Tab";
            tab.viewController = pages.back();
            tab.enabled = i != 1;
            tabs->addTab(tab);
        }
        return tabs;
    }
    void settle() {
        for (int i = 0; i < 100 && UIAnimation::manager().needsUpdate(); ++i) {
            UIAnimation::manager().advance(0.05f);
            root->updateLayout(false);
        }
        root->updateLayout(false);
    }

    std::vector<std::shared_ptr<TabTestPage>> pages;
    std::vector<int> changes;
};

TEST_F(TabControllerTest, ButtonEdgesFallOnPhysicalPixelsAndTheRowFillsTheWidth) {
    float x[3];
    float w[3];
    UITabController::layoutTabRow(1000, 3, 1.25f, x, w);
    EXPECT_FLOAT_EQ(x[0], 0);
    EXPECT_FLOAT_EQ(x[1], 332.8f);
    EXPECT_FLOAT_EQ(x[2], 665.6f);
    EXPECT_FLOAT_EQ(w[0], 333);
    EXPECT_FLOAT_EQ(w[1], 333);
    EXPECT_FLOAT_EQ(w[2], 334.4f);
    UITabController::layoutTabRow(1000, 3, 1, x, w);
    EXPECT_FLOAT_EQ(x[2] + w[2], 1000);
}

TEST_F(TabControllerTest, TheSlideFollowsTheTabOrderAndTheShownTabIsLeftAlone) {
    auto tabs = makeTabs(3);
    tabs->showInView(*content, nullptr);
    settle();
    EXPECT_EQ(tabs->getSelectedIndex(), 0);
    EXPECT_EQ(tabs->getTopViewController(), pages[0].get());
    EXPECT_EQ(changes, (std::vector<int>{0}));
    // Below the bar, with the tab row under it and the content under the row.
    const auto& buttons = tabs->getTabButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_FLOAT_EQ(buttons[2]->getPosition().y, 60);
    EXPECT_FLOAT_EQ(buttons[2]->getPosition().x + buttons[2]->getSize().width, 1000);
    EXPECT_FLOAT_EQ(tabs->getContentInsets().top, 60 + 58);

    tabs->selectTab(2, true);
    UIAnimation::manager().advance(0.05f);
    EXPECT_GT(pages[2]->getView()->getPresentationPosition().x, 0) << "tab 2 comes in from the right";
    settle();
    EXPECT_EQ(tabs->getTopViewController(), pages[2].get());
    EXPECT_TRUE(buttons[2]->isSelected());
    EXPECT_FALSE(buttons[0]->isSelected());

    tabs->selectTab(0, true);
    UIAnimation::manager().advance(0.05f);
    EXPECT_LT(pages[0]->getView()->getPresentationPosition().x, 0) << "back to tab 0 from the left";
    settle();
    tabs->selectTab(0, true);
    EXPECT_FALSE(UIAnimation::manager().needsUpdate());
    EXPECT_EQ(changes, (std::vector<int>{0, 2, 0}));
    tabs->hideAndUnload();
}

TEST_F(TabControllerTest, ADisabledTabIgnoresTheClick) {
    auto tabs = makeTabs(3);
    tabs->showInView(*content, nullptr);
    settle();
    const auto& disabled = tabs->getTabButtons()[1];
    EXPECT_EQ(disabled->getUserInteractionMode(), UIM_UserInteractionDisabled);
    const UIRect frame = disabled->getWindowFrame();
    press(static_cast<int16_t>(frame.left + 20), static_cast<int16_t>(frame.top + 20));
    release(static_cast<int16_t>(frame.left + 20), static_cast<int16_t>(frame.top + 20));
    settle();
    EXPECT_EQ(tabs->getSelectedIndex(), 0);
    // An enabled one takes it.
    const UIRect third = tabs->getTabButtons()[2]->getWindowFrame();
    press(static_cast<int16_t>(third.left + 20), static_cast<int16_t>(third.top + 20));
    release(static_cast<int16_t>(third.left + 20), static_cast<int16_t>(third.top + 20));
    settle();
    EXPECT_EQ(tabs->getSelectedIndex(), 2);
    tabs->hideAndUnload();
}

TEST_F(TabControllerTest, HeadersAlignToTheTallestUpTo70) {
    auto tabs = makeTabs(2); // 30 and 50
    tabs->showInView(*content, nullptr);
    settle();
    EXPECT_FLOAT_EQ(pages[0]->header, 50);
    EXPECT_FLOAT_EQ(pages[1]->header, 50);
    UITabController::Tab tall;
    tall.title = u"Tall";
    pages.push_back(std::make_shared<TabTestPage>(90));
    tall.viewController = pages.back();
    tabs->addTab(tall);
    settle();
    for (const auto& page : pages) {
        EXPECT_FLOAT_EQ(page->header, 70);
    }
    EXPECT_EQ(tabs->getSelectedIndex(), 0) << "adding a tab keeps the selection";

    UITabController::Tab plain;
    plain.viewController = std::make_shared<UIViewController>();
    tabs->addTab(plain);
    EXPECT_DEATH(settle(), "subCtrl");
    tabs->hideAndUnload();
}

} // namespace
