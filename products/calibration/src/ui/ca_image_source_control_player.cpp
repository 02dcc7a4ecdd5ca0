#include "ui/ca_image_source_control_player.h"

#include "data/ca_image_source_capture_player.h"
#include "project/ca_project.h"
#include "ui/font_styles.h"
#include "ui/style.h"

namespace {

constexpr uint64_t kCaPlayerTicksPerSecond = 90000;

struct CaPlayerTab {
    const char16_t* glyph;
    ui::TextId hintText;
};
constexpr CaPlayerTab kCaPlayerTabs[3] = {{u"\uE2A8", ui::TextId::LiveVideoFromCamera},
                                          {u"\uE2AA", ui::TextId::CameraRecordings},
                                          {u"\uE3CC", ui::TextId::MostRecentLiveCapture}};

} // namespace

CaImageSourceControlPlayerView::CaImageSourceControlPlayerView(math::vec2 position, UISize size,
                                                               ui::IPlaybackDataProvider* provider,
                                                               CaSourceControl* sourceControl,
                                                               const CaSourceControlViewContext& context)
    : ui::UIView(position, size), live_(sourceControl, context), recording_(provider),
      snapshot_(sourceControl, context) {
    setBackgroundColor(ui::shadeColor(kCaModeLightGrey, 0));
    setBorder(ui::shadeColor(kCaModeLightGrey, 1), 8, 1);
    for (int32_t tag = 0; tag < 3; ++tag) {
        auto tab = ui::makeSharedView<ui::UIToggleButton>(
            "image_1-F#UIToggleButton", math::vec2{10.0f + 60.0f * static_cast<float>(tag), 0},
            UISize{50, size.height}, ui::UIToggleButton::kText, kCaPlayerTabs[tag].glyph, 0);
        tab->setTag(tag);
        ui::UIStyle::applyTabButtonStyle(tab.get());
        tab->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
        tab->setFont(ui::kFontIcon24, 0, ui::kButtonStateAll);
        ui::UIHelpAnnotation hint;
        hint.title = ui::localized(kCaPlayerTabs[tag].hintText);
        tab->setHelpAnnotation(hint);
        addChild(tab);
        tabs_.addButton(tab);
        tabsByTag_[static_cast<size_t>(tag)] = tab;
    }
    modeArea_ = ui::makeSharedUIView("image_1-10#UIView", {kModeAreaLeft, 0},
                                     {size.width - kModeAreaLeft, size.height});
    modeArea_->setAutoresizingMask(ui::kResizeStretch);
    modeArea_->setBorder(kCaModeLightGrey, 1, 1);
    addChild(modeArea_);
    tabs_.selectionChanged = [this](ui::UIButton* button) {
        if (button != nullptr) {
            setMode(modeOfTag(button->getTag()));
        }
    };
    setMode(&live_);
}

CaImageSourceControlPlayerView::~CaImageSourceControlPlayerView() {
    tabs_.selectionChanged = {};
    tabs_.removeAllButtons();
}

ui::UIToggleButton* CaImageSourceControlPlayerView::tab(int32_t tag) const {
    return tag >= 0 && tag < 4 ? tabsByTag_[static_cast<size_t>(tag)].get() : nullptr;
}

CaImageSourceControlMode* CaImageSourceControlPlayerView::modeOfTag(int32_t tag) {
    switch (tag) {
    case TagLive:
        return &live_;
    case TagRecording:
        return &recording_;
    case TagCapture:
        return &capture_;
    case TagSnapshot:
        return &snapshot_;
    default:
        return nullptr;
    }
}

void CaImageSourceControlPlayerView::setProject(CaProject* project) {
    project_ = project;
    live_.setProject(project);
    recording_.setProject(project);
    capture_.setProject(project);
    snapshot_.setProject(project);
}

void CaImageSourceControlPlayerView::setMode(CaImageSourceControlMode* mode) {
    if (mode == current_) {
        return;
    }
    if (current_ != nullptr) {
        current_->deactivate();
    }
    current_ = mode;
    if (mode != nullptr) {
        const UISize area = modeArea_->getSize();
        mode->activate(*modeArea_, UIRect{0, 0, area.height, area.width});
    }
}

