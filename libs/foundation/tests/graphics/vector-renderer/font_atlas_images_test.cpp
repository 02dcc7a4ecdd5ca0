#include "support/font_files.h"
#include "vg/font_atlas_images.h"
#include "vg/text_stash.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Textures as CPU bitmaps.
class CpuAtlasSink final : public vg::AtlasTextureSink {
public:
    struct Texture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };

    vg::AtlasTextureHandle createAtlasTexture(int width, int height) override {
        textures[next] = {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height))};
        return next++;
    }
    void destroyAtlasTexture(vg::AtlasTextureHandle texture) override { textures.erase(texture); }
    std::uint8_t* beginAtlasUpdate(vg::AtlasTextureHandle texture, int x, int y, int width, int height,
                                   int* rowPitch) override {
        auto found = textures.find(texture);
        if (found == textures.end() || x + width > found->second.width || y + height > found->second.height) {
            return nullptr;
        }
        ++updates;
        *rowPitch = found->second.width;
        return found->second.pixels.data() + y * found->second.width + x;
    }
    int maxTextureSize() const override { return 2048; }

    std::map<vg::AtlasTextureHandle, Texture> textures;
    vg::AtlasTextureHandle next = 1;
    int updates = 0;
};

class FontAtlasImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        stash = vg::TextStash::create({.width = 128, .height = 128});
        font = testing_support::readAppFont("VarnethSans-Regular.ttf");
        ASSERT_EQ(stash->addFontFromMemory("sans", font.data(), static_cast<int>(font.size()), 0, false), 0);
        stash->setStateFont(0);
        images = std::make_unique<vg::FontAtlasImages>(stash.get(), &sink);
        ASSERT_TRUE(images->initialize());
    }

    std::unique_ptr<vg::TextStash> stash;
    std::vector<std::uint8_t> font;
    CpuAtlasSink sink;
    std::unique_ptr<vg::FontAtlasImages> images;
};

TEST_F(FontAtlasImagesTest, UploadCopiesTheChangedRowsIntoTheTexture) {
    stash->setStateSize(20);
    vg::StashString string;
    stash->prepareString(&string, "Upload", nullptr);
    ASSERT_EQ(images->layoutString(&string), 6);
    images->upload();
    EXPECT_EQ(sink.updates, 1);
    const auto& texture = sink.textures.at(images->currentTexture());
    int w = 0;
    int h = 0;
    const std::uint8_t* atlas = stash->textureData(&w, &h);
    EXPECT_EQ(std::vector<std::uint8_t>(atlas, atlas + w * h), texture.pixels);
    images->upload(); // nothing changed since
    EXPECT_EQ(sink.updates, 1);
}

// A full atlas moves to a texture twice as large along its shorter side (128x128, 256x128, 256x256, ...),
// at most four in a frame; the end of the frame keeps only the newest.
TEST_F(FontAtlasImagesTest, GrowsAlongTheShorterSideAndCompactsAtTheEndOfTheFrame) {
    stash->setStateSize(40);
    std::vector<vg::StashString> strings(26);
    int letters = 0;
    for (char c = 'A'; c <= 'Z' && images->currentIndex() == 0; ++c, ++letters) {
        const char text[] = {c, '\0'};
        stash->prepareString(&strings[static_cast<std::size_t>(letters)], text, nullptr);
        ASSERT_EQ(images->layoutString(&strings[static_cast<std::size_t>(letters)]), 1) << c;
    }
    ASSERT_EQ(images->currentIndex(), 1) << "all 26 letters fit into 128 x 128";
    EXPECT_EQ(images->imageWidth(1), 256);
    EXPECT_EQ(images->imageHeight(1), 128);
    EXPECT_EQ(stash->width(), images->imageWidth(images->currentIndex()));
    // Glyphs of a string laid out before the switch keep their old texture until the frame ends.
    EXPECT_EQ(sink.textures.size(), static_cast<std::size_t>(images->currentIndex() + 1));
    const vg::AtlasTextureHandle current = images->currentTexture();
    images->endFrame();
    EXPECT_EQ(images->currentIndex(), 0);
    EXPECT_EQ(images->currentTexture(), current);
    EXPECT_EQ(sink.textures.size(), 1u);

    // Past the fourth texture nothing more can be placed: the string is not drawn.
    vg::StashString huge;
    stash->setStateSize(400);
    stash->prepareString(&huge, "WMQ@%&#", nullptr);
    for (int i = 0; i < 3; ++i) {
        images->grow();
    }
    EXPECT_FALSE(images->grow());
    EXPECT_GE(images->layoutString(&huge), 0);
}

} // namespace
