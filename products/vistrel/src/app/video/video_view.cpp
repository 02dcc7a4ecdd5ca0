#include "video/video_view.h"

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "ui/animation.h"
#include "ui/canvas_adaptor.h"
#include "ui/draw_context.h"
#include "ui/event.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "ui/view_manager.h"
#include "utils/assert.h"
#include "utils/profiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace app {
namespace {

constexpr int32_t kVideoViewHighestOrder = 0x7FFFFFFF;
// The dewarp state sees events after the owner's layers and before the PTZ states and the analytics overlay.
constexpr int32_t kVideoViewDewarpLayerOrder = 3;
// Layers of the converted picture while dewarping with a requested mode.
constexpr uint32_t kVideoViewDewarpBitmapLayers = 4;
constexpr uint32_t kVideoViewRgbaFormat = 9;
constexpr uint32_t kVideoViewRgbaSrgbFormat = 13;
// What the video is asked to deliver: everything, or everything but bit 1 while the picture is dewarped.
constexpr uint32_t kVideoViewFeatureMask = 0xFFFF;
constexpr uint32_t kVideoViewDewarpFeatureMask = 0xFFFD;
// A dewarp request that the fisheye detection has taken over.
constexpr uint32_t kVideoViewDetectedDewarpMode = 8;

// Status kinds of the video.
enum : uint32_t {
    kVideoStatusDisconnected = 0,
    kVideoStatusWaiting = 1,
    kVideoStatusConnecting = 3,
    kVideoStatusConnectionLost = 5,
    kVideoStatusAccessDenied = 6,
    kVideoStatusAuthenticationFailed = 7,
    kVideoStatusTimeout = 8,
    kVideoStatusRunning = 9,
    kVideoStatusRecording = 11,
    kVideoStatusBandwidth = 18,
    kVideoStatusTranscoder = 19,
    kVideoStatusResolution = 21,
    kVideoStatusCodec = 22,
    kVideoStatusVideoMemory = 24,
    kVideoStatusDecoderSessions = 25,
    kVideoStatusStreaming = 26,
    kVideoStatusTalkback = 27,
};

} // namespace

// ---- status cover

UIVideoViewStatusCoverView::UIVideoViewStatusCoverView(math::vec2 position, UISize size)
    : UIView(position, size) {
    const float x = size.width;
    indicator_ = ui::makeSharedView<ui::UIActivityIndicatorView>(
        "videov0-1#UIActivityIndicatorView", math::vec2{x / 2 - 20, 52}, UISize{40, 40}, 3);
    indicator_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop |
                                    ui::kResizeCentreHorizontally);
    iconLabel_ =
        ui::makeSharedView<ui::UILabel>("videov0-2#UILabel", math::vec2{x / 2 - 24, 43}, UISize{48, 54}, u"");
    iconLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop |
                                    ui::kResizeCentreHorizontally);
    iconLabel_->setHidden(true);
    messageLabel_ = ui::makeSharedView<ui::UILabel>("videov0-3#UILabel", math::vec2{10, 80},
                                                    UISize{std::max(0.0f, x - 20), 80}, u"");
    messageLabel_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    messageLabel_->setMultiline(true);
    messageLabel_->setTextAlignment(1);
    messageLabel_->setTextColor(UIColor{1, 1, 1, 1});
    addChild(indicator_);
    addChild(iconLabel_);
    addChild(messageLabel_);
    setBackgroundColor(UIColor{0, 0, 0, 0.6f});
    setHidden(true);
    setAlpha(0);
}

void UIVideoViewStatusCoverView::setIndicatorMode(int mode) {
    indicatorMode_ = mode;
    switch (mode) {
    case 0:
        iconLabel_->setHidden(true);
        indicator_->stopAnimating();
        break;
    case 1:
        iconLabel_->setHidden(true);
        indicator_->startAnimating();
        break;
    case 2:
    case 3:
    case 4: {
        const uint32_t glyphs[] = {61, 47, 87};
        iconLabel_->setText(ui::getIconGlyph(glyphs[mode - 2]));
        iconLabel_->setHidden(false);
        indicator_->stopAnimating();
        break;
    }
    default:
        iconLabel_->setHidden(false);
        indicator_->stopAnimating();
        break;
    }
}

void UIVideoViewStatusCoverView::setMessage(int indicatorMode, ui::TextId stringId) {
    messageId_ = stringId;
    messageLabel_->setText(ui::localized(stringId));
    setIndicatorMode(indicatorMode);
}

UIVideoViewStatusCoverView::~UIVideoViewStatusCoverView() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (fade_ != 0) {
        ui::UIAnimation::manager().stopAnimation(fade_);
    }
}

// Fades in over 0.4 s (starting a fifth in), or out, hiding the cover once the fade finished normally.
void UIVideoViewStatusCoverView::show(bool on) {
    shown_ = on;
    if ((getAlpha() != 0) == on) {
        return;
    }
    if (fade_ != 0) {
        ui::UIAnimation::manager().stopAnimation(fade_);
    }
    if (on) {
        fade_ = ui::UIAnimation::animate(
            ui::UIAnimation::manager(), 0.4f,
            [this](ui::UIAnimationController* controller) {
                controller->setRelativeStartTime(0.2f);
                setHidden(false);
                setAlpha(1.0f);
            },
            {}, ui::UIEasing::CubicInOut, 10, this);
    } else {
        fade_ = ui::UIAnimation::animate(
            ui::UIAnimation::manager(), 0.4f, [this](ui::UIAnimationController*) { setAlpha(0.0f); },
            [this](ui::UIAnimationResult result, ui::UIAnimationTrack*) {
                if (result == ui::UIAnimationResult::EAS_Completed) {
                    setHidden(true);
                }
            },
            ui::UIEasing::CubicInOut, 10, this);
    }
    setNeedsDisplay(false);
}

