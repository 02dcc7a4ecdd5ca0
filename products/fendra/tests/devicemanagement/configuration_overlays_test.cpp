// The simple configuration overlays: where the waiting view puts its icon, message and indicator for each
// detail code, the blocker's fixed detail code, the busy switch, and the Connect button's action and looks.

#include "devicemanagement/configuration/configuration_overlays.h"

#include "support/widget_fixture.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/style_targets.h"

#include <gtest/gtest.h>

namespace {

class ConfigurationOverlaysTest : public testing_support::WidgetTest {};

TEST_F(ConfigurationOverlaysTest, TheWaitingViewPlacesItsElementsByDetailCode) {
    constexpr UISize kSize{400, 600};
    struct Case {
        std::int32_t detail;
        bool icon;
        float messageY;
    };
    // Without an icon the message sits at h / 2 - 40; with one, 210 below the icon's top (170).
    for (const Case& c :
         {Case{14, false, 260}, Case{26, true, 380}, Case{28, true, 380}, Case{29, true, 380}}) {
        SCOPED_TRACE(c.detail);
        auto overlay = ui::makeSharedView<OverlayViewWaiting>("ovlt-1#OverlayViewWaiting", math::vec2{0, 0},
                                                              kSize, c.detail);
        EXPECT_EQ(overlay->getDetailCode(), c.detail);
        EXPECT_EQ(overlay->iconLabel() != nullptr, c.icon);
        if (c.icon) {
            EXPECT_EQ(overlay->iconLabel()->getPosition().y, 170);
        }
        EXPECT_EQ(overlay->messageLabel().getPosition().y, c.messageY);
        EXPECT_EQ(overlay->activityIndicator().getPosition().y, c.messageY + 30);
        EXPECT_FALSE(overlay->activityIndicator().isAnimating());
        overlay->setBusy(true);
        EXPECT_TRUE(overlay->activityIndicator().isAnimating());
        EXPECT_FALSE(overlay->activityIndicator().isHidden());
        overlay->setBusy(false);
        EXPECT_FALSE(overlay->activityIndicator().isAnimating());
        EXPECT_TRUE(overlay->activityIndicator().isHidden());
        overlay->refreshContent();
        EXPECT_TRUE(overlay->hasAnimatedTransition());
    }
    auto blocker = ui::makeSharedView<OverlayViewGenericBlocker>("ovlt-2#OverlayViewGenericBlocker",
                                                                 math::vec2{0, 0}, kSize);
    EXPECT_EQ(blocker->getDetailCode(), 29);
    EXPECT_EQ(blocker->iconLabel().getPosition().x, 100);
    EXPECT_EQ(blocker->iconLabel().getPosition().y, 200);
}

TEST_F(ConfigurationOverlaysTest, ConnectCallsItsActionAndLooksDisabledWhenOff) {
    auto overlay = attach(ui::makeSharedView<OverlayViewConnectAP>("ovlt-3#OverlayViewConnectAP",
                                                                   math::vec2{0, 0}, UISize{400, 600}, 13));
    ui::UIButton& button = overlay->actionButton();
    EXPECT_EQ(std::u16string(button.getText().c_str()), u"Connect");
    EXPECT_EQ(button.getPosition().x, 100);
    EXPECT_EQ(button.getPosition().y, 284);
    manager.root->updateLayout(false);
    const UIRect frame = button.getWindowFrame();
    const float x = (frame.left + frame.right) / 2;
    const float y = (frame.top + frame.bottom) / 2;
    // Without an action installed a press does nothing.
    testing_support::clickAt(button, x, y);
    int pressed = 0;
    overlay->onAction = [&pressed](ui::UIButton*) { ++pressed; };
    testing_support::clickAt(button, x, y);
    EXPECT_EQ(pressed, 1);
    const ui::UIButton::TextAttributes& disabled = button.getTextAttributes(ui::kButtonStateDisabled);
    EXPECT_NEAR(disabled.color.r, 0.592f, 1e-4);
    EXPECT_NEAR(disabled.color.b, 0.643f, 1e-4);
}

} // namespace
