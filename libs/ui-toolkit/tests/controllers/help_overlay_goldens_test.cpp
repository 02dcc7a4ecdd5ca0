// The help overlay over a small screen, drawn headless and compared with a golden, with pixel checks of the
// dimming and of the marker that explains the annotated view.

#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/help_layout_pane.h"
#include "ui/help_overlay.h"
#include "ui/text_context_provider.h"
#include "ui/view_manager_impl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ui {
namespace {

using testing_support::Pixels;

class HelpOverlayGoldensTest : public testing_support::ViewGoldenTest {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        setUITextContext(&textContext()); // the balloons measure and draw their hints with it
    }
    void TearDown() override {
        setUITextContext(nullptr);
        ViewGoldenTest::TearDown();
    }
};

TEST_F(HelpOverlayGoldensTest, TheOverlayDimsTheScreenAndMarksTheAnnotatedView) {
    UIAnimation::manager().stopAllAnimations();
    auto root = makeSharedUIView("helpgo9-1#UIView", {0, 0}, {240, 160});
    auto manager = std::make_unique<UIViewManagerImpl>(root, UIRect{0, 0, 0, 0});
    manager->attach(nullptr, nullptr, nullptr);
    root->setBackgroundColor(UIColor{1, 1, 1, 1});
    auto hinted = makeSharedUIView("helpgo9-2#UIView", {20, 20}, {80, 30});
    hinted->setBackgroundColor(UIColor{0, 0.4f, 1, 1});
    UIHelpAnnotation annotation;
    annotation.title = u"Record";
    annotation.anchorX = 40;
    annotation.anchorY = 15;
    hinted->setHelpAnnotation(annotation);
    manager->getContentView()->addChild(hinted);
    root->updateLayout(false);

    manager->showHelp(nullptr);
    for (int i = 0; i < 20 && UIAnimation::manager().needsUpdate(); ++i) {
        UIAnimation::manager().advance(0.05f);
    }
    ASSERT_TRUE(manager->getHelpOverlay()->isShown());

    const Pixels pixels = expectViewGolden(*root, {240, 160}, 1, "help_overlay");
    auto expectNear = [&pixels](int x, int y, int r, int g, int b, const char* what, int tolerance = 12) {
        const std::uint8_t* p = pixelAt(pixels, 240, x, y);
        EXPECT_LE(std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b), tolerance) << what;
    };
    expectNear(200, 20, 204, 204, 204, "white dimmed by black at 0.2");
    expectNear(30, 25, 0, 82, 204, "the view shows through the dimming");
    ASSERT_EQ(manager->getHelpOverlay()->getPane()->markers().size(), 1u);
    const math::vec2 marker = manager->getHelpOverlay()->getPane()->markers()[0].centre();
    expectNear(static_cast<int>(marker.x) - 10, static_cast<int>(marker.y), 255, 255, 255,
               "the white marker disc beside its icon", 30);
    expectNear(60, 35, 255, 255, 255, "the dot on the annotated point");
    manager.reset();
    UIAnimation::manager().stopAllAnimations();
}

} // namespace
} // namespace ui
