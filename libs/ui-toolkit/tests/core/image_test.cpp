#include "ui/image.h"

#include "io/stream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using ui::UIImage;

// Hands out numbered bitmaps of fixed pixel sizes for names, files, encoded data and pixels; counts
// releases and encodes.
class ImageGraphicsContext final : public UIGraphicsContext {
public:
    void releaseBitmap(UIBitmapHandle bitmap) override { ++released[bitmap]; }
    void getBitmapPixelSize(UIBitmapHandle bitmap, std::uint32_t* width,
                            std::uint32_t* height) const override {
        const auto found = sizes.find(bitmap);
        *width = found != sizes.end() ? found->second.first : 0;
        *height = found != sizes.end() ? found->second.second : 0;
    }
    UIBitmapHandle createBitmapFromRenderImage(UISurfaceHandle) override { return nullptr; }
    UIBitmapHandle loadSharedBitmap(const char* name, std::uint32_t options) override {
        lastOptions = options;
        return std::string(name) == "missing" ? nullptr : make(64, 32);
    }
    UIBitmapHandle createBitmapFromFile(const char* path, std::uint32_t) override {
        return std::string(path).empty() ? nullptr : make(10, 10);
    }
    UIBitmapHandle createBitmapFromEncodedData(const void*, std::size_t size, std::uint32_t) override {
        return size == 0 ? nullptr : make(4, 4);
    }
    UIBitmapHandle createBitmapFromPixels(std::uint32_t width, std::uint32_t height, std::uint32_t,
                                          const std::uint32_t*, float, float) override {
        return make(width, height);
    }
    bool encodeBitmap(UIBitmapHandle, io::IWriteStream*, std::int32_t) override {
        ++encodes;
        return true;
    }

    UIBitmapHandle make(std::uint32_t width, std::uint32_t height) {
        auto* handle = reinterpret_cast<UIBitmapHandle>(0x100 + sizes.size());
        sizes[handle] = {width, height};
        return handle;
    }

    std::map<UIBitmapHandle, std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::map<UIBitmapHandle, int> released;
    std::uint32_t lastOptions = 0;
    int encodes = 0;
};

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { UIImage::setGraphicsContext(&graphics); }
    void TearDown() override { UIImage::setGraphicsContext(nullptr); }

    ImageGraphicsContext graphics;
};

TEST_F(ImageTest, EmptyReference) {
    const UIImage image;
    EXPECT_FALSE(image.isValid());
    const UIRect rect = image.getPixelRect();
    EXPECT_EQ(rect.top + rect.left + rect.bottom + rect.right, 0.0f);
    EXPECT_FALSE(image.encode(nullptr, 0));
    EXPECT_EQ(graphics.encodes, 0);
}

TEST_F(ImageTest, CopiesShareTheBitmapUntilTheLastGoes) {
    UIImage image;
    ASSERT_TRUE(image.loadNamed("icons/logo", UIGraphicsContext::kLoadScaledVariant));
    EXPECT_EQ(graphics.lastOptions, UIGraphicsContext::kLoadScaledVariant);
    const UIBitmapHandle handle = image.handle();
    image.x0 = 0.5f;
    image.y1 = 0.5f;
    {
        UIImage copy;
        copy.copyStyleImage(image);
        EXPECT_EQ(copy.bitmap(), image.bitmap());
        const UIRect rect = copy.getPixelRect();
        EXPECT_EQ(rect.top, 0.0f);
        EXPECT_EQ(rect.left, 32.0f);
        EXPECT_EQ(rect.bottom, 16.0f);
        EXPECT_EQ(rect.right, 64.0f);
        image.reset();
        EXPECT_EQ(graphics.released[handle], 0);
        EXPECT_TRUE(copy.encode(nullptr, 1));
    }
    EXPECT_EQ(graphics.released[handle], 1);
}

TEST_F(ImageTest, EachLoadReplacesTheBitmapAndResetsTheRectangle) {
    UIImage image;
    ASSERT_TRUE(image.loadFromFile("/data/a.png", 0));
    const UIBitmapHandle first = image.handle();
    image.x1 = 0.25f;
    const std::uint32_t pixels[6] = {};
    ASSERT_TRUE(image.createFromPixels(3, 2, 12, pixels, 192, 192));
    EXPECT_EQ(graphics.released[first], 1);
    EXPECT_EQ(image.x1, 1.0f);
    // 192 dpi: two pixels per view unit.
    EXPECT_EQ(image.bitmap()->size().width, 1.5f);
    EXPECT_EQ(image.bitmap()->size().height, 1.0f);

    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_TRUE(image.loadFromEncodedData(bytes, sizeof bytes, 0));
    image.y0 = 0.5f;
    // A failed load leaves an empty reference with the whole rectangle.
    EXPECT_FALSE(image.loadNamed("missing", 0));
    EXPECT_FALSE(image.isValid());
    EXPECT_EQ(image.y0, 0.0f);
    EXPECT_FALSE(image.loadFromEncodedData(bytes, 0, 0));

    UIImage::setGraphicsContext(nullptr);
    EXPECT_FALSE(image.loadFromFile("/data/a.png", 0));
}

TEST_F(ImageTest, AssignedBitmapIsShared) {
    std::shared_ptr<UIBitmap> bitmap = graphics.makeUIBitmap(graphics.make(8, 8));
    UIImage image;
    image.x0 = 0.5f;
    image.assignBitmap(bitmap);
    EXPECT_TRUE(image.isValid());
    EXPECT_EQ(image.x0, 0.0f);
    EXPECT_EQ(image.bitmap(), bitmap);
    image.assignBitmap(nullptr);
    EXPECT_FALSE(image.isValid());
}

} // namespace
