#include "imagesetup/focus_view_controller.h"

#include "sys/task_queue.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_format.h"
#include "ui/localized_strings.h"
#include "ui/run_loop.h"
#include "ui/text_id.h"
#include "video/device.h"
#include "video/video_view.h"
#include "voqplus/client.h"
#include "voqplus/stream.h"
#include "voqplus/system.h"
#include "voqplus/types.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr uint16_t kFocusServer = 4;
constexpr uint16_t kFocusDayNight = 400;
constexpr uint16_t kFocusOnePush = 457;
constexpr uint16_t kFocusLensControl = 1184;
constexpr uint16_t kFocusRegionAutofocus = 1185;
constexpr uint16_t kFocusRegionLeft = 1189;
constexpr uint16_t kFocusLensState = 1193;
constexpr uint16_t kFocusLensStateAux = 1194;
constexpr uint16_t kFocusIrCorrected = 1197;
constexpr uint16_t kFocusDay = 1198;
constexpr uint16_t kFocusNight = 1199;
constexpr uint16_t kFocusZoom = 1249;
constexpr uint16_t kFocusZoomLensState = 1252;
constexpr uint16_t kFocusFeatures = 1312;
constexpr uint8_t kFocusGet = 1;
constexpr uint8_t kFocusSet = 2;
constexpr uint8_t kFocusMove = 3;
constexpr uint8_t kFocusMaximum = 11;
constexpr size_t kFocusFeatureBytes = 8;
constexpr float kFocusFormWidth = 380;
constexpr float kFocusSliderHeight = 48;

video::IbrelBatchEntry focusEntry(uint16_t object, uint8_t member) {
    video::IbrelBatchEntry e;
    e.object = object;
    e.member = member;
    return e;
}

video::IbrelBatchEntry focusWrite(uint16_t object, uint8_t member, uint16_t value) {
    video::IbrelBatchEntry e = focusEntry(object, member);
    std::memcpy(e.value, &value, sizeof value);
    e.valueLength = 2;
    return e;
}

// The colours of the peaking list: off, red, green, blue.
constexpr UIColor kFocusPeakingColours[4] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};

} // namespace

FocusViewController::FocusViewController(const ImageSetupTabServices& services)
    : services_(services), statusQuery_(services.mainQueue, onStatusAnswer, this),
      setupQuery_(services.mainQueue, onSetupAnswer, this),
      regionWrite_(services.mainQueue, onRegionWritten, this),
      regionLayer_(std::make_unique<FocusRegionEditor>()) {
    regionLayer_->regionChanged = [this](FocusRegionEditor*, uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
        onRegionChanged(l, t, r, b);
    };
    regionLayer_->editingStarted = [this](FocusRegionEditor*) { clearTargets(); };
}

FocusViewController::~FocusViewController() {
    stopPolling();
    services_.mainQueue->invalidateContext(this, nullptr);
    // A detached tab's queries were cancelled while their client lived; the client may be gone now.
    if (client_ != nullptr) {
        send(kFocusLensControl, kFocusMove, true, 0);
        statusQuery_.cancel();
        setupQuery_.cancel();
        regionWrite_.cancel();
    }
    regionQueued_ = false;
    voqplus::System::unregisterCallback(nullptr, &replyContext_);
    services_.mainQueue->invalidateContext(this, nullptr);
}

// ---- the form

