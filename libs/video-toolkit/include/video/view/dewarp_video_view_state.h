#pragma once
// The overlay state of a video view that turns one fisheye video into a layout of dewarped views: it owns
// the camera's lens data and keeps it current from the lens curve and orientation of the frames, builds the
// layout's view instances, renders them through the GPU dewarp stages into one compositing target, lets
// the joystick steer the virtual PTZ view under the finger and exposes per-view pan, tilt and zoom by index.
//
// Thread: main thread only.
#include "gfx/image_processing_dewarp.h"
#include "math/dewarp.h"
#include "sys/thread_checker.h"
#include "utils/fixed_function.h"
#include "video/view/dewarp_view_instance.h"
#include "video/view/video_view_ptz_states.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace video {

// Receives each view's dewarp job and composites the results into one target image.
class DewarpVideoViewStateCompositing {
public:
    virtual ~DewarpVideoViewStateCompositing() = default;
    virtual void setProcessors(gfx::ImageProcessing* processing, gfx::ImageProcessingDewarp* dewarp) = 0;
    virtual void releaseTarget() = 0;
    virtual bool isReady() const = 0;
    virtual void submitPanoramaJob(const gfx::DewarpPanoramaParams& job, const ViewRect& destination) = 0;
    virtual void submitPTZJob(const gfx::DewarpVirtualPTZParams& job, const ViewRect& destination) = 0;
    virtual gfx::ResourceHandle targetImage() const = 0;
    virtual ViewRect targetSize() const = 0; // (0, 0, width, height)
    virtual void ensureTarget(math::vec2 size, float scale) = 0;
};

// Creates and releases the target's render image; the render system's host supplies it.
class DewarpTargetImages {
public:
    virtual ~DewarpTargetImages() = default;
    virtual gfx::ResourceHandle createTargetImage(uint32_t width, uint32_t height) = 0;
    virtual void destroyTargetImage(gfx::ResourceHandle image) = 0;
};

class DewarpVideoViewStateCompositingDefault : public DewarpVideoViewStateCompositing {
public:
    ~DewarpVideoViewStateCompositingDefault() override;
    void setProcessors(gfx::ImageProcessing* processing, gfx::ImageProcessingDewarp* dewarp) override;
    void releaseTarget() override;
    bool isReady() const override { return processing_ != nullptr; }
    void submitPanoramaJob(const gfx::DewarpPanoramaParams& job, const ViewRect& destination) override;
    void submitPTZJob(const gfx::DewarpVirtualPTZParams& job, const ViewRect& destination) override;
    gfx::ResourceHandle targetImage() const override { return image_; }
    ViewRect targetSize() const override;
    // Sides of at least 64, rounded up to multiples of 64; kept while each side fits and is used by more
    // than half.
    void ensureTarget(math::vec2 size, float scale) override;

    void setTargetImages(DewarpTargetImages* images) { images_ = images; }
    uint32_t jobsSubmitted() const { return jobsSubmitted_; }

private:
    void queue(gfx::ImageProcessingJobId job, const ViewRect& destination);

    gfx::ImageProcessing* processing_ = nullptr;
    gfx::ImageProcessingDewarp* dewarp_ = nullptr;
    DewarpTargetImages* images_ = nullptr;
    gfx::ImageProcessingTarget* target_ = nullptr;
    gfx::ResourceHandle image_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t jobsSubmitted_ = 0;
};

class DewarpViewInstanceFactory : public ViewInstanceFactory {
public:
    explicit DewarpViewInstanceFactory(DewarpVideoViewStateCompositing* compositing)
        : compositing_(compositing) {}
    // Kinds 4, 8 and 16; none for any other kind.
    // With data the instance takes its parameters from it.
    ViewInstance* create(const ViewInstanceDescriptor& descriptor, const ViewInstanceData* data) override;
    void destroy(ViewInstance* instance) override;

private:
    DewarpVideoViewStateCompositing* compositing_;
};

// Layout entry kinds.
inline constexpr uint16_t kDewarpLayoutOriginal = 0;
inline constexpr uint16_t kDewarpLayoutPTZ = 1;
inline constexpr uint16_t kDewarpLayoutPanorama = 2;

inline constexpr uint32_t kDewarpLayoutHasLens = 1;
inline constexpr uint32_t kDewarpLayoutEdit = 2;
inline constexpr uint8_t kDewarpMountAuto = 3;
inline constexpr uint32_t kDewarpLayoutPresetCount = 8;

struct DewarpLayoutEntry {
    uint16_t kind = kDewarpLayoutOriginal;
    uint8_t column = 0, row = 0, columnSpan = 1, rowSpan = 1;
    float parameters[3] = {0, 0, 0};
    float spare = 0;
};

struct DewarpLayout {
    std::vector<DewarpLayoutEntry> entries;
    uint8_t mount = kDewarpMountAuto; // 0 Wall, 2 Floor, 3 automatic, anything else Ceiling
    uint32_t flags = 0;
    math::DewarpLens lens;
};

