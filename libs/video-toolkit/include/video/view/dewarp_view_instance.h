#pragma once
// The view instances of a dewarped fisheye video: a virtual PTZ view looking in a chosen direction, an
// unwrapped panorama, and the whole circle with the lens editor. Each keeps the record that its GPU dewarp
// job is built from (gfx::DewarpVirtualPTZParams or gfx::DewarpPanoramaParams: the very records the dewarp
// stages read), maps points between its view and the source picture through the dewarp geometry
// (math/dewarp.h), and reports the source region it shows to the camera.
//
// Kinds: 4 virtual PTZ, 8 panorama, 16 whole circle. Events arrive in view pixels.
//
// Thread: main thread only.
#include "gfx/image_processing_dewarp.h"
#include "math/dewarp.h"
#include "sys/thread_checker.h"
#include "video/video_fwd.h"
#include "video/view/video_view_control.h"

#include <cstdint>

namespace video {

inline constexpr uint64_t kDewarpInstancePTZ = 4;
inline constexpr uint64_t kDewarpInstancePanorama = 8;
inline constexpr uint64_t kDewarpInstanceOriginal = 16;

// What a dewarp instance needs to render its share of one frame.
struct DewarpFrameInfo {
    math::vec2 sourceSize{0, 0}; // pixels
    gfx::ResourceHandle source;
    gfx::ResourceHandle secondSource;
    ViewRect crop{0, 0, 1, 1}; // of the source, 0..1
    const VideoFrame* frame = nullptr;
    float displayScale = 1.0f;
};

class DewarpViewInstance : public ViewInstance {
public:
    // A dewarp view's parameters (getParameters and a spare 0) as 16 bytes under the tag "data".
    class DewarpData : public ViewInstanceData {
    public:
        float values[4] = {0, 0, 0, 0};

        bool write(io::Archiver& archive) const override;
        // A record of another size or with a value that is not a finite number is damaged.
        bool read(io::Unarchiver& archive) override;
    };

    DewarpViewInstance(const ViewInstanceDescriptor& descriptor,
                       DewarpVideoViewStateCompositing* compositing);

    // The view's mappings between its own 0..1 coordinates and source points; the view control and the
    // layers reach them as toSource and fromSource.
    virtual void viewToSource(const math::vec2* points, size_t count, math::vec2* out) const = 0;
    // Returns how many points were written to the front of `out` (points that do not map are left out).
    virtual size_t sourceToView(const math::vec2* points, size_t count, math::vec2* out) const = 0;
    void toSource(const math::vec2* points, size_t count, math::vec2* out) const final {
        viewToSource(points, count, out);
    }
    size_t fromSource(const math::vec2* points, size_t count, math::vec2* out) const final {
        return sourceToView(points, count, out);
    }

    std::unique_ptr<ViewInstanceData> createData() const override;
    // Takes the parameters of a DewarpData; any other data changes nothing.
    void setData(const ViewInstanceData* data) override;

    virtual void getParameters(float out[3]) const = 0;
    virtual void setParameters(const float values[3]) = 0;
    // Bounds in the source of the view's corners and edge midpoints, clamped to 0..1.
    virtual ViewRect sourceBounds() const;
    virtual void beginMove() {}
    virtual bool moveBy(float pan, float tilt, float zoom, bool requireMotion);
    virtual void endMove() {}
    virtual bool setPosition(float pan, float tilt, float zoom);
    virtual bool getPosition(float& pan, float& tilt, float& zoom) const;
    virtual bool getPositionRange(math::vec2& pan, math::vec2& tilt, math::vec2& zoom) const;
    virtual void setLensData(const math::DewarpLensData* data) = 0;
    virtual void layoutChanged() {}
    virtual void refreshRegion() {}
    // Fills the job record's header from the frame and hands the job to the compositing.
    virtual void render(const DewarpFrameInfo& info) { (void)info; }

    void onBoundsChanged(int row, int columnEnd) override;

