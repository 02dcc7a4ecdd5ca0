#include "vg/font_atlas_images.h"

#include "utils/assert.h"
#include "vg/text_stash.h"

#include <algorithm>
#include <cstring>

namespace vg {

FontAtlasImages::FontAtlasImages(TextStash* stash, AtlasTextureSink* sink) : stash_(stash), sink_(sink) {
    KV_CHECK(stash != nullptr && sink != nullptr);
}

FontAtlasImages::~FontAtlasImages() {
    for (Image& image : images_) {
        if (image.texture != kInvalidAtlasTexture) {
            sink_->destroyAtlasTexture(image.texture);
        }
    }
}

bool FontAtlasImages::initialize() {
    KV_ASSERT_OWNER_THREAD(thread_);
    Image& first = images_[0];
    first.width = stash_->width();
    first.height = stash_->height();
    first.texture = sink_->createAtlasTexture(first.width, first.height);
    current_ = 0;
    return first.texture != kInvalidAtlasTexture;
}

void FontAtlasImages::upload() {
    KV_ASSERT_OWNER_THREAD(thread_);
    int rect[4];
    if (stash_->takeDirtyRect(rect) == 0) {
        return;
    }
    int atlasWidth = 0;
    int atlasHeight = 0;
    const std::uint8_t* pixels = stash_->textureData(&atlasWidth, &atlasHeight);
    KV_CHECK_MSG(atlasWidth > 0 && atlasHeight > 0, "Invalid font atlas dimensions");
    const Image& image = images_[current_];
    KV_CHECK_MSG(image.texture != kInvalidAtlasTexture, "Invalid texture handle");
    const int width = rect[2] - rect[0];
    const int height = rect[3] - rect[1];
    int pitch = 0;
    std::uint8_t* destination =
        sink_->beginAtlasUpdate(image.texture, rect[0], rect[1], width, height, &pitch);
    if (destination == nullptr) {
        return;
    }
    for (int row = 0; row < height; ++row) {
        std::memcpy(destination + static_cast<std::ptrdiff_t>(row) * pitch,
                    pixels + static_cast<std::size_t>(rect[1] + row) * static_cast<std::size_t>(atlasWidth) +
                        static_cast<std::size_t>(rect[0]),
                    static_cast<std::size_t>(width));
    }
}

bool FontAtlasImages::grow() {
    KV_ASSERT_OWNER_THREAD(thread_);
    upload();
    if (current_ + 1 >= kMaxImages) {
        return false;
    }
    const Image& from = images_[current_];
    KV_CHECK_MSG(from.width > 0 && from.height > 0, "imgSizeValid");
    Image& next = images_[current_ + 1];
    if (next.texture == kInvalidAtlasTexture) {
        int width = from.height < from.width ? from.width : from.width * 2;
        int height = from.height < from.width ? from.height * 2 : from.height;
        const int limit = sink_->maxTextureSize();
        if (width > limit || height > limit) {
            width = height = limit;
        }
        next.texture = sink_->createAtlasTexture(width, height);
        if (next.texture == kInvalidAtlasTexture) {
            return false;
        }
        next.width = width;
        next.height = height;
    }
    ++current_;
    return stash_->resetAtlas(next.width, next.height) != 0;
}

int FontAtlasImages::layoutString(StashString* string) {
    KV_ASSERT_OWNER_THREAD(thread_);
    int count = stash_->layoutString(string);
    if (count < 0 && grow()) {
        count = stash_->layoutString(string);
    }
    return std::max(count, 0);
}

void FontAtlasImages::endFrame() {
    KV_ASSERT_OWNER_THREAD(thread_);
    upload();
    const Image current = images_[current_];
    if (current_ == 0 || current.texture == kInvalidAtlasTexture) {
        return;
    }
    // Images smaller than the current one in either direction are of no further use; the others (the same
    // size, once growth reached the sink's limit) stay for later growth, behind the current image.
    Image kept[kMaxImages];
    int keptCount = 0;
    for (int i = 0; i < kMaxImages; ++i) {
        const Image image = images_[i];
        images_[i] = {};
        if (i == current_ || image.texture == kInvalidAtlasTexture) {
            continue;
        }
        if (image.width < current.width || image.height < current.height) {
            sink_->destroyAtlasTexture(image.texture);
        } else {
            kept[keptCount++] = image;
        }
    }
    images_[0] = current;
    for (int i = 1; i < keptCount; ++i) {
        images_[i] = kept[i];
    }
    if (keptCount > 0) {
        images_[keptCount] = kept[0];
    }
    current_ = 0;
}

} // namespace vg