void UIVideoViewStatusCoverView::setStatus(const video::VideoStatusEvent& status) {
    KV_ASSERT_OWNER_THREAD(thread_);
    struct Message {
        uint32_t kind;
        ui::TextId id;
        int mode;
    };
    static const Message messages[] = {
        {kVideoStatusDisconnected, ui::TextId::DisconnectedVideo, 3},
        {kVideoStatusWaiting, ui::TextId::WaitingCameraBecomeAvailable, 1},
        {kVideoStatusConnecting, ui::TextId::ConnectingVideo, 1},
        {kVideoStatusConnectionLost, ui::TextId::ConnectionLost, 3},
        {kVideoStatusAccessDenied, ui::TextId::AccessDenied, 3},
        {kVideoStatusAuthenticationFailed, ui::TextId::AuthenticationFailedVideo, 3},
        {kVideoStatusTimeout, ui::TextId::Timeout, 3},
        {kVideoStatusTranscoder, ui::TextId::OutOfTranscoderSessions, 3},
        {kVideoStatusResolution, ui::TextId::VideoResolutionNotSupported, 3},
        {kVideoStatusCodec, ui::TextId::VideoCodecNotSupported, 3},
        {kVideoStatusVideoMemory, ui::TextId::OutVideoMemoryCloseSomeImage, 3},
        {kVideoStatusDecoderSessions, ui::TextId::OutVideoDecoderSessionsCloseSome, 3},
    };
    for (const Message& m : messages) {
        if (m.kind == status.kind) {
            if (m.kind == kVideoStatusConnectionLost) {
                indicator_->stopAnimating();
            }
            setMessage(m.mode, m.id);
            show(true);
            return;
        }
    }
    switch (status.kind) {
    case kVideoStatusRunning:
    case kVideoStatusStreaming:
        indicator_->stopAnimating();
        show(false);
        break;
    case kVideoStatusRecording:
        if (status.info0 != 0) {
            indicator_->stopAnimating();
            show(false);
        } else {
            setMessage(3, ui::TextId::NoRecordingAvailable);
            show(true);
        }
        break;
    case kVideoStatusBandwidth:
        if ((status.info0 & 0xFFFF) != 0 || (status.info1 & 0xFFFF) != 0) {
            indicator_->stopAnimating();
            show(false);
        } else {
            setMessage(1, ui::TextId::CheckingAvailableBandwidth);
            show(true);
        }
        break;
    case kVideoStatusTalkback:
        if (status.info0 != 0) {
            setBackgroundColor(UIColor{0.2f, 0.2f, 0.2f, 1});
            setMessage(4, ui::TextId::TalkNow);
            show(true);
        } else {
            setBackgroundColor(UIColor{0, 0, 0, 0.6f});
            indicator_->stopAnimating();
            show(false);
        }
        break;
    default:
        if (!shown_) {
            indicator_->stopAnimating();
            show(false);
        }
        break;
    }
}

void UIVideoViewStatusCoverView::onLayout(const ui::UILayoutRecord& record) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIView::onLayout(record);
}

// ---- video view

UIVideoView::UIVideoView(const VideoViewServices& services, math::vec2 position, UISize size)
    : UIView(position, size), services_(services), frame_(std::make_unique<video::VideoFrame>()) {
    KV_PROFILE_ZONE("UIVideoView::UIVideoView");
    setCacheRenderMode(0);
    setReceivesRawPointerEvents(true);
    vcaDisplay_.selectionCallback = [this](uint8_t rule) {
        if (analyticsObjectCallback) {
            analyticsObjectCallback(rule);
        }
    };
    setBackgroundColor(UIColor{0, 0, 0, 1});
    ptzState_.setConsumeEvents(false);
    relativePtzState_.setDrawStyle(&joystickDrawStyle_);
    relativePtzState_.setEnabled(false);
    roiState_ = static_cast<video::VideoViewROIState*>(
        instances_.createInstance({video::kViewInstanceRegionOfInterest, 0, 0, 1, 1}));
    roiState_->setDrawStyle(&roiDrawStyle_);
    roiState_->zoom().setAlignmentFromSigns(0, 0, false);
    control_.setViewInstances(&instances_);
    control_.addLayer(&vcaDisplay_, 0);
    control_.setViewSize({size.width, size.height});
    viewSize_ = {size.width, size.height};
    vcaDisplay_.setEnabled(false);
    statusCover_ = ui::makeSharedView<UIVideoViewStatusCoverView>("videov0-4#UIVideoViewStatusCoverView",
                                                                  math::vec2{0, 0}, size);
    statusCover_->setAutoresizingMask(ui::kResizeStretch);
    addChild(statusCover_);
    contentSize_ = {0, 1};
    pinch_.setPinchHandler([this](ui::PinchGestureRecognizer&, const ui::UIEvent&, const ui::UIEvent& zoom) {
        dispatchPinchEvent(zoom, video::kViewEventMouse);
    });
    // The finger that stays after a pinch starts a fresh one-finger gesture where it is.
    pinch_.setLiftHandler([this](const ui::UIEvent& press, ui::PinchGestureRecognizer&) {
        dispatchPinchEvent(press, video::kViewEventTouchBegin);
    });
}

