// The help overlay over a small screen, drawn headless and compared with a golden, with pixel checks of the
// dimming, the outline around the explained view and its hint balloon.

#include "support/view_golden_fixture.h"
#include "ui/animation.h"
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

TEST_F(HelpOverlayGoldensTest, TheOverlayDimsTheScreenAndExplainsTheHintedView) {
    UIAnimation::manager().stopAllAnimations();
    auto root = makeSharedUIView("helpgo9-1#UIView", {0, 0}, {240, 160});
    auto manager = std::make_unique<UIViewManagerImpl>(root, UIRect{0, 0, 0, 0});
    manager->attach(nullptr, nullptr, nullptr);
    root->setBackgroundColor(UIColor{1, 1, 1, 1});
    auto hinted = makeSharedUIView("helpgo9-2#UIView", {20, 20}, {80, 30});
    hinted->setBackgroundColor(UIColor{0, 0.4f, 1, 1});
    hinted->setHelpHintProvider([](const char16_t** hints, int) {
        hints[0] = u"Record";
        return 1;
    });
    manager->getContentView()->addChild(hinted);
    root->updateLayout(false);

    manager->showHelpOverlay(nullptr);
    for (int i = 0; i < 20 && UIAnimation::manager().needsUpdate(); ++i) {
        UIAnimation::manager().advance(0.05f);
    }
    ASSERT_TRUE(manager->getHelpOverlay()->isShown());

    const Pixels pixels = expectViewGolden(*root, {240, 160}, 1, "help_overlay");
    auto expectNear = [&pixels](int x, int y, int r, int g, int b, const char* what) {
        const std::uint8_t* p = pixelAt(pixels, 240, x, y);
        EXPECT_LE(std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b), 12) << what;
    };
    expectNear(200, 140, 204, 204, 204, "white dimmed by black at 0.2");
    expectNear(60, 35, 0, 82, 204, "the view shows through the dimming");
    expectNear(20, 35, 255, 255, 255, "white outline on the view's edge");
    expectNear(22, 60, 47, 47, 47, "dark balloon under the view"); // 0.13 at 0.92 over the dimming
    manager.reset();
    UIAnimation::manager().stopAllAnimations();
}

} // namespace
} // namespace ui
