#pragma once

#include "gfx/render_types.h"
#include "vg/vg.h"

#include <cstdint>
#include <vector>

// An image the vector context can draw: a render-system image (RGBA8) registered with the vector renderer's
// adapter and wrapped as a vector-context image. Bitmaps upload their pixels into an image of their own
// (`owned`), which also lets them be read back for encoding; surfaces lend their colour image.
//
// Thread: the main (UI) thread, like the vector context. Destroyed images go after the frame that drew them.

namespace app {

struct VgImage {
    vg::ImageHandle image;
    std::uint16_t texture = 0;  // the adapter's registry entry
    gfx::ResourceHandle source; // the render-system image shown
    gfx::ResourceHandle owned;  // set when the image was made for this record
    std::uint16_t width = 0;    // the texture's pixel size
    std::uint16_t height = 0;

    bool isValid() const { return vg::isValid(image); }
};

// Wraps a live render-system image of width x height pixels; invalid when the adapter or the vector context
// cannot take it (not RGBA8, tables full).
VgImage wrapRenderImage(vg::Context* ctx, gfx::ResourceHandle image, std::uint32_t width,
                        std::uint32_t height);

// Uploads width x height packed RGBA8 pixels (straight alpha) into a new render-system image, premultiplied
// as the vector renderer blends, and wraps it; invalid for an empty size, a side above 65535 or full tables.
VgImage uploadImage(vg::Context* ctx, std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels);

// Rows of premultiplied RGBA8 pixels (the images the vector renderer draws and renders into) as packed rows
// of straight-alpha pixels, for the encoders.
std::vector<std::uint8_t> unpremultipliedPixels(const std::uint8_t* pixels, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t rowPitch);

// Unwraps the image and destroys an owned render-system image after the current frame; the record is reset.
void destroyImage(vg::Context* ctx, VgImage& image);

// Sampling of later draws of the image: nearest when `nearest`, else linear.
void setImageFilter(const VgImage& image, bool nearest);

} // namespace app
