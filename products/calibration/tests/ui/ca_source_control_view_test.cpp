// The source control view with its player against a scripted image source: the player follows the display
// mode the source reports, tab choices and strip controls become the source's commands, the recording
// ranges become the timeline's recordings, the live capture's notice is shown once, and goldens of the
// strips in English and the layout-test language.

#include "ui/ca_source_control_view.h"

#include "app/settings/settings_dictionary.h"
#include "data/ca_image_source_camera.h"
#include "data/ca_image_source_capture_player.h"
#include "data/ca_source_control.h"
#include "dialogs/ca_ptz_dialog.h"
#include "project/ca_project.h"
#include "ui/ca_image_source_control_player.h"

#include "support/ca_find_view.h"
#include "support/event_fixtures.h"
#include "support/managed_view_golden_fixture.h"
#include "ui/dialog.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/slider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Command = CaImageSourceCommand;

// Answers like a connected camera whose display mode follows the show commands; records every command.
class ScvScriptedSource final : public CaImageSource {
public:
    explicit ScvScriptedSource(utils::IHeap* heap) : CaImageSource(heap) {
        state.status.state = CaImageSourceConnectionStatus::Connected;
        state.displayMode = CaImageSourceState::DisplayLive;
    }
    int32_t getFrame(CaFrame*) override { return 0; }
    void getInfo(CaImageSourceInfo* info) const override {
        *info = {};
        info->kind = type;
        info->capabilities = capabilities;
    }
    int32_t getType() const override { return type; }
    bool hasCapabilities(uint32_t mask) const override { return (capabilities & mask) == mask; }
    CaImageSourceConnectionStatus getConnectionStatus() const override { return state.status; }
    CaImageSourceState getState() const override { return state; }
    uint64_t getFrameTime() const override { return 4242; }
    CaRecordingRanges getRecordingRanges(uint64_t counter) const override {
        CaRecordingRanges out;
        out.counter = counter;
        out.extraA = firstSecond;
        out.extraB = lastSecond;
        if (counter < rangeGroup && !ranges.empty()) {
            out.ranges = ranges.data();
            out.count = static_cast<uint32_t>(ranges.size());
            out.counter = rangeGroup;
        }
        return out;
    }
    CaImageSourceTicket executeCommand(const CaImageSourceCommand& command) override {
        CaImageSourceTicket ticket;
        ticket.status = CaImageSourceTicket::Done;
        switch (command.kind) {
        case Command::GetCaptureStatus:
            if (command.pointers.pointerA != nullptr) {
                *static_cast<CaCaptureRecorderStatus*>(command.pointers.pointerA) = recorder;
            }
            if (command.pointers.pointerB != nullptr) {
                *static_cast<CaCapturePlayerStatus*>(command.pointers.pointerB) = player;
            }
            return ticket; // status reads are not kept: they come on every pass
        case Command::GetReplayState:
            static_cast<CaReplayState*>(command.pointers.pointerA)->replayState = replayState;
            return ticket;
        case Command::ShowLive:
            state.displayMode = CaImageSourceState::DisplayLive;
            break;
        case Command::ShowReplay:
            state.displayMode = CaImageSourceState::DisplayReplay;
            break;
        case Command::ShowCapture:
            state.displayMode = CaImageSourceState::DisplayCapture;
            break;
        default:
            break;
        }
        sent.emplace_back(command.kind,
                          command.kind == Command::ReplaySeek || command.kind == Command::CaptureSeek
                              ? command.wideValue
                              : command.values.valueA);
        return ticket;
    }
    std::vector<uint32_t> kinds() const {
        std::vector<uint32_t> out;
        for (const auto& entry : sent) {
            out.push_back(entry.first);
        }
        return out;
    }

    CaImageSourceState state;
    int32_t type = TypeCamera;
    uint32_t capabilities = 0;
    CaCaptureRecorderStatus recorder;
    CaCapturePlayerStatus player;
    uint32_t replayState = 0;
    std::vector<CaRecordingRange> ranges;
    uint64_t rangeGroup = 0;
    uint32_t firstSecond = 0;
    uint32_t lastSecond = 0;
    std::vector<std::pair<uint32_t, uint64_t>> sent;
};

// A mouse click in the middle of a view after its tree was laid out.
void scvClick(ui::UIView& view) {
    ui::UIView* top = &view;
    while (top->getParent() != nullptr) {
        top = top->getParent();
    }
    top->updateLayout(false);
    const UIRect frame = view.getWindowFrame();
    const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
    const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
    view.onPointerDown(testing_support::mouseEvent(ui::UIPointerPhase::Down, x, y, x, y, 10));
    view.onPointerUp(testing_support::mouseEvent(ui::UIPointerPhase::Up, x, y, x, y, 30));
}

