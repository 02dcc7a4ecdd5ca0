#include "support/recording_draw_context.h"
#include "ui/animation.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

class LayoutCountingView : public UIView {
public:
    using UIView::UIView;
    void onLayout(const UILayoutRecord& record) override {
        records.push_back(record);
        UIView::onLayout(record);
    }
    std::vector<UILayoutRecord> records;
};

struct LayoutFrame {
    float x, y, w, h;
};

void expectFrame(const UIView& view, LayoutFrame f, const char* name) {
    EXPECT_FLOAT_EQ(view.getPosition().x, f.x) << name;
    EXPECT_FLOAT_EQ(view.getPosition().y, f.y) << name;
    EXPECT_FLOAT_EQ(view.getSize().width, f.w) << name;
    EXPECT_FLOAT_EQ(view.getSize().height, f.h) << name;
}

TEST(ViewLayoutTest, AutoresizingMasks) {
    // A parent growing from 100 x 100 to 200 x 160 (dw 100, dh 60); every child starts at (10, 20), 30 x 40.
    struct Case {
        std::uint8_t mask;
        LayoutFrame expected;
    };
    const Case cases[] = {
        {5, {10, 20, 30, 40}},      // pinned top-left
        {15, {10, 20, 130, 100}},   // stretches with the parent
        {0x22, {60, 20, 30, 40}},   // centred horizontally: half of dw, not all
        {0x23, {60, 20, 30, 40}},   // centring wins over stretching
        {2 | 8, {110, 80, 30, 40}}, // pinned bottom-right
        {0x10 | 12, {10, 50, 30, 40}}, {3 | 8, {10, 80, 130, 40}}, {0, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        auto parent = makeSharedUIView("viewla0-1#UIView", {0, 0}, {100, 100});
        auto child = makeSharedUIView("viewla0-2#UIView", {10, 20}, {30, 40});
        child->setAutoresizingMask(c.mask);
        parent->addChild(child);
        parent->setSize({200, 160});
        expectFrame(*child, c.expected, std::to_string(c.mask).c_str());
    }
}

TEST(ViewLayoutTest, AutoresizingCascadesAndTheLayoutPassPlacesWindowOrigins) {
    auto root = makeSharedUIView("viewla0-3#UIView", {0, 0}, {400, 300});
    auto panel = makeSharedUIView("viewla0-4#UIView", {20, 10}, {200, 100});
    auto bar = makeSharedUIView("viewla0-5#UIView", {0, 60}, {200, 40});
    auto button = makeSharedUIView("viewla0-6#UIView", {150, 5}, {40, 30});
    panel->setAutoresizingMask(ui::kResizeStretch);
    bar->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepBottom);
    button->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    root->addChild(panel);
    panel->addChild(bar);
    bar->addChild(button);
    root->updateLayout(false);
    EXPECT_FLOAT_EQ(button->getWindowFrame().left, 170);
    EXPECT_FLOAT_EQ(button->getWindowFrame().top, 75);

    root->setSize({500, 350});
    expectFrame(*panel, {20, 10, 300, 150}, "panel");
    expectFrame(*bar, {0, 110, 300, 40}, "bar");
    expectFrame(*button, {250, 5, 40, 30}, "button");
    EXPECT_TRUE(root->subtreeNeedsLayout());
    EXPECT_TRUE(root->updateLayout(false));
    EXPECT_FLOAT_EQ(button->getWindowFrame().left, 270);
    EXPECT_FLOAT_EQ(button->getWindowFrame().top, 125);
    EXPECT_FALSE(root->subtreeNeedsLayout());
    EXPECT_FALSE(root->updateLayout(false)) << "nothing left to do";
}

