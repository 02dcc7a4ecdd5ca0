#include "support/widget_fixture.h"
#include "ui/progress_bar.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

using testing_support::keyEvent;
using testing_support::pointerEvent;
using testing_support::WidgetTest;

class ProgressBarTest : public WidgetTest {
protected:
    std::vector<testing_support::RecordingDrawContext::Call> callsNamed(const std::string& name) const {
        std::vector<testing_support::RecordingDrawContext::Call> out;
        for (const auto& call : context.calls) {
            if (call.name == name) {
                out.push_back(call);
            }
        }
        return out;
    }
};

TEST_F(ProgressBarTest, BarClampsAndRoundsDown) {
    auto bar = attach(makeSharedView<UIProgressBar>("progre0-1#UIProgressBar", math::vec2{0, 0},
                                                    UISize{101, 4}, UIProgressBar::kBar));
    struct Case {
        float progress;
        int fills; // the background, then the bar when it has width
        float right;
    };
    for (const Case& c : {Case{-0.5f, 1, 0}, Case{0.5f, 2, 50}, Case{1.7f, 2, 101}}) {
        bar->setProgress(c.progress);
        draw();
        const auto fills = callsNamed("fillRect");
        ASSERT_EQ(static_cast<int>(fills.size()), c.fills) << c.progress;
        EXPECT_FLOAT_EQ(fills.back().rect.right, c.fills == 1 ? 101 : c.right) << c.progress;
    }
    EXPECT_FLOAT_EQ(bar->getProgress(), 1.7f);
}

TEST_F(ProgressBarTest, PieAndRingDrawInTheCentredSquare) {
    auto pie = attach(makeSharedView<UIProgressBar>("progre0-2#UIProgressBar", math::vec2{0, 0},
                                                    UISize{64, 44}, UIProgressBar::kPie));
    pie->setProgress(0.25f);
    pie->setTrackColor({1, 1, 1, 1});
    draw();
    const UIRect square{2, 12, 42, 52};
    ASSERT_EQ(callsNamed("fillArc").size(), 1u);
    EXPECT_FLOAT_EQ(callsNamed("fillArc")[0].rect.left, square.left);
    EXPECT_EQ(callsNamed("fillEllipse").size(), 1u); // the track
    EXPECT_EQ(callsNamed("strokeEllipse").size(), 1u);
    pie->setShowOutline(false);
    pie->setNeedsDisplay(false);
    draw();
    EXPECT_TRUE(callsNamed("strokeEllipse").empty());

    pie->removeFromParent(true);
    auto ring = attach(makeSharedView<UIProgressBar>("progre0-3#UIProgressBar", math::vec2{0, 0},
                                                     UISize{44, 44}, UIProgressBar::kRing));
    draw();
    EXPECT_EQ(callsNamed("strokeEllipse").size(), 1u); // the view's own background as the ring's track
    EXPECT_EQ(callsNamed("strokeArc").size(), 1u);
}

class PageIndicatorTest : public WidgetTest {
protected:
    std::shared_ptr<UIPageIndicator> make(int pages, int32_t style = UIPageIndicator::kDots) {
        auto indicator = attach(
            makeSharedView<UIPageIndicator>("pagein0-1#UIPageIndicator", math::vec2{0, 0}, UISize{200, 48}));
        indicator->setStyle(style);
        indicator->setPageCount(pages);
        indicator->pageChanged = [this](int page) { pages_.push_back(page); };
        manager.root->updateLayout(false);
        return indicator;
    }
    std::vector<int> pages_;
};

TEST_F(PageIndicatorTest, ContentBoundsPerStyle) {
    EXPECT_FLOAT_EQ(make(3)->getContentBounds().right, 24 * 3 + 24);
    EXPECT_FLOAT_EQ(make(3, UIPageIndicator::kNumbered)->getContentBounds().right, 40 * 3 + 8);
    EXPECT_FLOAT_EQ(make(3)->getContentBounds().bottom, 48);
    EXPECT_FLOAT_EQ(make(0)->getContentBounds().right, 0);
}

TEST_F(PageIndicatorTest, SettersAndKeys) {
    auto indicator = make(3);
    indicator->setCurrentPage(3, true);
    indicator->setCurrentPage(-1, true);
    indicator->setCurrentPage(0, true);
    EXPECT_TRUE(pages_.empty());
    EXPECT_TRUE(indicator->onKeyDown(keyEvent(UIKeyCode::Left))); // handled, nothing changes
    EXPECT_TRUE(indicator->onKeyDown(keyEvent(UIKeyCode::Right)));
    EXPECT_TRUE(indicator->onKeyDown(keyEvent(UIKeyCode::Right)));
    EXPECT_TRUE(indicator->onKeyDown(keyEvent(UIKeyCode::Right)));
    EXPECT_FALSE(indicator->onKeyDown(keyEvent(UIKeyCode::Up)));
    EXPECT_TRUE(indicator->onEvent(UIEvent::makeKey(UET_KeyDownUnhandled, UIKeyCode::Left, 0)));
    EXPECT_EQ(pages_, (std::vector<int>{1, 2, 1}));
    indicator->nextPage(false, true);
    indicator->nextPage(true, true);
    indicator->previousPage(true, true);
    EXPECT_EQ(pages_, (std::vector<int>{1, 2, 1, 2, 0, 2}));
    indicator->setPageCount(2);
    EXPECT_EQ(indicator->getCurrentPage(), 2); // nothing highlighted until set again
    auto empty = make(0);
    empty->previousPage(true, true);
    EXPECT_EQ(empty->getCurrentPage(), 0);
}

TEST_F(PageIndicatorTest, ClicksHitCellsButNotTheGaps) {
    // Numbered: content 128 wide centred in 200: origin x 36 + 8; cells 32 wide with gaps of 8.
    auto indicator = make(3, UIPageIndicator::kNumbered);
    auto click = [&](int x) {
        indicator->onPointerDown(pointerEvent(UET_PointerDown, static_cast<float>(x), 24));
        indicator->onPointerUp(pointerEvent(UET_PointerUp, static_cast<float>(x), 24));
    };
    click(44 + 40 + 16); // page 1
    click(44 + 36);      // the gap between pages 0 and 1
    click(44 + 80);      // page 2's left edge
    EXPECT_EQ(pages_, (std::vector<int>{1, 2}));
    draw();
    EXPECT_EQ(text.drawingsOf(u"3").size(), 1u);
    EXPECT_EQ(text.drawingsOf(u"3")[0].color[0], 1); // white on the current page's disc
}

} // namespace
} // namespace ui
