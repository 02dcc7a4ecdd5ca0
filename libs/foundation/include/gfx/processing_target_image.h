#pragma once
// A render-system image with an image processing target that draws into it, keeping what it holds: the
// place a converted or processed picture is drawn into and then shown from. It is made again only when the
// size or the layer count asked for changes.
//
// Main thread only (the image processing it draws through lives there), asserted where calls arrive.

#include "gfx/gfx_fwd.h"
#include "gfx/rhi/rhi_format.h"
#include "sys/thread_checker.h"

#include <cstdint>

namespace gfx {

struct ProcessingTargetImage {
    std::uint32_t image = 0;
    ImageProcessingTarget* target = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layers = 0;

    // Makes the image and its target at this size and layer count unless they already have them; false when
    // either could not be made (the resource tables are full: the caller tries again later), with nothing
    // held. A job drawn into the target fills every layer.
    bool ensure(ImageProcessing& processing, std::uint32_t w, std::uint32_t h, ERHIFormat format,
                std::uint32_t usage, std::uint32_t layerCount = 1);
    // Lets the target (through `processing`, when given) and the image go.
    void release(ImageProcessing* processing);

private:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};

} // namespace gfx