    uint64_t kind() const { return descriptor_.kind; }
    const math::DewarpLensData* lensData() const { return lensData_; }
    void setOverlay(bool on) { overlay_ = on; }
    bool overlay() const { return overlay_; }
    int32_t regionIndex() const { return regionIndex_; }
    void setRegionIndex(int32_t index) { regionIndex_ = index; }
    bool regionReporting() const { return regionReporting_; }
    void setRegionReporting(bool on) { regionReporting_ = on; }
    // For tests and callers without a view control.
    void setVideo(IVideo* video) { video_ = video; }
    void setBounds(const ViewRect& bounds);
    float viewAspect() const;
    const ViewRect& renderRect() const { return renderRect_; }

protected:
    // Sends the region that sourceBounds covers as the instance's region of interest.
    void reportRegion(bool immediate);
    // Works out the source and region rectangles from the frame's sub-view records; true with a video.
    void frameRects(const DewarpFrameInfo& info, ViewRect& source, float region[4]) const;
    // Places one frame's dewarp job (virtual PTZ or panorama parameters): the render rectangle in the
    // target's pixels, and the job's pictures, its window into the source and the source rectangle in the
    // source's pixels.
    template<class DewarpJob>
    void placeJob(const DewarpFrameInfo& info, DewarpJob& job) {
        renderRect_ = {bounds_.left * info.displayScale, bounds_.top * info.displayScale,
                       bounds_.right * info.displayScale, bounds_.bottom * info.displayScale};
        ViewRect source;
        frameRects(info, source, job.viewWindow);
        job.source = info.source;
        job.secondImage = info.secondSource;
        job.sourceRect = {static_cast<int32_t>(source.left * info.sourceSize.x),
                          static_cast<int32_t>(source.top * info.sourceSize.y),
                          static_cast<int32_t>(source.right * info.sourceSize.x),
                          static_cast<int32_t>(source.bottom * info.sourceSize.y)};
    }
    // Clips the canvas to the view's bounds, and takes that clip off again.
    void pushBoundsClip(gfx::ICanvas* canvas) const;
    void popBoundsClip(gfx::ICanvas* canvas) const;
    // Draws the region of the compositing's picture that this view rendered into, over its bounds.
    void drawCompositedPicture(VideoViewDrawStyle* style, const VideoViewDrawParams& params) const;

    DewarpVideoViewStateCompositing* compositing_;
    const math::DewarpLensData* lensData_ = nullptr;
    bool overlay_ = false;
    int32_t regionIndex_ = -1;
    bool regionReporting_ = false;
    ViewRect renderRect_;

private:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

class DewarpViewInstancePTZ : public DewarpViewInstance {
public:
    DewarpViewInstancePTZ(const ViewInstanceDescriptor& descriptor,
                          DewarpVideoViewStateCompositing* compositing);

    bool addShape(VideoViewDrawStyle* style, const VideoViewShape& shape) override;
    void viewToSource(const math::vec2* points, size_t count, math::vec2* out) const override;
    size_t sourceToView(const math::vec2* points, size_t count, math::vec2* out) const override;
    bool handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) override;
    void beginDraw(gfx::ICanvas* canvas) override;
    int draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) override;
    void endDraw(gfx::ICanvas* canvas) override;

    void getParameters(float out[3]) const override;
    void setParameters(const float values[3]) override;
    void beginMove() override { moving_ = true; }
    bool moveBy(float pan, float tilt, float zoom, bool requireMotion) override;
    void endMove() override;
    bool setPosition(float pan, float tilt, float zoom) override;
    bool getPosition(float& pan, float& tilt, float& zoom) const override;
    bool getPositionRange(math::vec2& pan, math::vec2& tilt, math::vec2& zoom) const override;
    void setLensData(const math::DewarpLensData* data) override;
    void layoutChanged() override;
    void refreshRegion() override;
    void render(const DewarpFrameInfo& info) override;

    const math::DewarpViewPlane& plane() const { return plane_; }
    const gfx::DewarpVirtualPTZParams& job() const { return job_; }
    math::DewarpMountMode mode() const { return static_cast<math::DewarpMountMode>(job_.mountMode); }
    float minFieldOfView() const { return minFieldOfView_; }
    float maxFieldOfView() const { return maxFieldOfView_; }
    bool moving() const { return moving_; }

private:
    void buildPlane(math::DewarpViewPlane& plane, const math::vec3& centre) const;
    void limitFieldOfView(math::DewarpViewPlane& plane) const;
    // Keeps a trial plane inside the lens field; false when refused. `limited` tells whether a limit was met.
    bool constrain(const math::DewarpViewPlane& trial, math::vec2 point, bool steering, bool apply,
                   math::vec3& centre, bool& limited) const;
    void applyCentre(const math::vec3& centre);
    math::vec3 directionAt(math::vec2 viewPoint, bool lensFrame) const;
    void startDrag(math::vec2 viewPoint, bool steering, bool keepRadius);
    bool wheel(const VideoViewEvent& event, math::vec2 viewPoint, bool steering);