std::shared_ptr<ui::UIView> FocusViewController::onLoadView() {
    form_ = ui::makeSharedView<ui::UIFormView>("focusvc-1#UIFormView", math::vec2{0, 0},
                                               UISize{kFocusFormWidth, 400});
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->addSectionTitle(ui::localized(ui::TextId::Tools));
    const char16_t* off = ui::localized(ui::TextId::Off);
    peakingList_ = form_->addDropDownList(ui::localized(ui::TextId::FocusPeaking), &off, 1, 0);
    for (int i = 1; i < 4; ++i) {
        auto swatch = ui::makeSharedUIView("focusvc-2#UIColorView", {0, 0}, {60, 32});
        swatch->setBackgroundColor(kFocusPeakingColours[i]);
        swatch->setViewTag(i);
        // A sample to pick, not a control of its own: the list takes the taps on it.
        swatch->setUserInteractionMode(ui::UIM_UserInteractionDisabledForViewOnly);
        peakingList_->insertItem(swatch, -1);
    }
    peakingList_->selectIndex(0);
    peakingList_->onItemCommitted = [this](ui::UIDropDownList* list, const std::shared_ptr<ui::UIView>&) {
        choosePeaking(std::max(0, list->getSelectedIndex()));
    };

    setupSection_ = form_->pushGroup().data;
    form_->addSectionTitle(ui::localized(ui::TextId::Setup));
    zoomGroup_ = form_->pushGroup().data;
    form_->addDescription(ui::localized(ui::TextId::OpticalZoom), nullptr);
    const float itemWidth = form_->getItemWidth() > 0 ? form_->getItemWidth() : kFocusFormWidth - 30;
    zoomSlider_ = ui::makeSharedView<SimpleSlider>("focusvc-3#SimpleSlider", math::vec2{0, 0},
                                                   UISize{itemWidth, kFocusSliderHeight}, nullptr);
    zoomSlider_->valueCommitted = [this](SimpleSlider*, float v) { onZoomSliderCommitted(v); };
    form_->addView(zoomSlider_, {});
    form_->popGroup();
    focusGroup_ = form_->pushGroup().data;
    form_->addDescription(ui::localized(ui::TextId::FocusSetup), nullptr);
    focusSlider_ = ui::makeSharedView<SimpleSlider>("focusvc-4#SimpleSlider", math::vec2{0, 0},
                                                    UISize{itemWidth, kFocusSliderHeight}, nullptr);
    focusSlider_->valueCommitted = [this](SimpleSlider*, float v) { onFocusSliderCommitted(v); };
    form_->addView(focusSlider_, {});
    hintLabel_ = form_->addLabel(u"", 1);
    form_->popGroup();
    irGroup_ = form_->pushGroup().data;
    irCheckbox_ = form_->addCheckbox(ui::localized(ui::TextId::IrCorrectedLens));
    irCheckbox_->changeCallback = [this](ui::UICheckbox*, bool on) { onIrCorrectedToggled(on); };
    form_->addDescription(ui::localized(ui::TextId::IfLensNotIrCorrectedConfigure), nullptr);
    form_->popGroup();
    autofocusButton_ = form_->addButton(ui::localized(ui::TextId::Autofocus));
    autofocusButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { onAutofocusPressed(); };
    form_->popGroup();
    for (int group : {setupSection_, zoomGroup_, focusGroup_, irGroup_}) {
        form_->setGroupVisible({group}, false, false);
    }
    autofocusButton_->setEnabled(false);
    return form_;
}

bool FocusViewController::setupVisible() const {
    return form_ != nullptr && form_->isGroupVisible({setupSection_});
}

bool FocusViewController::zoomGroupVisible() const {
    return form_ != nullptr && form_->isGroupVisible({zoomGroup_});
}

bool FocusViewController::focusGroupVisible() const {
    return form_ != nullptr && form_->isGroupVisible({focusGroup_});
}

bool FocusViewController::irGroupVisible() const {
    return form_ != nullptr && form_->isGroupVisible({irGroup_});
}

void FocusViewController::setDisabled(bool disabled) {
    if (form_ != nullptr) {
        form_->setEnabled(!disabled);
    }
}

void FocusViewController::choosePeaking(int index) {
    if (peakingList_ != nullptr && peakingList_->getSelectedIndex() != index) {
        peakingList_->selectIndex(index);
    }
    if (videoView_ == nullptr) {
        return;
    }
    const UIColor colour = kFocusPeakingColours[std::clamp(index, 0, 3)];
    if (colour.a < 1) {
        videoView_->setProcessingMode(nullptr);
        return;
    }
    app::VideoProcessingMode mode;
    mode.mode = 1;
    mode.parameters[0] = static_cast<uint32_t>(colour.r * 255);
    mode.parameters[1] = static_cast<uint32_t>(colour.g * 255);
    mode.parameters[2] = static_cast<uint32_t>(colour.b * 255);
    videoView_->setProcessingMode(&mode);
}

