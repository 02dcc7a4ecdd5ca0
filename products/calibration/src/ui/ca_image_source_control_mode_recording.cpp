#include "ui/ca_image_source_control_mode_recording.h"

#include "data/ca_image_source_camera.h"
#include "project/ca_project.h"
#include "ui/button.h"
#include "ui/icon_glyphs.h"
#include "ui/text_context_provider.h"
#include "ui/text_id.h"

namespace {

constexpr uint32_t kCaRecordingGlyphPlay = 77;
constexpr uint32_t kCaRecordingGlyphPause = 78;

} // namespace

CaImageSourceControlModeRecording::CaImageSourceControlModeRecording(ui::IPlaybackDataProvider* provider) {
    float x = 0;
    float width = 0;
    root_ = caMakeModeStrip("image_1-7#UIView", ui::TextId::Replay, &x, &width);

    play_ = caMakeModePlayButton("image_1-8#UIButton", x, ui::TextId::PlayPauseRecordings);
    play_->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    play_->onClicked = [this](ui::UIButton* button, const ui::UIEvent&) {
        caModeSendValue(project_, CaImageSourceCommand::ReplaySpeed, button->isSelected() ? 100 : 0);
    };
    root_->addChild(play_);

    timeline_ = ui::UITimelineView::create({x + 50, 0}, {kStripWidth - (x + 50), kStripHeight},
                                           ui::getUITextContext());
    timeline_->setIdentifier("image_1-16#UITimelineView");
    timeline_->setAutoresizingMask(ui::kResizeStretch);
    // The compact look: the strip is only as high as the player bar.
    timeline_->getModel().setTimelineStyle(1);
    if (provider != nullptr) {
        timeline_->getEventVisualizer().addProvider(provider);
    }
    timeline_->setDelegate(this);
    root_->addChild(timeline_);
}

CaImageSourceControlModeRecording::~CaImageSourceControlModeRecording() {
    timeline_->setDelegate(nullptr);
    detachProvider();
}

void CaImageSourceControlModeRecording::detachProvider() {
    KV_ASSERT_OWNER_THREAD(thread_);
    timeline_->getEventVisualizer().removeAllProviders();
}

void CaImageSourceControlModeRecording::activate(ui::UIView& container, const UIRect& bounds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    clearProjectFrame(project_);
    caModeSendValue(project_, CaImageSourceCommand::ShowReplay, 0);
    CaImageSourceCommand seek(CaImageSourceCommand::ReplaySeek);
    seek.wideValue = timeline_->getPlayheadTime();
    caModeSend(project_, seek);
    caPlaceModeStrip(*root_, container, bounds);
}

void CaImageSourceControlModeRecording::deactivate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    root_->removeFromParent(true);
}

void CaImageSourceControlModeRecording::update() {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaReplayState state;
    CaImageSourceCommand query(CaImageSourceCommand::GetReplayState);
    query.pointers.pointerA = &state;
    if (caModeSend(project_, query).status == CaImageSourceTicket::NotHandled) {
        return;
    }
    const bool playing = state.replayState != 0;
    play_->setText(ui::getIconGlyph(playing ? kCaRecordingGlyphPause : kCaRecordingGlyphPlay));
    play_->setSelected(playing, false);
}

void CaImageSourceControlModeRecording::onSeek(ui::UITimeline&, ui::Time64 time) {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaImageSourceCommand seek(CaImageSourceCommand::ReplaySeek);
    seek.wideValue = time;
    caModeSend(project_, seek);
}
