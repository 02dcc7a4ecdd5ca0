#include "support/recording_draw_context.h"
#include "ui/event.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

using testing_support::RecordingDrawContext;

constexpr UIColor kRed{1, 0, 0, 1};
constexpr UIColor kBlue{0, 0, 1, 1};

// Records where and how its content was drawn.
class ContentView : public UIView {
public:
    using UIView::UIView;
    void onDraw(UIDrawContext& context) override {
        contentOrigins.push_back(context.getOrigin());
        contentSizes.push_back(context.getCurrentSize());
        contentAlphas.push_back(context.getAlpha());
    }
    std::vector<math::vec2> contentOrigins;
    std::vector<UISize> contentSizes;
    std::vector<float> contentAlphas;
};

class ViewDrawingTest : public ::testing::Test {
protected:
    void SetUp() override { context.prepareFrame(0, 800, 600, 1); }
    void frame(UIView& root) {
        root.updateLayout(false);
        root.updateSurfaceCaches(context);
        root.renderRoot(context, {0, 0});
    }
    std::vector<RecordingDrawContext::Call> callsNamed(const char* name) const {
        std::vector<RecordingDrawContext::Call> found;
        for (const auto& call : context.calls) {
            if (call.name == name) {
                found.push_back(call);
            }
        }
        return found;
    }
    RecordingDrawContext context;
};

TEST_F(ViewDrawingTest, DisabledViewsDrawAtHalfAlphaUnlessTheyDrawTheirOwnLook) {
    auto root = makeSharedUIView("viewdr0-1#UIView", {0, 0}, {100, 100});
    auto plain = std::make_shared<ContentView>(math::vec2{10, 20}, UISize{30, 30});
    auto button = std::make_shared<ContentView>(math::vec2{0, 0}, UISize{30, 30});
    button->setOptions(1);
    root->addChild(plain);
    root->addChild(button);
    plain->setEnabled(false);
    button->setEnabled(false);
    plain->setAlpha(0.8f);
    frame(*root);
    ASSERT_EQ(plain->contentAlphas.size(), 1u);
    EXPECT_FLOAT_EQ(plain->contentAlphas[0], 0.4f);
    EXPECT_FLOAT_EQ(button->contentAlphas[0], 1.0f);
    EXPECT_FLOAT_EQ(plain->contentOrigins[0].x, 10);
    EXPECT_FLOAT_EQ(plain->contentOrigins[0].y, 20);
    EXPECT_FLOAT_EQ(context.getAlpha(), 1.0f) << "the context alpha is restored after each view";
}

TEST_F(ViewDrawingTest, InvisibleViewsSkipTheirWholeSubtree) {
    struct Case {
        float alpha;
        UISize size;
        bool hidden;
    };
    for (const Case& c : {Case{0, {10, 10}, false}, Case{1, {0, 10}, false}, Case{1, {10, 0}, false},
                          Case{1, {10, 10}, true}}) {
        auto root = makeSharedUIView("viewdr0-2#UIView", {0, 0}, {100, 100});
        auto parent = std::make_shared<ContentView>(math::vec2{0, 0}, c.size);
        auto child = std::make_shared<ContentView>(math::vec2{0, 0}, UISize{5, 5});
        root->addChild(parent);
        parent->addChild(child);
        parent->setAlpha(c.alpha);
        parent->setHidden(c.hidden);
        frame(*root);
        EXPECT_TRUE(parent->contentOrigins.empty());
        EXPECT_TRUE(child->contentOrigins.empty());
    }
}

TEST_F(ViewDrawingTest, BorderInsetsTheContentAndDrawsInDevicePixels) {
    context.prepareFrame(0, 800, 600, 2); // pixel size 0.5
    auto view = std::make_shared<ContentView>(math::vec2{0, 0}, UISize{40, 20});
    view->setBorder(kRed, 1 | 8, 2);
    const UIRect widths = view->getInnerWidths();
    EXPECT_EQ(widths.top, 0);
    EXPECT_EQ(widths.left, 2);
    EXPECT_EQ(widths.bottom, 2);
    EXPECT_EQ(widths.right, 0);
    EXPECT_EQ(view->getDecorationFlags(), 1);
    frame(*view);
    ASSERT_EQ(view->contentOrigins.size(), 1u);
    EXPECT_FLOAT_EQ(view->contentOrigins[0].x, 2);
    EXPECT_FLOAT_EQ(view->contentSizes[0].width, 38);
    EXPECT_FLOAT_EQ(view->contentSizes[0].height, 18);
    // drawBorder fills four strips; the left one is 2 device pixels = 1 point wide.
    const auto fills = callsNamed("fillRect");
    ASSERT_EQ(fills.size(), 4u);
    EXPECT_FLOAT_EQ(fills[1].rect.right - fills[1].rect.left, 1.0f);
    EXPECT_FLOAT_EQ(fills[2].rect.bottom - fills[2].rect.top, 1.0f);
}

