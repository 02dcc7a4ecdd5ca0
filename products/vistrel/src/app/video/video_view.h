#pragma once
// The view that shows one camera video: it converts the video's newest decoded frame into a picture the user
// interface can draw (once per frame number), draws it through the video toolkit's view control (the
// region-of-interest instance with the layers its owner adds), routes pointer and wheel input to the
// control, keeps the camera's PTZ preset names and shows the connection state on a status cover.
//
// The owner creates the view, attaches a video, registers itself as delegate and calls onRunLoopUpdate once
// per frame. Pan-tilt-zoom control and the analytics overlay can be switched on by the owner.
//
// Thread: main thread only.
#include "gfx/gfx_fwd.h"
#include "gfx/processing_target_image.h"
#include "sys/thread_checker.h"
#include "ui/activity_indicator.h"
#include "ui/image.h"
#include "ui/label.h"
#include "ui/pinch_gesture_recognizer.h"
#include "ui/text_id.h"
#include "ui/view.h"
#include "utils/fixed_function.h"
#include "video/session/video_manager.h"
#include "video/video_frame.h"
#include "video/view/dewarp_video_view_state.h"
#include "video/view/vca_display.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_ptz_states.h"
#include "video/view/video_view_roi_state.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace app {

class UIVideoView;

// The image-processing services the view converts frames with.
struct VideoViewServices {
    gfx::ImageProcessing* imageProcessing = nullptr;
    gfx::ImageProcessingConvert* convert = nullptr;
    // Fisheye dewarping; without it the dewarp views show nothing of the picture.
    gfx::ImageProcessingDewarp* dewarp = nullptr;
};

class UIVideoViewVideoDelegate {
public:
    virtual ~UIVideoViewVideoDelegate() = default;
    // Before a new frame is converted; a non-zero `handled` skips converting it when a picture exists.
    virtual void onVideoFrame(UIVideoView& view, const video::VideoFrame& frame, uint32_t& handled) = 0;
    // After the status cover took the status.
    virtual void onVideoEvent(UIVideoView& view, const video::VideoStatusEvent& status) = 0;
};

struct VideoProcessingMode {
    uint32_t mode = 0; // 0 plain picture, 1 focus peaking
    uint32_t parameters[3] = {};
};

struct VideoPreset {
    std::u16string name;
    uint32_t id = 0;
    float valueA = 0;
    float valueB = 0;
};

class UIVideoViewStatusCoverView : public ui::UIView {
public:
    UIVideoViewStatusCoverView(math::vec2 position, UISize size);
    ~UIVideoViewStatusCoverView() override;

    void setStatus(const video::VideoStatusEvent& status);
    void onLayout(const ui::UILayoutRecord& record) override;

    // The string id of the message shown (0: none) and whether the cover is shown.
    ui::TextId messageId() const { return messageId_; }
    bool isShown() const { return shown_; }
    int indicatorMode() const { return indicatorMode_; }

private:
    void setMessage(int indicatorMode, ui::TextId stringId);
    void setIndicatorMode(int mode);
    void show(bool on);

    std::shared_ptr<ui::UIActivityIndicatorView> indicator_;
    std::shared_ptr<ui::UILabel> messageLabel_;
    std::shared_ptr<ui::UILabel> iconLabel_;
    ui::TextId messageId_{};
    int indicatorMode_ = 0;
    bool shown_ = false;
    uint64_t fade_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};

class UIVideoView : public ui::UIView {
public:
    UIVideoView(const VideoViewServices& services, math::vec2 position, UISize size);
    ~UIVideoView() override;

    void setVideo(video::IVideo* video);
    void setVideoDelegate(UIVideoViewVideoDelegate* delegate) {
        KV_ASSERT_OWNER_THREAD(thread_);
        delegate_ = delegate;
    }
    video::VideoViewControl& getViewControl() { return control_; }
    int onRunLoopUpdate(int32_t elapsedMilliseconds);
    void setPTZEnabled(bool on);
    bool isPTZEnabled() const { return ptzState_.isEnabled(); }
    void setAnalyticsOverlayEnabled(bool on) {
        KV_ASSERT_OWNER_THREAD(thread_);
        vcaDisplay_.setEnabled(on);
    }
    // {centre x, centre y, width, height} in source coordinates, or null to reset.
    void setRegionOfInterest(const float* region);
    void setProcessingMode(const VideoProcessingMode* mode);
    UIRect getVideoContentRect() const;
    // The current frame fitted into the requested size (aspect kept); empty without a video or a frame.
    ui::UIImage createSnapshot(UISize requested);
    // The same picture as 0xAABBGGRR pixels, rows top to bottom; empty (and 0 x 0) when there is none.
    std::vector<uint32_t> createSnapshotPixels(UISize requested, uint32_t& width, uint32_t& height);
    const VideoPreset* findPreset(uint32_t id) const;
    const std::vector<VideoPreset>& presets() const { return presets_; }
    // Called on the main thread each time the video has announced its pre-positions (the table may have
    // changed); an empty callback stops the calls.
    using PrePositionCallback = utils::FixedFunction<void()>;
    void setPrePositionCallback(PrePositionCallback callback) {
        KV_ASSERT_OWNER_THREAD(thread_);
        prePositionCallback_ = std::move(callback);
    }
    UIVideoViewStatusCoverView& statusCover() { return *statusCover_; }
    video::VideoViewROIState& roiState() { return *roiState_; }
    uint64_t convertedFrames() const { return convertedFrames_; }
    int bitmapImage() const { return static_cast<int>(bitmap_.image); }
    // Whether a fisheye lens was found in the frames' metadata: 1 pending, 2 fisheye, 3 no fisheye.
    uint32_t fisheyeDetection() const { return dewarpDetection_; }
    // Dewarped views of a fisheye picture in place of the plain picture, laid out by one of the dewarp
    // layouts (0 whole circle, 1 one virtual PTZ view, 2 four, 3 to 5 panoramas, 6 panorama and two PTZ
    // views, 7 the lens set-up).
    void setDewarpEnabled(bool on);
    bool isDewarpEnabled() const { return dewarpEnabled_; }
    // Selects the dewarped views; any mode but 0 also switches dewarping on. A mode that is no layout (8: a
    // request the fisheye detection took over) leaves the views as they are.
    void setDewarpMode(uint32_t mode);
    uint32_t requestedDewarpMode() const { return requestedDewarpMode_; }
    // The picture alone fitted into the view (centred, letterboxed), without view instances or layers.
    void setFitMode(bool on) {
        KV_ASSERT_OWNER_THREAD(thread_);
        fitMode_ = on;
        setNeedsDisplay(false);
    }
    bool fitMode() const { return fitMode_; }
    // The largest rectangle of the content's aspect centred in a view of that size (whole pixels across).
    static video::ViewRect fitRect(math::vec2 view, math::vec2 content);
    video::DewarpVideoViewState* dewarpState() const { return dewarpState_.get(); }
    // Two fingers over the dewarped views zoom the view under them.
    const ui::PinchGestureRecognizer& pinchRecognizer() const { return pinch_; }
    const video::DewarpVideoViewStateCompositingDefault& dewarpCompositing() const {
        return dewarpCompositing_;
    }

