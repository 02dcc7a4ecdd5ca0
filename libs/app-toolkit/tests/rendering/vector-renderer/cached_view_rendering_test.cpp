// A view tree drawn through the drawing context on the headless vector context, with and without bitmap
// caches: a cached view renders into its surface before the screen pass and is drawn from it afterwards,
// and looks the same as when it is drawn directly.

#include "support/draw_frame_fixture.h"
#include "support/view_golden_fixture.h"
#include "ui/label.h"
#include "ui/text_context_provider.h"
#include "ui/view.h"

#include <gtest/gtest.h>

namespace {

using testing_support::Pixels;

constexpr std::uint32_t kCachedFrameW = 96;
constexpr std::uint32_t kCachedFrameH = 64;

// Draws an ellipse, a frame and a line with its own drawing, on top of its background.
class SketchView : public ui::UIView {
public:
    using ui::UIView::UIView;
    void onDraw(UIDrawContext& context) override {
        const UISize size = context.getCurrentSize();
        context.fillEllipse(UIRect{4, 4, size.height - 4, size.width - 4}, UIColor{0.1f, 0.6f, 0.2f, 1});
        context.strokeRect(UIRect{1, 1, size.height - 1, size.width - 1}, UIColor{0, 0, 0, 1}, 2.0f);
        context.drawLine({0, size.height / 2}, {size.width, size.height / 2}, UIColor{0.8f, 0, 0, 1}, 2.0f);
    }
};

class CachedViewRenderingTest : public testing_support::DrawFrameTest {
protected:
    void SetUp() override {
        DrawFrameTest::SetUp();
        root = ui::makeSharedUIView("cached-root", {0, 0}, {48, 32});
        root->setBackgroundColor(UIColor{0.9f, 0.9f, 1, 1});
        owner = std::make_shared<SketchView>(math::vec2{4, 4}, UISize{30, 20});
        owner->setBackgroundColor(UIColor{1, 0.9f, 0.5f, 1});
        child = std::make_shared<SketchView>(math::vec2{16, 8}, UISize{12, 10});
        child->setBackgroundColor(UIColor{0.3f, 0.4f, 0.9f, 1});
        root->addChild(owner);
        owner->addChild(child);
    }
    void TearDown() override {
        child.reset();
        owner.reset();
        root.reset();
        DrawFrameTest::TearDown();
    }

    // One window frame at scale 2: invalid caches render first, then the tree draws on the screen.
    Pixels windowFrame() {
        return frame(
            kCachedFrameW, kCachedFrameH, 2.0f,
            [&](UIDrawContextImpl& d) {
                root->renderRoot(d, {0, 0});
            },
            [&](UIDrawContextImpl& d) {
                root->updateLayout(false);
                root->updateSurfaceCaches(d);
            });
    }

    std::shared_ptr<ui::UIView> root;
    std::shared_ptr<SketchView> owner;
    std::shared_ptr<SketchView> child;
};

TEST_F(CachedViewRenderingTest, CachedViewsLookLikeViewsDrawnDirectly) {
    const Pixels direct = windowFrame();
    testing_support::expectGolden(direct, kCachedFrameW, kCachedFrameH, "cached_view_tree");

    owner->setCacheRenderMode(ui::CRM_Bitmap);
    const Pixels rendered = windowFrame(); // renders the cache, then draws from it
    ASSERT_TRUE(owner->getSurfaceCache().renderTarget);
    EXPECT_EQ(draw->liveSurfaces(), 1);
    const Pixels reused = windowFrame(); // draws the kept bitmap only
    // Premultiplied in the bitmap and blended with One / InvSrcAlpha: the anti-aliased edges come out as
    // when drawn directly, within rounding.
    for (const Pixels* cached : {&rendered, &reused}) {
        EXPECT_LE(testing_support::compare(direct, *cached).largest, 2);
    }
    // Device loss: the bitmap is dropped and rendered again.
    draw->invalidateResources();
    const Pixels recovered = windowFrame();
    const Pixels again = windowFrame();
    EXPECT_LE(testing_support::compare(direct, again).largest, 2);
    (void)recovered;
}

// A translucent view drawn from its bitmap shows its opacity once, as when it is drawn directly.
TEST_F(CachedViewRenderingTest, TranslucentCachedViewsLookLikeViewsDrawnDirectly) {
    owner->setHidden(true);
    auto veil = ui::makeSharedUIView("veil", {6, 6}, {30, 20});
    veil->setBackgroundColor(UIColor{0, 0, 0.2f, 1});
    veil->setAlpha(0.5f);
    root->addChild(veil);
    const Pixels direct = windowFrame();
    veil->setCacheRenderMode(ui::CRM_Bitmap);
    const Pixels cached = windowFrame();
    ASSERT_TRUE(veil->getSurfaceCache().renderTarget);
    EXPECT_LE(testing_support::compare(direct, cached).largest, 2);
}

// A label cached in a bitmap, drawn by a fresh text context whose first glyphs are laid out inside the
// bitmap target, before any screen pass: the glyphs must reach the atlas texture before that pass samples it.
class CachedLabelTest : public testing_support::ViewGoldenTest {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::setUITextContext(&textContext());
    }
    void TearDown() override {
        ui::setUITextContext(nullptr);
        ViewGoldenTest::TearDown();
    }
};

TEST_F(CachedLabelTest, ALabelCachedInItsFirstFrameShowsItsText) {
    constexpr UISize kLabelTreeSize{90, 30};
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        auto root = ui::makeSharedUIView("label-root", {0, 0}, kLabelTreeSize);
        root->setBackgroundColor(UIColor{1, 1, 1, 1});
        auto label = std::make_shared<ui::UILabel>(math::vec2{4, 4}, UISize{80, 22}, u"Hamburg");
        label->setTextColor(UIColor{0, 0, 0, 1});
        root->addChild(label);
        label->setCacheRenderMode(ui::CRM_Bitmap);

        const Pixels cached = renderViewTree(*root, kLabelTreeSize, scale);
        ASSERT_TRUE(label->getSurfaceCache().renderTarget);
        label->setCacheRenderMode(ui::CRM_None);
        const Pixels direct = renderViewTree(*root, kLabelTreeSize, scale);

        const auto inked = [](const Pixels& p) {
            int count = 0;
            for (std::size_t i = 0; i < p.size(); i += 4) {
                count += p[i] < 128 ? 1 : 0;
            }
            return count;
        };
        EXPECT_GT(inked(direct), 20);
        EXPECT_GT(inked(cached), inked(direct) / 2);
        expectSamePixels(direct, cached);
    }
}

} // namespace