// ---- camera connection and appearance

void FocusViewController::attach(video::Device* device) {
    client_ = device != nullptr ? &device->getClient() : nullptr;
    if (shown_) {
        runSetup();
    }
}

void FocusViewController::detach() {
    services_.mainQueue->invalidateContext(this, nullptr);
    send(kFocusLensControl, kFocusMove, true, 0);
    statusQuery_.cancel();
    setupQuery_.cancel();
    regionWrite_.cancel();
    regionQueued_ = false;
    features_ = 0;
    autofocusCountdownMs_ = 0;
    stopPolling();
    voqplus::System::unregisterCallback(nullptr, &replyContext_);
    client_ = nullptr;
}

void FocusViewController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    if (auto* data = dynamic_cast<ILiveViewSubController::LiveViewTransitionData*>(transitionData);
        data != nullptr && data->videoView != nullptr) {
        videoView_ = data->videoView;
        videoView_->getViewControl().addLayer(regionLayer_.get(), INT32_MAX);
    }
    shown_ = true;
    runSetup();
}

void FocusViewController::viewWillDisappear(ui::UIViewController* replacing) {
    stopPolling();
    shown_ = false;
    auto* next = dynamic_cast<ILiveViewSubController*>(replacing);
    const bool keep = next != nullptr && dynamic_cast<FocusViewController*>(replacing) == nullptr &&
                      next->keepsLensControl();
    if (!keep) {
        send(kFocusLensControl, kFocusMove, true, 0);
    }
    choosePeaking(0);
    regionLayer_->removeFromControl();
    videoView_ = nullptr;
    UIViewController::viewWillDisappear(replacing);
}

void FocusViewController::runSetup() {
    if (form_ != nullptr) {
        for (int group : {irGroup_, focusGroup_, zoomGroup_, setupSection_}) {
            form_->setGroupVisible({group}, false, false);
        }
        autofocusButton_->setEnabled(false);
        for (SimpleSlider* s : {focusSlider_.get(), zoomSlider_.get()}) {
            s->setEnabled(false);
            s->setMarker(-1);
        }
    }
    regionLayer_->setVisible(false);
    clearTargets();
    dayPosition_ = 0;
    nightPosition_ = 0;
    zoomPosition_ = 0;
    region_[0] = 0;
    region_[1] = 0;
    lensState_.store(kLensUnknown);
    dayNight_.store(1);
    send(kFocusFeatures, kFocusGet, false, 0);
}

// ---- messages

void FocusViewController::send(uint16_t object, uint8_t member, bool withValue, uint16_t value) {
    if (client_ == nullptr) {
        return;
    }
    voqplus::VoqOutputStream out;
    out.writeOctet(video::kIbrelOpQuery);
    out.writeUShort(kFocusServer);
    out.writeUShort(object);
    out.writeOctet(member);
    if (withValue) {
        out.writeUShort(value);
    }
    client_->sendRequest(0, video::kIbrelRequestCode, out, onDirectReply, &replyContext_,
                         reinterpret_cast<void*>(uintptr_t{object}));
}

