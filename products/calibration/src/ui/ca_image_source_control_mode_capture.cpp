#include "ui/ca_image_source_control_mode_capture.h"

#include "data/ca_image_source_capture_player.h"
#include "project/ca_project.h"
#include "ui/button.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/slider.h"
#include "ui/style.h"
#include "ui/text_id.h"

#include <cmath>

namespace {

constexpr uint32_t kCaCaptureGlyphPlay = 77;
constexpr uint32_t kCaCaptureGlyphPause = 78;
constexpr uint64_t kCaCaptureTicksPerSecond = 90000;

std::shared_ptr<ui::UILabel> caCaptureLabel(const char* identifier, math::vec2 position, UISize size,
                                            int32_t alignment) {
    auto label = ui::makeSharedView<ui::UILabel>(identifier, position, size, u"0:00");
    label->setTextColor(kCaModeDarkGrey);
    label->setFont(ui::kFontBoldSmall, 0);
    label->setTextAlignment(alignment);
    return label;
}

} // namespace

CaImageSourceControlModeCapture::CaImageSourceControlModeCapture() {
    float x = 0;
    float width = 0;
    root_ = caMakeModeStrip("image_1-9#UIView", ui::TextId::Capture, &x, &width);

    play_ = caMakeModePlayButton("image_1-A#UIButton", x, ui::TextId::PlayPauseCapturePlayback);
    play_->onClicked = [this](ui::UIButton* button, const ui::UIEvent&) {
        applyPlayState(!button->isSelected());
    };
    root_->addChild(play_);

    slider_ = ui::makeSharedView<ui::UISlider>("image_1-B#UISlider", math::vec2{x + 60, 0},
                                               UISize{694 - x, kStripHeight}, 0.01f);
    slider_->setMinimum(0);
    slider_->setAutoresizingMask(ui::kResizeStretch);
    slider_->valueChanged = [this](ui::UISlider*, float value) {
        CaImageSourceCommand seek(CaImageSourceCommand::CaptureSeek);
        seek.wideValue = seekPosition(value);
        caModeSend(project_, seek);
    };
    duration_ = caCaptureLabel("image_1-C#UILabel", {694 - x - 90, 20}, {80, 20}, 1);
    duration_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepTop);
    slider_->addChild(duration_);
    position_ = caCaptureLabel("image_1-D#UILabel", {0, 0}, {60, 20}, ui::kTextAlignCenter);
    slider_->addChild(position_);
    root_->addChild(slider_);

    const UIColor tint = kCaModeMagenta;
    auto discard = caMakeModeButton("image_1-E#UIButton", {758, 2}, {40, 36}, kCaModeDeleteGlyph,
                                    ui::TextId::DiscardLiveCapture, 12, &tint);
    discard->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepRight);
    discard->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        caModeSendValue(project_, CaImageSourceCommand::CloseCapture, 0);
        caModeSendValue(project_, CaImageSourceCommand::ShowLive, 0);
    };
    root_->addChild(discard);
}

CaImageSourceControlModeCapture::~CaImageSourceControlModeCapture() = default;

uint64_t CaImageSourceControlModeCapture::seekPosition(float value) {
    return value > 0 ? static_cast<uint64_t>(std::trunc(value)) * kCaCaptureTicksPerSecond : 0;
}

void CaImageSourceControlModeCapture::activate(ui::UIView& container, const UIRect& bounds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    clearProjectFrame(project_);
    caModeSendValue(project_, CaImageSourceCommand::ShowCapture, 0);
    caPlaceModeStrip(*root_, container, bounds);
    update();
}

void CaImageSourceControlModeCapture::deactivate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    root_->removeFromParent(true);
}

void CaImageSourceControlModeCapture::applyPlayState(bool paused) {
    KV_ASSERT_OWNER_THREAD(thread_);
    play_->setText(ui::getIconGlyph(paused ? kCaCaptureGlyphPlay : kCaCaptureGlyphPause));
    play_->setSelected(!paused, false);
    caModeSendValue(project_, CaImageSourceCommand::CaptureSpeed, paused ? 0 : 100);
}

void CaImageSourceControlModeCapture::update() {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaImageSource* source = getProjectImageSource(project_);
    if (source == nullptr) {
        return;
    }
    CaCapturePlayerStatus player;
    CaImageSourceCommand status(CaImageSourceCommand::GetCaptureStatus);
    status.pointers.pointerB = &player;
    sendImageSourceCommand(source, status);
    if (player.hasFrames == 0) {
        return;
    }
    applyPlayState(player.speed == 0);
    slider_->setMinimum(0);
    slider_->setMaximum(static_cast<float>(player.duration) / kCaCaptureTicksPerSecond);
    if (slider_->getDragState() == 0) {
        slider_->setValue(static_cast<float>(player.position) / kCaCaptureTicksPerSecond, false, false);
    }
    const UIRect thumb = slider_->getKnobRect();
    const float labelWidth = position_->getSize().width;
    position_->setPosition({(thumb.left + thumb.right) / 2 - labelWidth / 2, 0});
    position_->setText(caModeFormatDuration(player.position).c_str());
    duration_->setText(caModeFormatDuration(player.duration).c_str());
}
