// The video view showing live video from simulated cameras: the converted picture holds the camera's colour
// bars, a drag with PTZ control on turns the camera's head, the analytics overlay draws the camera's moving
// box, and a fisheye picture is dewarped, its virtual PTZ view zoomed by a pinch.
#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "gfx/image_processing_dewarp.h"
#include "support/image_readback.h"
#include "support/recording_draw_context.h"
#include "support/session_fixture.h"
#include "support/widget_fixture.h"
#include "video/deencap/vca_frame.h"
#include "video/video_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace app {
namespace {

using namespace std::chrono_literals;

using testing_support::pointerEvent;

struct LiveVideoViewTest : ::testing::Test {
    void SetUp() override {
        processing = gfx::createImageProcessingRHI(nullptr, nullptr);
        ASSERT_NE(processing, nullptr);
        convert = gfx::createImageProcessingConvertRHI(nullptr, processing);
        ASSERT_NE(convert, nullptr);
        dewarp = gfx::createImageProcessingDewarpRHI(nullptr, processing);
        ASSERT_NE(dewarp, nullptr);
    }
    void TearDown() override {
        if (view) {
            view->setVideo(nullptr);
            view->releaseGraphicsResources();
        }
        view.reset();
        if (dewarp != nullptr) {
            gfx::destroyImageProcessingDewarp(dewarp);
        }
        if (convert != nullptr) {
            gfx::destroyImageProcessingConvert(convert);
        }
        if (processing != nullptr) {
            gfx::destroyImageProcessing(processing);
        }
    }
    // One main-loop pass for the view: its update, then the image processing of the render pass.
    bool runView(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60000ms) {
        return session.runUntil(
            [&] {
                view->onRunLoopUpdate(16);
                processing->processInputs();
                return done();
            },
            timeout);
    }
    // One virtual PTZ view of the fisheye picture, shown once that many dewarp jobs went out.
    bool showDewarped(uint32_t jobs) {
        view->setDewarpMode(1);
        view->setDewarpEnabled(true);
        return runView([&] { return view->dewarpCompositing().jobsSubmitted() >= jobs; });
    }
    video::IVideo* start(camsim::VideoCodec codec, bool ptz, bool analytics, uint8_t defaultRule = 0,
                         bool fisheye = false) {
        camsim::VideoLine line = testing_support::smallLine(codec, 320, 240);
        line.analytics = analytics;
        line.fisheye = fisheye;
        video::Device* device =
            session.addCamera(2, {line}, 1, [&](camsim::CameraOptions& o) { o.ptz = ptz; });
        if (device == nullptr) {
            ADD_FAILURE() << "the simulated camera did not become ready";
            return nullptr;
        }
        device->setDefaultRuleNumber(defaultRule);
        video::IVideo* video = session.connect(device);
        video->selectStream(0, video::StreamSelection{});
        uint32_t w = 0, h = 0;
        if (!session.waitForPicture(video, w, h)) {
            ADD_FAILURE() << "no picture arrived";
            return nullptr;
        }
        view = ui::makeSharedView<UIVideoView>("videot0-2#UIVideoView",
                                               VideoViewServices{processing, convert, dewarp},
                                               math::vec2{0, 0}, UISize{640, 480});
        view->setVideo(video);
        return video;
    }