std::string scvText(const ui::UIView* view) {
    const auto* label = dynamic_cast<const ui::UILabel*>(view);
    if (label == nullptr) {
        return {};
    }
    const std::u16string text = label->getText().c_str();
    return std::string(text.begin(), text.end());
}

class SourceControlViewTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {800, 200}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        control = CaSourceControl::create(nullptr, services);
        project.image_source = &source;
        CaSourceControlViewContext context;
        context.settings = &settings;
        view = getSourceControlView(control, context);
        ASSERT_NE(view, nullptr);
        view->setSize({800, CaSourceControlView::kPlayerHeight});
        root->addChild(view);
        control->setProject(&project);
    }
    void TearDown() override {
        view->removeFromParent(true);
        view.reset();
        CaSourceControl::destroy(control);
        project.image_source = nullptr;
        ManagedViewGoldenTest::TearDown();
    }

    CaImageSourceControlPlayerPlaybackController& controller() { return *view->playbackController(); }
    CaImageSourceControlPlayerView& player() { return *controller().view(); }
    // One update pass of the calibration.
    void pass() {
        control->onProjectStateChanged();
        root->updateLayout(false);
    }

    ScvScriptedSource source{nullptr};
    CaProject project;
    app::SettingsDictionary settings;
    CaSourceControlServices services;
    CaSourceControl* control = nullptr;
    std::shared_ptr<CaSourceControlView> view;
};

TEST_F(SourceControlViewTest, AskingTwiceGivesTheSameView) {
    EXPECT_EQ(getSourceControlView(control, {}), view);
    EXPECT_EQ(getSourceControlView(nullptr, {}), nullptr);
}

TEST_F(SourceControlViewTest, ThePlayerFollowsTheDisplayModeOfTheSource) {
    struct Case {
        int32_t displayMode;
        int32_t selectedTag; // -1: no tab
        CaImageSourceControlMode* (*mode)(CaImageSourceControlPlayerView&);
    };
    const Case cases[] = {
        {CaImageSourceState::DisplayReplay, 1,
         [](CaImageSourceControlPlayerView& p) -> CaImageSourceControlMode* { return &p.recordingMode(); }},
        {CaImageSourceState::DisplayCapture, 2,
         [](CaImageSourceControlPlayerView& p) -> CaImageSourceControlMode* { return &p.captureMode(); }},
        {CaImageSourceState::DisplayStill, -1,
         [](CaImageSourceControlPlayerView& p) -> CaImageSourceControlMode* { return &p.snapshotMode(); }},
        // An unknown display mode keeps the mode shown before.
        {7, -1,
         [](CaImageSourceControlPlayerView& p) -> CaImageSourceControlMode* { return &p.snapshotMode(); }},
        {CaImageSourceState::DisplayLive, 0,
         [](CaImageSourceControlPlayerView& p) -> CaImageSourceControlMode* { return &p.liveMode(); }},
    };
    EXPECT_EQ(player().currentMode(), &player().liveMode());
    for (const Case& c : cases) {
        source.state.displayMode = c.displayMode;
        pass();
        EXPECT_EQ(player().currentMode(), c.mode(player())) << c.displayMode;
        for (int32_t tag = 0; tag < 3; ++tag) {
            EXPECT_EQ(player().tab(tag)->isSelected(), tag == c.selectedTag)
                << c.displayMode << " tab " << tag;
        }
    }
    // The snapshot strip left the mode area when live came back.
    EXPECT_EQ(player().snapshotMode().rootView()->getParent(), nullptr);
    EXPECT_EQ(player().liveMode().rootView()->getParent(), player().modeArea().get());
}

