// The graphics context on the headless vector context: shared bitmaps by resource name and scale, bitmaps
// from pixels, files and encoded data, their read-back encoding, and drawing them through the drawing
// context.

#include "io/jpeg.h"
#include "support/bitmap_samples.h"
#include "support/draw_frame_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::Pixels;

constexpr std::uint32_t kGcFrame = 32;

using testing_support::pngBytes;
using testing_support::twoColourPixels;

// Encodes the bitmap through the graphics context and decodes the result again.
app::DecodedBitmap roundTrip(UIGraphicsContextImpl& graphics, UIBitmapHandle bitmap, std::int32_t format) {
    std::vector<std::uint8_t> encoded;
    const bool ok = graphics.encodeBitmap(
        bitmap,
        [&](const void* data, std::size_t size) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            encoded.insert(encoded.end(), bytes, bytes + size);
            return true;
        },
        format);
    EXPECT_TRUE(ok);
    return app::decodeBitmap(encoded.data(), encoded.size(), app::BitmapEncoding::Automatic, nullptr);
}

class GraphicsContextTest : public testing_support::DrawFrameTest {
protected:
    void addResource(const std::string& name, std::uint32_t width = 4, std::uint32_t height = 2) {
        io.resources[name] = pngBytes(twoColourPixels(width, height), width, height);
    }
    const std::uint8_t* at(const Pixels& p, int x, int y) const { return pixelAt(p, kGcFrame, x, y); }
};

TEST_F(GraphicsContextTest, SharedBitmapsAreLoadedOncePerBaseNameInTheScaleVariant) {
    addResource("ui-toolkit/dialog/dialog_warning@150.png");
    addResource("icons/plain@125.png");
    addResource("photos/banner@125.jpeg");
    addResource("photos/banner@200.jpe", 8, 4);
    addResource("legacy/arrow.png");
    graphics->setScale(1.5f);
    EXPECT_EQ(graphics->scalePercentage(), 150);

    UIBitmapHandle warning = graphics->loadSharedBitmap("ui-toolkit/dialog/dialog_warning.png", 1);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(io.requested.back(), "ui-toolkit/dialog/dialog_warning@150.png");
    EXPECT_FLOAT_EQ(warning->scale, 1.5f);
    // The same base name, whatever suffix or flags: the same bitmap with one more use.
    EXPECT_EQ(graphics->loadSharedBitmap("ui-toolkit/dialog/dialog_warning@200.png", 0), warning);
    EXPECT_EQ(warning->useCount, 2);
    EXPECT_EQ(graphics->liveBitmaps(), 1);

    // A missing variant at 150% has no fallback.
    EXPECT_EQ(graphics->loadSharedBitmap("legacy/arrow.png", 1), nullptr);
    EXPECT_EQ(io.requested.back(), "legacy/arrow@150.png");

    graphics->setScale(1.1f); // 125
    UIBitmapHandle plain = graphics->loadSharedBitmap("icons/plain", 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(io.requested.back(), "icons/plain@125.png");
    EXPECT_EQ(warning->pixelWidth, 0u) << "no @125 variant: the scale-aware bitmap has no image now";

    // An extension of four letters is kept as ".jpe" in the registry; a scale change reloads from that.
    UIBitmapHandle banner = graphics->loadSharedBitmap("photos/banner.jpeg", 1);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(io.requested.back(), "photos/banner@125.jpeg");

    // At 100% a scale-aware name whose "@100" file is missing falls back to the name as passed.
    graphics->setScale(1.0f);
    UIBitmapHandle arrow = graphics->loadSharedBitmap("legacy/arrow.png", 1);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(io.requested.back(), "legacy/arrow.png");

    const std::size_t before = io.requested.size();
    graphics->setScale(1.24f); // 125: the four scale-aware bitmaps reload
    graphics->setScale(1.0f);  // 100: again, each falling back to its name without suffix
    EXPECT_EQ(io.requested.size() - before, 4u + 8u);
    graphics->setScale(2.0f);
    EXPECT_NE(std::find(io.requested.end() - 4, io.requested.end(), "photos/banner@200.jpe"),
              io.requested.end());
    EXPECT_EQ(banner->pixelWidth, 8u);
    EXPECT_FLOAT_EQ(banner->scale, 2.0f);

    graphics->releaseBitmap(warning);
    EXPECT_EQ(graphics->loadSharedBitmap("ui-toolkit/dialog/dialog_warning.png", 0), warning);
    graphics->releaseBitmap(warning);
    graphics->releaseBitmap(warning); // the last use: unregistered and freed
    EXPECT_EQ(graphics->liveBitmaps(), 3);
    for (UIBitmapHandle b : {plain, banner, arrow}) {
        graphics->releaseBitmap(b);
    }
    EXPECT_EQ(graphics->liveBitmaps(), 0);
}

TEST_F(GraphicsContextTest, BitmapsFromPixelsAreReadBackExactly) {
    std::vector<std::uint8_t> padded(512 * 50);
    const std::vector<std::uint8_t> pixels = twoColourPixels(100, 50);
    for (std::uint32_t y = 0; y < 50; ++y) {
        std::memcpy(&padded[y * 512], &pixels[y * 400], 400);
    }
    UIBitmapHandle bitmap = graphics->createBitmapFromPixels(
        100, 50, 512, reinterpret_cast<const std::uint32_t*>(padded.data()), 192, 192);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    graphics->getBitmapPixelSize(bitmap, &w, &h);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 50u);
    EXPECT_FLOAT_EQ(bitmap->logicalWidth, 50.0f);
    EXPECT_FLOAT_EQ(bitmap->logicalHeight, 25.0f);

    const app::DecodedBitmap png = roundTrip(*graphics, bitmap, 1);
    ASSERT_EQ(png.width, 100u);
    EXPECT_EQ(png.pixels, pixels);
    const app::DecodedBitmap jpeg = roundTrip(*graphics, bitmap, 2);
    ASSERT_EQ(jpeg.width, 100u);
    EXPECT_GT(jpeg.pixels[0], 200); // red at the left
    EXPECT_GT(jpeg.pixels[99 * 4 + 2], 200);

    // A writer that refuses the data, a bitmap without image: failures.
    EXPECT_FALSE(graphics->encodeBitmap(
        bitmap, [](const void*, std::size_t) { return false; }, 1));
    UIBitmapHandle broken = graphics->createBitmapFromEncodedData("not an image", 12, 0);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->pixelWidth, 0u);
    EXPECT_FALSE(graphics->encodeBitmap(
        broken, [](const void*, std::size_t) { return true; }, 1));
    graphics->releaseBitmap(broken);
    // Held by a shared bitmap of its size in view units, released with the last reference.
    std::shared_ptr<UIBitmap> shared = graphics->makeUIBitmap(bitmap);
    EXPECT_FLOAT_EQ(shared->size().width, 50.0f);
    shared.reset();
    EXPECT_EQ(graphics->liveBitmaps(), 0);
}