// A layout pass that sets the border a view already has asks for no frame; a changed border does.
TEST_F(ViewDrawingTest, SettingTheSameBorderAgainAsksForNoRedraw) {
    auto root = makeSharedUIView("viewdr9-1#UIView", {0, 0}, {200, 100});
    auto bar = makeSharedUIView("viewdr9-2#UIView", {0, 0}, {200, 40});
    root->addChild(bar);
    bar->setBorder(kRed, 8, 1);
    frame(*root);
    ASSERT_FALSE(root->needsDisplay(true));
    bar->setBorder(kRed, 8, 1);
    bar->setBorderWidths({0, 0, 1, 0}, kRed);
    bar->setBorderWidths({0, 0, 1, 0}, kRed);
    frame(*root);
    bar->setBorderWidths({0, 0, 1, 0}, kRed);
    EXPECT_FALSE(root->needsDisplay(true)) << "the same widths and colour again";
    bar->setBorder(kRed, 8, 1);
    EXPECT_TRUE(bar->needsDisplay(false)) << "the other kind of border";
    frame(*root);
    for (const auto& change : {std::pair{kBlue, 1.0f}, std::pair{kBlue, 2.0f}}) {
        bar->setBorder(change.first, 8, change.second);
        EXPECT_TRUE(bar->needsDisplay(false));
        frame(*root);
    }
}

TEST_F(ViewDrawingTest, TransparentBorderWidthsOnlyInsetTheBackground) {
    auto view = std::make_shared<ContentView>(math::vec2{0, 0}, UISize{40, 20});
    view->setBackgroundColor(kBlue);
    view->setBorderWidths({1, 1, 1, 1}, {0, 0, 0, 0});
    frame(*view);
    const auto fills = callsNamed("fillRect");
    ASSERT_EQ(fills.size(), 1u) << "no border strips";
    EXPECT_EQ(fills[0].rect.top, 1);
    EXPECT_EQ(fills[0].rect.left, 1);
    EXPECT_EQ(fills[0].rect.bottom, 19);
    EXPECT_EQ(fills[0].rect.right, 39);
}

TEST_F(ViewDrawingTest, ShadowAndOutlineSettersComputeTheirExtents) {
    auto view = makeSharedUIView("viewdr0-3#UIView", {0, 0}, {40, 20});
    view->setShadow({0, 2}, 4, 1, {0, 0, 0, 0.3f});
    const UIRect outer = view->getOuterExtents();
    EXPECT_EQ(outer.top, 3);
    EXPECT_EQ(outer.left, 5);
    EXPECT_EQ(outer.bottom, 7);
    EXPECT_EQ(outer.right, 5);
    EXPECT_EQ(view->getOuterDecoration(), 1);

    view->setShadow({0, 0}, -3, 0, {0, 0, 0, 0.3f});
    EXPECT_FALSE(view->hasOuterDecoration());
    const UIRect inner = view->getInnerWidths();
    EXPECT_EQ(inner.top, 3);
    EXPECT_EQ(inner.right, 3);
    EXPECT_EQ(view->getDecorationFlags() & 4, 4);

    auto outlined = makeSharedUIView("viewdr0-4#UIView", {0, 0}, {40, 20});
    outlined->setOutline({-2, -2, -2, -2}, kBlue);
    EXPECT_EQ(outlined->getOuterDecoration(), 2);
    EXPECT_EQ(outlined->getOuterExtents().left, 2);
    outlined->setOutline({-2, -2, -2, -2}, {0, 0, 0, 0});
    EXPECT_EQ(outlined->getOuterDecoration(), 0);
    EXPECT_FALSE(outlined->hasOuterDecoration());
}

TEST_F(ViewDrawingTest, DropShadowEnlargesTheBitmapAndDropsAnOldOne) {
    auto view = makeSharedUIView("viewdr0-5#UIView", {10, 10}, {40, 20});
    view->setCacheRenderMode(CRM_Bitmap);
    frame(*view);
    ASSERT_TRUE(view->getSurfaceCache().renderTarget);
    EXPECT_EQ(context.surfaces.back().width, 40);
    view->setShadow({0, 2}, 4, 1, {0, 0, 0, 0.3f});
    EXPECT_FALSE(view->getSurfaceCache().renderTarget);
    frame(*view);
    EXPECT_EQ(context.surfaces.back().width, 50);
    EXPECT_EQ(context.surfaces.back().height, 30);
}