    float minFieldOfView_ = 0.7853982f;
    float maxFieldOfView_ = 2.3561945f;
    gfx::DewarpVirtualPTZParams job_;
    math::DewarpLens lens_;
    math::DewarpViewPlane plane_;
    math::vec3 centre_{0, 0.25f, 1};
    bool moving_ = false;
    bool recentred_ = false;
    math::vec2 dragAnchor_{0, 0};
    math::vec3 dragStart_{0, 0, 0};
    float dragRadius_ = 0;
};

class DewarpViewInstancePanorama : public DewarpViewInstance {
public:
    DewarpViewInstancePanorama(const ViewInstanceDescriptor& descriptor,
                               DewarpVideoViewStateCompositing* compositing);

    uint64_t capabilities() const override { return kDewarpInstancePTZ; }
    bool addShape(VideoViewDrawStyle* style, const VideoViewShape& shape) override;
    void viewToSource(const math::vec2* points, size_t count, math::vec2* out) const override;
    size_t sourceToView(const math::vec2* points, size_t count, math::vec2* out) const override;
    bool handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) override;
    void beginDraw(gfx::ICanvas* canvas) override;
    int draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) override;
    void endDraw(gfx::ICanvas* canvas) override;

    void getParameters(float out[3]) const override;
    void setParameters(const float values[3]) override;
    ViewRect sourceBounds() const override;
    void setLensData(const math::DewarpLensData* data) override;
    void layoutChanged() override { updateView(false); }
    void refreshRegion() override;
    void render(const DewarpFrameInfo& info) override;

    // How much of the turn the view shows.
    float coverage() const;
    void setPanoramaOnly(bool on) { panoramaOnly_ = on; }
    bool panoramaOnly() const { return panoramaOnly_; }
    const gfx::DewarpPanoramaParams& job() const { return job_; }
    math::DewarpPanoramaView view() const;
    math::DewarpPanoramaLens panoramaLens() const;
    bool polar() const { return job_.mountMode != 0; }

    // Splits an outline where it crosses the seam of a polar panorama: up to two paths of view pixels.
    struct SeamPaths {
        math::vec2 points[2][168];
        size_t counts[2] = {0, 0};
        int crossings = 0;
    };
    void splitAtSeam(const math::vec2* viewPoints, size_t count, bool closed, SeamPaths& out) const;

private:
    void updateView(bool immediate);

    gfx::DewarpPanoramaParams job_;
    math::vec2 lastPoint_{0, 0};
    bool panoramaOnly_ = false;
};

class DewarpViewInstanceOriginal : public DewarpViewInstance {
public:
    enum class EditMode : int { None = 0, Radius = 1, Centre = 2, Scale = 3, Rotation = 5 };

    DewarpViewInstanceOriginal(const ViewInstanceDescriptor& descriptor,
                               DewarpVideoViewStateCompositing* compositing);

    uint64_t capabilities() const override { return kDewarpInstancePTZ | kDewarpInstancePanorama; }
    ViewRect getPictureRect() const override { return frameRect_; }
    void viewToSource(const math::vec2* points, size_t count, math::vec2* out) const override;
    size_t sourceToView(const math::vec2* points, size_t count, math::vec2* out) const override;
    bool handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) override;
    int draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) override;

    void getParameters(float out[3]) const override;
    void setParameters(const float values[3]) override { (void)values; }
    void setLensData(const math::DewarpLensData* data) override;

    void setState(DewarpVideoViewState* state) { state_ = state; }
    // The fitted picture for a source of the given aspect (width / height).
    void fitFrame(float sourceAspect);
    EditMode editMode() const { return editMode_; }
    math::vec2 centre() const { return centre_; }
    float radius() const { return radius_; }
    float scale() const { return scale_; }
    const float (*rotation() const)[3] { return rotation_; }

private:
    void pointerMetrics(math::vec2 point, math::vec2& relative, float& distance, float& angle) const;
    math::vec2 handlePoint() const;
    void writeLens();

    DewarpVideoViewState* state_ = nullptr;
    ViewRect frameRect_;
    math::vec2 centre_{0.5f, 0.5f};
    float radius_ = 0.5f;
    float aspect_ = 1.0f;
    float scale_ = math::kDewarpIdealLensScale;
    float rotation_[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    EditMode editMode_ = EditMode::None;
    math::vec2 lastPoint_{0, 0};
    float lastDistance_ = 0;
    float lastAngle_ = 0;
    float handleHalfAngle_ = 0.15f;
    float handleDirection_ = -1.5707964f;
};

} // namespace video