void CaImageSourceControlPlayerView::syncWithSource() {
    CaImageSourceState state;
    getProjectSourceState(project_, &state);
    int32_t tag = -1;
    switch (state.displayMode) {
    case CaImageSourceState::DisplayStill:
        tag = TagSnapshot;
        break;
    case CaImageSourceState::DisplayLive:
        tag = TagLive;
        break;
    case CaImageSourceState::DisplayReplay:
        tag = TagRecording;
        break;
    case CaImageSourceState::DisplayCapture:
        tag = TagCapture;
        break;
    default:
        break;
    }
    tabs_.selectButtonWithTag(tag, false, true);
    if (tag >= 0) {
        setMode(modeOfTag(tag));
    }
    CaImageSource* source = getProjectImageSource(project_);
    const bool usable = state.status.state == CaImageSourceConnectionStatus::Connected &&
                        getImageSourceType(source) == CaImageSource::TypeCamera;
    for (int32_t i = 0; i < 3; ++i) {
        tabsByTag_[static_cast<size_t>(i)]->setEnabled(usable);
    }
    CaCapturePlayerStatus player;
    if (source != nullptr) {
        CaImageSourceCommand status(CaImageSourceCommand::GetCaptureStatus);
        status.pointers.pointerB = &player;
        sendImageSourceCommand(source, status);
    }
    tabsByTag_[TagCapture]->setEnabled(source != nullptr && player.hasFrames != 0);
    if (current_ != nullptr) {
        current_->update();
    }
}

CaImageSourceControlPlayerPlaybackController*
CaImageSourceControlPlayerPlaybackController::create(utils::IHeap* heap, CaSourceControl* sourceControl,
                                                     const CaSourceControlViewContext& context) {
    return utils::createHeapObject<CaImageSourceControlPlayerPlaybackController>(heap, sourceControl,
                                                                                 context);
}

void CaImageSourceControlPlayerPlaybackController::destroy(
    CaImageSourceControlPlayerPlaybackController* controller) {
    utils::destroyHeapObject(controller);
}

CaImageSourceControlPlayerPlaybackController::CaImageSourceControlPlayerPlaybackController(
    utils::IHeap* heap, CaSourceControl* sourceControl, const CaSourceControlViewContext& context)
    : utils::HeapObject(heap) {
    view_ = ui::makeSharedView<CaImageSourceControlPlayerView>("image_1-11#CaImageSourceControlPlayerView",
                                                               math::vec2{0, 0}, UISize{400, 34}, this,
                                                               sourceControl, context);
}

CaImageSourceControlPlayerPlaybackController::~CaImageSourceControlPlayerPlaybackController() {
    // The view may outlive the controller in the hands of others; its timeline must not keep the lists.
    view_->recordingMode().detachProvider();
    view_->setProject(nullptr);
    view_->removeFromParent(true);
    view_.reset();
}

void CaImageSourceControlPlayerPlaybackController::setProject(CaProject* project) {
    project_ = project;
    view_->setProject(project);
}

void CaImageSourceControlPlayerPlaybackController::refresh() {
    CaImageSource* source = getProjectImageSource(project_);
    if (source != nullptr) {
        const CaRecordingRanges ranges = getImageSourceRecordingRanges(source, rangeCounter_);
        rangeCounter_ = ranges.counter;
        for (uint32_t i = 0; ranges.ranges != nullptr && i < ranges.count; ++i) {
            recordings_.insert(ranges.ranges[i].start * kCaPlayerTicksPerSecond,
                               ranges.ranges[i].end * kCaPlayerTicksPerSecond);
        }
        timeRange_.value = getImageSourceFrameTime(source);
        timeRange_.firstSecond = ranges.extraA;
        timeRange_.lastSecond = ranges.extraB;
    }
    view_->syncWithSource();
}