TEST_F(SourceControlViewTest, TabsNeedAConnectedCameraAndTheCaptureTabACaptureWithFrames) {
    struct Case {
        const char* what;
        int32_t type;
        int32_t connection;
        uint8_t captureFrames;
        bool tabs;
        bool captureTab;
    };
    const Case cases[] = {
        {"connected camera", CaImageSource::TypeCamera, CaImageSourceConnectionStatus::Connected, 0, true,
         false},
        {"with a capture", CaImageSource::TypeCamera, CaImageSourceConnectionStatus::Connected, 1, true,
         true},
        {"connecting", CaImageSource::TypeCamera, CaImageSourceConnectionStatus::Connecting, 0, false, false},
        {"still image", CaImageSource::TypeStill, CaImageSourceConnectionStatus::Connected, 0, false, false},
    };
    for (const Case& c : cases) {
        source.type = c.type;
        source.state.status.state = c.connection;
        source.player.hasFrames = c.captureFrames;
        pass();
        EXPECT_EQ(player().tab(0)->isEnabled(), c.tabs) << c.what;
        EXPECT_EQ(player().tab(1)->isEnabled(), c.tabs) << c.what;
        EXPECT_EQ(player().tab(2)->isEnabled(), c.captureTab) << c.what;
    }
    // Without a source no tab can be used and live stays current.
    project.image_source = nullptr;
    pass();
    EXPECT_FALSE(player().tab(0)->isEnabled());
    EXPECT_FALSE(player().tab(2)->isEnabled());
    EXPECT_EQ(player().currentMode(), &player().liveMode());
    project.image_source = &source;
}

TEST_F(SourceControlViewTest, RecordingTabReplaysAndLiveTabGoesBack) {
    pass();
    source.sent.clear();
    scvClick(*player().tab(1));
    EXPECT_EQ(source.kinds(), (std::vector<uint32_t>{Command::ShowReplay, Command::ReplaySeek}));
    ui::UITimeline* timeline = player().recordingMode().timeline();
    EXPECT_EQ(source.sent[1].second, timeline->getPlayheadTime());
    EXPECT_EQ(player().recordingMode().rootView()->getParent(), player().modeArea().get());
    pass();
    EXPECT_TRUE(player().tab(1)->isSelected());

    // The already selected tab does not activate its mode again.
    source.sent.clear();
    scvClick(*player().tab(1));
    EXPECT_TRUE(source.sent.empty());

    // The play button plays and pauses the replay; the reported replay state drives its look.
    scvClick(*player().recordingMode().playButton());
    ASSERT_EQ(source.sent.size(), 1u);
    EXPECT_EQ(source.sent[0], (std::pair<uint32_t, uint64_t>{Command::ReplaySpeed, 100}));
    source.replayState = 0;
    pass();
    EXPECT_FALSE(player().recordingMode().playButton()->isSelected());

    // The user puts the playhead somewhere: the replay goes there.
    source.sent.clear();
    player().recordingMode().onSeek(*timeline, 1234567);
    EXPECT_EQ(source.sent.at(0), (std::pair<uint32_t, uint64_t>{Command::ReplaySeek, 1234567}));

    source.sent.clear();
    scvClick(*player().tab(0));
    EXPECT_EQ(source.kinds(), std::vector<uint32_t>{Command::ShowLive});
    EXPECT_EQ(player().recordingMode().rootView()->getParent(), nullptr);
    EXPECT_EQ(player().currentMode(), &player().liveMode());
}

TEST_F(SourceControlViewTest, RecordingRangesBecomeTheTimelinesRecordingsOnce) {
    source.ranges = {{100, 160}, {300, 200}};
    source.rangeGroup = 3;
    pass();
    pass();
    const ui::UIEventNodeList* recordings = controller().getRecordingSlices();
    ASSERT_EQ(recordings->leafCount(), 2u);
    EXPECT_EQ(recordings->head()->start, 100u * 90000);
    EXPECT_EQ(recordings->head()->endTime(), 160u * 90000);
    EXPECT_EQ(controller().rangeCounter(), 3u);
    EXPECT_EQ(controller().getEventNodes()->leafCount(), 0u);
    ui::IPlaybackDataProvider::TimeRange range;
    controller().getTimeRange(range);
    EXPECT_EQ(range.value, 4242u);
}

TEST_F(SourceControlViewTest, CaptureStripSeeksInWholeSecondsAndShowsMinutes) {
    source.player = {90000ULL * 83, 90000ULL * 3725, 0, 1};
    source.state.displayMode = CaImageSourceState::DisplayCapture;
    pass();
    CaImageSourceControlModeCapture& capture = player().captureMode();
    ASSERT_EQ(player().currentMode(), &capture);
    EXPECT_EQ(scvText(capture.durationLabel()), "62:05");
    EXPECT_EQ(scvText(capture.positionLabel()), "1:23");
    EXPECT_FLOAT_EQ(capture.slider()->getMaximum(), 3725.0f);
    EXPECT_EQ(CaImageSourceControlModeCapture::seekPosition(12.7f), 12u * 90000);

    source.sent.clear();
    capture.slider()->setValue(12.7f, false, true);
    ASSERT_FALSE(source.sent.empty());
    EXPECT_EQ(source.sent.back(), (std::pair<uint32_t, uint64_t>{Command::CaptureSeek, 12u * 90000}));

    // The reported speed is applied again on every pass.
    source.sent.clear();
    source.player.speed = 100;
    pass();
    EXPECT_EQ(source.sent, (std::vector<std::pair<uint32_t, uint64_t>>{{Command::CaptureSpeed, 100}}));
    EXPECT_TRUE(capture.playButton()->isSelected());

    // A capture without frames leaves the strip as it was.
    source.player = {};
    pass();
    EXPECT_EQ(scvText(capture.durationLabel()), "62:05");
}