UIVideoView::~UIVideoView() {
    KV_ASSERT_OWNER_THREAD(thread_);
    setDewarpEnabled(false);
    setVideo(nullptr);
    releaseBitmap();
}

gfx::ResourceHandle UIVideoView::DewarpTargets::createTargetImage(uint32_t width, uint32_t height) {
    gfx::ImageDescriptor descriptor{};
    descriptor.desc.type = gfx::ERHITextureType::Texture2D;
    descriptor.desc.format = static_cast<gfx::ERHIFormat>(kVideoViewRgbaFormat);
    descriptor.desc.usage = 3;
    descriptor.desc.width = width;
    descriptor.desc.height = height;
    descriptor.desc.depth = 0;
    descriptor.desc.layerCount = 1;
    descriptor.desc.mipCount = 1;
    descriptor.desc.sampleCount = 1;
    gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
    if (resources == nullptr) {
        return {};
    }
    const gfx::ResourceHandle image = gfx::rsCreateImage(resources, descriptor, nullptr, 0);
    if (!gfx::rsCommitResourceContext(resources)) {
        return {};
    }
    return image;
}

void UIVideoView::DewarpTargets::destroyTargetImage(gfx::ResourceHandle image) {
    (void)gfx::rsDestroyResources(1, &image);
}

video::DewarpVideoViewState& UIVideoView::ensureDewarpState() {
    if (!dewarpState_) {
        dewarpCompositing_.setTargetImages(&dewarpTargets_);
        dewarpState_ = std::make_unique<video::DewarpVideoViewState>(&dewarpCompositing_);
        dewarpState_->setRenderServices(this, services_.imageProcessing, services_.dewarp);
        dewarpState_->setEventFilter([this](video::VideoViewEvent&) { return filterDewarpEvent(); });
        dewarpState_->setEnabled(false);
        (void)dewarpState_->setLayout(0);
    }
    return *dewarpState_;
}

void UIVideoView::setDewarpEnabled(bool on) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (on == dewarpEnabled_) {
        return;
    }
    // Made again with the layer count that dewarping asks for.
    releaseBitmap();
    if (video_ != nullptr && !video_->isAdvancing()) {
        lastFrameNumber_ = -1; // the picture on show is converted again
    }
    if (!on) {
        dewarpCompositing_.releaseTarget();
    }
    KV_CHECK_MSG(!ptzState_.isEnabled(), "!videoViewPTZState_.isEnabled()");
    roiState_->resetZoom();
    if (video_ != nullptr) {
        video_->setReplayEventMask(on ? kVideoViewDewarpFeatureMask : kVideoViewFeatureMask);
    }
    video::DewarpVideoViewState& state = ensureDewarpState();
    state.setEnabled(on);
    if (on) {
        control_.addLayer(&state, kVideoViewDewarpLayerOrder);
        control_.setViewInstances(&state.instances());
        state.setViewSize(viewSize_);
    } else {
        ui::UIEvent cancel;
        cancel.type = ui::UET_PointerCancel;
        (void)pinch_.handleEvent(cancel);
        control_.setViewInstances(&instances_);
        control_.removeLayer(&state);
    }
    dewarpEnabled_ = on;
    setNeedsDisplay(false);
}

void UIVideoView::setDewarpMode(uint32_t mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    setDewarpEnabled(mode != 0 || dewarpEnabled_);
    if (mode != requestedDewarpMode_) {
        // An unknown mode (8 among them) leaves the views as they are.
        video::DewarpVideoViewState& state = ensureDewarpState();
        if (state.setLayout(mode)) {
            state.setViewSize(viewSize_);
        }
    }
    requestedDewarpMode_ = mode;
    setNeedsDisplay(false);
}

// The lens curve and the orientation the frame carries go to the dewarp views, which then render their shares
// of the converted picture into the compositing target.
void UIVideoView::renderDewarp(const video::VideoFrame& frame) {
    const video::FrameMetadataHeader& header =
        frame.metadata.numSubViews > 0 ? frame.metadata.subViews[0].header : frame.metadata.header;
    const float aspect = frame.height > 0 ? float(frame.width) / float(frame.height) : 0.0f;
    if ((header.flags & video::FrameMetadataHeader::FlagLensTable) != 0) {
        math::DewarpLensDescription description;
        description.centreX = header.lensCentreX;
        description.centreY = header.lensCentreY;
        description.count = std::min(header.lensPairCount, video::FrameMetadataHeader::kMaxLensPairs);
        for (uint32_t i = 0; i < description.count; ++i) {
            description.samples[i] = {header.lensPairs[i][0], header.lensPairs[i][1]};
        }
        description.radius = header.lensMaxValue;
        dewarpState_->applyLensDescription(description, aspect, true);
    }
    if ((header.flags & video::FrameMetadataHeader::FlagOrientation) != 0) {
        (void)dewarpState_->applyOrientation({header.angles130[0], header.angles130[1], header.angles130[2]});
    }
    const bool bitmap = usesBitmap(frame) && bitmap_.image != 0;
    video::DewarpFrameInfo info;
    info.source = gfx::ResourceHandle{bitmap ? bitmap_.image : frame.texturePlane};
    info.sourceSize = {float(frame.width), float(frame.height)};
    info.frame = &frame;
    info.displayScale = 1.0f;
    if (info.source.valid()) {
        dewarpState_->render(info);
    }
}