TEST_F(ViewDrawingTest, ResolvedBackgroundColour) {
    auto parent = makeSharedUIView("viewdr0-6#UIView", {0, 0}, {40, 20});
    auto child = makeSharedUIView("viewdr0-7#UIView", {0, 0}, {40, 20});
    parent->addChild(child);
    parent->setBackgroundColor({0.2f, 0.4f, 0.6f, 1});
    UIColor c = child->getBackgroundColor(true);
    EXPECT_FLOAT_EQ(c.g, 0.4f);
    EXPECT_FLOAT_EQ(c.a, 1);
    child->setBackgroundColor({1, 1, 1, 0.5f});
    c = child->getBackgroundColor(true);
    EXPECT_FLOAT_EQ(c.r, 1);
    EXPECT_FLOAT_EQ(c.a, 1);
    EXPECT_FLOAT_EQ(child->getBackgroundColor(false).a, 0.5f);
    child->setBackgroundColor({0, 0, 0, 0});
    child->setShadow({0, 0}, 3, 0, kRed);
    c = child->getBackgroundColor(true);
    EXPECT_FLOAT_EQ(c.a, 0) << "a view with a drop shadow answers transparent";

    auto opaque = makeSharedUIView("viewdr0-8#UIView", {0, 0}, {1, 1});
    opaque->setRenderFlags(1, true, 0);
    opaque->setBackgroundColor({1, 0, 0, 0.2f});
    EXPECT_FLOAT_EQ(opaque->getBackgroundColor(false).a, 1);
}

TEST_F(ViewDrawingTest, CacheModeChanges) {
    struct Case {
        std::vector<std::uint32_t> modes;
        std::uint32_t stored;
    };
    const Case cases[] = {
        {{0x30000, 0x40000}, 0x30000},
        {{0, 0x40000}, 0x40000},
        {{0x10005}, 0},
        {{0x30001, 0}, 0},
    };
    for (const Case& c : cases) {
        auto view = makeSharedUIView("viewdr0-9#UIView", {0, 0}, {1, 1});
        for (std::uint32_t mode : c.modes) {
            view->setCacheRenderMode(mode);
        }
        EXPECT_EQ(view->getCacheRenderModeRaw(), c.stored);
        EXPECT_FALSE(view->isCacheModeOne());
    }
    auto view = makeSharedUIView("viewdr0-10#UIView", {0, 0}, {1, 1});
    EXPECT_DEATH(view->setCacheRenderMode(CRM_ModeMask), "CRM_ModeMask");
}

TEST_F(ViewDrawingTest, ContentPlacement) {
    struct Case {
        UISize bitmap;
        UISize box;
        std::uint32_t placement;
        UIRect expected;
    };
    const Case cases[] = {
        {{200, 100}, {100, 100}, 11, {25, 0, 75, 100}},
        {{200, 100}, {100, 100}, 12, {0, -50, 100, 150}},
        {{100, 200}, {100, 100}, 11, {0, 25, 100, 75}},
        {{20, 10}, {100, 50}, 5, {20, 40, 30, 60}},
        {{20, 10}, {100, 50}, 9, {40, 80, 50, 100}},
        {{20, 10}, {100, 50}, 3, {0, 80, 10, 100}},
        {{20, 10}, {100, 50}, 10, {0, 0, 50, 100}},
        {{20, 10}, {100, 50}, 13, {0, 0, 10, 20}},
        // An empty bitmap has no aspect ratio: no division by zero, it fills the box.
        {{0, 0}, {100, 50}, 11, {0, 0, 50, 100}},
        {{0, 10}, {100, 50}, 12, {0, 0, 50, 100}},
    };
    for (const Case& c : cases) {
        const UIRect r = UIView::computeContentRect(c.bitmap, c.box, c.placement);
        EXPECT_FLOAT_EQ(r.top, c.expected.top) << c.placement;
        EXPECT_FLOAT_EQ(r.left, c.expected.left) << c.placement;
        EXPECT_FLOAT_EQ(r.bottom, c.expected.bottom) << c.placement;
        EXPECT_FLOAT_EQ(r.right, c.expected.right) << c.placement;
    }
}

// A cached view (mode 3) with a cached, flattened child and a plain child.
class CachedTreeTest : public ViewDrawingTest {
protected:
    void SetUp() override {
        ViewDrawingTest::SetUp();
        root = makeSharedUIView("viewdr0-11#UIView", {0, 0}, {200, 200});
        owner = std::make_shared<ContentView>(math::vec2{10, 10}, UISize{100, 100});
        cachedChild = std::make_shared<ContentView>(math::vec2{5, 5}, UISize{20, 20});
        plainChild = std::make_shared<ContentView>(math::vec2{50, 50}, UISize{20, 20});
        owner->setCacheRenderMode(CRM_Bitmap);
        cachedChild->setCacheRenderMode(CRM_Bitmap);
        root->addChild(owner);
        owner->addChild(cachedChild);
        owner->addChild(plainChild);
        frame(*root);
        owner->contentOrigins.clear();
        cachedChild->contentOrigins.clear();
        plainChild->contentOrigins.clear();
    }
    std::shared_ptr<UIView> root;
    std::shared_ptr<ContentView> owner;
    std::shared_ptr<ContentView> cachedChild;
    std::shared_ptr<ContentView> plainChild;
};

