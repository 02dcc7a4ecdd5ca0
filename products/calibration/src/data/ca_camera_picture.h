#pragma once
// The camera's decoded pictures as one RGBA render-system image: each picture's luma and chroma planes are
// converted by the image processing into an image of the picture's size, which is made again only when the
// size changes. The calibration's views, snapshots and pages draw and read that image.
//
// Without the image processing services the luma plane is handed out as it is (a grey picture that
// snapshots cannot read back).
//
// Main thread only (the render system's resource and image processing calls).

#include "gfx/gfx_fwd.h"
#include "gfx/processing_target_image.h"
#include "sys/thread_checker.h"
#include "video/video_fwd.h"

#include <cstdint>

class CaCameraPicture {
public:
    CaCameraPicture() = default;
    ~CaCameraPicture();
    CaCameraPicture(const CaCameraPicture&) = delete;
    CaCameraPicture& operator=(const CaCameraPicture&) = delete;

    void setServices(gfx::ImageProcessing* processing, gfx::ImageProcessingConvert* convert);
    // The render-system image showing `picture`; 0 when it could not be made (tried again next picture).
    uint32_t convert(const video::VideoFrame& picture);
    // Lets the image and its target go.
    void release();

    uint32_t image() const { return picture_.image; }

private:
    gfx::ImageProcessing* processing_ = nullptr;
    gfx::ImageProcessingConvert* convert_ = nullptr;
    gfx::ProcessingTargetImage picture_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