void FocusViewController::onDirectReply(void* user, const voqplus::VoqHeader& header,
                                        voqplus::VoqInputStream& payload) {
    FocusViewController* self = static_cast<ReplyContext*>(user)->owner;
    const auto object = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(header.tag));
    if (object == kFocusOnePush) {
        return;
    }
    if (payload.remaining() < video::kIbrelHeaderSize) {
        if (header.result != 0) {
            // A refusal without a message: the object is known from the request.
            const Response refused{static_cast<int16_t>(object), 0, 0, 0};
            self->services_.mainQueue->dispatch(commandResponse, self, &refused, sizeof refused,
                                                "FocusViewController::onIbrelCommandResponse");
        }
        return;
    }
    uint8_t head[video::kIbrelHeaderSize] = {};
    (void)payload.read(head, sizeof head);
    if (object == kFocusFeatures) {
        uint8_t bytes[kFocusFeatureBytes + 1] = {};
        const size_t n = header.result == 0 ? std::min(payload.remaining(), kFocusFeatureBytes) : 0;
        (void)payload.read(bytes + 1, n);
        bytes[0] = static_cast<uint8_t>(n);
        self->services_.mainQueue->dispatch(featuresAvailable, self, bytes, sizeof bytes,
                                            "FocusViewController::onIbrelFeaturesAvailable");
        return;
    }
    Response r{};
    r.object = static_cast<int16_t>(object);
    r.member = head[5];
    r.ok = header.result == 0 ? 1 : 0;
    uint16_t value = 0;
    if (payload.remaining() >= 2 && payload.readUShort(value)) {
        r.value = value;
    }
    self->services_.mainQueue->dispatch(commandResponse, self, &r, sizeof r,
                                        "FocusViewController::onIbrelCommandResponse");
}

void FocusViewController::featuresAvailable(void* context, void* payload, uint64_t size) {
    static_cast<FocusViewController*>(context)->assertOnOwnerThread();
    if (size != kFocusFeatureBytes + 1) {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(payload);
    static_cast<FocusViewController*>(context)->applyFeatures(bytes + 1, bytes[0]);
}

void FocusViewController::commandResponse(void* context, void* payload, uint64_t size) {
    static_cast<FocusViewController*>(context)->assertOnOwnerThread();
    Response r{};
    if (size != sizeof r) {
        return;
    }
    std::memcpy(&r, payload, sizeof r);
    static_cast<FocusViewController*>(context)->applyResponse(r);
}

void FocusViewController::onStatusAnswer(void* user, const video::IbrelBatchEntry* entries, uint64_t size) {
    static_cast<FocusViewController*>(user)->applyStatus(entries,
                                                         entries != nullptr ? size / sizeof *entries : 0);
}

void FocusViewController::onSetupAnswer(void* user, const video::IbrelBatchEntry* entries, uint64_t size) {
    static_cast<FocusViewController*>(user)->applySetup(entries,
                                                        entries != nullptr ? size / sizeof *entries : 0);
}

void FocusViewController::onRegionWritten(void* user, const video::IbrelBatchEntry*, uint64_t) {
    // A region drawn while the last one was on its way goes out now.
    auto* self = static_cast<FocusViewController*>(user);
    if (self->regionQueued_) {
        self->sendRegion();
    }
}

// ---- features, set-up and lens control

void FocusViewController::applyFeatures(const uint8_t* p, size_t n) {
    features_ = 0;
    if (n >= 4 && (p[3] & 0x04) != 0) {
        features_ |= kOpticalZoom;
    }
    if (n >= 4 && (p[3] & 0x08) != 0) {
        features_ |= kFixedIrCorrected;
    }
    if (n >= 3 && (p[1] & 0x01) != 0) {
        features_ |= kFocusMotor;
    }
    if (n >= 4 && (p[0] & 0x10) != 0) {
        features_ |= kRegionAutofocus;
    }
    video::IbrelBatchEntry entries[8];
    uint32_t count = 0;
    entries[count++] = focusEntry(kFocusDay, kFocusMaximum);
    entries[count++] = focusEntry(kFocusNight, kFocusMaximum);
    if ((features_ & kOpticalZoom) != 0) {
        entries[count++] = focusEntry(kFocusZoom, kFocusMaximum);
    }
    if ((features_ & kRegionAutofocus) != 0) {
        for (uint16_t object = kFocusRegionLeft; object < kFocusRegionLeft + 4; ++object) {
            entries[count++] = focusEntry(object, kFocusGet);
        }
        entries[count++] = focusEntry(kFocusIrCorrected, kFocusGet);
        (void)setupQuery_.send(client_, entries, count);
        return; // lens control is asked for once the set-up answered
    }
    (void)setupQuery_.send(client_, entries, count);
    if (client_ == nullptr) {
        stopPolling();
        return;
    }
    if ((features_ & (kFocusMotor | kOpticalZoom)) != 0) {
        showSections();
    }
    startPolling();
}

void FocusViewController::applySetup(const video::IbrelBatchEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const video::IbrelBatchEntry& e = entries[i];
        if (e.valueLength != 0) {
            continue; // not a 16-bit answer
        }
        const uint16_t v = e.value16();
        if (e.object >= kFocusRegionLeft && e.object < kFocusRegionLeft + 4) {
            region_[e.object - kFocusRegionLeft] = v;
        } else if (e.object == kFocusIrCorrected) {
            irCorrected_ = v != 0;
            if (irCheckbox_ != nullptr) {
                irCheckbox_->setChecked(irCorrected_, false);
            }
        } else if (e.member == kFocusMaximum && v > 0) {
            (e.object == kFocusDay     ? dayMaximum_
             : e.object == kFocusNight ? nightMaximum_
                                       : zoomMaximum_) = v;
        }
    }
    if (region_[0] < region_[2] && region_[1] < region_[3]) {
        regionLayer_->setRegion(region_[0] / 65535.0f, region_[1] / 65535.0f, region_[2] / 65535.0f,
                                region_[3] / 65535.0f);
    } else {
        regionLayer_->setRegion(0.25f, 0.25f, 0.75f, 0.75f);
    }
    if ((features_ & kRegionAutofocus) != 0) {
        send(kFocusLensControl, kFocusMove, true, 1);
    }
}

