#include "support/widget_fixture.h"
#include "ui/stack_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

using testing_support::WidgetTest;

class StackViewTest : public WidgetTest {
protected:
    std::shared_ptr<UIStackView> makeStack(UISize size, int32_t axis = UIStackView::kHorizontal) {
        auto stack = attach(makeSharedView<UIStackView>("stackv0-1#UIStackView", math::vec2{0, 0}, size));
        stack->setAxis(axis);
        return stack;
    }
    // Measured with its length: the entry is filled inside an update bracket.
    std::shared_ptr<UIView> add(UIStackView& stack, float width, int flags = 0) {
        auto view = makeSharedUIView("stackv0-2#UIView", {0, 0}, {10, 10});
        stack.beginUpdates();
        UIStackView::ArrangedEntry& entry = stack.addArrangedView(view);
        entry.width = width;
        entry.flags = flags;
        stack.endUpdates();
        views.push_back(view);
        return view;
    }
    void layout() { manager.root->updateLayout(false); }
    bool attached(const std::shared_ptr<UIView>& view, const UIStackView& stack) {
        return view->getParent() == &stack;
    }

    std::vector<std::shared_ptr<UIView>> views;
};

TEST_F(StackViewTest, DefaultsAndAddingTheSameViewTwice) {
    auto stack =
        attach(makeSharedView<UIStackView>("stackv0-3#UIStackView", math::vec2{0, 0}, UISize{100, 100}));
    EXPECT_EQ(stack->getAxis(), UIStackView::kVertical);
    EXPECT_EQ(stack->getSpacing(), 8);
    auto view = makeSharedUIView("stackv0-4#UIView", {0, 0}, {10, 10});
    UIStackView::ArrangedEntry& first = stack->addArrangedView(view);
    UIStackView::ArrangedEntry& second = stack->addArrangedView(view);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(stack->getArrangedViews().size(), 1u);
    EXPECT_EQ(stack->liveChildCount(), 1u);
}

TEST_F(StackViewTest, FixedViewsKeepTheirLengthFlexibleViewsShareTheRest) {
    auto stack = makeStack({200, 40});
    auto fixed = add(*stack, 50);
    auto a = add(*stack, UIStackView::kFlexible);
    auto b = add(*stack, UIStackView::kFlexible);
    layout();
    EXPECT_FLOAT_EQ(stack->getTotalLength(), 66);
    EXPECT_FLOAT_EQ(fixed->getFrame().right, 50);
    EXPECT_FLOAT_EQ(a->getFrame().left, 58);
    EXPECT_FLOAT_EQ(a->getSize().width, 67);
    EXPECT_FLOAT_EQ(b->getFrame().left, 133);
    EXPECT_FLOAT_EQ(b->getSize().width, 67);
    EXPECT_FLOAT_EQ(b->getSize().height, 40); // fill takes the breadth
}

TEST_F(StackViewTest, CollapsibleViewsLeaveFromTheEndAndComeBackWhenTheStackGrows) {
    auto stack = makeStack({100, 20});
    auto first = add(*stack, 40, UIStackView::kEntryCollapsible);
    auto middle = add(*stack, 40);
    auto last = add(*stack, 40, UIStackView::kEntryCollapsible);
    layout(); // 136 > 100: the last leaves, 88 fits
    EXPECT_TRUE(attached(first, *stack));
    EXPECT_TRUE(attached(middle, *stack));
    EXPECT_FALSE(attached(last, *stack));
    EXPECT_FLOAT_EQ(stack->getFactor(), 1);
    EXPECT_EQ(stack->getArrangedViews().size(), 3u);

    stack->setSize({200, 20});
    layout();
    EXPECT_TRUE(attached(last, *stack));
    EXPECT_FLOAT_EQ(last->getFrame().left, 96);
}