TEST(ViewLayoutTest, AForcedPassPlacesTheWindowOriginsOfMovedViews) {
    auto root = makeSharedUIView("viewla0-b#UIView", {0, 0}, {400, 300});
    auto panel = makeSharedUIView("viewla0-c#UIView", {20, 10}, {200, 100});
    auto button = makeSharedUIView("viewla0-d#UIView", {5, 5}, {40, 30});
    root->addChild(panel);
    panel->addChild(button);
    root->updateLayout(false);
    panel->setPosition({120, 50});
    // Forced on the moved view itself and from the root: the move is not lost with the cleared dirty mask.
    panel->updateLayout(true);
    EXPECT_FLOAT_EQ(panel->getWindowFrame().left, 120);
    EXPECT_FLOAT_EQ(button->getWindowFrame().left, 125);
    EXPECT_FLOAT_EQ(button->getWindowFrame().top, 55);
    panel->setPosition({60, 70});
    root->updateLayout(true);
    EXPECT_FLOAT_EQ(button->getWindowFrame().left, 65);
    EXPECT_FLOAT_EQ(button->getWindowFrame().top, 75);
    root->updateLayout(false);
    EXPECT_FLOAT_EQ(button->getWindowFrame().top, 75);
}

TEST(ViewLayoutTest, SetSizeRunsOnLayoutOnlyWhenSomethingChanged) {
    auto view = std::make_shared<LayoutCountingView>(math::vec2{0, 0}, UISize{50, 50});
    view->setSize({50, 50});
    EXPECT_TRUE(view->records.empty());
    view->setNeedsLayout(false);
    view->setSize({50, 50});
    ASSERT_EQ(view->records.size(), 1u);
    EXPECT_EQ(view->records[0].previousWidth, 50);

    view->records.clear();
    view->setNeedsLayout(false);
    view->updateLayout(false);
    ASSERT_EQ(view->records.size(), 1u) << "the next pass calls onLayout once";
    EXPECT_EQ(view->records[0].previousWidth, 50);
    view->updateLayout(false);
    EXPECT_EQ(view->records.size(), 1u);
}

TEST(ViewLayoutTest, SafeAreaOverlap) {
    auto parent = makeSharedUIView("viewla0-7#UIView", {0, 0}, {200, 300});
    parent->setSafeAreaInsets({0, 40, 0, 0});
    auto under = makeSharedUIView("viewla0-8#UIView", {0, 10}, {100, 100});
    auto clear = makeSharedUIView("viewla0-9#UIView", {0, 50}, {100, 100});
    parent->addChild(under);
    parent->addChild(clear);
    EXPECT_EQ(under->getSafeAreaInsets(), (UIInsets{0, 30, 0, 0}));
    EXPECT_EQ(clear->getSafeAreaInsets(), UIInsets{});
    parent->setSafeAreaInsets({0, 60, 0, 0});
    EXPECT_EQ(clear->getSafeAreaInsets(), (UIInsets{0, 10, 0, 0})) << "changed insets flow to the children";
    EXPECT_TRUE(clear->hasLayoutDirtyBits(kLayoutDirtySafeArea));

    // A child sticking out of a parent without insets: the plain form on insertion, zeros after a move.
    auto plain = makeSharedUIView("viewla0-10#UIView", {0, 0}, {200, 300});
    auto outside = makeSharedUIView("viewla0-11#UIView", {-31, 0}, {31, 20});
    plain->addChild(outside);
    EXPECT_EQ(outside->getSafeAreaInsets(), (UIInsets{31, 0, 0, 0}));
    outside->setPosition({-31, 5});
    EXPECT_EQ(outside->getSafeAreaInsets(), UIInsets{});
}

TEST(ViewLayoutTest, FitToContentKeepsChildrenInPlace) {
    auto parent = makeSharedUIView("viewla0-12#UIView", {100, 100}, {10, 10});
    auto a = makeSharedUIView("viewla0-13#UIView", {-20, 5}, {10, 10});
    auto b = makeSharedUIView("viewla0-14#UIView", {30, 40}, {20, 20});
    parent->addChild(a);
    parent->addChild(b);
    parent->fitToContent(true, {1, 2, 3, 4}); // top, left, bottom, right
    // Content bounds {0, -20, 60, 50} widened: left -22, top -1, right 54, bottom 63.
    expectFrame(*parent, {78, 99, 76, 64}, "parent");
    expectFrame(*a, {2, 6, 10, 10}, "a");
    expectFrame(*b, {52, 41, 20, 20}, "b");

    auto keep = makeSharedUIView("viewla0-15#UIView", {0, 0}, {100, 100});
    keep->addChild(makeSharedUIView("viewla0-16#UIView", {10, 10}, {10, 10}));
    keep->fitToContent(false, {-1, -1, -1, -1});
    expectFrame(*keep, {0, 0, 100, 100}, "negative margins keep the current extent");
}

