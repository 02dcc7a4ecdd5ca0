#pragma once
// The image source of a picture loaded from a file: one fixed frame with the picture as a render-system
// image, an aspect-only lens and, for the cameras' JPEG snapshots, the camera metadata of their APP2
// segment. No connection and no commands. The render-system texture is made and released through the
// texture service the caller gives, so that the source works with any render system.
//
// Thread: main thread only (the thread that made it), like every image source.

#include "data/ca_image_source.h"

#include <cstdint>
#include <string>

struct CaTextureService {
    // Creates a texture from encoded picture data; 0 when it cannot. Writes width and height.
    uint32_t (*load)(void* context, const void* data, uint64_t size, uint32_t outSize[2]) = nullptr;
    // Queues the texture for destruction.
    void (*release)(void* context, uint32_t image) = nullptr;
    void* context = nullptr;
};

class ImageSourceBitmap : public CaImageSource {
public:
    // The largest picture taken on: each side, and pixels in all.
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

    ImageSourceBitmap(utils::IHeap* heap, CaTextureService textures, const char* path);
    ~ImageSourceBitmap() override;

    // False (the frame stays empty) when the data is no picture of an accepted size or gives no texture.
    bool load(const void* data, uint64_t size);

    int32_t getFrame(CaFrame* frame) override;
    int32_t getType() const override { return TypeStill; }
    void getInfo(CaImageSourceInfo* info) const override;
    CaImageSourceState getState() const override;

private:
    void takeAspect(const void* data, uint64_t size);

    CaTextureService textures_;
    CaFrame frame_;
    std::string path_;
};

// Allocates the source and loads `data` (kept by the caller) into it; the source is returned even when the
// picture could not be loaded.
CaImageSource* createBitmapImageSource(utils::IHeap* heap, CaTextureService textures, const void* data,
                                       uint64_t size, const char* path);