TEST_F(StackViewTest, WithoutCollapsibleViewsLengthsAndSpacingsShrinkTogether) {
    auto stack = makeStack({68, 20});
    auto a = add(*stack, 40);
    auto b = add(*stack, 40);
    auto c = add(*stack, 40);
    auto flexible = add(*stack, UIStackView::kFlexible);
    layout(); // 120 + 3 x 8 = 144 over 68
    const float factor = 68.0f / 144.0f;
    EXPECT_FLOAT_EQ(stack->getFactor(), factor);
    EXPECT_FLOAT_EQ(b->getFrame().left, (40 + 8) * factor);
    EXPECT_FLOAT_EQ(c->getSize().width, 40 * factor);
    EXPECT_FLOAT_EQ(flexible->getSize().width, 0);
}

TEST_F(StackViewTest, HiddenViewsTakeNoSpaceAndAdvanceReplacesTheLength) {
    auto stack = makeStack({200, 20});
    auto a = add(*stack, 30);
    auto hidden = add(*stack, 30);
    hidden->setHidden(true);
    auto b = add(*stack, 30);
    auto c = add(*stack, 30);
    const_cast<UIStackView::ArrangedEntry&>(stack->getArrangedViews()[2]).advance = 10;
    layout();
    EXPECT_FLOAT_EQ(b->getFrame().left, 38);
    EXPECT_FLOAT_EQ(c->getFrame().left, 38 + 10 + 8);
}

TEST_F(StackViewTest, AlignmentPlacesViewsAcrossTheAxis) {
    struct Case {
        int32_t alignment;
        float top;
        float height;
    };
    // Views 10 high (current height) or a fixed cross size of 10, in a 40 high stack with insets 2.
    const Case cases[] = {{UIStackView::kAlignStart, 2, 10},
                          {UIStackView::kAlignCentre, 15, 10},
                          {UIStackView::kAlignEnd, 28, 10},
                          {7, 2, 10}};
    for (const Case& c : cases) {
        auto stack = makeStack({100, 40});
        stack->setInsets(0, 2, 0, 2);
        auto view = add(*stack, 20);
        stack->setAlignment(c.alignment);
        stack->setAnimatesNextLayout(false);
        layout();
        EXPECT_FLOAT_EQ(view->getFrame().top, c.top) << c.alignment;
        EXPECT_FLOAT_EQ(view->getSize().height, c.height) << c.alignment;
        stack->removeFromParent(true);
    }
    auto vertical = makeStack({40, 100}, UIStackView::kVertical);
    auto view = makeSharedUIView("stackv0-5#UIView", {0, 0}, {10, 10});
    vertical->addArrangedView(view).height = 30;
    layout();
    EXPECT_FLOAT_EQ(view->getSize().width, 40);
    EXPECT_FLOAT_EQ(view->getSize().height, 30);
}

TEST_F(StackViewTest, ALengthSetAfterAddingCountsFromTheNextMeasuring) {
    auto stack = makeStack({100, 20});
    auto view = makeSharedUIView("stackv0-6#UIView", {0, 0}, {10, 10});
    stack->addArrangedView(view).width = 150; // measured as flexible
    layout();
    EXPECT_FLOAT_EQ(stack->getTotalLength(), 0);
    stack->setSpacing(4); // the old total stands
    layout();
    EXPECT_FLOAT_EQ(stack->getTotalLength(), 0);
    stack->endUpdates();
    layout();
    EXPECT_FLOAT_EQ(stack->getFactor(), 100.0f / 150.0f);
    EXPECT_FLOAT_EQ(view->getSize().width, 100);
}

TEST_F(StackViewTest, AnAlignmentChangeAnimatesThePlacement) {
    auto stack = makeStack({100, 40});
    auto view = add(*stack, 20);
    layout();
    stack->setAlignment(UIStackView::kAlignStart); // fill -> start: the height stays 40, the view moves
    view->setSize({20, 10});
    stack->setAlignment(UIStackView::kAlignEnd);
    layout();
    EXPECT_FLOAT_EQ(view->getFrame().top, 30); // the target
    EXPECT_GT(UIAnimation::manager().activeTrackCount(), 0);
    UIAnimation::manager().advance(1.0f);
    EXPECT_FLOAT_EQ(view->getPresentationPosition().y, 30);
}

} // namespace
} // namespace ui
