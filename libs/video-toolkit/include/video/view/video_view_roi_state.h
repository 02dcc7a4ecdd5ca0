#pragma once
// The view instance of a plain video view: the frame letterboxed in its bounds, zoomed and panned with the
// wheel, drags and pinches through a region-of-interest zoom, with a small overview of the whole frame while
// the user zooms. The visible region goes to the video so that cameras that can stream a region do so.
//
// Thread: main thread only.
#include "math/touch_transform.h"
#include "sys/thread_checker.h"
#include "video/session/ptz_controller.h"
#include "video/view/video_view_control.h"

namespace video {

class VideoViewROIState : public ViewInstance {
public:
    class DrawStyle {
    public:
        virtual ~DrawStyle() = default;
        virtual void drawZoomIndicator(const VideoViewROIState& state, gfx::ICanvas* canvas, float alpha,
                                       const ViewRect& visible, const ViewRect& overview) = 0;
    };

    static constexpr float kIndicatorSeconds = 1.5f;

    explicit VideoViewROIState(const ViewInstanceDescriptor& descriptor);

    ViewRect getPictureRect() const override { return contentRect_; }
    void toSource(const math::vec2* points, size_t count, math::vec2* out) const override;
    size_t fromSource(const math::vec2* points, size_t count, math::vec2* out) const override;
    bool handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) override;
    int draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) override;
    bool update(float seconds) override;
    void onBoundsChanged(int row, int columnEnd) override;
    void reset() override;

    void setDrawStyle(DrawStyle* style) { drawStyle_ = style; }
    void resetZoom();
    // A region in source coordinates; (0, 0, 1, 1) resets.
    void zoomTo(float left, float top, float width, float height);

    ui::RegionOfInterestZoom& zoom() { return zoom_; }
    float indicatorTime() const { return indicatorTime_; }
    const float* transform() const { return transform_; }

private:
    static bool forwardRegion(void* user, const ui::RegionOfInterestReport& report);

    ui::RegionOfInterestZoom zoom_;
    float indicatorTime_ = 0;
    float sourceAspect_ = 0;
    int32_t modeSign_ = 0;
    DrawStyle* drawStyle_ = nullptr;
    ViewRect contentRect_;
    float transform_[6] = {1, 0, 0, 1, 0, 0};
    RegionOfInterest lastRegion_;
    bool regionSent_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

class VideoViewROIStateDrawStyleDefault : public VideoViewROIState::DrawStyle {
public:
    void drawZoomIndicator(const VideoViewROIState& state, gfx::ICanvas* canvas, float alpha,
                           const ViewRect& visible, const ViewRect& overview) override;
};

} // namespace video
