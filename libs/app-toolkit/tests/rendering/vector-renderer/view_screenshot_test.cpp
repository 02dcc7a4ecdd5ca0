// Screenshots of views drawn headless (EGL, llvmpipe): the bitmap holds the pixels the frame shows for the
// view, at the bitmap's origin, at every scale, from inside and outside a frame.

#include "app/rendering/vector-renderer/view_screenshot.h"

#include "support/screenshot_window.h"
#include "support/view_golden_fixture.h"
#include "ui/view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using testing_support::Pixels;

// An ellipse and a diagonal over the view's background: edges a misplaced or rescaled copy would not match.
class ShotSketchView : public ui::UIView {
public:
    using ui::UIView::UIView;
    void onDraw(UIDrawContext& context) override {
        const UISize size = context.getCurrentSize();
        context.fillEllipse(UIRect{3, 3, size.height - 3, size.width - 3}, UIColor{0.1f, 0.6f, 0.2f, 1});
        context.drawLine({0, 0}, {size.width, size.height}, UIColor{0.8f, 0, 0, 1}, 2.0f);
    }
};

class ViewScreenshotTest : public testing_support::ViewGoldenTest {
protected:
    bool loadsBitmaps() const override { return true; }

    void SetUp() override {
        ViewGoldenTest::SetUp();
        root = ui::makeSharedUIView("screen9-1#UIView", {0, 0}, kTreeSize);
        root->setBackgroundColor(UIColor{0.95f, 0.95f, 1, 1});
        card = std::make_shared<ShotSketchView>(math::vec2{10, 12}, UISize{60, 40});
        card->setBackgroundColor(UIColor{1, 0.9f, 0.5f, 1});
        card->setBorder(UIColor{0.2f, 0.2f, 0.6f, 1}, 15, 2);
        badge = std::make_shared<ShotSketchView>(math::vec2{30, 14}, UISize{24, 20});
        badge->setBackgroundColor(UIColor{0.3f, 0.4f, 0.9f, 1});
        root->addChild(card);
        card->addChild(badge);
        root->updateLayout(false);
    }
    void TearDown() override {
        badge.reset();
        card.reset();
        root.reset();
        ViewGoldenTest::TearDown();
    }

    std::shared_ptr<UIBitmap> shot(ui::UIView& view, std::uint32_t flags, float scale) {
        return app::createViewScreenshot(renderer, drawContext(), view, flags, scale);
    }

    static constexpr UISize kTreeSize{120, 80};
    std::shared_ptr<ui::UIView> root;
    std::shared_ptr<ShotSketchView> card;
    std::shared_ptr<ShotSketchView> badge;
};

TEST_F(ViewScreenshotTest, TheBitmapHoldsWhatTheFrameShowsForTheView) {
    // A nested view at an odd offset too: it must land at the bitmap's origin with its ancestors' offsets
    // taken off, and at scale 2 keep its size in view units while holding twice the pixels.
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const Pixels frame = renderViewTree(*root, kTreeSize, scale);
        const std::uint32_t frameWidth = pixelExtent(kTreeSize.width, scale);
        struct Case {
            ui::UIView* view;
            math::vec2 windowOrigin;
        };
        for (const Case& c :
             {Case{root.get(), {0, 0}}, Case{card.get(), {10, 12}}, Case{badge.get(), {40, 26}}}) {
            SCOPED_TRACE(c.view->getIdentifier());
            const UISize size = c.view->getSize();
            std::shared_ptr<UIBitmap> bitmap = shot(*c.view, app::kScreenshotOpaque, scale);
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->size().width, size.width);
            EXPECT_EQ(bitmap->size().height, size.height);
            const BitmapHandle* handle = bitmap->handle();
            ASSERT_EQ(handle->pixelWidth, pixelExtent(size.width, scale));
            ASSERT_EQ(handle->pixelHeight, pixelExtent(size.height, scale));
            expectSamePixels(cropPixels(frame, frameWidth, pixelExtent(c.windowOrigin.x, scale),
                                        pixelExtent(c.windowOrigin.y, scale), handle->pixelWidth,
                                        handle->pixelHeight),
                             testing_support::screenshotPixels(*bitmap));
        }
    }
}

