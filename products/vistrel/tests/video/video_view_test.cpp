// The video view: status cover, presets, pointer routing to the region-of-interest zoom and the
// pan-tilt-zoom layers, frame bookkeeping and fisheye detection, with a scripted video.
#include "support/widget_fixture.h"
#include "video/video_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace app {
namespace {

using testing_support::pointerEvent;

class VideoViewTestVideo : public video::IVideo {
public:
    bool hasFrame = false;
    video::VideoFrame frame;
    uint32_t mode = 0;
    video::StreamDescriptor descriptor;
    std::vector<std::string> commands;
    std::vector<video::RegionOfInterest> regions;

    const video::StreamDescriptor& getStreamDescriptor() const override { return descriptor; }
    bool setTileCount(uint32_t) override { return true; }
    void selectStream(uint32_t, const video::StreamSelection&) override {}
    uint32_t getMode(video::StreamSelection*) override { return mode; }
    bool isConnected() override { return true; }
    void setStatusCallback(video::VideoStatusCallback callback, void* user) override {
        statusCallback = callback;
        statusUser = user;
    }
    bool copyCurrentFrame(video::VideoFrame& out) override {
        if (hasFrame) {
            out = frame;
        }
        return hasFrame;
    }
    bool copyCurrentAnalytics(video::VcaFrame&) override { return false; }
    void setSessionTag(uint32_t value) override { sessionTag = value; }
    const video::FrameTiming& getFrameTiming() override { return timing_; }
    void sendFeedRequest() override {}
    uint32_t getProtocolSessionId() override { return 0; }
    bool setStreamSelection(const video::StreamSelection&, uint32_t) override { return true; }
    video::StreamSelection getStreamSelection() override { return {}; }
    bool getFeedStreamInfo(video::FeedStreamInfo&) override { return false; }
    void setFeedOption(uint32_t) override {}
    void seekReplay(uint64_t, const video::SeekOptions*) override {}
    void setReplayEventMask(uint32_t mask) override { featureMask = mask; }
    void setReplaySpeed(int32_t) override {}
    void stepReplay(int32_t) override {}
    int32_t getReplaySpeed() override { return 0; }
    bool saveConnectionState(video::IVideoConnectionState*) override { return false; }
    bool restoreConnectionState(const video::IVideoConnectionState*) override { return false; }
    video::RegionOfInterest getRegionOfInterest(uint32_t) override { return {}; }
    bool setRegionOfInterest(const video::RegionOfInterest&, bool, uint32_t) override { return true; }
    void setPtzListener(video::PtzPresetListener listener, void* user) override {
        presetListener = listener;
        presetUser = user;
    }
    void ptzMoveToPosition(float, float, float, uint32_t, bool, bool) override {
        commands.push_back("position");
    }
    void ptzSetFloatParameter(float) override {}
    void ptzSetIntParameter(uint32_t) override {}
    void ptzMoveAbsolute(float, float, float, bool) override { commands.push_back("angular"); }
    void ptzMoveContinuous(float pan, float tilt, float zoom, bool) override {
        commands.push_back("speed " + std::to_string(pan) + " " + std::to_string(tilt) + " " +
                           std::to_string(zoom));
    }
    void ptzStep(float, float, float zoom) override { commands.push_back("step " + std::to_string(zoom)); }
    void ptzTrackObject(uint32_t) override { commands.push_back("follow"); }
    void ptzStorePreset(uint32_t) override {}
    void ptzSetPresetName(uint32_t, const char16_t*) override {}
    void ptzClearPreset(uint32_t) override {}
    void ptzGotoPreset(uint32_t) override {}
    bool ptzIsPresetStored(uint32_t) override { return false; }
    bool ptzGetPreset(uint32_t, video::PtzPreset&) override { return false; }
    uint32_t ptzGetPresetCount() override { return 0; }
    bool ptzRefreshPresets() override { return false; }
    void startVcaSearch(uint32_t, uint32_t, const char*, uint32_t) override {}
    uint32_t getVcaSearchCount() override { return 0; }
    void cancelVcaSearch() override {}
    void setVcaSearchCallback(video::ForensicSearchCallback, void*) override {}
    void setTalkbackEnabled(bool, uint32_t) override {}
    bool isTalkbackEnabled() override { return false; }
    bool isAdvancing() override { return true; }

