#include "devicemanagement/adding/adding_screens.h"

#include "app/platform/application_common.h"
#include "app/platform/file_picker.h"
#include "app/platform/v4l2_device.h"
#include "devicemanagement/adding/add_devices_start_controller.h"
#include "devicemanagement/adding/device_adding.h"
#include "devicemanagement/adding/scan_network_controller.h"
#include "devicemanagement/adding/scan_qr_code_controller.h"
#include "devicemanagement/adding/search_ip_address_controller.h"
#include "model/project_model.h"
#include "siteselection/network_scan_item.h"
#include "ui/localized_strings.h"

namespace devicemanagement {

namespace {} // namespace

AddingScreens::AddingScreens(const AppServices& services, NotificationsManager* notifications,
                             ImportCsvFileController::LocalFileChooser chooser)
    : services_(services), notifications_(notifications), chooser_(std::move(chooser)) {}

std::shared_ptr<ModalWorkflowController> AddingScreens::makeQrCodeScan(model::ProjectModel&,
                                                                       std::int32_t mode, ScanResults done) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!webcams_) {
        webcams_ = app::createSystemV4l2Device();
    }
    ScanQRCodeController::Setup setup;
    setup.device = webcams_;
    setup.mainQueue = services_.mainQueue;
    auto screen = std::make_shared<ScanQRCodeController>(std::move(setup));
    // The mode is the project's remaining capacity.
    screen->setCapacity(mode > 0 ? static_cast<std::uint64_t>(mode) : 1);
    screen->completion = [done](const std::vector<std::u16string>& texts) {
        if (done) {
            done(texts);
        }
    };
    return screen;
}

void AddingScreens::setWebcams(std::shared_ptr<app::V4l2Device> webcams) {
    KV_ASSERT_OWNER_THREAD(thread_);
    webcams_ = std::move(webcams);
}

std::shared_ptr<ModalWorkflowController> AddingScreens::makeNetworkScan(model::ProjectModel& model,
                                                                        bool multiple, std::int32_t option,
                                                                        ScanResults done) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto screen = std::make_shared<ScanNetworkController>(services_, model);
    screen->setMultiSelect(multiple);
    screen->setOfferSettingsImport((option & 1) != 0 && model.isRegularProject());
    std::shared_ptr<bool> importSettings = importSettings_;
    *importSettings = false;
    screen->completion = [importSettings, done](const ScanNetworkController::Items& items, bool import) {
        *importSettings = import;
        std::vector<std::u16string> macs;
        macs.reserve(items.size());
        for (const std::shared_ptr<siteselection::NetworkScanItem>& item : items) {
            macs.push_back(siteselection::networkScanMacText(item->device.mac));
        }
        if (done) {
            done(macs);
        }
    };
    return screen;
}

std::shared_ptr<ModalWorkflowController> AddingScreens::makeAddressSearch(model::ProjectModel& model,
                                                                          std::int32_t mode,
                                                                          const char16_t* preset,
                                                                          FoundDevice done) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto screen = std::make_shared<SearchIPAddressController>(
        model, mode == 1 ? SearchIPAddressController::kOfferSettingsImport : 0, preset);
    std::shared_ptr<bool> importSettings = importSettings_;
    *importSettings = false;
    screen->completion = [importSettings, done](model::DeviceData* device, bool import) {
        *importSettings = import;
        if (done) {
            done(device);
        }
    };
    return screen;
}

std::shared_ptr<ModalWorkflowController> AddingScreens::makeDeviceListImport(model::ProjectModel& model,
                                                                             ImportResult done) {
    KV_ASSERT_OWNER_THREAD(thread_);
    model::ProjectModel* target = &model;
    std::shared_ptr<ImportCsvFileController> import = createImportCsvFileController(
        std::make_shared<ProjectImportTarget>(model), chooser_,
        [target, done](const std::vector<CsvDeviceEntry>& entries) {
            const AddingOutcome outcome = addImportedCameras(*target, entries);
            if (done) {
                done(static_cast<std::int32_t>(outcome.added), static_cast<std::int32_t>(outcome.duplicates),
                     static_cast<std::int32_t>(outcome.offered - outcome.added - outcome.duplicates));
            }
        });
    if (dropbox_.isComplete()) {
        const project::ProjectInfo& info = model.getProject().info_;
        import->setDropboxSource(std::make_shared<CsvFileSourceControllerDropbox>(
            info.id, info.projectDirectoryPathAbs, dropbox_));
    }
    return import;
}

std::shared_ptr<ui::UIViewController>
AddingScreens::makeStartMenu(model::ProjectModel& model, model::IConfigurationHost& host,
                             std::function<void()> entryChosen, std::function<void(const char16_t*)> notify) {
    KV_ASSERT_OWNER_THREAD(thread_);
    AddDevicesStartController::Context context;
    context.discovery = services_.discovery;
    context.notifications = notifications_;
    std::shared_ptr<bool> importSettings = importSettings_;
    context.importsCameraSettings = [importSettings] { return *importSettings; };
    context.notify = std::move(notify);
    context.entryChosen = std::move(entryChosen);
    return std::make_shared<AddDevicesStartController>(host, model, std::move(context));
}

ImportCsvFileController::LocalFileChooser makeDeviceListFileChooser(app::ApplicationServices* services) {
    return [services](std::function<void(const std::string& path)> chosen) {
        // Without a file chooser on the desktop the picker asks for the path to be typed.
        if (services == nullptr) {
            return;
        }
        auto picker = std::make_shared<app::UIFilePicker>(*services);
        picker->onCompletion = [chosen](app::UIFilePicker&, const app::FilePickerResponse& response) {
            if (response.status == app::FilePickerResponse::kCancelled) {
                return;
            }
            const std::vector<std::string> paths = response.paths();
            if (!paths.empty()) {
                chosen(paths.front());
            }
        };
        app::FilePickerRequest request;
        request.filters[0] = {"*.txt", "text/plain", "public.plain-text"};
        request.filterCount = 1;
        request.filterName = ui::localized(ui::TextId::DeviceListsTabSeparatedText);
        picker->present(request);
    };
}

} // namespace devicemanagement