TEST_F(SourceControlViewTest, DiscardClosesTheCaptureAndShowsLive) {
    source.player.hasFrames = 1;
    source.state.displayMode = CaImageSourceState::DisplayCapture;
    pass();
    ui::UIView* discard =
        testing_support::caFindView(*player().captureMode().rootView(), "image_1-E#UIButton");
    ASSERT_NE(discard, nullptr);
    source.sent.clear();
    scvClick(*discard);
    EXPECT_EQ(source.kinds(), (std::vector<uint32_t>{Command::CloseCapture, Command::ShowLive}));
    pass();
    EXPECT_EQ(player().currentMode(), &player().liveMode());
}

TEST_F(SourceControlViewTest, TheFirstCaptureShowsTheNoticeThenRecordsAndFinishingShowsTheCapture) {
    CaImageSourceControlModeLive& live = player().liveMode();
    ui::UIView* record =
        testing_support::caFindView(*live.rootView(), "image_1-3#CaImageSourceControlModeCaptureRecButton");
    ASSERT_NE(record, nullptr);
    pass();
    source.sent.clear();
    scvClick(*record);
    settleAnimations();
    std::shared_ptr<ui::UIDialog> notice = live.notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(source.sent.empty());
    notice->handleButton(ui::UIDialog::DDB_OK, ui::UIEvent(), false);
    settleAnimations();
    EXPECT_EQ(source.kinds(), std::vector<uint32_t>{Command::StartCapture});
    EXPECT_FALSE(live.progressView()->isHidden());
    EXPECT_TRUE(settings
                    .find([] {
                        sys::uuid_t key;
                        sys::parseUUID(&key, CaImageSourceControlModeLive::kNoticeKey);
                        return key;
                    }())
                    .found);

    // Stopping finishes the file and shows it: the player moves to the capture on the next pass.
    source.sent.clear();
    source.player.hasFrames = 1;
    scvClick(*record);
    EXPECT_EQ(source.kinds(), (std::vector<uint32_t>{Command::FinishCapture, Command::ShowCapture}));
    EXPECT_TRUE(live.progressView()->isHidden());
    pass();
    EXPECT_EQ(player().currentMode(), &player().captureMode());
    EXPECT_TRUE(player().tab(2)->isSelected());

    // With the notice seen, the next start records at once.
    source.state.displayMode = CaImageSourceState::DisplayLive;
    pass();
    source.sent.clear();
    scvClick(*record);
    EXPECT_EQ(source.kinds(), std::vector<uint32_t>{Command::StartCapture});
    EXPECT_TRUE(live.notice() == nullptr || !live.notice()->isShowing());
}

TEST_F(SourceControlViewTest, LiveStripFollowsPtzCapabilityAndFreezes) {
    pass();
    EXPECT_FALSE(player().liveMode().ptzButton()->isEnabled());
    source.capabilities = CaImageSourceInfo::CAPS_PTZ;
    source.state.frozen = 1;
    pass();
    EXPECT_TRUE(player().liveMode().ptzButton()->isEnabled());
    EXPECT_TRUE(player().liveMode().freezeButton()->isSelected());
    source.sent.clear();
    scvClick(*player().liveMode().freezeButton());
    EXPECT_EQ(source.sent, (std::vector<std::pair<uint32_t, uint64_t>>{{Command::Freeze, 0}}));
}