void FocusViewController::applyResponse(const Response& r) {
    if (r.object == static_cast<int16_t>(kFocusLensControl)) {
        ++lensControlAnswers_;
        if (r.ok == 0 || r.value == 0 || client_ == nullptr) {
            stopPolling(); // refused: the set-up stays hidden
            return;
        }
        if ((features_ & (kFocusMotor | kOpticalZoom)) != 0) {
            showSections();
            if (videoView_ != nullptr) {
                regionLayer_->setVisible(true);
            }
        }
        startPolling();
    } else if (r.object == static_cast<int16_t>(kFocusIrCorrected)) {
        // A refused change leaves the lens as the camera last reported it.
        if (r.ok != 0) {
            irCorrected_ = r.value != 0;
        }
        if (irCheckbox_ != nullptr) {
            irCheckbox_->setChecked(irCorrected_, false);
        }
    }
}

void FocusViewController::showSections() {
    if (form_ != nullptr) {
        form_->setGroupVisible({focusGroup_}, (features_ & kFocusMotor) != 0, true);
        form_->setGroupVisible({irGroup_}, (features_ & kFixedIrCorrected) == 0, true);
        form_->setGroupVisible({zoomGroup_}, (features_ & kOpticalZoom) != 0, true);
        form_->setGroupVisible({setupSection_}, true, false);
    }
    regionLayer_->setVisible((features_ & kRegionAutofocus) != 0 && videoView_ != nullptr);
}

void FocusViewController::startPolling() {
    pollCountdownMs_ = 0;
    autofocusCountdownMs_ = 0;
    if (!polling_ && services_.runLoop != nullptr) {
        services_.runLoop->addItem(this);
    }
    polling_ = true;
}

void FocusViewController::stopPolling() {
    if (polling_ && services_.runLoop != nullptr) {
        services_.runLoop->removeItem(this);
    }
    polling_ = false;
}

// ---- polling

