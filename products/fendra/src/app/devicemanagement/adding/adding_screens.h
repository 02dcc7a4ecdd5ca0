#pragma once
// The program's adding screens for the project workspace: the menu of the ways to add cameras, the
// network-scan step, adding by IP address and the device list import. The scan and address steps remember
// whether the user asked for the cameras' own settings, which the menu's completions read.
//
// Main thread only.

#include "app/app_fwd.h"
#include "common/app_services.h"
#include "devicemanagement/adding/adding_device_screens.h"
#include "devicemanagement/adding/csv_file_source_dropbox.h"
#include "devicemanagement/adding/import_csv_file_controller.h"
#include "fendra_fwd.h"
#include "sys/thread_checker.h"

#include <memory>

namespace devicemanagement {

class AddingScreens final : public AddingDeviceScreens {
public:
    // `notifications` may be null; `chooser` asks the user for a device list file.
    AddingScreens(const AppServices& services, NotificationsManager* notifications,
                  ImportCsvFileController::LocalFileChooser chooser);

    std::shared_ptr<ModalWorkflowController> makeQrCodeScan(model::ProjectModel& model, std::int32_t mode,
                                                            ScanResults done) override;
    std::shared_ptr<ModalWorkflowController> makeNetworkScan(model::ProjectModel& model, bool multiple,
                                                             std::int32_t option, ScanResults done) override;
    std::shared_ptr<ModalWorkflowController> makeAddressSearch(model::ProjectModel& model, std::int32_t mode,
                                                               const char16_t* preset,
                                                               FoundDevice done) override;
    std::shared_ptr<ModalWorkflowController> makeDeviceListImport(model::ProjectModel& model,
                                                                  ImportResult done) override;
    std::shared_ptr<ui::UIViewController> makeStartMenu(model::ProjectModel& model,
                                                        model::IConfigurationHost& host,
                                                        std::function<void()> entryChosen,
                                                        std::function<void(const char16_t*)> notify) override;

    bool importsCameraSettings() const { return *importSettings_; }
    // The webcams of the QR scan; the system's V4L2 device nodes unless set.
    void setWebcams(std::shared_ptr<app::V4l2Device> webcams);
    // The Dropbox services of the import's Dropbox step; incomplete ones leave the import to local files.
    void setDropbox(CsvDropboxServices dropbox) { dropbox_ = std::move(dropbox); }

private:
    AppServices services_;
    NotificationsManager* notifications_;
    ImportCsvFileController::LocalFileChooser chooser_;
    CsvDropboxServices dropbox_;
    // Shared with the steps' completions, which may outlive a call.
    std::shared_ptr<bool> importSettings_ = std::make_shared<bool>(false);
    // Shared with the scan screens, which may outlive a call.
    std::shared_ptr<app::V4l2Device> webcams_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

// A chooser of local ".txt" files through the desktop's file picker.
ImportCsvFileController::LocalFileChooser makeDeviceListFileChooser(app::ApplicationServices* services);

} // namespace devicemanagement
