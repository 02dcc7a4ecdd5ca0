#include "data/ca_image_source_bitmap.h"

#include "io/jpeg.h"
#include "video/deencap/frame_metadata.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

ImageSourceBitmap::ImageSourceBitmap(utils::IHeap* heap, CaTextureService textures, const char* path)
    : CaImageSource(heap), textures_(textures), path_(path != nullptr ? path : "") {}

ImageSourceBitmap::~ImageSourceBitmap() {
    KV_ASSERT_OWNER_THREAD(ownerThread());
    if (frame_.frameId != 0 && textures_.release != nullptr) {
        textures_.release(textures_.context, frame_.image);
    }
}

bool ImageSourceBitmap::load(const void* data, uint64_t size) {
    KV_ASSERT_OWNER_THREAD(ownerThread());
    if (data == nullptr || size == 0 || size > INT_MAX || textures_.load == nullptr || frame_.frameId != 0) {
        return false;
    }
    // The header's size is checked before anything is decoded: a few bytes can claim a huge picture.
    int width = 0;
    int height = 0;
    int components = 0;
    if (stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &width, &height,
                              &components) == 0 ||
        width <= 0 || height <= 0 || static_cast<uint32_t>(width) > kMaxSide ||
        static_cast<uint32_t>(height) > kMaxSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) {
        return false;
    }
    uint32_t textureSize[2] = {};
    const uint32_t image = textures_.load(textures_.context, data, size, textureSize);
    if (image == 0) {
        return false;
    }
    frame_.frameId = 1;
    frame_.image = image;
    frame_.width = textureSize[0];
    frame_.height = textureSize[1];
    takeAspect(data, size);
    return true;
}

// The aspect comes from the JPEG header when there is one, with the camera's metadata merged in; else
// from the texture.
void ImageSourceBitmap::takeAspect(const void* data, uint64_t size) {
    CaFrameLensData& lens = frame_.lens;
    lens.changeFlags = CaFrameLensData::CHANGED_LENS;
    lens.lens.widthRatio = 1.0f;
    const io::JPEGImage jpeg = io::readJPEGInfo(data, size);
    if (jpeg.width != 0 && jpeg.height != 0) {
        video::FrameMetadata metadata;
        video::FrameMetadata::init(metadata);
        const uint32_t payload =
            std::min<uint32_t>(jpeg.metadata.payloadLength, sizeof(jpeg.metadata.payload));
        if (payload != 0 && !video::FrameMetadata::parse(metadata, jpeg.metadata.payload, payload)) {
            video::FrameMetadata::init(metadata); // a damaged block gives no camera data
        }
        lens.lens.heightRatio = static_cast<float>(jpeg.height) / static_cast<float>(jpeg.width);
        CaFrameLensData::updateFromMetadata(metadata, &lens);
        return;
    }
    lens.lens.heightRatio =
        frame_.width != 0 ? static_cast<float>(frame_.height) / static_cast<float>(frame_.width) : 0.0f;
}

int32_t ImageSourceBitmap::getFrame(CaFrame* frame) {
    KV_ASSERT_OWNER_THREAD(ownerThread());
    if (frame->frameId == frame_.frameId) {
        return 0;
    }
    *frame = frame_;
    return FRAME_REPLACED_ALL;
}

void ImageSourceBitmap::getInfo(CaImageSourceInfo* info) const {
    KV_ASSERT_OWNER_THREAD(ownerThread());
    *info = CaImageSourceInfo{};
    info->kind = TypeStill;
    const size_t length = std::min(path_.size(), sizeof(info->location) - 1);
    std::memcpy(info->location, path_.data(), length);
}

CaImageSourceState ImageSourceBitmap::getState() const {
    KV_ASSERT_OWNER_THREAD(ownerThread());
    CaImageSourceState state;
    state.displayMode = CaImageSourceState::DisplayStill;
    return state;
}

CaImageSource* createBitmapImageSource(utils::IHeap* heap, CaTextureService textures, const void* data,
                                       uint64_t size, const char* path) {
    ImageSourceBitmap* source = utils::createHeapObject<ImageSourceBitmap>(heap, textures, path);
    if (source != nullptr) {
        source->load(data, size);
    }
    return source;
}
