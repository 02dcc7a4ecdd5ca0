#include "devicemanagement/adding/scan_qr_code_controller.h"

#include "devicemanagement/adding/qr_code_decoder.h"
#include "devicemanagement/adding/webcam_capture_manager.h"
#include "devicemanagement/adding/webcam_preview_view.h"
#include "sys/task_queue.h"
#include "ui/animation.h"
#include "ui/icon_button.h"
#include "ui/localized_strings.h"
#include "ui/run_loop.h"
#include "ui/view_manager.h"
#include "utils/ip_address.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace devicemanagement {

namespace {

constexpr std::uint32_t kScanQrSwitchIcon = 14;
// A code seen again is shown again only after this; one without a MAC address at most this often.
constexpr std::int64_t kScanQrRepeatMs = 3000;
constexpr std::int64_t kScanQrNoMacRepeatMs = 1500;
constexpr float kScanQrMaxSquare = 350;
// How often the step looks for cameras while it has none.
constexpr std::uint32_t kScanQrLookForCamerasMs = 1000;

// The text with its first placeholder ("%s" or "%d") replaced; the translated text is never a format.
std::u16string scanQrFill(ui::TextId id, const char16_t* placeholder, const std::u16string& value) {
    std::u16string text = ui::localized(id);
    const std::size_t at = text.find(placeholder);
    if (at != std::u16string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

std::u16string scanQrAscii(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

ui::UIRunLoop* scanQrRunLoop() {
    ui::UIViewManager* manager = ui::getUIViewManager();
    return manager != nullptr ? manager->getRunLoop() : nullptr;
}

std::int64_t scanQrSteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ScanQRCodeController::ScanQRCodeController(Setup setup) : setup_(std::move(setup)) {
    if (!setup_.nowMs) {
        setup_.nowMs = &scanQrSteadyMs;
    }
    setTitle(ui::localized(ui::TextId::ScanQrCode));
}

ScanQRCodeController::~ScanQRCodeController() {
    watchForCameras(false);
    // The preview may outlive the step inside the view tree: its flash no longer calls back here.
    if (preview_) {
        preview_->flashFinished = nullptr;
        ui::UIAnimation::manager().stopAnimationsForOwner(preview_.get());
    }
    if (setup_.mainQueue != nullptr) {
        setup_.mainQueue->invalidateContext(this, nullptr);
    }
    // The capture thread feeds the decoder: it ends first, so no frame reaches a decoder that is going.
    if (capture_) {
        capture_->stopCapture();
        capture_->unsubscribeFrames(nullptr, this);
    }
    if (decoder_ != nullptr) {
        destroyQrCodeDecoder(decoder_);
        decoder_ = nullptr;
    }
    if (preview_) {
        preview_->removeFromParent(false);
    }
    capture_.reset();
}

std::shared_ptr<ui::UIView> ScanQRCodeController::onLoadView() {
    std::shared_ptr<ui::UIView> root = ModalWorkflowController::onLoadView();
    root->setSize({800, 600});
    root->setAutoresizingMask(ui::kResizeStretch);
    root->setBackgroundColor({1, 1, 1, 1});
    if (baseDialog_ != nullptr) {
        if (ui::UIButton* ok = baseDialog_->getBarButton(2)) {
            ok->setText(ui::localized(ui::TextId::Ok));
            ok->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { finish(); };
        }
    }
    switchButton_ = ui::makeSharedView<ui::UIIconButton>("scanqr0-4#UIIconButton", kScanQrSwitchIcon,
                                                         ui::localized(ui::TextId::Switch), math::vec2{0, 0},
                                                         UISize{100, 50}, ui::UIIconButton::kIconLeft);
    switchButton_->setEnabled(false);
    switchButton_->setAutoresizingMask(ui::kResizeKeepRight | ui::kResizeKeepBottom);
    switchButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { switchDevice(); };

    preview_ = ui::makeSharedView<WebcamPreviewView>("scanqr0-6#WebcamPreviewView", math::vec2{100, 25},
                                                     UISize{600, 525});
    preview_->setAutoresizingMask(ui::kResizeStretch);
    preview_->setMarkerColor({0, 0.557f, 0.812f, 1});
    preview_->setClipsToBounds(true);
    preview_->flashFinished = [this] {
        if (capture_) {
            capture_->setPaused(false);
        }
        if (capacity_ == 1 && !codeTexts_.empty()) {
            handOver(codeTexts_);
        }
    };
    root->addChild(preview_);

    WebcamCaptureSetup capture;
    capture.device = setup_.device.get();
    capture.mainQueue = setup_.mainQueue;
    capture.preview = [this](const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                             std::uint32_t stride) {
        if (preview_) {
            preview_->showPicture(rgba, width, height, stride);
        }
    };
    capture.lost = [this] { onCameraLost(); };
    capture_ = createWebcamCaptureManager(capture);
    decoder_ = createQrCodeDecoder(nullptr, setup_.mainQueue);
    return root;
}

void ScanQRCodeController::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    ModalWorkflowController::viewWillAppear(replaced, transitionData);
    if (!capture_) {
        return;
    }
    // Appearing again never subscribes twice, and scans anew.
    handedOverDone_ = false;
    capture_->unsubscribeFrames(&ScanQRCodeController::frameHandler, this);
    capture_->subscribeFrames(&ScanQRCodeController::frameHandler, this);
    // Cameras may have come or gone while the step was away.
    capture_->refreshDevices();
    const std::uint32_t error = capture_->getErrorState();
    if (error != kWebcamReady) {
        showStatus(error == kWebcamNoDevice         ? Status::NoDevice
                   : error == kWebcamNoMediaSupport ? Status::NoMediaSupport
                                                    : Status::StartError);
        watchForCameras(error == kWebcamNoDevice);
    } else {
        startScan();
    }
    active_ = true;
    if (decoder_ != nullptr) {
        decoder_->unsubscribe(&ScanQRCodeController::resultHandler, this);
        decoder_->subscribe(&ScanQRCodeController::resultHandler, this);
    }
    if (baseDialog_ != nullptr) {
        if (ui::UIButton* ok = baseDialog_->getBarButton(2)) {
            ok->setHidden(capacity_ == 1);
        }
    }
}

void ScanQRCodeController::startScan() {
    switchButton_->setEnabled(capture_->getDeviceCount() > 1);
    const std::int32_t rear = capture_->findRearCamera();
    openDevice(rear >= 0 && static_cast<std::uint32_t>(rear) < capture_->getDeviceCount() ? rear : 0, -1);
}

void ScanQRCodeController::watchForCameras(bool on) {
    if (on == watching_) {
        return;
    }
    ui::UIRunLoop* loop = scanQrRunLoop();
    if (loop == nullptr) {
        return;
    }
    sinceLookMs_ = 0;
    if (on) {
        watching_ = loop->addItem(this);
    } else {
        (void)loop->removeItem(this);
        watching_ = false;
    }
}

std::int32_t ScanQRCodeController::onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t) {
    sinceLookMs_ += elapsedMs;
    if (sinceLookMs_ < kScanQrLookForCamerasMs || !capture_) {
        return kKeepRunning;
    }
    sinceLookMs_ = 0;
    capture_->refreshDevices();
    if (capture_->getErrorState() != kWebcamReady || capture_->getDeviceCount() == 0) {
        return kKeepRunning;
    }
    watching_ = false;
    currentDevice_ = -1;
    currentMediaType_ = -1;
    startScan();
    return kUnregister;
}

void ScanQRCodeController::viewDidDisappear() {
    watchForCameras(false);
    // The step below (in a flow that pushed the scan) has no use for the no-camera cover.
    if (baseDialog_ != nullptr) {
        baseDialog_->showPlaceholder(nullptr, false);
    }
    if (capture_) {
        capture_->stopCapture();
        capture_->unsubscribeFrames(&ScanQRCodeController::frameHandler, this);
    }
    if (preview_) {
        preview_->releaseTexture();
    }
    if (decoder_ != nullptr) {
        decoder_->unsubscribe(&ScanQRCodeController::resultHandler, this);
    }
    currentDevice_ = -1;
    currentMediaType_ = -1;
    active_ = false;
}

void ScanQRCodeController::onViewLayout(UISize size, UISize previousSize) {
    ModalWorkflowController::onViewLayout(size, previousSize);
    viewSize_ = size;
    if (active_) {
        openDevice(currentDevice_ >= 0 ? currentDevice_ : wantedDevice_, -1);
    }
}

void ScanQRCodeController::openDevice(std::int32_t device, std::int32_t mediaType) {
    wantedDevice_ = device;
    if (!capture_ || device < 0 || viewSize_.width <= 0 || viewSize_.height <= 0) {
        return;
    }
    std::vector<WebcamFormat> formats;
    if (!capture_->listFormats(device, formats)) {
        showStatus(Status::Format);
        return;
    }
    const float areaWidth = viewSize_.width - 200;
    const float areaHeight = viewSize_.height - 50;
    WebcamFormat chosen;
    bool found = false;
    if (mediaType < 0) {
        found =
            capture_->chooseFormat(device, static_cast<std::uint32_t>(std::max(areaWidth, 1.0f)),
                                   static_cast<std::uint32_t>(std::max(areaHeight, 1.0f)), formats, chosen);
    } else if (static_cast<std::size_t>(mediaType) < formats.size()) {
        const WebcamFormat& listed = formats[static_cast<std::size_t>(mediaType)];
        found = capture_->chooseFormat(device, static_cast<std::uint32_t>(listed.width),
                                       static_cast<std::uint32_t>(listed.height), formats, chosen);
    }
    if (!found) {
        showStatus(Status::Format);
        return;
    }
    fitPreview(static_cast<float>(chosen.width), static_cast<float>(chosen.height));
    showStatus(capture_->hasFocusControl(device) ? Status::Ready : Status::NoAutofocus);

    const auto type = static_cast<std::int32_t>(chosen.mediaType);
    if (device == currentDevice_ && type == currentMediaType_ && capture_->isCapturing()) {
        return;
    }
    capture_->stopCapture();
    if (!capture_->startCapture(device, static_cast<std::uint32_t>(chosen.width),
                                static_cast<std::uint32_t>(chosen.height), type)) {
        currentDevice_ = -1;
        currentMediaType_ = -1;
        showStatus(Status::StartError);
        return;
    }
    currentDevice_ = device;
    currentMediaType_ = type;
    captureWidth_ = static_cast<std::uint32_t>(chosen.width);
    captureHeight_ = static_cast<std::uint32_t>(chosen.height);
}

void ScanQRCodeController::fitPreview(float fw, float fh) {
    const float aw = viewSize_.width - 200;
    const float ah = viewSize_.height - 50;
    float width = 0;
    float height = 0;
    float y = 0;
    if (ah < fh) {
        width = fw / fh * ah;
        height = ah;
        y = 25;
    } else if (aw > fw || ah > fh) {
        width = fw;
        height = fh;
        y = (ah - fh) / 2;
    } else {
        width = aw;
        height = aw * fh / fw;
        y = (ah - height) / 2;
    }
    if (width > aw && aw > 0) {
        // A wide picture fitted to the height would reach past the sides: fitted to the width instead.
        width = aw;
        height = aw * fh / fw;
        y = 25 + (ah - height) / 2;
    }
    preview_->setPosition({(viewSize_.width - width) / 2, y});
    preview_->setSize({width, height});

    const float side = std::min(0.4f * std::min(width, height), kScanQrMaxSquare);
    const float top = (height - side) / (2 * width);
    const float left = (width - side) / (2 * width);
    const UIRect region{top, left, top + side / width, left + side / width};
    {
        std::lock_guard<std::mutex> lock(regionLock_);
        scanRegion_ = region;
    }
    preview_->setScanRegion(region);
}

std::array<std::uint32_t, 4> ScanQRCodeController::scanSquareInFrame(const UIRect& region,
                                                                     std::uint32_t frameWidth,
                                                                     std::uint32_t frameHeight) {
    const double w = frameWidth;
    const auto clampTo = [](double value, std::uint32_t limit) {
        return static_cast<std::uint32_t>(std::clamp(std::round(value), 0.0, static_cast<double>(limit)));
    };
    const std::uint32_t x = clampTo(region.left * w, frameWidth);
    const std::uint32_t y = clampTo(region.top * w, frameHeight);
    const std::uint32_t right = clampTo(region.right * w, frameWidth);
    const std::uint32_t bottom = clampTo(region.bottom * w, frameHeight);
    if (right <= x || bottom <= y) {
        return {0, 0, 0, 0};
    }
    return {x, y, right - x, bottom - y};
}

void ScanQRCodeController::frameHandler(void* context, const WebcamFrame& frame) {
    static_cast<ScanQRCodeController*>(context)->onFrame(frame);
}

void ScanQRCodeController::onFrame(const WebcamFrame& frame) {
    if (decoder_ == nullptr || capture_->isPaused()) {
        return;
    }
    UIRect region;
    {
        std::lock_guard<std::mutex> lock(regionLock_);
        region = scanRegion_;
    }
    const std::array<std::uint32_t, 4> square = scanSquareInFrame(region, frame.width, frame.height);
    const std::uint32_t w = square[2];
    const std::uint32_t h = square[3];
    if (w == 0 || h == 0) {
        return;
    }
    std::uint8_t* buffer = decoder_->acquireInputBuffer(w, h);
    if (buffer == nullptr) {
        return;
    }
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint8_t* line = frame.pixels + static_cast<std::size_t>(square[1] + row) * frame.pitch;
        std::uint8_t* out = buffer + static_cast<std::size_t>(row) * w;
        if (frame.layout == 0) {
            std::memcpy(out, line + square[0], w);
        } else {
            const std::uint8_t* packed = line + static_cast<std::size_t>(square[0]) * 2;
            for (std::uint32_t x = 0; x < w; ++x) {
                out[x] = packed[x * 2];
            }
        }
    }
    decoder_->submitInputBuffer();
}

void ScanQRCodeController::resultHandler(void* context, const QrCodeResult& result) {
    static_cast<ScanQRCodeController*>(context)->onResult(result);
}

void ScanQRCodeController::onResult(const QrCodeResult& result) {
    if (result.status != QrCodeStatus::Read || handOverPending_ || handedOverDone_) {
        return;
    }
    const std::int64_t now = setup_.nowMs();
    const std::int64_t elapsed = now - lastEventTime_;
    const std::size_t length = strnlen(result.text, sizeof result.text);
    std::array<std::uint8_t, 6> mac{};
    const bool hasMac = net::parseMACAddress(result.text, static_cast<std::uint32_t>(length), mac.data());
    const std::u16string text = scanQrAscii(result.text);
    if (hasMac && capacity_ < 2) {
        handOver({text});
        return;
    }
    if (hasMac) {
        const auto known = std::find(foundMacs_.begin(), foundMacs_.end(), mac);
        const auto index = static_cast<std::int64_t>(known - foundMacs_.begin());
        if (known != foundMacs_.end() && elapsed < kScanQrRepeatMs && index == lastMacIndex_) {
            return;
        }
        if (known == foundMacs_.end()) {
            foundMacs_.push_back(mac);
            codeTexts_.push_back(text);
        }
        lastMacIndex_ = index;
        char pairs[18] = {};
        std::snprintf(pairs, sizeof pairs, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                      mac[4], mac[5]);
        lastResult_ = scanQrFill(ui::TextId::LastResult, u"%s", scanQrAscii(pairs));
    } else {
        if (elapsed < kScanQrNoMacRepeatMs) {
            return;
        }
        lastResult_ = ui::localized(ui::TextId::LastResultNoMacAddressFound);
    }
    lastEventTime_ = now;
    capture_->setPaused(true);
    preview_->flash();
    showStatus(Status::Detected);
}

void ScanQRCodeController::finish() {
    handOver(codeTexts_);
}

void ScanQRCodeController::handOver(std::vector<std::u16string> texts) {
    if (handOverPending_ || handedOverDone_) {
        return;
    }
    handOverPending_ = true;
    codeTexts_.clear();
    foundMacs_.clear();
    // The workspace closes the step from the completion, which therefore runs on a turn of its own, never
    // inside the decoder's, the button's or the animation's call that found the codes.
    handedOver_ = std::move(texts);
    if (setup_.mainQueue == nullptr ||
        setup_.mainQueue->dispatch(&ScanQRCodeController::handOverTask, this, nullptr, 0,
                                   "ScanQRCodeController::handOver") != sys::DispatchResult::Queued) {
        handOverTask(this, nullptr, 0);
    }
}

void ScanQRCodeController::handOverTask(void* context, void*, std::uint64_t) {
    auto* self = static_cast<ScanQRCodeController*>(context);
    self->assertOnOwnerThread();
    const std::vector<std::u16string> texts = std::move(self->handedOver_);
    self->handedOver_.clear();
    self->handOverPending_ = false;
    // The step has given its answer: codes read while it closes are not handed over again.
    self->handedOverDone_ = true;
    if (Completion done = self->completion) {
        // Nothing of this step is touched afterwards.
        done(texts);
    }
}

void ScanQRCodeController::onCameraLost() {
    currentDevice_ = -1;
    currentMediaType_ = -1;
    showStatus(Status::Disconnected);
    if (active_) {
        watchForCameras(true);
    }
}

void ScanQRCodeController::switchDevice() {
    if (!capture_ || capture_->getDeviceCount() < 2) {
        return;
    }
    const auto count = static_cast<std::int32_t>(capture_->getDeviceCount());
    const std::int32_t next = ((currentDevice_ < 0 ? wantedDevice_ : currentDevice_) + 1 + count) % count;
    capture_->stopCapture();
    currentDevice_ = -1;
    openDevice(next, -1);
}

void ScanQRCodeController::showStatus(Status status) {
    status_ = status;
    ModalWorkflowBaseDialog* frame = baseDialog_;
    const bool noCamera =
        status == Status::NoDevice || status == Status::Format || status == Status::NoMediaSupport;
    if (preview_) {
        preview_->setHidden(noCamera);
    }
    if (frame == nullptr) {
        return;
    }
    frame->showPlaceholder(ui::localized(ui::TextId::NoCameraAppropriateScanningQr), noCamera);
    const std::vector<std::shared_ptr<ui::UIButton>> buttons{switchButton_};
    const std::vector<std::shared_ptr<ui::UIButton>>* extra = switchButton_ ? &buttons : nullptr;
    switch (status) {
    case Status::Ready:
        frame->showMessage(ui::localized(ui::TextId::PutQrCodeDataMatrixFrontCamera),
                           ui::localized(ui::TextId::CodeMustContainMacAddressSerial), 1, extra);
        break;
    case Status::NoAutofocus:
        frame->showMessage(ui::localized(ui::TextId::CameraNoAutofocusScanningQrCode), nullptr, 4, extra);
        break;
    case Status::Detected: {
        const std::u16string count = scanQrFill(ui::TextId::DetectedMacAddresses, u"%d",
                                                scanQrAscii(std::to_string(foundMacs_.size()).c_str()));
        frame->showMessage(lastResult_.c_str(), count.c_str(), 1, extra);
        break;
    }
    case Status::NoDevice:
    case Status::NoMediaSupport:
        frame->showMessage(ui::localized(ui::TextId::NoCameraForScanningFound), nullptr, 1, extra);
        break;
    case Status::StartError:
        frame->showMessage(ui::localized(ui::TextId::UnknownErrorOccurredCameraCannot), nullptr, 5, extra);
        break;
    case Status::Format:
        frame->showMessage(ui::localized(ui::TextId::UnsupportedImageFormatDetected), nullptr, 1, extra);
        break;
    case Status::Disconnected:
        frame->showMessage(ui::localized(ui::TextId::TheCameraWasDisconnected),
                           ui::localized(ui::TextId::ConnectAgainOpenScanOnceMore), 5, extra);
        break;
    }
    if (switchButton_) {
        // The frame styles message buttons for a dark ground; this area is white.
        const UIColor blue{0, 0.337f, 0.569f, 1};
        const UIColor grey{0.722f, 0.745f, 0.769f, 1};
        for (const std::uint32_t state : {ui::kButtonStateNormal, ui::kButtonStateHover}) {
            switchButton_->setTextColor(blue, state);
            switchButton_->setIconColor(blue, state);
        }
        switchButton_->setTextColor(grey, ui::kButtonStateDisabled);
        switchButton_->setIconColor(grey, ui::kButtonStateDisabled);
    }
}

} // namespace devicemanagement
