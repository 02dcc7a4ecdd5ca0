#include "devicemanagement/configuration/camera_snapshot_preview_controller.h"

#include <utility>

using PreviewControllerStatus = CameraSnapshotPreviewView::Status;

CameraSnapshotPreviewController::CameraSnapshotPreviewController(
    const AppServices& services, std::shared_ptr<CameraSnapshotPreviewView> view)
    : view_(std::move(view)), fetcher_(services) {
    view_->setDelegate(this);
    fetcher_.setImageCallback(
        [this](const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
            pictureArrived(pixels, width, height, stride);
        });
    fetcher_.setFailureCallback([this](bool answered) { fetchFailed(answered); });
}

CameraSnapshotPreviewController::~CameraSnapshotPreviewController() {
    KV_ASSERT_OWNER_THREAD(thread_);
    fetcher_.setImageCallback(nullptr);
    fetcher_.setFailureCallback(nullptr);
    view_->setDelegate(nullptr);
}

void CameraSnapshotPreviewController::setPreviewActive(bool active) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (active == fetcher_.isActive()) {
        return;
    }
    fetcher_.setActive(active);
    if (active) {
        if (PreviewFetcher::isCameraReached(device_)) {
            view_->setStatus(PreviewControllerStatus::kLoading);
        }
        fetcher_.startFetch();
    } else {
        fetcher_.stopFetch();
    }
}

void CameraSnapshotPreviewController::setDevice(model::DeviceData* device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (deviceSet_ && device == device_ && device != nullptr) {
        return;
    }
    deviceSet_ = true;
    device_ = device;
    unansweredFetches_ = 0;
    if (device != nullptr) {
        view_->showCamera(PreviewFetcher::cameraLineCount(device));
    } else {
        view_->showNoCamera();
    }
    fetcher_.setLine(1);
    // Leaving the previous camera clears the picture through the image callback; the status follows it.
    fetcher_.setDevice(device);
    if (device == nullptr) {
        view_->setStatus(PreviewControllerStatus::kNoCamera);
    } else if (view_->status() != PreviewControllerStatus::kReady) {
        view_->setStatus(statusBeforePicture());
    }
}

void CameraSnapshotPreviewController::releaseRebootingDevice() {
    setDevice(nullptr);
    view_->setStatus(PreviewControllerStatus::kRebooting);
}

void CameraSnapshotPreviewController::refresh() {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t lines = PreviewFetcher::cameraLineCount(device_);
    const bool selectorChanged = lines != view_->lineCount() && (lines > 1 || view_->lineCount() > 1);
    if (device_ != nullptr && selectorChanged) {
        // The camera's lines were read after it was shown (a camera just added): the line selector follows,
        // and the preview starts again from the first line.
        view_->showCamera(lines);
        fetcher_.setLine(1);
        view_->setStatus(statusBeforePicture());
    }
    fetcher_.scheduleNext();
}

void CameraSnapshotPreviewController::previewLineSelected(std::uint32_t line) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (fetcher_.isActive()) {
        fetcher_.setActive(false);
        fetcher_.stopFetch();
    }
    fetcher_.setLine(line);
    view_->showLine(line);
    view_->setStatus(statusBeforePicture());
    fetcher_.setActive(true);
    fetcher_.startFetch();
}

void CameraSnapshotPreviewController::previewPictureAreaChanged(std::uint32_t width, std::uint32_t height,
                                                                float scale) {
    KV_ASSERT_OWNER_THREAD(thread_);
    fetcher_.setRequestedSize(width, height, scale);
}

void CameraSnapshotPreviewController::pictureArrived(const std::uint8_t* pixels, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t stride) {
    view_->showPicture(pixels, width, height, stride);
    if (pixels != nullptr && width != 0 && height != 0) {
        unansweredFetches_ = 0;
        view_->setStatus(PreviewControllerStatus::kReady);
    } else {
        view_->setStatus(PreviewControllerStatus::kNoPreview);
    }
}

// A fetch that brought no picture while none is shown: the placeholder stays and the status says so, instead
// of "Trying to load a preview..." for as long as the camera sends nothing usable. A picture that is shown
// survives what the camera answers and one fetch without an answer, but not a camera that has stopped
// answering: it is not left standing as "Ready".
void CameraSnapshotPreviewController::fetchFailed(bool answered) {
    unansweredFetches_ = answered ? 0 : unansweredFetches_ + 1;
    const PreviewControllerStatus status = view_->status();
    if (status == PreviewControllerStatus::kLoading ||
        (status == PreviewControllerStatus::kReady &&
         unansweredFetches_ >= kUnansweredFetchesBeforeNoPreview)) {
        view_->clearPicture();
        view_->setStatus(PreviewControllerStatus::kNoPreview);
    }
}

PreviewControllerStatus CameraSnapshotPreviewController::statusBeforePicture() const {
    return PreviewFetcher::isCameraReached(device_) ? PreviewControllerStatus::kLoading
                                                    : PreviewControllerStatus::kNoPreview;
}