TEST_F(ViewScreenshotTest, FlagsPickTheBackgroundAndTheSurfaceCaches) {
    // A view without a background of its own: transparent where it draws nothing, unless the opaque flag
    // asks for the colour of the ancestor it shows through.
    auto open = std::make_shared<ShotSketchView>(math::vec2{70, 10}, UISize{40, 30});
    root->addChild(open);
    const Pixels clear = testing_support::screenshotPixels(*shot(*open, 0, 1.0f));
    constexpr std::size_t kTopRight = 39 * 4; // away from the ellipse and the diagonal
    EXPECT_EQ(clear[kTopRight + 3], 0) << "alpha without the opaque flag";
    const Pixels opaque = testing_support::screenshotPixels(*shot(*open, app::kScreenshotOpaque, 1.0f));
    EXPECT_EQ(opaque[kTopRight + 3], 255);
    EXPECT_EQ(opaque[kTopRight], 242); // the root's 0.95 red
    EXPECT_EQ(opaque[kTopRight + 2], 255);

    // A view kept in a surface cache looks the same taken directly and taken from its cache, its
    // anti-aliased rounded edges too: the cache holds premultiplied colours and is drawn with One /
    // InvSrcAlpha, so a translucent edge pixel blends with what lies behind it once, as drawn directly.
    card->setBackgroundColor(root->getBackgroundColor(false));
    card->setCacheRenderMode(ui::CRM_Bitmap);
    const Pixels frame = renderViewTree(*root, kTreeSize, 1.0f);
    ASSERT_TRUE(card->getSurfaceCache().renderTarget);
    const Pixels expected = cropPixels(frame, std::uint32_t(kTreeSize.width), 10, 12, 60, 40);
    for (std::uint32_t flags :
         {app::kScreenshotOpaque, app::kScreenshotOpaque | app::kScreenshotDisplayPass}) {
        SCOPED_TRACE(flags);
        const Pixels taken = testing_support::screenshotPixels(*shot(*card, flags, 1.0f));
        ASSERT_EQ(expected.size(), taken.size());
        EXPECT_LE(testing_support::compare(expected, taken).largest, 2);
    }
}

TEST_F(ViewScreenshotTest, NothingToShowGivesNoBitmap) {
    auto hidden = ui::makeSharedUIView("screen9-2#UIView", {0, 0}, {10, 10});
    hidden->setHidden(true);
    auto invisible = ui::makeSharedUIView("screen9-3#UIView", {0, 0}, {10, 10});
    invisible->setAlpha(0);
    auto empty = ui::makeSharedUIView("screen9-4#UIView", {0, 0}, {0, 10});
    for (ui::UIView* view : {hidden.get(), invisible.get(), empty.get()}) {
        EXPECT_EQ(shot(*view, 0, 1.0f), nullptr) << view->getIdentifier();
    }
    // Without a graphics context there is nothing to make a bitmap with.
    UIDrawContextImpl unbound(renderer, nullptr, nullptr);
    EXPECT_EQ(app::createViewScreenshot(renderer, unbound, *card, 0, 1.0f), nullptr);
}

TEST_F(ViewScreenshotTest, TakenInsideAFrameLeavesTheFrameAsItWas) {
    const Pixels expectedFrame = renderViewTree(*root, kTreeSize, 1.0f);
    const auto width = std::uint32_t(kTreeSize.width);
    const auto height = std::uint32_t(kTreeSize.height);

    // The frame's screen pass is open and has drawn half of the tree when the screenshot is taken.
    vg_rs::beginFrame(renderer, 1.0f);
    vg_rs::Surface surface = vg_rs::createSurface(width, height, 0);
    drawContext().prepareFrame(0, width, height, 1.0f);
    const float white[4] = {1, 1, 1, 1};
    std::uint32_t clearWords[4];
    std::memcpy(clearWords, white, sizeof clearWords);
    drawContext().beginDraw(surface.renderPass.id, 0, 0, width, height, clearWords);
    drawContext().setOrigin({0, 0});
    card->setHidden(true);
    root->renderRoot(drawContext(), {0, 0});
    card->setHidden(false);
    std::shared_ptr<UIBitmap> bitmap = shot(*card, app::kScreenshotOpaque, 1.0f);
    root->renderRoot(drawContext(), {0, 0});
    drawContext().endDraw();
    drawContext().purgeReleasedImages();
    const Pixels drawn = endFrameAndRead(surface, width, height, 1.0f);

    expectSamePixels(expectedFrame, drawn);
    ASSERT_NE(bitmap, nullptr);
    expectSamePixels(cropPixels(expectedFrame, width, 10, 12, 60, 40),
                     testing_support::screenshotPixels(*bitmap));
}

} // namespace