// The PTZ button opens the PTZ dialog on the project's camera: its controls move the head, and OK closes it
// and tells the source control's listeners that the picture's pose changed.
TEST_F(SourceControlViewTest, ThePtzButtonOpensThePtzDialogWhoseOkTellsTheListeners) {
    source.capabilities = CaImageSourceInfo::CAPS_PTZ;
    pass();
    std::vector<int32_t> events;
    control->addListener(
        [](void* owner, int32_t event) { static_cast<std::vector<int32_t>*>(owner)->push_back(event); },
        &events);
    CaImageSourceControlModeLive& live = player().liveMode();
    scvClick(*live.ptzButton());
    const std::shared_ptr<ui::UIDialog> dialog = live.ptzDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_NE(dynamic_cast<CaImageSourceControlPTZDialog*>(dialog.get()), nullptr);

    source.sent.clear();
    static_cast<CaImageSourceControlPTZDialog&>(*dialog).step(CaPTZJoystick::StepRight);
    EXPECT_EQ(source.kinds(), std::vector<uint32_t>{Command::PtzContinuous});

    scvClick(*dialog->getButton(ui::UIDialog::DDB_OK));
    settleAnimations();
    EXPECT_EQ(events, std::vector<int32_t>{CaSourceControl::kEventPoseChanged});
    EXPECT_FALSE(dialog->isShowing());
    control->removeListener(&events);
}

struct ScvGoldenCase {
    const char* language;
    const char* golden;
};

// 2026-03-02 10:00 UTC.
constexpr uint32_t kScvGoldenSecond = 1772445600u;

class SourceControlViewGoldenTest : public SourceControlViewTest,
                                    public ::testing::WithParamInterface<ScvGoldenCase> {
protected:
    UISize rootSize() const override { return {800, 120}; }
    // The timeline's labels are local times.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        savedZone_ = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "UTC", 1);
        tzset();
        SourceControlViewTest::SetUp();
    }
    void TearDown() override {
        SourceControlViewTest::TearDown();
        if (savedZone_) {
            setenv("TZ", savedZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> savedZone_;
};

// The three strips of the camera's modes stacked: live with a capture recording, the recordings, the
// capture playing.
TEST_P(SourceControlViewGoldenTest, LiveRecordingAndCaptureStrips) {
    ui::chooseUiLanguage(GetParam().language, false);
    source.capabilities = CaImageSourceInfo::CAPS_PTZ;
    source.player = {90000ULL * 83, 90000ULL * 3725, 100, 1};
    source.recorder = {150u << 20, 300u << 20, 90000ULL * 75, 0, 1};
    CaSourceControlViewContext context;
    context.settings = &settings;
    std::shared_ptr<CaSourceControlView> views[3];
    CaSourceControl* controls[3] = {};
    const int32_t modes[3] = {CaImageSourceState::DisplayLive, CaImageSourceState::DisplayReplay,
                              CaImageSourceState::DisplayCapture};
    view->removeFromParent(true);
    for (int i = 0; i < 3; ++i) {
        controls[i] = CaSourceControl::create(nullptr, services);
        views[i] = getSourceControlView(controls[i], context);
        views[i]->setPosition({0, 40.0f * static_cast<float>(i)});
        views[i]->setSize({800, CaSourceControlView::kPlayerHeight});
        root->addChild(views[i]);
        controls[i]->setProject(&project);
        source.state.displayMode = modes[i];
        controls[i]->onProjectStateChanged();
    }
    views[0]->playbackController()->view()->liveMode().progressView()->setHidden(false);
    // Two recorded stretches around a fixed playhead; the frames settle the timeline's range.
    source.ranges = {{kScvGoldenSecond - 3000, kScvGoldenSecond - 1200},
                     {kScvGoldenSecond - 600, kScvGoldenSecond + 2400}};
    source.rangeGroup = 1;
    source.firstSecond = kScvGoldenSecond - 3000;
    source.lastSecond = kScvGoldenSecond + 2400;
    source.state.displayMode = CaImageSourceState::DisplayReplay;
    views[1]->refresh();
    ui::UITimeline* timeline = views[1]->playbackController()->view()->recordingMode().timeline();
    root->updateLayout(false);
    float clock = 0;
    // The first frame gives the timeline its size; the range is set on the sized timeline.
    renderViewTree(*root, rootSize(), 1, {1, 1, 1, 1}, clock);
    timeline->getModel().setFollowPlayhead(false);
    const ui::Time64 origin = 90000ULL * kScvGoldenSecond;
    timeline->setPlayheadTime(origin, -1);
    timeline->showRange(origin - 90000ULL * 3600, origin + 90000ULL * 3600);
    for (int frame = 0; frame < 12; ++frame) {
        clock += 0.5f;
        renderViewTree(*root, rootSize(), 1, {1, 1, 1, 1}, clock);
    }
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
    for (int i = 0; i < 3; ++i) {
        views[i]->removeFromParent(true);
        views[i].reset();
        CaSourceControl::destroy(controls[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, SourceControlViewGoldenTest,
                         ::testing::Values(ScvGoldenCase{"en-US", "ca_source_control_view_en"},
                                           ScvGoldenCase{"xx-XX", "ca_source_control_view_xx"}));

} // namespace
