#include "ui/ca_image_source_control_mode_live.h"

#include "app/settings/settings_dictionary.h"
#include "data/ca_image_source_camera.h"
#include "data/ca_source_control.h"
#include "dialogs/ca_ptz_dialog.h"
#include "project/ca_project.h"
#include "sys/uuid.h"
#include "ui/alert_dialog.h"
#include "ui/draw_context.h"
#include "ui/font_styles.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_id.h"

namespace {

constexpr uint32_t kCaLiveGlyphPtz = 68;
constexpr uint32_t kCaLiveGlyphPause = 78;

sys::uuid_t caLiveNoticeKey() {
    sys::uuid_t key;
    sys::parseUUID(&key, CaImageSourceControlModeLive::kNoticeKey);
    return key;
}

// The camera's pre-positions as the PTZ dialog lists them.
std::vector<CaPTZPreset> caLiveReadPresets(CaImageSource* source) {
    CaPresetList list;
    CaImageSourceCommand command(CaImageSourceCommand::GetPresetList);
    command.pointers.pointerA = &list;
    std::vector<CaPTZPreset> presets;
    if (sendImageSourceCommand(source, command).status != CaImageSourceTicket::Done) {
        return presets;
    }
    for (const CaPresetEntry& entry : list.presets) {
        presets.push_back({std::u16string(entry.name), entry.flag != 0});
    }
    return presets;
}

} // namespace

CaImageSourceControlModeCaptureRecButton::CaImageSourceControlModeCaptureRecButton(math::vec2 position,
                                                                                   UISize size)
    : ui::UIButton(position, size, u"") {}

void CaImageSourceControlModeCaptureRecButton::onDraw(UIDrawContext& context) {
    const UISize size = getSize();
    const float w = size.width;
    const float h = size.height;
    const float r = h / 2;
    const UIRect ring{4, w / 2 - r + 4, h - 4, w / 2 + r - 4};
    UIColor ringColor = kCaModeDarkGrey;
    UIColor fill = ui::shadeColor(kCaModeRecordRed, 4);
    const uint32_t state = getState();
    if (state == ui::kButtonStateHover) {
        fill = ui::shadeColor(fill, 2);
        ringColor = fill;
    }
    context.strokeEllipse(ring, ringColor, 1);
    if (state == ui::kButtonStatePressed || state == ui::kButtonStateSelected || isSelected()) {
        context.fillRect({ring.top + 4, ring.left + 4, ring.bottom - 4, ring.right - 4}, fill);
    } else {
        context.fillEllipse({ring.top + 3, ring.left + 3, ring.bottom - 3, ring.right - 3}, fill);
    }
}

CaImageSourceControlModeLiveCaptureProgressView::CaImageSourceControlModeLiveCaptureProgressView(
    math::vec2 position, UISize size)
    : ui::UIView(position, size) {}

void CaImageSourceControlModeLiveCaptureProgressView::setStatus(const CaCaptureRecorderStatus& status) {
    status_ = status;
    setNeedsDisplay(false);
}

void CaImageSourceControlModeLiveCaptureProgressView::onDraw(UIDrawContext& context) {
    const UISize size = getSize();
    const float w = size.width;
    const float h = size.height;
    const float f = status_.sizeLimit != 0
                        ? static_cast<float>(status_.bytesWritten) / static_cast<float>(status_.sizeLimit)
                        : 0.0f;
    context.fillRect({h / 2 - 4, 0, h / 2 + 4, w - 100}, kCaModeDarkGrey);
    context.fillRect({h / 2 - 4, 0, h / 2 + 4, (w - 100) * std::min(f, 1.0f)}, kCaModeGreen);
    const std::u16string duration = caModeFormatDuration(status_.duration);
    context.drawText(duration.c_str(), static_cast<uint32_t>(duration.size()),
                     {h / 2 - 14, w - 90, h / 2 + 6, w + 10}, 5, kCaModeMagenta, 0, 2, 0);
}

