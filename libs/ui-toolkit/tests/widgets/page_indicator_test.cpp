#include "support/widget_fixture.h"
#include "ui/page_indicator.h"
#include "ui/style.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

using testing_support::keyEvent;
using testing_support::pointerEvent;
using testing_support::WidgetTest;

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
