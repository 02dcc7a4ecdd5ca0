#pragma once

#include "gfx/gfx_fwd.h"
#include "gfx/render_types.h"
#include "sys/thread_checker.h"

// A software rasterizer (Mesa's llvmpipe) builds the machine code of a pipeline at its first draw with each
// combination of texture formats, sides (powers of two or not) and sampler state. The conversion of a live
// video's pictures to RGBA would then take about a hundred milliseconds when a screen shows its first
// picture. Priming converts one small picture once, shaped as the decoder's are (an R8 luma plane and two R8
// chroma planes of half its size, no side a power of two, sampled with linear filtering), into an RGBA image
// with render-target use, as a video view converts, so that this build happens before any video is shown.
// Nothing of it reaches the screen.
//
// Thread: the main thread. draw before the frame is executed; release after it was.
class VideoConversionPriming {
public:
    VideoConversionPriming() = default;
    VideoConversionPriming(const VideoConversionPriming&) = delete;
    VideoConversionPriming& operator=(const VideoConversionPriming&) = delete;
    ~VideoConversionPriming();

    // False when the picture could not be made or converted (nothing is left behind then).
    bool draw(gfx::ImageProcessing& processing, gfx::ImageProcessingConvert& convert);
    void release();

private:
    gfx::ImageProcessing* processing_ = nullptr;
    gfx::ImageProcessingTarget* target_ = nullptr;
    // Luma plane, Cb plane, Cr plane, RGBA image.
    gfx::ResourceHandle images_[4];
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
