#pragma once
// The snapshot preview of one camera: it owns the fetcher, the one link to the camera, and tells its view
// what to draw: the camera's video lines and the line shown, each picture, and the status under it
// ("Trying to load a preview...", "Ready", "No preview available", no camera, a restarting camera). The
// view reports the line the installer steps to and the size its picture takes. The owner hands it the
// camera and switches it on and off with its panel.
//
// Thread: main thread only.

#include "common/app_services.h"
#include "devicemanagement/configuration/camera_snapshot_preview_delegate.h"
#include "devicemanagement/configuration/camera_snapshot_preview_view.h"
#include "devicemanagement/configuration/preview_fetcher.h"
#include "fendra_fwd.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <memory>

class CameraSnapshotPreviewController final : public ICameraSnapshotPreviewDelegate {
public:
    // Fetches without an answer in a row after which a shown picture is taken down.
    static constexpr std::uint32_t kUnansweredFetchesBeforeNoPreview = 2;

    CameraSnapshotPreviewController(const AppServices& services,
                                    std::shared_ptr<CameraSnapshotPreviewView> view);
    ~CameraSnapshotPreviewController() override;
    CameraSnapshotPreviewController(const CameraSnapshotPreviewController&) = delete;
    CameraSnapshotPreviewController& operator=(const CameraSnapshotPreviewController&) = delete;

    void setPreviewActive(bool active);
    // The camera is not owned; it lives until the next call. Null: no camera selected.
    void setDevice(model::DeviceData* device);
    // Lets go of the camera while it restarts, as setDevice(nullptr) does, but says that it restarts: the
    // camera is still the selected one. The next setDevice with it binds it again.
    void releaseRebootingDevice();
    // The camera changed: an idle fetcher fetches again after its refresh time; a changed number of video
    // lines shows the camera anew from its first line.
    void refresh();

    // ---- ICameraSnapshotPreviewDelegate
    void previewLineSelected(std::uint32_t line) override;
    void previewPictureAreaChanged(std::uint32_t width, std::uint32_t height, float scale) override;

    PreviewFetcher& fetcher() { return fetcher_; }
    CameraSnapshotPreviewView& view() const { return *view_; }

private:
    void pictureArrived(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                        std::uint32_t stride);
    void fetchFailed(bool answered);
    // Before a picture: loading for a camera that is reached, else no preview.
    CameraSnapshotPreviewView::Status statusBeforePicture() const;

    std::shared_ptr<CameraSnapshotPreviewView> view_;
    PreviewFetcher fetcher_;
    model::DeviceData* device_ = nullptr;
    bool deviceSet_ = false;
    // Fetches in a row that the camera did not answer.
    std::uint32_t unansweredFetches_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};