void UIVideoView::releaseBitmap() {
    bitmap_.release(services_.imageProcessing);
}

void UIVideoView::setVideo(video::IVideo* video) {
    KV_ASSERT_OWNER_THREAD(thread_);
    releaseBitmap();
    if (video_ != nullptr) {
        video_->setPtzListener(nullptr, nullptr);
        video_->setStatusCallback(nullptr, nullptr);
        setPTZEnabled(false);
        // The next video's lens is not known yet: its own detection decides on dewarping again.
        setDewarpEnabled(false);
    }
    video_ = video;
    if (video_ != nullptr) {
        video_->setSessionTag(1); // the video is presented
        video_->setPtzListener(&UIVideoView::onPresetEvent, this);
        video_->setStatusCallback(&UIVideoView::onStatus, this);
        video_->setReplayEventMask(dewarpEnabled_ ? kVideoViewDewarpFeatureMask : kVideoViewFeatureMask);
    }
    dewarpDetection_ = 1;
    if (dewarpState_) {
        dewarpState_->resetLens();
    }
    lastFrameNumber_ = -1;
    hasFrame_ = false;
    if (video_ == nullptr) {
        statusCover_->setStatus(video::makeStatus(kVideoStatusRunning));
    }
    control_.setVideo(video_);
}

void UIVideoView::setPTZEnabled(bool on) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (ptzState_.isEnabled() == on) {
        return;
    }
    KV_CHECK_MSG(!dewarpEnabled_, "!dewarpState_.isEnabled()");
    roiState_->resetZoom();
    if (on) {
        control_.addLayer(&relativePtzState_, 1);
        control_.addLayer(&ptzState_, 2);
        relativePtzState_.setEnabled(true);
        ptzState_.setEnabled(true);
    } else {
        // Switched off while still attached to the video, so that the joystick's stop reaches the camera.
        relativePtzState_.setEnabled(false);
        ptzState_.setEnabled(false);
        control_.removeLayer(&ptzState_);
        control_.removeLayer(&relativePtzState_);
    }
}

void UIVideoView::setRegionOfInterest(const float* region) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (region == nullptr) {
        roiState_->resetZoom();
        return;
    }
    roiState_->zoomTo(region[0] - region[2] / 2, region[1] - region[3] / 2, region[2], region[3]);
}

void UIVideoView::setProcessingMode(const VideoProcessingMode* mode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    processing_ = mode != nullptr ? *mode : VideoProcessingMode{};
    lastFrameNumber_ = -1;
    setNeedsDisplay(false);
}

bool UIVideoView::usesBitmap(const video::VideoFrame& frame) const {
    gfx::ImageDescriptor descriptor{};
    const bool known = gfx::rsGetImageDescriptor(gfx::ResourceHandle{frame.texturePlane}, &descriptor);
    const uint32_t format = known ? static_cast<uint32_t>(descriptor.desc.format) : 0;
    return processing_.mode != 0 || (format != kVideoViewRgbaFormat && format != kVideoViewRgbaSrgbFormat);
}

uint32_t UIVideoView::bitmapLayerCount() const {
    return dewarpEnabled_ && requestedDewarpMode_ != 0 ? kVideoViewDewarpBitmapLayers : 1u;
}

// Converting a 4K frame whole for a view a quarter of its size costs the software GPU four times the pixels:
// the picture is converted at the size it is shown. Focus peaking too: its edge filter steps in the
// frame's own pixels whatever the size it draws at, so each shown pixel is judged on the frame's detail as
// the whole frame's would be where the view samples it. Dewarping and a zoomed picture look at the frame's
// own pixels, so they keep its size (zooming then switches between two sizes, not one per step).
UIVideoView::BitmapSize UIVideoView::bitmapSize(const video::VideoFrame& frame) const {
    const BitmapSize whole{frame.width, frame.height};
    if (dewarpEnabled_ || frame.width == 0 || frame.height == 0) {
        return whole;
    }
    const UISize size = getPresentationSize();
    const ui::UIViewManager* manager = ui::getUIViewManager();
    const float scale =
        manager != nullptr && manager->getWindowScale() > 0 ? manager->getWindowScale() : 1.0f;
    const float aspect =
        frame.pixelAspectY != 0 ? float(frame.pixelAspectX) / float(frame.pixelAspectY) : 1.0f;
    const math::vec2 content{float(frame.width) * aspect, float(frame.height)};
    const video::ViewRect fit = fitRect({size.width * scale, size.height * scale}, content);
    if (!(fit.height() > 0)) {
        return whole;
    }
    if (!fitMode_ && roiState_->zoom().valid()) {
        math::vec2 corners[4];
        roiState_->zoom().contentCorners(corners);
        const float shownWidth = std::abs(corners[3].x - corners[0].x) * scale;
        const float shownHeight = std::abs(corners[3].y - corners[0].y) * scale;
        if (shownHeight > fit.height() + 1 || shownWidth > fit.width() + 1) {
            return whole;
        }
    }
    const float shrink = fit.height() / float(frame.height);
    if (!(shrink < 1)) {
        return whole;
    }
    return {std::max(1u, uint32_t(std::ceil(float(frame.width) * shrink))),
            std::max(1u, uint32_t(std::ceil(float(frame.height) * shrink)))};
}