CaImageSourceControlModeLive::CaImageSourceControlModeLive(CaSourceControl* sourceControl,
                                                           const CaSourceControlViewContext& context)
    : sourceControl_(sourceControl), context_(context) {
    float x = 0;
    float width = 0;
    root_ = caMakeModeStrip("image_1-2#UIView", ui::TextId::Live, &x, &width);

    ptz_ = caMakeModeButton("image_1-12#UIButton", {x + 4, 4}, {32, 32}, ui::getIconGlyph(kCaLiveGlyphPtz),
                            ui::TextId::OpenPtzControls, ui::kFontSymbol24);
    ptz_->setEnabled(false);
    ptz_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { openPTZDialog(); };
    root_->addChild(ptz_);

    const UIColor tint = kCaModeDarkGrey;
    freeze_ =
        caMakeModeButton("image_1-13#UIButton", {x + 48, 4}, {32, 32}, ui::getIconGlyph(kCaLiveGlyphPause),
                         ui::TextId::FreezeCurrentFrame, ui::kFontSymbol24, &tint);
    freeze_->setTextColor(kCaModeRed, ui::kButtonStateSelected);
    freeze_->setBehavior(ui::UIButton::Behavior::ToggleSelectedState);
    freeze_->onClicked = [this](ui::UIButton* button, const ui::UIEvent&) {
        caModeSendValue(project_, CaImageSourceCommand::Freeze, button->isSelected() ? 1 : 0);
    };
    root_->addChild(freeze_);

    auto record = ui::makeSharedView<CaImageSourceControlModeCaptureRecButton>(
        "image_1-3#CaImageSourceControlModeCaptureRecButton", math::vec2{x + 92, 4}, UISize{32, 32});
    caStyleModeButton(*record, ui::TextId::StartAndStopLiveStreamCapture, ui::kFontSymbol24);
    record->setBehavior(ui::UIButton::Behavior::ToggleSelectedState);
    record->setAutoresizingMask(ui::kResizeKeepTopBottom | ui::kResizeKeepLeft);
    record->onClicked = [this](ui::UIButton* button, const ui::UIEvent&) {
        setCaptureActive(button->isSelected());
    };
    root_->addChild(record);

    progress_ = ui::makeSharedView<CaImageSourceControlModeLiveCaptureProgressView>(
        "image_1-4#CaImageSourceControlModeLiveCaptureProgressView", math::vec2{x + 136, 4},
        UISize{kStripWidth - (x + 136), 32});
    progress_->setAutoresizingMask(ui::kResizeKeepLeftRight | ui::kResizeKeepTop);
    progress_->setHidden(true);
    root_->addChild(progress_);
}

CaImageSourceControlModeLive::~CaImageSourceControlModeLive() = default;

void CaImageSourceControlModeLive::activate(ui::UIView& container, const UIRect& bounds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    clearProjectFrame(project_);
    caModeSendValue(project_, CaImageSourceCommand::ShowLive, 0);
    caPlaceModeStrip(*root_, container, bounds);
}

void CaImageSourceControlModeLive::deactivate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    root_->removeFromParent(true);
}

void CaImageSourceControlModeLive::update() {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaImageSource* source = getProjectImageSource(project_);
    if (source == nullptr) {
        return;
    }
    CaCaptureRecorderStatus recorder;
    CaImageSourceCommand status(CaImageSourceCommand::GetCaptureStatus);
    status.pointers.pointerA = &recorder;
    sendImageSourceCommand(source, status);
    progress_->setStatus(recorder);
    ptz_->setEnabled(imageSourceHasCapabilities(source, CaImageSourceInfo::CAPS_PTZ));
    freeze_->setSelected(getImageSourceState(source).frozen != 0, false);
}

void CaImageSourceControlModeLive::setCaptureActive(bool active) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const bool seen =
        context_.settings != nullptr ? context_.settings->find(caLiveNoticeKey()).found : noticeShown_;
    if (!seen) {
        auto notice = std::make_shared<ui::UIAlertDialog>(
            ui::localized(ui::TextId::LiveCapture), ui::localized(ui::TextId::CapturesOnlyTemporaryNotStored),
            ui::UIDialog::kButtonOk, ui::UIAlertDialog::kInformation, 0);
        notice->okHandler = [this](ui::UIDialog* dialog, const ui::UIEvent&) {
            if (context_.settings != nullptr) {
                context_.settings->set(caLiveNoticeKey(), "");
            }
            noticeShown_ = true;
            dialog->dismiss();
            setCaptureActive(true);
        };
        notice_ = notice;
        notice->show(false);
        return;
    }
    if (active) {
        caModeSendValue(project_, CaImageSourceCommand::StartCapture, 0);
    } else {
        caModeSendValue(project_, CaImageSourceCommand::FinishCapture, 0);
        caModeSendValue(project_, CaImageSourceCommand::ShowCapture, 0);
    }
    progress_->setHidden(!active);
}

void CaImageSourceControlModeLive::openPTZDialog() {
    KV_ASSERT_OWNER_THREAD(thread_);
    CaImageSource* source = getProjectImageSource(project_);
    if (source == nullptr) {
        return;
    }
    CaDialogContext dialogs;
    dialogs.heap = context_.heap;
    dialogs.runLoop = context_.runLoop;
    CaProject* project = project_;
    auto dialog = std::make_shared<CaImageSourceControlPTZDialog>(
        dialogs, source,
        [project]() -> uint32_t {
            const CaFrame* frame = getProjectLiveFrame(project);
            return frame != nullptr ? frame->image : 0;
        },
        &caLiveReadPresets);
    CaSourceControl* control = sourceControl_;
    dialog->okHandler = [control](ui::UIDialog* shown, const ui::UIEvent&) {
        shown->dismiss();
        if (control != nullptr) {
            control->notifyListeners(CaSourceControl::kEventPoseChanged);
        }
    };
    ptzDialog_ = dialog;
    dialog->show(false);
}
