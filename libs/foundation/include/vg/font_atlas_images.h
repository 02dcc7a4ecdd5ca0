#pragma once

#include "sys/thread_checker.h"
#include "vg/vg_fwd.h"

#include <cstdint>

// The textures behind the text stash's glyph atlas: up to four of them, the current one receiving the
// atlas's changed rectangle, and a larger one taken when the atlas is full.
//
// Thread: the thread that drives the vector graphics context (main UI thread).

namespace vg {

using AtlasTextureHandle = std::uint16_t;
inline constexpr AtlasTextureHandle kInvalidAtlasTexture = 0xFFFF;

// What the atlas needs of the render-system adapter: one-channel 8-bit textures and region updates.
class AtlasTextureSink {
public:
    virtual ~AtlasTextureSink() = default;

    // kInvalidAtlasTexture when the texture cannot be made.
    virtual AtlasTextureHandle createAtlasTexture(int width, int height) = 0;
    virtual void destroyAtlasTexture(AtlasTextureHandle texture) = 0;
    // Destination of a width x height region at (x, y): the first byte and the row pitch in bytes; null when
    // the texture is unknown.
    virtual std::uint8_t* beginAtlasUpdate(AtlasTextureHandle texture, int x, int y, int width, int height,
                                           int* rowPitch) = 0;
    virtual int maxTextureSize() const = 0;
};

class FontAtlasImages {
public:
    static constexpr int kMaxImages = 4;

    FontAtlasImages(TextStash* stash, AtlasTextureSink* sink);
    ~FontAtlasImages();
    FontAtlasImages(const FontAtlasImages&) = delete;
    FontAtlasImages& operator=(const FontAtlasImages&) = delete;

    // Makes the first texture at the stash's atlas size; false when the sink refuses.
    bool initialize();
    // Copies the stash's changed rectangle into the current texture.
    void upload();
    // Uploads, then moves to the next texture (twice as large along the shorter side, at most the sink's
    // maximum size) and resets the stash's atlas to its size. False when all four are in use.
    bool grow();
    // Lays out a prepared string, growing the atlas once when a glyph does not fit: the string's length, 0
    // when nothing is to be drawn (too small, or the atlas could not grow).
    int layoutString(StashString* string);
    // At the end of a frame: uploads, and when a larger texture was taken, drops the ones smaller than it and
    // makes it the first again; textures of its size stay behind it for later growth.
    void endFrame();

    AtlasTextureHandle currentTexture() const { return images_[current_].texture; }
    AtlasTextureHandle texture(int index) const { return images_[index].texture; }
    int currentIndex() const { return current_; }
    int imageWidth(int index) const { return images_[index].width; }
    int imageHeight(int index) const { return images_[index].height; }

private:
    struct Image {
        AtlasTextureHandle texture = kInvalidAtlasTexture;
        int width = 0;
        int height = 0;
    };

    TextStash* stash_;
    AtlasTextureSink* sink_;
    Image images_[kMaxImages];
    int current_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace vg