TEST(ViewLayoutTest, HiddenViewsTakeGeometryAtOnceEvenInsideABlock) {
    auto view = makeSharedUIView("viewla0-17#UIView", {0, 0}, {10, 10});
    auto shown = makeSharedUIView("viewla0-18#UIView", {0, 0}, {10, 10});
    view->setHidden(true);
    UIAnimation::animate(
        UIAnimation::manager(), 1.0f,
        [&](UIAnimationController*) {
            view->setPosition({50, 60});
            shown->setPosition({50, 60});
        },
        {}, UIEasing::Linear);
    EXPECT_FLOAT_EQ(view->getPresentationPosition().x, 50);
    EXPECT_FLOAT_EQ(shown->getPresentationPosition().x, 0);
    EXPECT_FLOAT_EQ(shown->getPosition().x, 50) << "layout uses the target";
    UIAnimation::manager().advance(0.5f);
    EXPECT_FLOAT_EQ(shown->getPresentationPosition().x, 25);
    EXPECT_TRUE(shown->hasLayoutDirtyBits(kLayoutDirtyPosition)) << "moving while the track runs";
    UIAnimation::manager().stopAllAnimations();
}

TEST(ViewLayoutTest, RedrawOnResizeCachesSettleAfterShrinking) {
    testing_support::RecordingDrawContext context;
    context.prepareFrame(0, 800, 600, 1);
    auto parent = makeSharedUIView("viewla0-19#UIView", {0, 0}, {100, 100});
    auto field = makeSharedUIView("viewla0-20#UIView", {0, 0}, {80, 30});
    parent->addChild(field);
    field->setCacheRenderMode(CRM_BitmapRedrawOnResize);
    auto frame = [&] {
        parent->updateLayout(false);
        parent->updateSurfaceCaches(context);
        parent->renderRoot(context, {0, 0});
    };
    frame();
    ASSERT_FALSE(parent->needsDisplay(true));
    field->setSize({60, 30});
    EXPECT_FALSE(field->needsDisplay(false)) << "shrinking waits for the size to settle";
    EXPECT_TRUE(field->hasLayoutDirtyBits(kLayoutDirtySize));
    parent->updateLayout(false);
    EXPECT_TRUE(field->needsDisplay(false)) << "redrawn once the layout pass saw it settled";
    frame();
    field->setSize({90, 30});
    EXPECT_TRUE(field->needsDisplay(false)) << "growing redraws at once";
}

TEST(ViewLayoutTest, ViewRemovedByItsOwnAnimationCallbacks) {
    auto parent = makeSharedUIView("viewla0-21#UIView", {0, 0}, {100, 100});
    std::weak_ptr<UIView> watch;
    {
        auto fading = makeSharedUIView("viewla0-22#UIView", {0, 0}, {10, 10});
        parent->addChild(fading);
        watch = fading;
    }
    int completions = 0;
    UIAnimation::animate(
        UIAnimation::manager(), 0.2f, [&](UIAnimationController*) { watch.lock()->setAlpha(0); },
        [&](UIAnimationResult, UIAnimationTrack*) {
            ++completions;
            if (auto view = watch.lock()) {
                view->removeFromParent(true);
            }
            parent->compactChildren(false); // the last reference goes inside the callback
        },
        UIEasing::Linear);
    for (int i = 0; i < 5; ++i) {
        UIAnimation::manager().advance(0.1f);
    }
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(watch.expired());

    // Removed and released inside its own block: the track is committed without it.
    auto doomed = makeSharedUIView("viewla0-23#UIView", {0, 0}, {10, 10});
    parent->addChild(doomed);
    UIAnimation::animate(
        UIAnimation::manager(), 0.2f,
        [&](UIAnimationController*) {
            doomed->setPosition({40, 40});
            doomed->removeFromParent(true);
            parent->compactChildren(false);
            doomed.reset();
        },
        {}, UIEasing::Linear);
    for (int i = 0; i < 5; ++i) {
        UIAnimation::manager().advance(0.1f);
    }
    EXPECT_EQ(UIAnimation::manager().activeTrackCount(), 0);
}

} // namespace
} // namespace ui
