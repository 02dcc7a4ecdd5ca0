// The close buttons of the navigation bar and of the view manager: where they sit, that they follow their
// setters, and that a tap reaches the bar's handler or asks the window to close.

#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/navigation_bar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace ui;

class CloseButtonTest : public testing_support::ViewManagerFixture {
protected:
    void tap(UIView& view) {
        root->updateLayout(false);
        const UIRect frame = view.getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        press(x, y);
        release(x, y);
    }
    std::shared_ptr<UINavigationBar> addBar() {
        auto bar =
            makeSharedView<UINavigationBar>("clobut9-1#UINavigationBar", math::vec2{0, 0}, UISize{400, 48},
                                            static_cast<UINavigationController*>(nullptr));
        content->addChild(bar);
        bar->setTitle(u"Cameras");
        root->updateLayout(false);
        return bar;
    }
};

TEST_F(CloseButtonTest, TheBarsCloseButtonTakesTheRightEndAndCallsItsHandler) {
    std::shared_ptr<UINavigationBar> bar = addBar();
    EXPECT_EQ(bar->getCloseButton(), nullptr);
    int handled = 0;
    bar->setCloseButtonVisible(
        true, [&handled] { ++handled; }, false);
    bar->setHelpButtonVisible(true, bar, false);
    root->updateLayout(false);
    const std::shared_ptr<UIButton> close = bar->getCloseButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->getParent(), bar.get());
    EXPECT_FLOAT_EQ(close->getPosition().x, 400 - 46);
    EXPECT_FLOAT_EQ(close->getSize().width, 46);
    EXPECT_FLOAT_EQ(close->getSize().height, 48) << "normal placement fills the content row";
    EXPECT_LE(bar->getHelpButton()->getPosition().x + bar->getHelpButton()->getSize().width,
              close->getPosition().x);
    EXPECT_LE(bar->getTitleLabel()->getPosition().x + bar->getTitleLabel()->getSize().width,
              bar->getHelpButton()->getPosition().x);

    tap(*close);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(window.closeRequests, 0) << "the handler replaces the window's closing";

    // Showing it again keeps the button and replaces the handler; without one the window is asked to close.
    bar->setCloseButtonVisible(true, {}, true);
    EXPECT_EQ(bar->getCloseButton(), close);
    root->updateLayout(false);
    EXPECT_FLOAT_EQ(close->getSize().height, 32) << "compact keeps the window button's size";
    EXPECT_FLOAT_EQ(close->getPosition().y, 0);
    tap(*close);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(window.closeRequests, 1);

    // The bar follows its width; hiding removes the button and gives the title the width back.
    bar->setSize({600, 48});
    root->updateLayout(false);
    EXPECT_FLOAT_EQ(close->getPosition().x, 600 - 46);
    bar->setHelpButtonVisible(false, nullptr, false);
    bar->setNeedsLayout(false);
    root->updateLayout(false);
    const float titleWithClose = bar->getTitleLabel()->getSize().width;
    bar->setCloseButtonVisible(false, {}, false);
    root->updateLayout(false);
    EXPECT_EQ(bar->getCloseButton(), nullptr);
    EXPECT_EQ(close->getParent(), nullptr);
    EXPECT_FLOAT_EQ(bar->getTitleLabel()->getSize().width, titleWithClose + 46);
    bar->setCloseButtonVisible(false, {}, false); // hiding twice does nothing
}

TEST_F(CloseButtonTest, TheFloatingCloseButtonFollowsItsSetterAndClosesTheWindow) {
    EXPECT_EQ(manager->getFloatingCloseButton(), nullptr) << "made on first use";
    manager->setFloatingCloseButtonVisible(false, nullptr);
    EXPECT_EQ(manager->getFloatingCloseButton(), nullptr);

    manager->setFloatingCloseButtonVisible(true, nullptr);
    UIButton* button = manager->getFloatingCloseButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getParent(), root.get());
    EXPECT_FALSE(button->isHidden());
    EXPECT_FLOAT_EQ(button->getPosition().x, 1000 - 46);
    EXPECT_FLOAT_EQ(button->getPosition().y, 0);
    EXPECT_FLOAT_EQ(button->getSize().width, 46);
    EXPECT_FLOAT_EQ(button->getSize().height, 32);
    tap(*button);
    EXPECT_EQ(window.closeRequests, 1);

    // While the window's caption view shows, its own close button serves and the floating one hides.
    std::shared_ptr<testing_support::ProbeView> caption = addProbe(*root, 860, 0, 140, 32, "caption");
    manager->setCaptionView(caption);
    EXPECT_TRUE(button->isHidden());
    manager->setFloatingCloseButtonVisible(true, nullptr);
    EXPECT_TRUE(button->isHidden());
    tap(*caption);
    EXPECT_EQ(window.closeRequests, 1);
    caption->setHidden(true);
    manager->setFloatingCloseButtonVisible(true, nullptr);
    EXPECT_FALSE(button->isHidden()) << "a hidden caption leaves the window to the floating button";
    caption->setHidden(false);
    manager->setCaptionView(nullptr);
    EXPECT_FALSE(button->isHidden());
    caption->removeFromParent(true);

    // It keeps to the top-right corner as the window grows; a point places its top-left corner.
    root->setSize({1200, 800});
    root->updateLayout(false);
    EXPECT_FLOAT_EQ(button->getPosition().x, 1200 - 46);
    const math::vec2 point{300, 40};
    manager->setFloatingCloseButtonVisible(true, &point);
    EXPECT_FLOAT_EQ(button->getPosition().x, 300);
    EXPECT_FLOAT_EQ(button->getPosition().y, 40);

    manager->setFloatingCloseButtonVisible(false, nullptr);
    EXPECT_TRUE(button->isHidden());
    manager->setFloatingCloseButtonVisible(true, nullptr);
    EXPECT_EQ(manager->getFloatingCloseButton(), button) << "shown again, not made again";
    EXPECT_FALSE(button->isHidden());
}

} // namespace