bool UIVideoView::ensureBitmap(const video::VideoFrame& frame) {
    const uint32_t layers = bitmapLayerCount();
    const BitmapSize wanted = bitmapSize(frame);
    if (bitmap_.image != 0 && bitmap_.width == wanted.width && bitmap_.height == wanted.height &&
        bitmap_.layers == layers) {
        return true;
    }
    releaseBitmap();
    if (services_.imageProcessing == nullptr || frame.width == 0 || frame.height == 0) {
        return false;
    }
    // The conversion fills every layer of the picture it is given.
    if (!bitmap_.ensure(*services_.imageProcessing, wanted.width, wanted.height,
                        static_cast<gfx::ERHIFormat>(kVideoViewRgbaFormat), 3, layers)) {
        return false; // tables full: tried again on the next update
    }
    frameRect_ = {0, 0, float(frame.width), float(frame.height)};
    const float aspect =
        frame.pixelAspectY != 0 ? float(frame.pixelAspectX) / float(frame.pixelAspectY) : 1.0f;
    contentSize_ = {float(frame.width) * aspect, float(frame.height)};
    return true;
}

void UIVideoView::convertFrame(const video::VideoFrame& frame) {
    if (!ensureBitmap(frame) || !usesBitmap(frame) || services_.convert == nullptr) {
        return;
    }
    gfx::ImageDescriptor source{};
    if (!gfx::rsGetImageDescriptor(gfx::ResourceHandle{frame.texturePlane}, &source)) {
        return;
    }
    gfx::ConvertInput input;
    input.planes[0] = gfx::ResourceHandle{frame.texturePlane};
    input.planes[1] = gfx::ResourceHandle{frame.texturePlaneChroma};
    input.planes[2] = gfx::ResourceHandle{frame.texturePlaneCr};
    const float w = float(source.desc.width);
    const float h = float(source.desc.height);
    input.source = {int32_t(frame.lumaRect[0] * w), int32_t(frame.lumaRect[1] * h),
                    int32_t(frame.lumaRect[2] * w), int32_t(frame.lumaRect[3] * h)};
    input.linearFilter = 1;
    input.colorMatrix = frame.colourConversion;
    gfx::ImageProcessingJobId job = gfx::kImageProcessingNoJob;
    if (processing_.mode == 1) {
        const gfx::FocusPeakingColor colour{float(processing_.parameters[0] & 0xFF) / 255.0f,
                                            float(processing_.parameters[1] & 0xFF) / 255.0f,
                                            float(processing_.parameters[2] & 0xFF) / 255.0f};
        services_.convert->createFocusPeakingJob(job, input, colour);
    } else {
        services_.convert->createConvertJob(job, input);
    }
    if (job != gfx::kImageProcessingNoJob) {
        services_.imageProcessing->queueJob(job, bitmap_.target,
                                            {0, 0, int32_t(bitmap_.width), int32_t(bitmap_.height)}, 0);
        ++convertedFrames_;
    }
}

namespace {

gfx::ConvertInput videoViewConvertInput(const video::VideoFrame& frame, const gfx::ImageDescriptor& source) {
    gfx::ConvertInput input;
    input.planes[0] = gfx::ResourceHandle{frame.texturePlane};
    input.planes[1] = gfx::ResourceHandle{frame.texturePlaneChroma};
    input.planes[2] = gfx::ResourceHandle{frame.texturePlaneCr};
    const float w = float(source.desc.width);
    const float h = float(source.desc.height);
    input.source = {int32_t(frame.lumaRect[0] * w), int32_t(frame.lumaRect[1] * h),
                    int32_t(frame.lumaRect[2] * w), int32_t(frame.lumaRect[3] * h)};
    input.linearFilter = 1;
    input.colorMatrix = frame.colourConversion;
    return input;
}

} // namespace