    testing_support::SessionFixture session{nullptr, {}, KV_RENDER_SHADER_DIR};
    gfx::ImageProcessing* processing = nullptr;
    gfx::ImageProcessingConvert* convert = nullptr;
    gfx::ImageProcessingDewarp* dewarp = nullptr;
    std::shared_ptr<UIVideoView> view;
};

// Bars of 40 pixels: white, yellow, cyan, green, magenta, red, blue, black; sampled mid-bar at row 20 (of a
// picture 320 wide; one `width` wide has them at their places scaled).
void expectColourBars(const std::vector<uint8_t>& rows, int width = 320) {
    auto pixel = [&](int x, int y) {
        return &rows[(size_t(y * width / 320) * size_t(width) + size_t(x * width / 320)) * 4];
    };
    const uint8_t* white = pixel(20, 20);
    const uint8_t* yellow = pixel(60, 20);
    const uint8_t* blue = pixel(260, 20);
    const uint8_t* black = pixel(300, 20);
    EXPECT_GT(white[0], 200);
    EXPECT_GT(white[2], 200);
    EXPECT_GT(yellow[0], 150);
    EXPECT_GT(yellow[1], 150);
    EXPECT_LT(yellow[2], 100);
    EXPECT_GT(blue[2], 150);
    EXPECT_LT(blue[0], 100);
    EXPECT_LT(black[0] + black[1] + black[2], 90);
}

class LiveVideoViewCodecTest : public LiveVideoViewTest,
                               public ::testing::WithParamInterface<camsim::VideoCodec> {};

TEST_P(LiveVideoViewCodecTest, ConvertedPictureShowsTheColourBars) {
    ASSERT_NE(start(GetParam(), false, false), nullptr);
    const uint64_t before = view->convertedFrames();
    ASSERT_TRUE(runView([&] { return view->convertedFrames() >= before + 3; }));
    gfx::rsExecute();
    ASSERT_NE(view->bitmapImage(), 0);
    expectColourBars(
        testing_support::readImageRows(gfx::ResourceHandle{uint32_t(view->bitmapImage())}, 320 * 4, 240));
}

// The converted picture's size in pixels.
std::pair<uint32_t, uint32_t> bitmapSize(const UIVideoView& view) {
    gfx::ImageDescriptor descriptor;
    if (!gfx::rsGetImageDescriptor(gfx::ResourceHandle{uint32_t(view.bitmapImage())}, &descriptor)) {
        return {0, 0};
    }
    return {descriptor.desc.width, descriptor.desc.height};
}

// Shown at half its size, the 320 x 240 picture is converted at the 160 x 120 it takes on the screen, also
// with focus peaking, whose highlight still marks the bars' edges; zoomed in, at its own size again.
TEST_F(LiveVideoViewTest, ThePictureIsConvertedAtTheSizeItIsShown) {
    ASSERT_NE(start(camsim::VideoCodec::H264, false, false), nullptr);
    view->setSize(UISize{160, 120});
    uint64_t before = view->convertedFrames();
    ASSERT_TRUE(runView([&] { return view->convertedFrames() >= before + 3; }));
    gfx::rsExecute();
    ASSERT_EQ(bitmapSize(*view), std::make_pair(160u, 120u));
    expectColourBars(
        testing_support::readImageRows(gfx::ResourceHandle{uint32_t(view->bitmapImage())}, 160 * 4, 120),
        160);

    VideoProcessingMode peaking;
    peaking.mode = 1;
    // Orange, which none of the bars is.
    peaking.parameters[0] = 0xFF;
    peaking.parameters[1] = 0x80;
    view->setProcessingMode(&peaking);
    before = view->convertedFrames();
    ASSERT_TRUE(runView([&] { return view->convertedFrames() >= before + 3; }));
    gfx::rsExecute();
    EXPECT_EQ(bitmapSize(*view), std::make_pair(160u, 120u));
    const std::vector<uint8_t> peaked =
        testing_support::readImageRows(gfx::ResourceHandle{uint32_t(view->bitmapImage())}, 160 * 4, 120);
    int highlighted = 0;
    for (size_t i = 0; i + 3 < peaked.size(); i += 4) {
        highlighted +=
            peaked[i] > 240 && peaked[i + 1] > 112 && peaked[i + 1] < 144 && peaked[i + 2] < 16 ? 1 : 0;
    }
    // The bars' edges (those the shown pixels fall on), not the bars themselves.
    EXPECT_GT(highlighted, 60);
    EXPECT_LT(highlighted, 160 * 120 / 4);
    view->setProcessingMode(nullptr);

    const float region[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    view->setRegionOfInterest(region);
    before = view->convertedFrames();
    ASSERT_TRUE(runView([&] {
        return bitmapSize(*view) == std::make_pair(320u, 240u) && view->convertedFrames() >= before + 2;
    }));
    gfx::rsExecute();
    expectColourBars(
        testing_support::readImageRows(gfx::ResourceHandle{uint32_t(view->bitmapImage())}, 320 * 4, 240));
}

TEST_F(LiveVideoViewTest, SnapshotIsTheFrameFittedIntoTheRequestedSize) {
    ASSERT_NE(start(camsim::VideoCodec::H264, false, false), nullptr);
    struct Case {
        UISize requested;
        uint32_t width, height;
    };
    // A 320 x 240 frame: 400 x 400 takes the full width, 400 x 150 the full height, 0 x 0 gives nothing.
    for (const Case c : {Case{{400, 400}, 400, 300}, Case{{400, 150}, 200, 150}, Case{{0, 0}, 0, 0}}) {
        uint32_t w = 1, h = 1;
        const std::vector<uint32_t> pixels = view->createSnapshotPixels(c.requested, w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        ASSERT_EQ(pixels.size(), size_t(w) * h);
        if (w == 400) {
            // Scaled by 1.25: the yellow bar lies around x = 75, the blue one around x = 325.
            const uint8_t* yellow = reinterpret_cast<const uint8_t*>(&pixels[25 * 400 + 75]);
            const uint8_t* blue = reinterpret_cast<const uint8_t*>(&pixels[25 * 400 + 325]);
            EXPECT_GT(yellow[1], 150);
            EXPECT_LT(yellow[2], 100);
            EXPECT_GT(blue[2], 150);
        }
    }
    view->setVideo(nullptr);
    uint32_t w = 1, h = 1;
    EXPECT_TRUE(view->createSnapshotPixels({400, 400}, w, h).empty());
    EXPECT_EQ(w, 0u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, LiveVideoViewCodecTest,
                         ::testing::Values(camsim::VideoCodec::H264, camsim::VideoCodec::H265,
                                           camsim::VideoCodec::Jpeg));

class LiveFisheyeViewTest : public LiveVideoViewTest,
                            public ::testing::WithParamInterface<camsim::VideoCodec> {};

// The converted fisheye picture of 320 x 240 starting at `rows`: dark outside the lens circle, the yellow
// bar inside it.
void expectLensCircle(const uint8_t* rows) {
    auto pixel = [&](int x, int y) { return &rows[(size_t(y) * 320 + size_t(x)) * 4]; };
    const uint8_t* corner = pixel(4, 4);
    EXPECT_LT(corner[0] + corner[1] + corner[2], 90);
    const uint8_t* yellow = pixel(60, 110);
    EXPECT_GT(yellow[0], 150);
    EXPECT_GT(yellow[1], 150);
    EXPECT_LT(yellow[2], 100);
}

// Layers of the view's converted picture.
uint32_t bitmapLayers(const UIVideoView& view) {
    gfx::ImageDescriptor descriptor;
    return gfx::rsGetImageDescriptor(gfx::ResourceHandle{uint32_t(view.bitmapImage())}, &descriptor)
               ? descriptor.desc.layerCount
               : 0;
}

// A fisheye line: the lens table in the frame metadata is found, and the converted picture is the circle.
TEST_P(LiveFisheyeViewTest, FisheyeIsDetectedAndThePictureIsTheLensCircle) {
    ASSERT_NE(start(GetParam(), false, false, 0, true), nullptr);
    ASSERT_TRUE(runView([&] { return view->fisheyeDetection() != 1 && view->convertedFrames() >= 3; }));
    EXPECT_EQ(view->fisheyeDetection(), 2u);
    gfx::rsExecute();
    ASSERT_NE(view->bitmapImage(), 0);
    EXPECT_EQ(bitmapLayers(*view), 1u);
    expectLensCircle(
        testing_support::readImageRows(gfx::ResourceHandle{uint32_t(view->bitmapImage())}, 320 * 4, 240)
            .data());
}

// Dewarping with a requested mode: the converted picture is made again with four layers (also when
// dewarping was on already without a mode), and the conversion draws the lens circle into every one of them;
// switched off, the picture has one layer again.
TEST_P(LiveFisheyeViewTest, WhileDewarpingEveryLayerOfThePictureHoldsTheLensCircle) {
    ASSERT_NE(start(GetParam(), false, false, 0, true), nullptr);
    view->setDewarpEnabled(true);
    uint64_t converted = view->convertedFrames();
    ASSERT_TRUE(runView([&] { return view->convertedFrames() >= converted + 2; }));
    gfx::rsExecute();
    EXPECT_EQ(bitmapLayers(*view), 1u);
    view->setDewarpMode(1);
    converted = view->convertedFrames();
    ASSERT_TRUE(runView([&] { return view->convertedFrames() >= converted + 2; }));
    gfx::rsExecute();
    ASSERT_NE(view->bitmapImage(), 0);
    ASSERT_EQ(bitmapLayers(*view), 4u);
    const std::vector<uint8_t> layers =
        testing_support::readImageRows(gfx::ResourceHandle{uint32_t(view->bitmapImage())}, 320 * 4, 240 * 4);
    for (size_t layer = 0; layer < 4; ++layer) {
        SCOPED_TRACE(layer);
        expectLensCircle(layers.data() + layer * 320 * 4 * 240);
    }

    view->setDewarpEnabled(false);
    converted = view->convertedFrames();
    ASSERT_TRUE(runView([&] { return view->convertedFrames() >= converted + 2; }));
    gfx::rsExecute();
    EXPECT_EQ(bitmapLayers(*view), 1u);
}

// Dewarped: one virtual PTZ view looking near the lens axis shows the middle colour bars, curved and widened,
// in the compositing target; the mount follows the lens (a circle within the frame: ceiling).
TEST_P(LiveFisheyeViewTest, VirtualPtzViewDewarpsTheCircleIntoTheTarget) {
    ASSERT_NE(start(GetParam(), false, false, 0, true), nullptr);
    ASSERT_TRUE(showDewarped(3));
    gfx::rsExecute();
    video::DewarpVideoViewState& state = *view->dewarpState();
    EXPECT_EQ(state.lensData().mode, math::DewarpMountMode::Ceiling);
    EXPECT_NEAR(state.lensData().lens.radius, 0.48f, 2e-3f);
    const video::ViewRect target = view->dewarpCompositing().targetSize();
    ASSERT_EQ(target.right, 640);
    ASSERT_EQ(target.bottom, 512);
    const std::vector<uint8_t> rows =
        testing_support::readImageRows(view->dewarpCompositing().targetImage(), 640 * 4, 512);
    // Across the middle row: the cyan, green and magenta bars, widened by the dewarping.
    auto pixel = [&](int x, int y) { return &rows[(size_t(y) * 640 + size_t(x)) * 4]; };
    const uint8_t* cyan = pixel(20, 240);
    const uint8_t* green = pixel(200, 240);
    const uint8_t* magenta = pixel(450, 240);
    EXPECT_LT(cyan[0], 100);
    EXPECT_GT(cyan[1], 150);
    EXPECT_GT(cyan[2], 150);
    EXPECT_LT(green[0], 100);
    EXPECT_GT(green[1], 150);
    EXPECT_LT(green[2], 100);
    EXPECT_GT(magenta[0], 150);
    EXPECT_LT(magenta[1], 100);
    EXPECT_GT(magenta[2], 150);
    view->setDewarpEnabled(false);
    EXPECT_EQ(view->getViewControl().instanceSet()->size(), 1u);
}

// The graphics go (as when the window's drawing context is replaced): the converted picture and the
// dewarp target are let go, and the next pictures make both again with the picture in them.
TEST_P(LiveFisheyeViewTest, AfterTheGraphicsGoTheNextPicturesAreShownAgain) {
    ASSERT_NE(start(GetParam(), false, false, 0, true), nullptr);
    ASSERT_TRUE(showDewarped(3));
    gfx::rsExecute();
    ASSERT_NE(view->bitmapImage(), 0);

    view->releaseSurfaceCache(true);
    gfx::rsExecute();
    EXPECT_EQ(view->bitmapImage(), 0);
    EXPECT_FALSE(view->dewarpCompositing().targetImage().valid());
    EXPECT_EQ(view->dewarpCompositing().targetSize().right, 0);

    const uint64_t converted = view->convertedFrames();
    const uint64_t jobs = view->dewarpCompositing().jobsSubmitted();
    ASSERT_TRUE(runView([&] {
        return view->convertedFrames() >= converted + 3 &&
               view->dewarpCompositing().jobsSubmitted() >= jobs + 3;
    }));
    gfx::rsExecute();
    ASSERT_NE(view->bitmapImage(), 0);
    ASSERT_EQ(view->dewarpCompositing().targetSize().right, 640);
    const std::vector<uint8_t> rows =
        testing_support::readImageRows(view->dewarpCompositing().targetImage(), 640 * 4, 512);
    const uint8_t* green = &rows[(size_t(240) * 640 + 200) * 4];
    EXPECT_LT(green[0], 100);
    EXPECT_GT(green[1], 150);
    EXPECT_LT(green[2], 100);
    view->setDewarpEnabled(false);
}

// Two fingers at y = 240 with the given x positions, in the given phases.
ui::UIEvent liveTwoFingers(ui::EventType type, float x1, float x2, ui::UIPointerPhase phase1,
                           ui::UIPointerPhase phase2) {
    ui::UIPointerEntry entries[2]{};
    const float xs[2] = {x1, x2};
    const ui::UIPointerPhase phases[2] = {phase1, phase2};
    for (int i = 0; i < 2; ++i) {
        entries[i].id = uint64_t(i + 1);
        entries[i].phase = phases[i];
        entries[i].x = entries[i].prevX = static_cast<int16_t>(xs[i]);
        entries[i].y = entries[i].prevY = 240;
        entries[i].clickCount = 1;
        entries[i].contactSize = 10;
    }
    return ui::UIEvent::makePointer(type, ui::UIPointerDevice::Touch, entries, 2);
}

// A finger down at x 300, a second at 340, then both moving 50 pixels apart; `afterPresses` (may be empty)
// runs between the presses and the moves.
void livePinchApart(UIVideoView& view, const std::function<void()>& afterPresses) {
    using Phase = ui::UIPointerPhase;
    view.onPointerDown(pointerEvent(ui::UET_PointerDown, 300, 240, ui::UIPointerDevice::Touch));
    view.onPointerDown(liveTwoFingers(ui::UET_PointerDown, 300, 340, Phase::Unchanged, Phase::Down));
    if (afterPresses) {
        afterPresses();
    }
    for (int step = 1; step <= 5; ++step) {
        view.onPointerMove(liveTwoFingers(ui::UET_PointerMove, 300.0f - 10.0f * float(step),
                                          340.0f + 10.0f * float(step), Phase::MovedInContact,
                                          Phase::MovedInContact));
    }
}

// A pinch over the dewarped view zooms it: fingers moving apart narrow its field of view, closing widen it;
// the moves go to the recogniser, not to a drag. The finger that stays after one lifts pans on at once.
TEST_F(LiveVideoViewTest, PinchOverTheVirtualPtzViewZoomsItAndTheStayingFingerPans) {
    ASSERT_NE(start(camsim::VideoCodec::H264, false, false, 0, true), nullptr);
    ASSERT_TRUE(showDewarped(1));
    video::DewarpVideoViewState& state = *view->dewarpState();
    float pan = 0, tilt = 0, zoom = 0;
    ASSERT_TRUE(state.getPositionAt(0, pan, tilt, zoom));
    const float zoomBefore = zoom;

    using Phase = ui::UIPointerPhase;
    livePinchApart(*view, nullptr);
    EXPECT_TRUE(view->pinchRecognizer().isActive());
    ASSERT_TRUE(state.getPositionAt(0, pan, tilt, zoom));
    const float zoomApart = zoom;
    EXPECT_LT(zoomApart, zoomBefore - 0.01f);

    for (int step = 1; step <= 3; ++step) {
        view->onPointerMove(liveTwoFingers(ui::UET_PointerMove, 250.0f + 10.0f * float(step),
                                           390.0f - 10.0f * float(step), Phase::MovedInContact,
                                           Phase::MovedInContact));
    }
    ASSERT_TRUE(state.getPositionAt(0, pan, tilt, zoom));
    EXPECT_GT(zoom, zoomApart + 0.005f);

    // The right finger lifts; the left one drags on and the view turns, the zoom stays.
    view->onPointerUp(liveTwoFingers(ui::UET_PointerUp, 280, 360, Phase::MovedInContact, Phase::Up));
    EXPECT_FALSE(view->pinchRecognizer().isActive());
    float panLifted = 0, tiltLifted = 0, zoomLifted = 0;
    ASSERT_TRUE(state.getPositionAt(0, panLifted, tiltLifted, zoomLifted));
    for (int step = 1; step <= 4; ++step) {
        view->onPointerMove(
            pointerEvent(ui::UET_PointerMove, 280.0f + 30.0f * float(step), 240, ui::UIPointerDevice::Touch));
    }
    view->onPointerUp(pointerEvent(ui::UET_PointerUp, 400, 240, ui::UIPointerDevice::Touch));
    ASSERT_TRUE(state.getPositionAt(0, pan, tilt, zoom));
    EXPECT_GT(std::abs(pan - panLifted) + std::abs(tilt - tiltLifted), 0.02f);
    EXPECT_NEAR(zoom, zoomLifted, 2e-3f) << "a drag keeps the field of view";
    view->setDewarpEnabled(false);
}

// An owner's layer above the dewarp views that takes every press (as the alignment tab's tap layer does)
// and lets the moves pass.
class LivePressTakingLayer final : public video::VideoViewLayer {
public:
    bool handleEvent(video::VideoViewEvent& event, video::ViewInstanceSet*) override {
        taken += event.kind == video::kViewEventTouchBegin ? 1 : 0;
        return event.kind == video::kViewEventTouchBegin;
    }
    int taken = 0;
};

// The presses an owner's layer takes still reach the pinch recogniser, so that two fingers moving apart
// zoom the view under them.
TEST_F(LiveVideoViewTest, APinchZoomsUnderALayerThatTakesThePresses) {
    ASSERT_NE(start(camsim::VideoCodec::H264, false, false, 0, true), nullptr);
    ASSERT_TRUE(showDewarped(1));
    LivePressTakingLayer owner;
    view->getViewControl().addLayer(&owner, 1000);
    video::DewarpVideoViewState& state = *view->dewarpState();
    float pan = 0, tilt = 0, zoom = 0;
    ASSERT_TRUE(state.getPositionAt(0, pan, tilt, zoom));
    const float zoomBefore = zoom;

    using Phase = ui::UIPointerPhase;
    livePinchApart(*view, [&] { EXPECT_EQ(owner.taken, 2); });
    EXPECT_TRUE(view->pinchRecognizer().isActive());
    ASSERT_TRUE(state.getPositionAt(0, pan, tilt, zoom));
    EXPECT_LT(zoom, zoomBefore - 0.01f);
    view->onPointerUp(liveTwoFingers(ui::UET_PointerUp, 250, 390, Phase::MovedInContact, Phase::Up));
    view->onPointerUp(pointerEvent(ui::UET_PointerUp, 250, 240, ui::UIPointerDevice::Touch));
    view->getViewControl().removeLayer(&owner);
    view->setDewarpEnabled(false);
}

INSTANTIATE_TEST_SUITE_P(Codecs, LiveFisheyeViewTest,
                         ::testing::Values(camsim::VideoCodec::H264, camsim::VideoCodec::H265));

TEST_F(LiveVideoViewTest, DragWithPtzControlTurnsTheCamera) {
    ASSERT_NE(start(camsim::VideoCodec::H264, true, false), nullptr);
    const uint16_t panBefore = session.camera().ptzPosition().pan;
    view->setPTZEnabled(true);
    ASSERT_TRUE(view->onPointerDown(pointerEvent(ui::UET_PointerDown, 320, 240, ui::UIPointerDevice::Touch)));
    view->onPointerMove(pointerEvent(ui::UET_PointerMove, 480, 240, ui::UIPointerDevice::Touch));
    EXPECT_TRUE(runView([&] { return session.camera().ptzPosition().pan != panBefore; }));
    view->onPointerUp(pointerEvent(ui::UET_PointerUp, 480, 240, ui::UIPointerDevice::Touch));
    view->setPTZEnabled(false);
}

TEST_F(LiveVideoViewTest, AnalyticsOverlayOutlinesTheMovingBox) {
    ASSERT_NE(start(camsim::VideoCodec::H264, false, true), nullptr);
    view->setAnalyticsOverlayEnabled(true);
    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    bool outlined = false;
    ASSERT_TRUE(runView([&] {
        context.calls.clear();
        context.prepareFrame(0, 640, 480, 1);
        view->onDraw(context);
        for (const auto& call : context.calls) {
            outlined = outlined || call.name.find("Polygon") != std::string::npos ||
                       call.name.find("olyline") != std::string::npos;
        }
        return outlined;
    }));
}

// Fitted, the 320 x 240 picture takes the full height of an 800 x 480 view, centred across it, even while
// the region-of-interest zoom shows a region of it enlarged.
TEST_F(LiveVideoViewTest, FitModeShowsThePictureFittedIntoTheView) {
    ASSERT_NE(start(camsim::VideoCodec::H264, false, false), nullptr);
    view->setSize(UISize{800, 480});
    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    UIRect shown;
    ASSERT_TRUE(runView([&] {
        context.prepareFrame(0, 800, 480, 1);
        view->onDraw(context);
        const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        view->setRegionOfInterest(half);
        shown = view->getVideoContentRect();
        return shown.right - shown.left > 1000; // zoomed in
    })) << shown.left
        << " " << shown.top << " " << shown.right << " " << shown.bottom;
    view->setFitMode(true);
    const UIRect picture = view->getVideoContentRect();
    EXPECT_FLOAT_EQ(picture.left, 80);
    EXPECT_FLOAT_EQ(picture.top, 0);
    EXPECT_FLOAT_EQ(picture.right, 720);
    EXPECT_FLOAT_EQ(picture.bottom, 480);
}

TEST_F(LiveVideoViewTest, TapOnTheMovingBoxReportsTheDefaultRuleNumber) {
    video::IVideo* video = start(camsim::VideoCodec::H264, false, true, 5);
    ASSERT_NE(video, nullptr);
    view->setAnalyticsOverlayEnabled(true);
    std::vector<uint8_t> reported;
    view->analyticsObjectCallback = [&](uint8_t rule) { reported.push_back(rule); };
    testing_support::MonoTextContext text;
    testing_support::RecordingDrawContext context{&text};
    // Taps at the centre of the box the analytics record describes, until one lands while the record still
    // shows the box there (the box moves with every picture).
    auto analytics = std::make_unique<video::VcaFrame>();
    ASSERT_TRUE(runView([&] {
        context.prepareFrame(0, 640, 480, 1);
        view->onDraw(context); // lays the picture out
        if (!video->copyCurrentAnalytics(*analytics) || analytics->objectCount == 0) {
            return false;
        }
        const video::VcaObject& box = analytics->objects[0];
        const UIRect picture = view->getVideoContentRect();
        if (picture.right <= picture.left) {
            return false;
        }
        const float x = picture.left + (box.left + box.right) / 2 * (picture.right - picture.left);
        const float y = picture.top + (box.top + box.bottom) / 2 * (picture.bottom - picture.top);
        view->onPointerDown(pointerEvent(ui::UET_PointerDown, x, y, ui::UIPointerDevice::Touch));
        view->onPointerUp(pointerEvent(ui::UET_PointerUp, x, y, ui::UIPointerDevice::Touch));
        return !reported.empty();
    }));
    EXPECT_EQ(reported.front(), 5);
}

} // namespace
} // namespace app
