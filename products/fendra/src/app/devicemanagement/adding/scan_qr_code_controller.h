#pragma once
// "Scan QR code": the adding step that shows a local camera's live picture with a scan square, hands the
// square to the label decoder and collects the label codes that hold a MAC address. When only one more
// camera fits into the project the first such code ends the step; otherwise the user collects codes and
// confirms them with "OK". What the scan sees is shown in the workflow frame's message area.
//
// Threads: main thread, except the frame handler, which runs on the capture thread and only copies the scan
// square into the decoder's buffer. Closing the step stops the capture thread before the decoder's. Without a
// camera (none at all, or the one in use unplugged) the step looks for cameras once a second and starts the
// scan again with the first that comes.

#include "app/app_fwd.h"
#include "common/modalworkflowbasedialog.h"
#include "sys/sys_fwd.h"
#include "ui/run_loop_item.h"
#include "ui/ui_fwd.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devicemanagement {

class QrCodeDecoder;
class WebcamCaptureManager;
class WebcamPreviewView;
struct QrCodeResult;
struct WebcamFrame;

class ScanQRCodeController final : public ModalWorkflowController, public ui::IUIRunLoopItem {
public:
    enum class Status : std::int32_t {
        Ready = 0,
        NoAutofocus = 1,
        Detected = 2,
        NoDevice = 3,
        StartError = 4,
        Format = 5,
        NoMediaSupport = 6,
        Disconnected = 7,
    };
    using Completion = std::function<void(const std::vector<std::u16string>& texts)>;

    struct Setup {
        std::shared_ptr<app::V4l2Device> device; // the webcams
        sys::TaskQueueManaged* mainQueue = nullptr;
        // Milliseconds of a steady clock (tests move their own).
        std::function<std::int64_t()> nowMs;
    };

    explicit ScanQRCodeController(Setup setup);
    ~ScanQRCodeController() override;

    std::shared_ptr<ui::UIView> onLoadView() override;
    void viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) override;
    void viewDidDisappear() override;
    void onViewLayout(UISize size, UISize previousSize) override;
    std::int32_t onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t msSinceStart) override;

    void setCapacity(std::uint64_t capacity) { capacity_ = capacity; }
    // The label texts handed over; the workspace closes the step.
    Completion completion;

    // ---- inspection
    Status status() const { return status_; }
    std::size_t collectedCount() const { return codeTexts_.size(); }
    std::int32_t currentDevice() const { return currentDevice_; }
    WebcamPreviewView* preview() const { return preview_.get(); }
    ui::UIIconButton* switchButton() const { return switchButton_.get(); }
    WebcamCaptureManager* capture() const { return capture_.get(); }

    // The scan square of a frame in its pixels (x, y, width, height), inside the frame; all zero when the
    // region is empty. The region is normalised by the preview's width, as the preview keeps the frame's
    // aspect ratio.
    static std::array<std::uint32_t, 4> scanSquareInFrame(const UIRect& region, std::uint32_t frameWidth,
                                                          std::uint32_t frameHeight);

private:
    void openDevice(std::int32_t device, std::int32_t mediaType);
    void startScan();
    void watchForCameras(bool on);
    void fitPreview(float formatWidth, float formatHeight);
    void showStatus(Status status);
    void finish();
    void handOver(std::vector<std::u16string> texts);
    static void handOverTask(void* context, void* payload, std::uint64_t size);
    void onResult(const QrCodeResult& result);
    void onFrame(const WebcamFrame& frame);
    void onCameraLost();
    void switchDevice();

    static void frameHandler(void* context, const WebcamFrame& frame);
    static void resultHandler(void* context, const QrCodeResult& result);

    Setup setup_;
    std::shared_ptr<WebcamPreviewView> preview_;
    std::shared_ptr<ui::UIIconButton> switchButton_;
    std::unique_ptr<WebcamCaptureManager> capture_;
    QrCodeDecoder* decoder_ = nullptr;
    std::uint64_t capacity_ = 1;
    std::int32_t currentDevice_ = -1;
    std::int32_t currentMediaType_ = -1;
    // The device to open once the view has its size.
    std::int32_t wantedDevice_ = -1;
    std::uint32_t captureWidth_ = 0;
    std::uint32_t captureHeight_ = 0;
    std::vector<std::u16string> codeTexts_;
    // The texts on their way to the completion.
    std::vector<std::u16string> handedOver_;
    bool handOverPending_ = false;
    // Handed over; until the step appears again nothing more is.
    bool handedOverDone_ = false;
    std::vector<std::array<std::uint8_t, 6>> foundMacs_;
    std::int64_t lastEventTime_ = 0;
    std::int64_t lastMacIndex_ = -1;
    std::u16string lastResult_;
    UISize viewSize_{0, 0};
    bool active_ = false;
    // Looking for cameras on the UI run loop, and the milliseconds since the last look.
    bool watching_ = false;
    std::uint32_t sinceLookMs_ = 0;
    Status status_ = Status::Ready;
    // The scan region as the capture thread reads it.
    std::mutex regionLock_;
    UIRect scanRegion_{};
};

} // namespace devicemanagement