TEST_F(CachedTreeTest, OneBitmapHoldsTheFlattenedChild) {
    EXPECT_TRUE(owner->getSurfaceCache().renderTarget);
    EXPECT_FALSE(cachedChild->getSurfaceCache().renderTarget);
    EXPECT_EQ(context.surfaces.size(), 1u);
    EXPECT_FALSE(root->needsDisplay(true));
    frame(*root);
    EXPECT_TRUE(owner->contentOrigins.empty()) << "the bitmap is reused";
    EXPECT_TRUE(cachedChild->contentOrigins.empty());
    EXPECT_EQ(plainChild->contentOrigins.size(), 1u) << "views without a cache draw every frame";
    EXPECT_EQ(callsNamed("drawSurfaceCache").size(), 2u);
}

TEST_F(CachedTreeTest, MarkingFollowsTheCacheThatHoldsTheDrawing) {
    plainChild->setBackgroundColor(kRed);
    EXPECT_EQ(plainChild->getSurfaceState(), UIView::SS_Self);
    EXPECT_EQ(owner->getSurfaceState(), UIView::SS_Descendant);
    root->updateSurfaceCaches(context);
    EXPECT_TRUE(owner->contentOrigins.empty()) << "the owner's bitmap is not re-rendered";
    EXPECT_FALSE(root->needsDisplay(true));

    cachedChild->setBackgroundColor(kRed);
    EXPECT_EQ(owner->getSurfaceState(), UIView::SS_Self);
    root->updateSurfaceCaches(context);
    EXPECT_EQ(owner->contentOrigins.size(), 1u);
    ASSERT_EQ(cachedChild->contentOrigins.size(), 1u);
    EXPECT_FLOAT_EQ(cachedChild->contentOrigins[0].x, 5) << "drawn into the owner's bitmap at its position";
    EXPECT_FALSE(root->needsDisplay(true));
}

TEST_F(CachedTreeTest, SeparateLayerOwnsItsBitmap) {
    cachedChild->setRenderFlags(2, true, 0);
    frame(*root);
    ASSERT_TRUE(cachedChild->getSurfaceCache().renderTarget) << "a separate layer renders its own bitmap";
    owner->contentOrigins.clear();
    cachedChild->contentOrigins.clear();
    cachedChild->setBackgroundColor(kBlue);
    EXPECT_EQ(owner->getSurfaceState(), UIView::SS_Descendant);
    frame(*root);
    EXPECT_TRUE(owner->contentOrigins.empty()) << "the owner's bitmap does not hold the layer";
    EXPECT_EQ(cachedChild->contentOrigins.size(), 1u);
    EXPECT_FALSE(root->needsDisplay(true));
}

TEST_F(CachedTreeTest, RefusedBitmapIsDroppedAndDrawnDirectly) {
    context.refuseSurfaces = true;
    context.calls.clear();
    root->renderRoot(context, {0, 0});
    EXPECT_FALSE(owner->getSurfaceCache().renderTarget);
    EXPECT_EQ(owner->contentOrigins.size(), 1u);
    EXPECT_TRUE(root->needsDisplay(true));
    context.refuseSurfaces = false;
    frame(*root);
    EXPECT_TRUE(owner->getSurfaceCache().renderTarget) << "re-rendered into a new bitmap";
}

TEST_F(CachedTreeTest, ResizingDrawsTheOldBitmapByPlacement) {
    owner->setCacheRenderMode(CRM_None);
    owner->setCacheRenderMode(CRM_Bitmap | 3);
    frame(*root);
    owner->setSize({150, 100});
    context.calls.clear();
    root->updateLayout(false);
    root->renderRoot(context, {0, 0});
    const auto blits = callsNamed("drawSurfaceCache");
    ASSERT_FALSE(blits.empty());
    EXPECT_FLOAT_EQ(blits[0].rect.left, 50) << "the old 100-wide bitmap right-aligned in the 150-wide box";
    EXPECT_FLOAT_EQ(blits[0].rect.right, 150);
}

TEST_F(CachedTreeTest, BroadcastScaleChangeDropsBitmaps) {
    UIEvent event = UIEvent{};
    event.type = UET_ScaleChanged;
    event.scale.scale = 2;
    owner->handleBroadcastEvent(event);
    EXPECT_FALSE(owner->getSurfaceCache().renderTarget);
    EXPECT_TRUE(owner->needsDisplay(false));
}

} // namespace
} // namespace ui
