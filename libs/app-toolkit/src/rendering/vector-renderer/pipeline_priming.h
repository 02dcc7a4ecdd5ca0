#pragma once

#include "sys/thread_checker.h"
#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"

#include <vector>

// A software rasterizer (Mesa's llvmpipe) builds the machine code of a pipeline at the first draw with each
// combination of state it keys its code on: the target's attachments (with or without a depth-stencil
// image), the texture's format and whether each of its sides is a power of two, the sampler's filter. A
// paint or picture that a screen shows for the first time then costs tens of milliseconds in the middle of a
// transition. Priming draws every paint kind and every such texture shape once into two small surfaces
// (one with a depth-stencil image, one without) that are released afterwards, so that these builds happen
// before the window's first frame. Nothing of it reaches the screen.
//
// Thread: the window's main thread. draw inside a frame after prepareFrame and before beginDraw; release
// after the frame was executed (a surface released earlier takes its drawings with it).
class UIPipelinePriming {
public:
    UIPipelinePriming() = default;
    UIPipelinePriming(const UIPipelinePriming&) = delete;
    UIPipelinePriming& operator=(const UIPipelinePriming&) = delete;
    ~UIPipelinePriming();

    void draw(UIDrawContext& context);
    void release();

private:
    UIDrawContext* context_ = nullptr;
    std::vector<UISurfaceHandle> surfaces_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