std::vector<uint32_t> UIVideoView::createSnapshotPixels(UISize requested, uint32_t& width, uint32_t& height) {
    KV_ASSERT_OWNER_THREAD(thread_);
    width = 0;
    height = 0;
    video::VideoFrame& frame = *frame_;
    gfx::ImageDescriptor source{};
    if (video_ == nullptr || !video_->copyCurrentFrame(frame) || frame.width == 0 || frame.height == 0 ||
        services_.imageProcessing == nullptr || services_.convert == nullptr || !(requested.width > 0) ||
        !(requested.height > 0) ||
        !gfx::rsGetImageDescriptor(gfx::ResourceHandle{frame.texturePlane}, &source)) {
        return {};
    }
    const float aspect = float(frame.height) / float(frame.width);
    uint32_t w = 0, h = 0;
    if (requested.height / requested.width > aspect) {
        w = uint32_t(requested.width);
        h = uint32_t(std::floor(requested.width * aspect));
    } else {
        h = uint32_t(requested.height);
        w = uint32_t(std::floor(requested.height / aspect));
    }
    if (w == 0 || h == 0) {
        return {};
    }
    gfx::ImageDescriptor descriptor{};
    descriptor.desc.type = gfx::ERHITextureType::Texture2D;
    descriptor.desc.format = static_cast<gfx::ERHIFormat>(kVideoViewRgbaFormat);
    descriptor.desc.usage = 3;
    descriptor.desc.width = w;
    descriptor.desc.height = h;
    gfx::ResourceContext* resources = gfx::rsAcquireResourceContext();
    if (resources == nullptr) {
        return {};
    }
    const gfx::ResourceHandle image = gfx::rsCreateImage(resources, descriptor, nullptr, 0);
    if (!gfx::rsCommitResourceContext(resources) || !image.valid()) {
        return {};
    }
    std::vector<uint32_t> pixels;
    gfx::ImageProcessingTarget* target =
        services_.imageProcessing->createRenderTarget(image, gfx::kImageProcessingTargetKeep);
    gfx::ImageProcessingJobId job = gfx::kImageProcessingNoJob;
    if (target != nullptr) {
        services_.convert->createConvertJob(job, videoViewConvertInput(frame, source));
    }
    if (job != gfx::kImageProcessingNoJob) {
        services_.imageProcessing->processJob(job, target, {0, 0, int32_t(w), int32_t(h)}, 0);
        gfx::ImageMapData data;
        gfx::ImageMapping* mapping = gfx::rsMapImage(image, &data);
        if (mapping != nullptr) {
            pixels.resize(size_t(w) * h);
            for (uint32_t y = 0; y < h; ++y) {
                std::memcpy(pixels.data() + size_t(y) * w,
                            static_cast<const uint8_t*>(data.data) + y * data.rowPitch, size_t(w) * 4);
            }
            gfx::rsUnmapImage(mapping);
            width = w;
            height = h;
        }
    }
    services_.imageProcessing->destroyRenderTarget(target);
    (void)gfx::rsDestroyResources(1, &image);
    return pixels;
}

ui::UIImage UIVideoView::createSnapshot(UISize requested) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ui::UIImage image;
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = createSnapshotPixels(requested, w, h);
    if (!pixels.empty()) {
        image.createFromPixels(w, h, w * 4, pixels.data(), 96, 96);
    }
    return image;
}

void UIVideoView::detectFisheye(const video::VideoFrame& frame) {
    const video::FrameMetadataHeader& header =
        frame.metadata.numSubViews > 0 ? frame.metadata.subViews[0].header : frame.metadata.header;
    if (dewarpDetection_ != 1 || (header.flags & video::FrameMetadataHeader::FlagLensTable) == 0) {
        return;
    }
    if (!video::FrameMetadata::isFisheye(header)) {
        dewarpDetection_ = 3;
        return;
    }
    dewarpDetection_ = 2;
    // Only a dewarp mode asked for before switches dewarping on (this program asks for none).
    if (requestedDewarpMode_ == kVideoViewDetectedDewarpMode) {
        setDewarpEnabled(true);
    } else if (requestedDewarpMode_ != 0) {
        const uint32_t requested = requestedDewarpMode_;
        requestedDewarpMode_ = kVideoViewDetectedDewarpMode;
        setDewarpMode(requested);
    }
}

video::VideoViewDrawParams UIVideoView::drawParams(const video::VideoFrame& frame, math::vec2 size,
                                                   uint32_t pass) const {
    video::VideoViewDrawParams params;
    params.size = size;
    params.image = static_cast<int>(frame.texturePlane);
    std::copy(frame.lumaRect, frame.lumaRect + 4, params.imageRect);
    params.chromaImage = static_cast<int>(frame.texturePlaneChroma);
    std::copy(frame.chromaRect, frame.chromaRect + 4, params.chromaRect);
    params.frame = &frame;
    params.uiScale = 1.0f;
    params.pass = pass;
    if (bitmap_.image != 0 && usesBitmap(frame)) {
        params.image = static_cast<int>(bitmap_.image);
        const float unit[4] = {0, 0, 1, 1};
        std::copy(unit, unit + 4, params.imageRect);
    }
    return params;
}

int UIVideoView::onRunLoopUpdate(int32_t elapsedMilliseconds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UIVideoView::onRunLoopUpdate");
    if (video_ == nullptr) {
        return 0;
    }
    video::VideoFrame& frame = *frame_;
    const bool hasFrame = video_->copyCurrentFrame(frame);
    if (hasFrame && (int64_t(frame.frameNumber) != lastFrameNumber_ || bitmap_.image == 0)) {
        lastFrameNumber_ = int64_t(frame.frameNumber);
        uint32_t handled = 0;
        if (delegate_ != nullptr) {
            delegate_->onVideoFrame(*this, frame, handled);
        }
        if (delegate_ == nullptr || handled == 0 || bitmap_.image == 0) {
            detectFisheye(frame);
            convertFrame(frame);
            setNeedsDisplay(false);
        }
    } else if (hasFrame && bitmap_.image != 0 && usesBitmap(frame)) {
        // The picture on show, converted again when the view's size or zoom asks for another bitmap size.
        const BitmapSize wanted = bitmapSize(frame);
        if (wanted.width != bitmap_.width || wanted.height != bitmap_.height) {
            convertFrame(frame);
            setNeedsDisplay(false);
        }
    }
    const UISize size = getPresentationSize();
    if (size.width != viewSize_.x || size.height != viewSize_.y) {
        viewSize_ = {size.width, size.height};
        control_.setViewSize(viewSize_);
    }
    control_.update(static_cast<float>(elapsedMilliseconds) / 1000.0f);
    if (hasFrame && (bitmap_.image != 0 || frame.texturePlane != 0)) {
        control_.prepareFrame(viewSize_, drawParams(frame, viewSize_, 1));
        if (dewarpEnabled_) {
            renderDewarp(frame);
        }
    }
    if (statusCover_->getAlpha() != 0) {
        const UIRect content = getVideoContentRect();
        const float height = hasFrame_ ? content.bottom - content.top : size.height;
        statusCover_->setSize(UISize{size.width, std::min(size.height, std::max(0.0f, height))});
    }
    return 0;
}