// One of the eight presets; false (and nothing built) for any other number.
bool buildLayout(uint32_t preset, uint8_t mount, DewarpLayout& out);

class DewarpVideoViewState : public VideoViewRelativeJoystickControlState {
public:
    // Without a compositing the built-in default serves.
    explicit DewarpVideoViewState(DewarpVideoViewStateCompositing* compositing = nullptr);
    ~DewarpVideoViewState() override;
    DewarpVideoViewState(const DewarpVideoViewState&) = delete;
    DewarpVideoViewState& operator=(const DewarpVideoViewState&) = delete;

    void observeEvent(VideoViewEvent& event, ViewInstanceSet* set) override;
    bool handleEvent(VideoViewEvent& event, ViewInstanceSet* set) override;
    int draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) override;
    void setViewSize(math::vec2 size) override;
    void attach(ViewInstanceSet* set) override;
    void prepareRender(math::vec2 viewSize, const VideoViewDrawParams& params) override;
    void sendMove(float panSpeed, float tiltSpeed, float zoomSpeed, bool skipRepeats) override;
    void onPressed() override;
    void onReleased() override;

    void reset();
    bool setPositionAt(size_t index, float pan, float tilt, float zoom);
    bool getPositionAt(size_t index, float& pan, float& tilt, float& zoom) const;
    bool getPositionRangeAt(size_t index, math::vec2& pan, math::vec2& tilt, math::vec2& zoom) const;
    bool moveInstanceBy(size_t index, float pan, float tilt, float zoom);

    void setRenderServices(void* host, gfx::ImageProcessing* processing, gfx::ImageProcessingDewarp* dewarp);
    void releaseTarget() { compositing_->releaseTarget(); }
    bool editFlag() const { return editFlag_; }
    void setEditFlag(bool on);
    // The instances of the current layout, in layout order.
    ViewInstanceSet& instances() { return instances_; }
    const ViewInstanceSet& instances() const { return instances_; }
    // False for an unknown preset (the layout stays).
    bool setLayout(uint32_t preset);
    void applyLayout(const DewarpLayout& layout, bool applyLens);
    void applyLensDescription(const math::DewarpLensDescription& description, float frameAspect, bool apply);
    bool applyOrientation(const math::vec3& angles);
    void resetLens();
    void setLensGeometry(const math::DewarpLens& lens, bool tablesChanged);
    // Renders every instance's share of the frame into the compositing target.
    void render(const DewarpFrameInfo& info);

    const math::DewarpLensData& lensData() const { return lensData_; }
    bool autoMount() const { return autoMount_; }
    bool hasPTZ() const { return hasPTZ_; }
    uint32_t regionCount() const { return regionCount_; }
    DewarpViewInstancePTZ* current() const { return current_; }
    DewarpVideoViewStateCompositing* compositing() const { return compositing_; }
    bool hasOrientation() const { return orientation_.x != kNoOrientation; }

    // Touches inside the shown joystick area steer the current virtual PTZ view; mouse presses anywhere.
    void setJoystickArea(bool shown, const ViewRect& rect) {
        joystickShown_ = shown;
        joystickRect_ = rect;
    }

    // Sees every pointer event before the joystick does (the host view's pinch recogniser); an event it
    // takes counts as handled.
    using EventFilter = utils::FixedFunction<bool(VideoViewEvent&)>;
    void setEventFilter(EventFilter filter) { eventFilter_ = std::move(filter); }

    // Where the region frame lies in a view of the given size for a lens aspect.
    static ViewRect regionFrame(const ViewRect& view, float lensAspect);
    // Draws the region frame when the draw info carries the active view's outline; true when drawn.
    bool drawRegionFrame(const VideoViewDrawInfo& info) const;

private:
    static constexpr float kNoOrientation = std::numeric_limits<float>::max();

    void instancesArrived();
    void giveLensData();
    DewarpViewInstance* instanceAt(size_t index) const;

    DewarpVideoViewStateCompositingDefault builtIn_;
    DewarpVideoViewStateCompositing* compositing_;
    DewarpViewInstanceFactory factory_;
    ViewInstanceSet instances_;
    DewarpViewInstancePTZ* current_ = nullptr;
    math::DewarpLensData lensData_;
    bool editFlag_ = false;
    bool hasPTZ_ = true;
    bool autoMount_ = true;
    math::vec3 orientation_{kNoOrientation, kNoOrientation, kNoOrientation};
    math::vec2 viewSize_{0, 0};
    uint32_t regionCount_ = 0;
    bool joystickShown_ = false;
    ViewRect joystickRect_;
    void* host_ = nullptr;
    EventFilter eventFilter_;
    // The event the filter last saw in observeEvent and whether it took it.
    const VideoViewEvent* observedEvent_ = nullptr;
    bool observedTaken_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace video
