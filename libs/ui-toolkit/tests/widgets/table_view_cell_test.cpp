#include "ui/table_view_cell.h"

#include "support/recording_draw_context.h"
#include "support/widget_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ui {
namespace {

using testing_support::pointerEvent;

class TableViewCellTest : public testing_support::WidgetTest {
protected:
    void SetUp() override {
        UIAnimation::manager().stopAllAnimations();
        UIAnimation::manager().advance(0);
        cell = attach(makeSharedView<UITableViewCell>("tablev0-T#UITableViewCell", math::vec2{0, 0},
                                                      UISize{300, 50}, UIRect{2, 4, 2, 4}));
        manager.root->updateLayout(false);
    }
    void TearDown() override {
        UIAnimation::manager().stopAllAnimations();
        UIAnimation::manager().advance(0);
    }
    void finish() {
        for (int i = 0; i < 10; ++i) {
            UIAnimation::manager().advance(0.05f);
        }
    }
    std::shared_ptr<UITableViewCell> cell;
};

TEST_F(TableViewCellTest, ContentViewFollowsInsetsAndTakesAddedViews) {
    const UIView* content = cell->getContentView();
    EXPECT_EQ(content->getPosition().x, 4.0f);
    EXPECT_EQ(content->getSize().width, 292.0f);
    EXPECT_EQ(content->getSize().height, 46.0f);
    auto child = makeSharedUIView("tablev0-U#UIView", {0, 0}, {10, 10});
    cell->addChild(child);
    EXPECT_EQ(child->getParent(), content);
}

TEST_F(TableViewCellTest, PressThenReleaseOutsideFadesBack) {
    cell->setSelectionState(UITableViewCell::Highlighted, false);
    cell->onPointerDown(pointerEvent(UET_PointerDown, 10, 10));
    cell->onPointerUp(pointerEvent(UET_PointerUp, 10, 200));
    EXPECT_EQ(cell->getSelectionState(), UITableViewCell::Normal);
    // A cancel while highlighted fades back as well.
    cell->setSelectionState(UITableViewCell::Highlighted, false);
    cell->onPointerDown(pointerEvent(UET_PointerDown, 10, 10));
    cell->onPointerCancel(pointerEvent(UET_PointerCancel, 10, 10));
    EXPECT_EQ(cell->getSelectionState(), UITableViewCell::Normal);
    finish();
    const UIColor c = cell->getContentView()->getPresentationBackgroundColor();
    EXPECT_EQ(c.a, 0.0f);
}

TEST_F(TableViewCellTest, EditingControlsComeAndGo) {
    cell->setEditingState(true, kTableEditingStyleDelete, true, false);
    ASSERT_NE(cell->getRemoveButton(), nullptr);
    ASSERT_NE(cell->getReorderHandle(), nullptr);
    EXPECT_EQ(cell->getReorderHandle()->getPosition().x, 300.0f - 32.0f);
    EXPECT_EQ(cell->getContentView()->getPosition().x, 4.0f + 30.0f);
    // Only the reorder flag changes: nothing happens.
    cell->setEditingState(true, kTableEditingStyleDelete, false, false);
    EXPECT_EQ(cell->getReorderHandle()->getParent(), cell.get());

    cell->setEditingState(false, kTableEditingStyleDelete, true, true);
    EXPECT_EQ(cell->getRemoveButton()->getParent(), cell.get()) << "kept until the animation completes";
    finish();
    EXPECT_EQ(cell->getRemoveButton()->getParent(), nullptr);
    EXPECT_EQ(cell->getReorderHandle()->getParent(), nullptr);
    UIButton* kept = cell->getRemoveButton();
    cell->setEditingState(true, kTableEditingStyleDelete, false, false);
    EXPECT_EQ(cell->getRemoveButton(), kept) << "the controls are reused";
    cell->setEditingState(false, kTableEditingStyleNone, false, false);
    EXPECT_EQ(kept->getParent(), nullptr) << "without animation at once";
}

TEST_F(TableViewCellTest, ContentColourWhileSelectedShowsOnReturnToNormal) {
    const UIColor red{1, 0, 0, 1};
    cell->setSelectionState(UITableViewCell::Selected, false);
    cell->setContentBackgroundColor(red, true);
    EXPECT_EQ(cell->getContentView()->getBackgroundColor(false).b, cell->getSelectedColor().b);
    cell->setSelectionState(UITableViewCell::Normal, false);
    EXPECT_EQ(cell->getContentView()->getBackgroundColor(false).r, 1.0f);
}

TEST_F(TableViewCellTest, SeparatorDrawsOnlyWithThickness) {
    draw();
    const auto lines = [this] {
        return std::count_if(context.calls.begin(), context.calls.end(),
                             [](const auto& c) { return c.name == "drawLine"; });
    };
    EXPECT_EQ(lines(), 0);
    cell->setSeparatorStyle({UIColor{0, 0, 1, 1}, 1, 10, 0, false});
    draw();
    EXPECT_EQ(lines(), 1);
}

} // namespace
} // namespace ui