video::ViewRect UIVideoView::fitRect(math::vec2 view, math::vec2 content) {
    const float w = view.x, h = view.y, cw = content.x, ch = content.y;
    if (!(w > 0) || !(cw > 0) || !(ch > 0)) {
        return video::kEmptyViewRect;
    }
    if (h / w > ch / cw) {
        const float height = std::floor(w * ch / cw);
        const float top = (h - height) / 2;
        return {0, top, w, top + height};
    }
    const float width = std::floor(h * cw / ch);
    const float left = (w - width) / 2;
    return {left, 0, left + width, h};
}

UIRect UIVideoView::getVideoContentRect() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!(contentSize_.x > 0) || !hasFrame_) {
        return UIRect{0, 0, -1, -1};
    }
    const UISize size = getSize();
    video::ViewRect r{0, 0, size.width, size.height};
    if (fitMode_) {
        r = fitRect({size.width, size.height}, contentSize_);
    } else if (!dewarpEnabled_) {
        r = roiState_->getPictureRect();
    }
    return UIRect{r.top, r.left, r.bottom, r.right};
}

void UIVideoView::onDraw(UIDrawContext& context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    KV_PROFILE_ZONE("UIVideoView::onDraw");
    if (video_ == nullptr) {
        return;
    }
    video::VideoFrame& frame = *frame_;
    hasFrame_ = video_->copyCurrentFrame(frame);
    if (!hasFrame_) {
        return;
    }
    const UISize size = getSize();
    context.pushClipRect(UIRect{0, 0, size.height, size.width});
    ui::CanvasAdaptor canvas(&context);
    canvas.setSize(static_cast<int>(size.width), static_cast<int>(size.height));
    canvas.beginDraw();
    drawStyle_.canvas = &canvas;
    const video::VideoViewDrawParams params =
        drawParams(frame,
                   {frameRect_.width() > 0 ? frameRect_.width() : float(frame.width),
                    frameRect_.height() > 0 ? frameRect_.height() : float(frame.height)},
                   2);
    if (params.image != 0 && fitMode_) {
        // The picture alone, fitted into the view: no view instances and no layers.
        drawStyle_.drawImage(params, fitRect({size.width, size.height}, contentSize_));
    } else if (params.image != 0 && control_.draw(&drawStyle_, params) == 1) {
        setNeedsDisplay(false);
    }
    canvas.endDraw();
    drawStyle_.canvas = nullptr;
    context.popClip();
}

void UIVideoView::onLayout(const ui::UILayoutRecord& record) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIView::onLayout(record);
    if (record.mask & 1) {
        lastFrameNumber_ = -1;
    }
}

namespace {

video::VideoViewEvent videoViewEventFrom(const ui::UIEvent& event) {
    video::VideoViewEvent out;
    if (event.type == ui::UET_Wheel) {
        out.kind = video::kViewEventMouse;
        out.action = 0;
        out.wheel = event.wheel.deltaY != 0 ? event.wheel.deltaY : event.wheel.deltaX;
        out.deviceKind = video::kViewDeviceMouse;
        out.pointerCount = 1;
        out.pointers[0].x = float(event.wheel.x);
        out.pointers[0].y = float(event.wheel.y);
        return out;
    }
    out.kind = static_cast<uint32_t>(event.type);
    out.deviceKind = event.pointer.deviceKind == ui::UIPointerDevice::Touch ? video::kViewDeviceTouch
                                                                            : video::kViewDeviceMouse;
    out.pointerCount = std::min<uint32_t>(event.pointer.pointerCount, video::kMaxViewEventPointers);
    for (uint32_t i = 0; i < out.pointerCount; ++i) {
        const ui::UIPointerEntry& p = event.pointer.pointers[i];
        video::VideoViewPointer& q = out.pointers[i];
        q.id = p.id;
        q.x = float(p.x);
        q.y = float(p.y);
        q.tapCount = p.clickCount;
        switch (p.phase) {
        case ui::UIPointerPhase::Down:
            q.state = video::kViewPointerDown;
            break;
        case ui::UIPointerPhase::Up:
            q.state = video::kViewPointerUp;
            break;
        case ui::UIPointerPhase::Cancelled:
            q.state = video::kViewPointerCancelled;
            break;
        case ui::UIPointerPhase::MovedInContact:
            q.state = video::kViewPointerMoved;
            break;
        default:
            q.state = 0;
            break;
        }
    }
    return out;
}

} // namespace