TEST_F(GraphicsContextTest, FilesAreReducedToTheirMaximumSize) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kv_gc_" + std::to_string(::getpid()) + ".png");
    const std::vector<std::uint8_t> png = pngBytes(twoColourPixels(400, 200), 400, 200);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    const app::BitmapMaxSize max{100, 100};
    UIBitmapHandle bitmap = graphics->createBitmapFromFileFitting(file.c_str(), &max);
    std::filesystem::remove(file);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->pixelWidth, 100u);
    EXPECT_EQ(bitmap->pixelHeight, 50u);
    EXPECT_EQ(graphics->createBitmapFromFile((file.string() + ".missing").c_str(), 0), nullptr);
    graphics->releaseBitmap(bitmap);
}

// Bitmaps drawn through the drawing context: the whole image, a flipped source, and as the paint of a
// filled rectangle, a rounded rectangle and a frame.
TEST_F(GraphicsContextTest, BitmapsDrawAsImagesAndPatterns) {
    std::shared_ptr<UIBitmap> bitmap = graphics->makeUIBitmap(graphics->createBitmapFromEncodedData(
        pngBytes(twoColourPixels(4, 2), 4, 2).data(), pngBytes(twoColourPixels(4, 2), 4, 2).size(), 1));
    ASSERT_NE(bitmap, nullptr);
    const float patternRect[4] = {16, 0, 32, 16}; // top, left, bottom, right
    const Pixels pixels = frame(kGcFrame, kGcFrame, 1.0f, [&](UIDrawContextImpl& d) {
        d.drawImage(bitmap, UIRect{0, 0, 8, 16}, 1.0f, 0);
        d.drawImageInRect(bitmap->handle(), UIRect{0, 16, 8, 32}, UIRect{0, 1, 1, 0}, 1.0f, 0); // flipped
        d.setPaint(UIPaint::makeImagePattern(bitmap->handle(), 1.0f, patternRect, 1.0f));
        d.fillRect(UIRect{16, 0, 32, 16});
        const float rightSquare[4] = {16, 16, 32, 32};
        d.setPaint(UIPaint::makeImagePattern(bitmap->handle(), 1.0f, rightSquare, 1.0f));
        d.fillRoundedRect(UIRect{16, 16, 32, 32}, 0);
    });
    EXPECT_GT(at(pixels, 2, 4)[0], 200); // the image's left: red
    EXPECT_GT(at(pixels, 13, 4)[2], 200);
    EXPECT_GT(at(pixels, 18, 4)[2], 200); // flipped: blue first
    EXPECT_GT(at(pixels, 30, 4)[0], 200);
    EXPECT_GT(at(pixels, 2, 24)[0], 200); // the fast rectangle: the bitmap stretched
    EXPECT_GT(at(pixels, 13, 24)[2], 200);
    // The path fill of the pattern placed on the right square.
    EXPECT_GT(at(pixels, 18, 24)[0], 200);
    EXPECT_GT(at(pixels, 29, 24)[2], 200);
    EXPECT_EQ(at(pixels, 2, 12)[1], 255); // between: white
}