    utils::FixedFunction<void(uint8_t)> analyticsObjectCallback;

    void onDraw(UIDrawContext& context) override;
    void onLayout(const ui::UILayoutRecord& record) override;
    bool onEvent(const ui::UIEvent& event) override;
    bool onPointerDown(const ui::UIEvent& event) override;
    void onPointerMove(const ui::UIEvent& event) override;
    void onPointerUp(const ui::UIEvent& event) override;
    bool onPointerHover(const ui::UIEvent& event) override;
    void onPointerCancel(const ui::UIEvent& event) override;
    void releaseGraphicsResources() override;

    static void onStatus(void* user, video::Video* video, const video::VideoStatusEvent& status);
    static void onPresetEvent(void* user, uint32_t id, const char16_t* name, float valueA, float valueB,
                              uint8_t valid);

private:
    bool dispatchPointer(const ui::UIEvent& event, bool insideTest);
    void releaseBitmap();
    // 4 while dewarping is on with a requested mode, else 1.
    uint32_t bitmapLayerCount() const;
    // The size the frame is converted at: the size the picture takes on the screen, in pixels, where that is
    // smaller than the frame, else the frame's own.
    struct BitmapSize {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    BitmapSize bitmapSize(const video::VideoFrame& frame) const;
    bool ensureBitmap(const video::VideoFrame& frame);
    void convertFrame(const video::VideoFrame& frame);
    void detectFisheye(const video::VideoFrame& frame);
    video::VideoViewDrawParams drawParams(const video::VideoFrame& frame, math::vec2 size,
                                          uint32_t pass) const;
    bool usesBitmap(const video::VideoFrame& frame) const;
    void renderDewarp(const video::VideoFrame& frame);
    bool filterDewarpEvent();
    void dispatchPinchEvent(const ui::UIEvent& event, uint32_t kind);
    video::DewarpVideoViewState& ensureDewarpState();

    // The render images the dewarp views are composited into.
    class DewarpTargets : public video::DewarpTargetImages {
    public:
        gfx::ResourceHandle createTargetImage(uint32_t width, uint32_t height) override;
        void destroyTargetImage(gfx::ResourceHandle image) override;
    };

    VideoViewServices services_;
    video::VCADisplay vcaDisplay_;
    video::IVideo* video_ = nullptr;
    video::VideoViewControl control_;
    video::VideoViewDrawStyleDefault drawStyle_;
    video::ViewInstanceSet instances_;
    video::VideoViewROIState* roiState_ = nullptr;
    video::VideoViewROIStateDrawStyleDefault roiDrawStyle_;
    video::VideoViewPTZState ptzState_{&vcaDisplay_};
    video::VideoViewRelativePTZControlState relativePtzState_;
    video::VideoViewRelativePTZControlStateDrawStyleDefault joystickDrawStyle_;
    video::ViewRect frameRect_ = video::kEmptyViewRect;
    math::vec2 contentSize_{0, 1};
    gfx::ProcessingTargetImage bitmap_;
    std::vector<VideoPreset> presets_;
    PrePositionCallback prePositionCallback_;
    math::vec2 viewSize_{0, 0};
    bool hasFrame_ = false;
    std::shared_ptr<UIVideoViewStatusCoverView> statusCover_;
    int64_t lastFrameNumber_ = -1;
    VideoProcessingMode processing_;
    UIVideoViewVideoDelegate* delegate_ = nullptr;
    uint32_t dewarpDetection_ = 1;
    uint64_t convertedFrames_ = 0;
    std::unique_ptr<video::VideoFrame> frame_;
    DewarpTargets dewarpTargets_;
    video::DewarpVideoViewStateCompositingDefault dewarpCompositing_;
    std::unique_ptr<video::DewarpVideoViewState> dewarpState_;
    bool dewarpEnabled_ = false;
    uint32_t requestedDewarpMode_ = 0;
    bool fitMode_ = false;
    ui::PinchGestureRecognizer pinch_;
    // The pointer event being dispatched to the control, in view coordinates; the dewarp state's event
    // filter hands it to the pinch recogniser.
    const ui::UIEvent* pointerEvent_ = nullptr;
    // The thread it lives on, asserted where calls and the video's callbacks arrive.
    sys::ThreadChecker thread_;
};

} // namespace app
