#pragma once

#include "gfx/gfx_fwd.h"
#include "math/types.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"

#include <cstdint>

// Moves the camera of a render view from the input its UIRenderView receives. The render view hands every
// pointer, wheel and key event to its current controller together with its rectangle in window points
// (x0, y0, x1, y1) and the render view whose camera the controller moves, and calls update once per frame
// from the run loop. Every operation answers false (not consumed) and does nothing unless overridden.
//
// Thread: main thread only.

namespace ui {

class CameraController {
public:
    virtual ~CameraController() = default;

    virtual bool handlePointerDown(const UIEvent& event, const math::vec4& rect, gfx::RenderView* view);
    virtual bool handlePointerMove(const UIEvent& event, const math::vec4& rect, gfx::RenderView* view);
    virtual bool handlePointerUp(const UIEvent& event, const math::vec4& rect, gfx::RenderView* view);
    virtual bool handleScroll(const UIEvent& event, const math::vec4& rect, gfx::RenderView* view);
    virtual bool handleKey(const UIEvent& event, bool pressed, const math::vec4& rect, gfx::RenderView* view);
    // elapsedMs: the time since the previous frame; sinceStartMs: the run loop's time since the start.
    virtual void update(std::uint32_t elapsedMs, std::uint64_t sinceStartMs, gfx::RenderView* view);
    // `other` is the controller that was current before (onAttached) or becomes current (onDetached).
    virtual void onAttached(gfx::RenderView* view, CameraController* other);
    virtual void onDetached(gfx::RenderView* view, CameraController* other);

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
