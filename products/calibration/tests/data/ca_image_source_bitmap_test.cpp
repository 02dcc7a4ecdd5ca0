#include "data/ca_image_source_bitmap.h"

#include "io/jpeg.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The render system's texture creation: decodes the picture for real and hands out handles.
struct CaTestTextures {
    uint32_t nextHandle = 41;
    std::vector<uint32_t> released;
    int loads = 0;

    CaTextureService service() {
        CaTextureService s;
        s.load = [](void* self, const void* data, uint64_t size, uint32_t outSize[2]) -> uint32_t {
            auto* t = static_cast<CaTestTextures*>(self);
            ++t->loads;
            int w = 0;
            int h = 0;
            int n = 0;
            stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size),
                                                    &w, &h, &n, 4);
            if (pixels == nullptr) {
                return 0;
            }
            stbi_image_free(pixels);
            outSize[0] = static_cast<uint32_t>(w);
            outSize[1] = static_cast<uint32_t>(h);
            return ++t->nextHandle;
        };
        s.release = [](void* self, uint32_t image) {
            static_cast<CaTestTextures*>(self)->released.push_back(image);
        };
        s.context = this;
        return s;
    }
};

struct CaSourceDeleter {
    void operator()(CaImageSource* s) const { destroyImageSource(s); }
};
using CaSourcePtr = std::unique_ptr<CaImageSource, CaSourceDeleter>;

Bytes caPng(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0x80);
    Bytes bytes;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Bytes*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &bytes, width, height, 3, pixels.data(), width * 3);
    return bytes;
}

Bytes caJpeg(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0x60);
    io::EncodedJPEG encoded =
        io::encodeJPEG(nullptr, pixels.data(), width, height, width * 4, io::kJPEGEncodeRGBA, 80);
    Bytes bytes(encoded.data, encoded.data + encoded.size);
    io::freeEncodedJPEG(&encoded);
    return bytes;
}

// The cameras' APP2 segment right after the start-of-image marker.
Bytes caWithCameraSegment(const Bytes& jpeg, const Bytes& block) {
    Bytes segment = {0xFF, 0xE2, 0, 0};
    segment.insert(segment.end(), io::kCameraMetadataIdentifier, io::kCameraMetadataIdentifier + 11);
    segment.insert(segment.end(), block.begin(), block.end());
    const size_t length = segment.size() - 2;
    segment[2] = static_cast<uint8_t>(length >> 8);
    segment[3] = static_cast<uint8_t>(length);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST(ImageSourceBitmap, PictureKindsGiveTheirAspectAndCameraData) {
    const Bytes lensItem = {0, 128, 0, 6, 0x17, 0x70, 0x11, 0x94, 0x0F, 0xA0}; // 6000, 4500, 4000
    const struct {
        const char* what;
        Bytes data;
        uint32_t width;
        uint32_t height;
        float heightRatio;
        float widthRatio;
        uint32_t sensorWidth;
    } cases[] = {
        {"PNG", caPng(1920, 1080), 1920, 1080, 0.5625f, 1.0f, 0},
        {"JPEG without the camera segment", caJpeg(64, 48), 64, 48, 0.75f, 1.0f, 0},
        {"JPEG with the camera segment", caWithCameraSegment(caJpeg(64, 48), lensItem), 64, 48, 1.125f, 1.5f,
         6000},
    };
    for (const auto& c : cases) {
        CaTestTextures textures;
        CaSourcePtr source(createBitmapImageSource(nullptr, textures.service(), c.data.data(), c.data.size(),
                                                   "/pictures/a.jpg"));
        ASSERT_NE(source, nullptr);
        CaFrame frame;
        ASSERT_EQ(getImageSourceFrame(source.get(), &frame), CaImageSource::FRAME_REPLACED_ALL) << c.what;
        EXPECT_EQ(frame.frameId, 1u);
        EXPECT_EQ(frame.image, 42u);
        EXPECT_EQ(frame.width, c.width) << c.what;
        EXPECT_EQ(frame.height, c.height) << c.what;
        EXPECT_EQ(frame.lens.changeFlags & CaFrameLensData::CHANGED_LENS, CaFrameLensData::CHANGED_LENS);
        EXPECT_FLOAT_EQ(frame.lens.lens.heightRatio, c.heightRatio) << c.what;
        EXPECT_FLOAT_EQ(frame.lens.lens.widthRatio, c.widthRatio) << c.what;
        EXPECT_EQ(frame.lens.lens.sensorWidth, c.sensorWidth) << c.what;
        EXPECT_EQ(getImageSourceFrame(source.get(), &frame), 0) << "the caller already holds frame 1";
        source.reset();
        EXPECT_EQ(textures.released, std::vector<uint32_t>{42}) << c.what;
    }
}

TEST(ImageSourceBitmap, UnreadableOrOversizedPictureLeavesAnEmptyStillSource) {
    Bytes huge = caPng(4, 4);
    // IHDR width and height (big-endian at 16 and 20) claim 30000 x 30000.
    for (size_t at : {16u, 20u}) {
        huge[at] = 0;
        huge[at + 1] = 0;
        huge[at + 2] = 0x75;
        huge[at + 3] = 0x30;
    }
    const Bytes damaged = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    for (const Bytes* data : {static_cast<const Bytes*>(&huge), &damaged}) {
        CaTestTextures textures;
        CaSourcePtr source(
            createBitmapImageSource(nullptr, textures.service(), data->data(), data->size(), "x.png"));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(textures.loads, 0) << "refused from its header, before any decoding";
        CaFrame frame;
        frame.frameId = 7;
        EXPECT_EQ(getImageSourceFrame(source.get(), &frame), CaImageSource::FRAME_REPLACED_ALL);
        EXPECT_EQ(frame.frameId, 0u);
        EXPECT_EQ(getImageSourceFrame(source.get(), &frame), 0);
        source.reset();
        EXPECT_TRUE(textures.released.empty()) << "no picture, no texture to destroy";
    }
}

TEST(ImageSourceBitmap, IsAStillSourceWithoutCommands) {
    CaTestTextures textures;
    const Bytes png = caPng(8, 8);
    CaSourcePtr source(
        createBitmapImageSource(nullptr, textures.service(), png.data(), png.size(), "/tmp/p.png"));
    EXPECT_EQ(getImageSourceType(source.get()), CaImageSource::TypeStill);
    CaImageSourceInfo info;
    getImageSourceInfo(source.get(), &info);
    EXPECT_EQ(info.kind, CaImageSource::TypeStill);
    EXPECT_STREQ(info.location, "/tmp/p.png");
    const CaImageSourceState state = getImageSourceState(source.get());
    EXPECT_EQ(state.displayMode, CaImageSourceState::DisplayStill);
    EXPECT_EQ(state.status.state, 0);
    for (uint32_t kind = 0; kind <= 26; ++kind) {
        EXPECT_EQ(sendImageSourceCommand(source.get(), CaImageSourceCommand(kind)).status,
                  CaImageSourceTicket::NotHandled);
    }
    EXPECT_EQ(pollImageSourceCommand(source.get(), 9ull << 48 | 1).status, CaImageSourceTicket::NotHandled);
    EXPECT_FALSE(isCameraStateKnown(source.get()));
}

} // namespace