bool UIVideoView::onEvent(const ui::UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (event.type != ui::UET_Wheel) {
        return false;
    }
    const math::vec2 local = convertFromWindow({float(event.wheel.x), float(event.wheel.y)});
    const UISize size = getSize();
    if (local.x < 0 || local.y < 0 || local.x > size.width || local.y > size.height) {
        return false;
    }
    video::VideoViewEvent converted = videoViewEventFrom(event);
    converted.pointers[0].x = std::trunc(local.x);
    converted.pointers[0].y = std::trunc(local.y);
    control_.dispatchEvent(converted, kVideoViewHighestOrder);
    if (converted.handled) {
        setNeedsDisplay(false);
    }
    return converted.handled;
}

bool UIVideoView::dispatchPointer(const ui::UIEvent& event, bool insideTest) {
    ui::UIEvent local;
    if (!event.toLocalCoordinates(*this, local) || local.pointer.pointerCount == 0) {
        return false;
    }
    if (insideTest) {
        const UISize size = getSize();
        const ui::UIPointerEntry& first = local.firstPointer();
        if (first.x < 0 || first.y < 0 || float(first.x) > size.width || float(first.y) > size.height) {
            return false;
        }
    }
    video::VideoViewEvent converted = videoViewEventFrom(local);
    const ui::UIEvent* outer = pointerEvent_;
    pointerEvent_ = &local;
    control_.dispatchEvent(converted, kVideoViewHighestOrder);
    pointerEvent_ = outer;
    if (converted.handled) {
        setNeedsDisplay(false);
    }
    return converted.handled;
}

bool UIVideoView::filterDewarpEvent() {
    if (pointerEvent_ == nullptr) {
        return false;
    }
    const ui::UIEvent* event = pointerEvent_;
    pointerEvent_ = nullptr; // the recogniser's own events go past it
    const bool taken = pinch_.handleEvent(*event);
    pointerEvent_ = event;
    return taken;
}

// The recogniser's zoom steps and the press of the finger that stays go to the dewarp view under the
// pointer, past the dewarp state's layer.
void UIVideoView::dispatchPinchEvent(const ui::UIEvent& event, uint32_t kind) {
    video::VideoViewEvent converted = videoViewEventFrom(event);
    converted.kind = kind;
    if (kind == video::kViewEventMouse) {
        converted.fromPinch = event.wheel.reserved == ui::kWheelFromPinch;
        converted.deviceKind = video::kViewDeviceTouch;
    } else if (converted.pointerCount > 0) {
        converted.pointers[0].state = video::kViewPointerDown;
    }
    control_.dispatchEvent(converted, kVideoViewDewarpLayerOrder - 1);
    setNeedsDisplay(false);
}

bool UIVideoView::onPointerDown(const ui::UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return dispatchPointer(event, true);
}

void UIVideoView::onPointerMove(const ui::UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    dispatchPointer(event, false);
}

void UIVideoView::onPointerUp(const ui::UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    dispatchPointer(event, false);
}

bool UIVideoView::onPointerHover(const ui::UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    return dispatchPointer(event, true);
}

void UIVideoView::onPointerCancel(const ui::UIEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ui::UIEvent cancel = event;
    cancel.type = ui::UET_PointerCancel;
    for (uint16_t i = 0; i < cancel.pointer.pointerCount && i < ui::kMaxEventPointers; ++i) {
        cancel.pointer.pointers[i].phase = ui::UIPointerPhase::Cancelled;
    }
    dispatchPointer(cancel, false);
}

void UIVideoView::releaseGraphicsResources() {
    KV_ASSERT_OWNER_THREAD(thread_);
    releaseBitmap();
    dewarpCompositing_.releaseTarget();
    lastFrameNumber_ = -1;
}

const VideoPreset* UIVideoView::findPreset(uint32_t id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const VideoPreset& preset : presets_) {
        if (preset.id == id) {
            return &preset;
        }
    }
    return nullptr;
}

void UIVideoView::onPresetEvent(void* user, uint32_t id, const char16_t* name, float valueA, float valueB,
                                uint8_t valid) {
    auto* self = static_cast<UIVideoView*>(user);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    if (id == 0 && name == nullptr) {
        // The end of an announcement: the table is complete.
        if (self->prePositionCallback_) {
            self->prePositionCallback_();
        }
        return;
    }
    auto it = std::find_if(self->presets_.begin(), self->presets_.end(),
                           [id](const VideoPreset& p) { return p.id == id; });
    if (it != self->presets_.end()) {
        if (valid) {
            it->name = name != nullptr ? name : u"";
            it->valueA = valueA;
            it->valueB = valueB;
        } else {
            self->presets_.erase(it);
        }
    } else if (valid) {
        self->presets_.push_back({name != nullptr ? name : u"", id, valueA, valueB});
    }
}

void UIVideoView::onStatus(void* user, video::Video* video, const video::VideoStatusEvent& status) {
    (void)video;
    auto* self = static_cast<UIVideoView*>(user);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    self->statusCover_->setStatus(status);
    if (status.kind == kVideoStatusConnecting || status.kind == kVideoStatusConnectionLost) {
        self->setNeedsDisplay(false);
        self->hasFrame_ = false;
    }
    if (self->delegate_ != nullptr) {
        self->delegate_->onVideoEvent(*self, status);
    }
    self->control_.onVideoEvent(self->video_, status.kind);
}

} // namespace app
