// The lightbox presented through the real view manager: its size by window width, paging with the arrows,
// the keys and taps on the dot row, the arrows at the ends and during a slide, and closing.

#include "support/recording_draw_context.h"
#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/lightbox.h"
#include "ui/popover_controller.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace ui;

class LightboxTest : public testing_support::ViewManagerFixture {
protected:
    std::shared_ptr<Lightbox> makeLightbox(int pages) {
        auto lightbox = std::make_shared<Lightbox>();
        for (int i = 0; i < pages; ++i) {
            lightbox->addPage(makeSharedUIView("lightt9-1#UIView", {0, 0}, {200, 200}));
        }
        lightbox->onDismissed = [this] { ++dismissed; };
        return lightbox;
    }
    void pressKey(UIKeyCode code) {
        if (!key(UET_KeyDown, code)) {
            key(UET_KeyDownUnhandled, code);
        }
    }
    void tapAt(const UIView& view, float x, float y) {
        root->updateLayout(false);
        const math::vec2 p = view.convertToWindow({x, y});
        press(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
        release(static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
    }
    int dismissed = 0;
};

TEST_F(LightboxTest, ItsSizeFollowsTheWindowWidthAndAtMost700High) {
    struct Case {
        UISize root;
        UISize size;
    };
    for (const Case& c :
         {Case{{700, 900}, {292, 700}}, Case{{767, 500}, {292, 500}}, Case{{768, 600}, {768, 600}},
          Case{{991, 800}, {800, 700}}, Case{{1000, 800}, {1000, 700}}, Case{{1600, 1000}, {1232, 700}}}) {
        const UISize size = Lightbox::presentationSize(c.root);
        EXPECT_FLOAT_EQ(size.width, c.size.width) << c.root.width;
        EXPECT_FLOAT_EQ(size.height, c.size.height) << c.root.width;
    }
}

TEST_F(LightboxTest, OnePageShowsNoArrowsAndNoDots) {
    auto lightbox = makeLightbox(1);
    lightbox->present();
    settleAnimations();
    EXPECT_EQ(lightbox->getCurrentPage(), 0);
    EXPECT_TRUE(lightbox->getPreviousButton()->isHidden());
    EXPECT_TRUE(lightbox->getNextButton()->isHidden());
    testing_support::RecordingDrawContext draw;
    lightbox->getPageIndicator()->onDraw(draw);
    EXPECT_FLOAT_EQ(lightbox->getPageIndicator()->getCurrentDotCentre().x, 0);
    pressKey(UIKeyCode::Right);
    settleAnimations();
    EXPECT_EQ(lightbox->getCurrentPage(), 0);
}

TEST_F(LightboxTest, ArrowsKeysAndDotsPageThroughAndStopAtTheEnds) {
    auto lightbox = makeLightbox(3);
    lightbox->present();
    settleAnimations();
    ASSERT_EQ(lightbox->getCurrentPage(), 0);
    EXPECT_TRUE(lightbox->getPreviousButton()->isHidden());
    EXPECT_FALSE(lightbox->getNextButton()->isHidden());
    EXPECT_EQ(lightbox->getPopover()->getOptions().contentSize.width, 1000);
    EXPECT_EQ(lightbox->getPopover()->getOptions().contentSize.height, 700);

    tapAt(*lightbox->getNextButton(), 20, 28);
    UIAnimation::manager().advance(0.05f);
    EXPECT_TRUE(lightbox->getNextButton()->isHidden()) << "hidden while the page slides";
    settleAnimations();
    EXPECT_EQ(lightbox->getCurrentPage(), 1);
    EXPECT_FALSE(lightbox->getPreviousButton()->isHidden());
    EXPECT_FALSE(lightbox->getNextButton()->isHidden());

    pressKey(UIKeyCode::Right);
    settleAnimations();
    EXPECT_EQ(lightbox->getCurrentPage(), 2);
    EXPECT_TRUE(lightbox->getNextButton()->isHidden());
    // At the end Right is still taken, and changes nothing.
    EXPECT_FALSE(key(UET_KeyDown, UIKeyCode::Right));
    EXPECT_TRUE(key(UET_KeyDownUnhandled, UIKeyCode::Right));
    settleAnimations();
    EXPECT_EQ(lightbox->getCurrentPage(), 2);

    // The dot row: left of the current dot goes back one page, however far left.
    PageIndicator& dots = *lightbox->getPageIndicator();
    testing_support::RecordingDrawContext draw;
    dots.onDraw(draw);
    const math::vec2 centre = dots.getCurrentDotCentre();
    EXPECT_FLOAT_EQ(centre.x, (100 - (2 * 24 + 12)) / 2.0f + 48);
    tapAt(dots, 1, 24);
    settleAnimations();
    EXPECT_EQ(lightbox->getCurrentPage(), 1);
    dots.onDraw(draw);
    tapAt(dots, dots.getCurrentDotCentre().x + 5, 24); // within 12 px: nothing
    settleAnimations();
    EXPECT_EQ(lightbox->getCurrentPage(), 1);
    tapAt(dots, 99, 24);
    settleAnimations();
    EXPECT_EQ(lightbox->getCurrentPage(), 2);

    tapAt(*lightbox->getCloseButton(), 24, 24);
    settleAnimations();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(manager->hasModalViewController());
}

} // namespace