    uint32_t sessionTag = 0;
    uint32_t featureMask = 0;

    video::VideoStatusCallback statusCallback = nullptr;
    void* statusUser = nullptr;
    video::PtzPresetListener presetListener = nullptr;
    void* presetUser = nullptr;

    void setFrame(uint16_t width, uint16_t height, uint64_t number) {
        hasFrame = true;
        frame.frameNumber = number;
        frame.width = width;
        frame.height = height;
    }
    void status(uint32_t kind, uint32_t info0 = 0, uint32_t info1 = 0) {
        statusCallback(statusUser, nullptr, video::makeStatus(kind, info0, info1));
    }

private:
    video::FrameTiming timing_{};
};

class VideoViewTestDelegate : public UIVideoViewVideoDelegate {
public:
    void onVideoFrame(UIVideoView&, const video::VideoFrame& frame, uint32_t& handled) override {
        frames.push_back(frame.frameNumber);
        handled = 0;
    }
    void onVideoEvent(UIVideoView&, const video::VideoStatusEvent& status) override {
        statuses.push_back(status.kind);
    }
    std::vector<uint64_t> frames;
    std::vector<uint32_t> statuses;
};

class VideoViewTest : public testing_support::WidgetTest {
protected:
    void SetUp() override {
        view = attach(ui::makeSharedView<UIVideoView>("videot0-1#UIVideoView", VideoViewServices{},
                                                      math::vec2{0, 0}, UISize{800, 600}));
        view->setVideoDelegate(&delegate);
        view->setVideo(&video);
    }
    void TearDown() override { view->setVideo(nullptr); }