// Bitmaps sample linearly from their creation; a draw that asks for exact pixels samples nearest, and each
// draw keeps its filter though the same bitmap is drawn both ways in one frame.
TEST_F(GraphicsContextTest, BitmapsSampleLinearlyUnlessADrawAsksForExactPixels) {
    const std::uint32_t redBlue[2] = {0xff0000ffu, 0xffff0000u}; // red, blue (bytes R, G, B, A)
    UIBitmapHandle bitmap = graphics->createBitmapFromPixels(2, 1, 8, redBlue, 96, 96);
    ASSERT_NE(bitmap, nullptr);
    const UIRect whole{0, 0, 1, 1};
    const Pixels pixels = frame(kGcFrame, kGcFrame, 1.0f, [&](UIDrawContextImpl& d) {
        const float patternRect[4] = {24, 0, 32, 32}; // top, left, bottom, right
        d.setPaint(UIPaint::makeImagePattern(bitmap, 1.0f, patternRect, 1.0f));
        d.fillRect(UIRect{24, 0, 32, 32});
        graphics->drawBitmap(bitmap, UIRect{0, 0, 8, 32}, 1.0f, whole, 0, &d);
        graphics->drawBitmap(bitmap, UIRect{12, 0, 20, 32}, 1.0f, whole, UIGraphicsContext::kDrawPixelExact,
                             &d);
    });
    struct Row {
        const char* what;
        int y;
        bool linear;
    };
    for (const Row& row :
         {Row{"pattern", 28, true}, Row{"stretched", 4, true}, Row{"pixel exact", 16, false}}) {
        SCOPED_TRACE(row.what);
        EXPECT_GT(at(pixels, 2, row.y)[0], 240); // red at the left end, blue at the right end
        EXPECT_GT(at(pixels, 29, row.y)[2], 240);
        int blended = 0; // pixels neither mostly red nor mostly blue
        for (int x = 0; x < static_cast<int>(kGcFrame); ++x) {
            const std::uint8_t* p = at(pixels, x, row.y);
            blended += p[0] > 48 && p[2] > 48;
        }
        if (row.linear) {
            EXPECT_GE(blended, 8);
            const std::uint8_t* middle = at(pixels, 16, row.y);
            EXPECT_NEAR(middle[0], 128, 40);
            EXPECT_NEAR(middle[2], 128, 40);
        } else {
            EXPECT_EQ(blended, 0);
            EXPECT_GT(at(pixels, 15, row.y)[0], 240);
            EXPECT_GT(at(pixels, 16, row.y)[2], 240);
        }
    }
    graphics->releaseBitmap(bitmap);
}

} // namespace