int32_t FocusViewController::onRunLoopUpdate(uint32_t elapsedMs, uint64_t) {
    if (!polling_) {
        return 0;
    }
    pollCountdownMs_ -= elapsedMs;
    if (pollCountdownMs_ <= 0) {
        video::IbrelBatchEntry entries[5];
        uint32_t count = 0;
        entries[count++] = focusEntry(kFocusDay, kFocusGet);
        entries[count++] = focusEntry(kFocusNight, kFocusGet);
        entries[count++] = focusEntry(kFocusDayNight, kFocusGet);
        if ((features_ & kOpticalZoom) != 0) {
            entries[count++] = focusEntry(kFocusZoom, kFocusGet);
            entries[count++] = focusEntry(kFocusZoomLensState, kFocusGet);
        } else if ((features_ & kFocusMotor) != 0) {
            entries[count++] = focusEntry(kFocusLensState, kFocusGet);
            entries[count++] = focusEntry(kFocusLensStateAux, kFocusGet);
        }
        pollCountdownMs_ = statusQuery_.send(client_, entries, count) ? kPollAfterLossMs : 0;
    }
    if (autofocusCountdownMs_ > 0) {
        autofocusCountdownMs_ -= elapsedMs;
        if (autofocusCountdownMs_ <= 0) {
            if (lensState_.load() == kLensReady) {
                autofocusCountdownMs_ = 0;
                send(kFocusRegionAutofocus, kFocusSet, true, 2);
            } else {
                autofocusCountdownMs_ = kAutofocusRetryMs;
            }
        }
    }
    return 0;
}

void FocusViewController::applyStatus(const video::IbrelBatchEntry* entries, size_t count) {
    const int32_t previous = lensState_.load();
    int32_t state = previous;
    for (size_t i = 0; i < count; ++i) {
        const video::IbrelBatchEntry& e = entries[i];
        if (e.valueLength != 0) {
            continue;
        }
        const uint16_t v = e.value16();
        switch (e.object) {
        case kFocusDayNight:
            if (dayNight_.exchange(v) != v) {
                clearTargets();
            }
            break;
        case kFocusLensState:
            state = v <= 1 ? 1 : v == 5 ? 2 : v == 6 ? 4 : v <= 4 ? 3 : -1;
            break;
        case kFocusZoomLensState:
            state = v <= 1 ? 1 : v == 3 ? 2 : v == 4 ? 4 : v <= 5 ? 3 : -1;
            break;
        case kFocusDay:
            dayPosition_ = v;
            break;
        case kFocusNight:
            nightPosition_ = v;
            break;
        case kFocusZoom:
            zoomPosition_ = v;
            break;
        default:
            break;
        }
    }
    lensState_.store(state);
    updateHint(state != previous);
    const bool day = dayNight_.load() == 1;
    const float focusValue =
        1.0f - static_cast<float>(day ? dayPosition_ : nightPosition_) / (day ? dayMaximum_ : nightMaximum_);
    const float zoomValue = 1.0f - static_cast<float>(zoomPosition_) / zoomMaximum_;
    if (focusSlider_ != nullptr &&
        (previous == kLensUnknown ||
         (previous != kLensWaiting && previous != kLensReady && state == kLensReady))) {
        focusSlider_->setValue(focusValue, false);
        zoomSlider_->setValue(zoomValue, false);
        focusSlider_->setMarker(-1);
        zoomSlider_->setMarker(-1);
    }
    const bool zoom = (features_ & kOpticalZoom) != 0;
    if (state == kLensReady) {
        bool sent = sendFocusTarget();
        if (!sent) {
            sent = sendZoomTarget();
        }
        if (form_ != nullptr) {
            autofocusButton_->setEnabled(!sent);
            focusSlider_->setEnabled((features_ & (kFocusMotor | kOpticalZoom)) != 0);
            zoomSlider_->setEnabled(zoom);
        }
    } else if (form_ != nullptr) {
        autofocusButton_->setEnabled(false);
        focusSlider_->setEnabled(!zoom && state == kLensMoving);
        zoomSlider_->setEnabled(zoom && state == kLensMoving);
        focusSlider_->setMarker(focusValue);
        zoomSlider_->setMarker(zoomValue);
    }
    pollCountdownMs_ = kPollAfterAnswerMs;
}