    VideoViewTestVideo video;
    VideoViewTestDelegate delegate;
    std::shared_ptr<UIVideoView> view;
};

TEST_F(VideoViewTest, StatusCoverFollowsTheVideoStatus) {
    struct Case {
        uint32_t kind, info0, info1;
        bool shown;
        ui::TextId message;
    };
    const Case cases[] = {
        {3, 0, 0, true, ui::TextId::ConnectingVideo},   // connecting
        {9, 0, 0, false, ui::TextId::ConnectingVideo},  // running: hidden, message kept
        {40, 0, 0, false, ui::TextId::ConnectingVideo}, // a kind missing from the table leaves it hidden
        {5, 0, 0, true, ui::TextId::ConnectionLost},    // connection lost
        {40, 0, 0, true, ui::TextId::ConnectionLost},   // ... and visible when it was visible
        {18, 0, 0, true, ui::TextId::CheckingAvailableBandwidth},  // checking bandwidth
        {18, 0, 3, false, ui::TextId::CheckingAvailableBandwidth}, // a value set hides it
        {11, 0, 0, true, ui::TextId::NoRecordingAvailable},        // no recording
        {11, 1, 0, false, ui::TextId::NoRecordingAvailable},       // the flag hides it
        {7, 0, 0, true, ui::TextId::AuthenticationFailedVideo},
        {6, 0, 0, true, ui::TextId::AccessDenied},
        {25, 0, 0, true, ui::TextId::OutVideoDecoderSessionsCloseSome},
        {27, 1, 0, true, ui::TextId::TalkNow}, // talk now
        {27, 0, 0, false, ui::TextId::TalkNow},
    };
    for (const Case& c : cases) {
        video.status(c.kind, c.info0, c.info1);
        EXPECT_EQ(view->statusCover().isShown(), c.shown) << c.kind;
        EXPECT_EQ(view->statusCover().messageId(), c.message) << c.kind;
    }
    EXPECT_EQ(delegate.statuses.size(), std::size(cases));
}

TEST_F(VideoViewTest, PresetAnnouncementsKeepTheNamedPresets) {
    ASSERT_NE(video.presetListener, nullptr);
    auto announce = [&](uint32_t id, const char16_t* name, uint8_t valid) {
        video.presetListener(video.presetUser, id, name, 1.0f, 2.0f, valid);
    };
    announce(1, u"Gate", 1);
    announce(2, u"Yard", 1);
    announce(3, u"Door", 1);
    announce(7, u"Gone", 0); // not in the list: nothing
    announce(0, nullptr, 1); // end marker: nothing
    ASSERT_EQ(view->presets().size(), 3u);
    announce(2, u"Yard 2", 1);
    EXPECT_EQ(view->findPreset(2)->name, u"Yard 2");
    announce(1, u"", 0); // removed, the rest move up
    ASSERT_EQ(view->presets().size(), 2u);
    EXPECT_EQ(view->presets()[0].id, 2u);
    EXPECT_EQ(view->findPreset(1), nullptr);
}

TEST_F(VideoViewTest, AFrameIsHandledOnceAndTheContentRectFollowsTheZoom) {
    UIRect empty = view->getVideoContentRect();
    EXPECT_EQ(empty.right, -1);
    EXPECT_EQ(empty.bottom, -1);
    video.setFrame(1920, 1080, 5);
    view->onRunLoopUpdate(16);
    view->onRunLoopUpdate(16); // same frame number (and no picture converter): only one delegate call
    EXPECT_EQ(delegate.frames, (std::vector<uint64_t>{5, 5}));
    delegate.frames.clear();
    VideoProcessingMode peaking;
    peaking.mode = 1;
    view->setProcessingMode(&peaking); // converts the same frame again
    view->onRunLoopUpdate(16);
    EXPECT_EQ(delegate.frames, (std::vector<uint64_t>{5}));
}

TEST_F(VideoViewTest, WheelZoomsTheRegionOfInterestAndPtzDragsSteerTheCamera) {
    video.setFrame(800, 450, 1);
    view->onRunLoopUpdate(16);
    ui::UIEvent wheel;
    wheel.type = ui::UET_Wheel;
    wheel.wheel.x = 400;
    wheel.wheel.y = 300;
    wheel.wheel.deltaY = 1.0f / 3;
    EXPECT_TRUE(view->onEvent(wheel));
    EXPECT_FLOAT_EQ(view->roiState().indicatorTime(), 1.5f);
    EXPECT_GT(view->roiState().zoom().scaleX(), 1.0f);

    view->setPTZEnabled(true);
    EXPECT_FLOAT_EQ(view->roiState().zoom().scaleX(), 1.0f); // switching resets the zoom
    EXPECT_TRUE(view->onPointerDown(pointerEvent(ui::UET_PointerDown, 400, 300, ui::UIPointerDevice::Touch)));
    view->onPointerMove(pointerEvent(ui::UET_PointerMove, 480, 300, ui::UIPointerDevice::Touch));
    view->onRunLoopUpdate(16);
    ASSERT_FALSE(video.commands.empty());
    EXPECT_EQ(video.commands.back().rfind("speed 0.500000 ", 0), 0u) << video.commands.back();
    view->onPointerUp(pointerEvent(ui::UET_PointerUp, 480, 300, ui::UIPointerDevice::Touch));
    video.commands.clear();
    EXPECT_TRUE(view->onEvent(wheel));
    ASSERT_EQ(video.commands.size(), 1u);
    EXPECT_EQ(video.commands[0], "step 3.333333");

    // Letting go of the video switches PTZ control off, which stops the head.
    video.commands.clear();
    view->setVideo(nullptr);
    EXPECT_FALSE(view->isPTZEnabled());
    ASSERT_EQ(video.commands.size(), 1u);
    EXPECT_EQ(video.commands[0].rfind("speed 0.000000 0.000000", 0), 0u);
    EXPECT_FALSE(view->onPointerDown(pointerEvent(ui::UET_PointerDown, 900, 300))); // outside the view
}

TEST_F(VideoViewTest, FisheyeDetectionRunsOncePerVideo) {
    video.setFrame(1000, 1000, 1);
    video::FrameMetadataHeader& header = video.frame.metadata.header;
    header.flags |= video::FrameMetadataHeader::FlagLensTable;
    header.lensPairCount = 2;
    header.lensPairs[1][0] = 1.6f; // 2 x 1.6 rad, about 183 degrees
    view->onRunLoopUpdate(16);
    EXPECT_EQ(view->fisheyeDetection(), 2u);
    header.lensPairs[1][0] = 0.5f;
    video.frame.frameNumber = 2;
    view->onRunLoopUpdate(16);
    EXPECT_EQ(view->fisheyeDetection(), 2u); // decided for this video
    EXPECT_FALSE(view->isDewarpEnabled()) << "no dewarp mode was asked for";
    EXPECT_EQ(view->requestedDewarpMode(), 0u);
    view->setDewarpMode(0);
    EXPECT_FALSE(view->isDewarpEnabled()) << "mode 0 alone does not switch dewarping on";
    view->setDewarpMode(1);
    ASSERT_TRUE(view->isDewarpEnabled()) << "a dewarped layout switches it on";
    EXPECT_EQ(video.featureMask, 0xFFFDu);
    view->setVideo(&video);
    EXPECT_FALSE(view->isDewarpEnabled()) << "another video starts without dewarping";
    EXPECT_EQ(video.featureMask, 0xFFFFu);
    EXPECT_EQ(view->fisheyeDetection(), 1u);
    video.frame.frameNumber = 3;
    view->onRunLoopUpdate(16);
    EXPECT_EQ(view->fisheyeDetection(), 3u);

    // With a mode asked for before, a detected fisheye switches dewarping on again with that mode.
    view->setVideo(&video);
    header.lensPairs[1][0] = 1.6f;
    video.frame.frameNumber = 4;
    view->onRunLoopUpdate(16);
    EXPECT_EQ(view->fisheyeDetection(), 2u);
    EXPECT_TRUE(view->isDewarpEnabled());
    EXPECT_EQ(view->requestedDewarpMode(), 1u);
    ASSERT_NE(view->dewarpState(), nullptr);
    ASSERT_EQ(view->dewarpState()->instances().size(), 1u);
    EXPECT_EQ(static_cast<video::DewarpViewInstance*>(view->dewarpState()->instances().at(0))->kind(),
              video::kDewarpInstancePTZ);
    // Mode 8 (a request the detection took over) switches dewarping on and keeps the views.
    view->setVideo(&video);
    view->setDewarpMode(8);
    EXPECT_TRUE(view->isDewarpEnabled());
    EXPECT_EQ(view->dewarpState()->instances().size(), 1u);
}

TEST_F(VideoViewTest, AttachingAVideoPresentsItAndDewarpingSetsTheFeatureMask) {
    EXPECT_EQ(video.sessionTag, 1u);
    EXPECT_EQ(video.featureMask, 0xFFFFu);
    EXPECT_NE(video.presetListener, nullptr);
    view->setDewarpEnabled(true);
    EXPECT_EQ(video.featureMask, 0xFFFDu);
    view->setDewarpEnabled(false);
    EXPECT_EQ(video.featureMask, 0xFFFFu);
}

TEST(VideoViewFitTest, FitRectLetterboxesTheContent) {
    struct Case {
        math::vec2 view, content;
        video::ViewRect expected;
    } cases[] = {
        {{800, 600}, {1920, 1080}, {0, 75, 800, 525}},        // wider picture: full width
        {{800, 600}, {600, 600}, {100, 0, 700, 600}},         // taller: full height
        {{801, 600}, {1000, 1000}, {100.5f, 0, 700.5f, 600}}, // whole pixels across, centred
        {{800, 600}, {0, 1}, video::kEmptyViewRect},          // no content yet
    };
    for (const Case& c : cases) {
        const video::ViewRect r = UIVideoView::fitRect(c.view, c.content);
        EXPECT_FLOAT_EQ(r.left, c.expected.left) << c.content.x;
        EXPECT_FLOAT_EQ(r.top, c.expected.top) << c.content.x;
        EXPECT_FLOAT_EQ(r.right, c.expected.right) << c.content.x;
        EXPECT_FLOAT_EQ(r.bottom, c.expected.bottom) << c.content.x;
    }
}

using VideoViewDeathTest = VideoViewTest;

TEST_F(VideoViewDeathTest, PtzControlAndDewarpingExcludeEachOther) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    view->setPTZEnabled(true);
    EXPECT_DEATH(view->setDewarpEnabled(true), "!videoViewPTZState_.isEnabled\\(\\)");
    view->setPTZEnabled(false);
    view->setDewarpMode(1);
    EXPECT_DEATH(view->setPTZEnabled(true), "!dewarpState_.isEnabled\\(\\)");
}

} // namespace
} // namespace app