void FocusViewController::updateHint(bool lensStateChanged) {
    if (hintLabel_ == nullptr) {
        return;
    }
    if ((features_ & kFixedIrCorrected) != 0 || irCorrected_) {
        hintLabel_->setText(u"");
        return;
    }
    if (!lensStateChanged && !hintLabel_->getText().empty()) {
        return;
    }
    const bool day = dayNight_.load() == 1;
    const std::u16string other = [&] {
        const std::string digits = std::to_string(day ? nightPosition_ : dayPosition_);
        return std::u16string(digits.begin(), digits.end());
    }();
    hintLabel_->setText(ui::formatLocalizedString(day ? ui::TextId::ConfiguringDayFocusPositionNight
                                                      : ui::TextId::ConfiguringNightFocusPositionDay,
                                                  other)
                            .c_str());
}

// ---- moves

void FocusViewController::clearTargets() {
    pendingFocus_ = -1;
    pendingZoom_ = -1;
    if (focusSlider_ != nullptr) {
        focusSlider_->setMarker(-1);
        zoomSlider_->setMarker(-1);
    }
}

bool FocusViewController::sendFocusTarget() {
    const bool day = dayNight_.load() == 1;
    if (pendingFocus_ < 0 || lensState_.load() != kLensReady ||
        pendingFocus_ == (day ? dayPosition_ : nightPosition_)) {
        return false;
    }
    if ((features_ & kRegionAutofocus) != 0) {
        send(kFocusLensControl, kFocusMove, true, 1);
    }
    lensState_.store(kLensWaiting);
    send(day ? kFocusDay : kFocusNight, kFocusMove, true, static_cast<uint16_t>(pendingFocus_));
    pendingFocus_ = -1;
    autofocusCountdownMs_ = 0;
    return true;
}

bool FocusViewController::sendZoomTarget() {
    const int32_t state = lensState_.load();
    if (pendingZoom_ < 0 || (state != kLensReady && state != kLensMoving) || pendingZoom_ == zoomPosition_) {
        return false;
    }
    lensState_.store(kLensWaiting);
    send(kFocusZoom, kFocusMove, true, static_cast<uint16_t>(pendingZoom_));
    pendingZoom_ = -1;
    autofocusCountdownMs_ = 0;
    return true;
}

void FocusViewController::onFocusSliderCommitted(float value) {
    const bool day = dayNight_.load() == 1;
    pendingFocus_ = static_cast<int32_t>((day ? dayMaximum_ : nightMaximum_) * (1.0f - value));
    (void)sendFocusTarget();
}

void FocusViewController::onZoomSliderCommitted(float value) {
    pendingZoom_ = static_cast<int32_t>(zoomMaximum_ * (1.0f - value));
    (void)sendZoomTarget();
}

void FocusViewController::onAutofocusPressed() {
    clearTargets();
    if ((features_ & kRegionAutofocus) != 0) {
        send(kFocusLensControl, kFocusMove, true, 1);
        send(kFocusRegionAutofocus, kFocusMove, true, (features_ & kOpticalZoom) != 0 ? 2 : 3);
    } else {
        send(kFocusOnePush, kFocusSet, true, 1);
    }
}

void FocusViewController::onIrCorrectedToggled(bool on) {
    send(kFocusIrCorrected, kFocusMove, true, on ? 1 : 0);
}

void FocusViewController::onRegionChanged(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    clearTargets();
    region_[0] = left;
    region_[1] = top;
    region_[2] = right;
    region_[3] = bottom;
    sendRegion();
    autofocusCountdownMs_ = kAutofocusAfterRegionMs;
}

void FocusViewController::sendRegion() {
    const video::IbrelBatchEntry entries[] = {focusWrite(kFocusRegionLeft, kFocusSet, region_[0]),
                                              focusWrite(kFocusRegionLeft + 1, kFocusSet, region_[1]),
                                              focusWrite(kFocusRegionLeft + 2, kFocusSet, region_[2]),
                                              focusWrite(kFocusRegionLeft + 3, kFocusSet, region_[3])};
    // Only one write at a time: while one runs the newest region waits for its answer.
    regionQueued_ = client_ != nullptr && !regionWrite_.send(client_, entries, 4);
}
