#include "projectconfiguration/workspace_calibration_launcher.h"

#include "common/standalone_calibration.h"
#include "common/user_settings.h"
#include "model/device_data.h"
#include "model/project_model.h"
#include "projectconfiguration/workspace_calibration_summary.h"
#include "projects/projectIO/connectors/cloud_file_name.h"
#include "ui/ca_root_view_controller.h"
#include "ui/localized_strings.h"
#include "ui/navigation_controller.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The leave button's glyph and the "Done" text of the calibration's header.
constexpr char16_t kWsCalibrationLeaveGlyph[] = u"\uE0A0";

} // namespace

WorkspaceCalibrationLauncher::WorkspaceCalibrationLauncher(model::ProjectModel& model,
                                                           const AppServices& services,
                                                           ui::UIViewController& screen,
                                                           utils::AliveFlag::Watch alive)
    : model_(model), services_(services), screen_(screen), alive_(std::move(alive)) {}

WorkspaceCalibrationLauncher::~WorkspaceCalibrationLauncher() = default;

std::shared_ptr<CaRootViewController> WorkspaceCalibrationLauncher::showCalibration(std::uint32_t line) {
    KV_ASSERT_OWNER_THREAD(thread_);
    model::DeviceData* device = model_.getSelectedDevice();
    if (device == nullptr || calibration_ || screen_.getNavigation() == nullptr || services_.io == nullptr ||
        services_.mainQueue == nullptr || services_.deviceManager == nullptr ||
        services_.videoManager == nullptr) {
        return nullptr;
    }
    line = line != 0 ? line : 1;
    const CaAppContext context = makeCalibrationAppContext(services_);

    calibrationOptions_ = std::make_unique<CaLaunchOptions>();
    CaLaunchOptions& options = *calibrationOptions_;
    options.embedded = 1;
    options.menuItems = 3;
    options.showLanding = 0;
    options.backText = kWsCalibrationLeaveGlyph;
    options.doneText = ui::localized(ui::TextId::DoneWsCalibration);
    options.dividerStyle = 2;
    const utils::AliveFlag::Watch alive = alive_;
    options.onFinished = [this, alive](const CaProjectDataInfo* info) {
        if (alive.alive()) {
            onCalibrationFinished(info);
        }
    };
    options.onSaved = [this, alive](const char* path) {
        if (alive.alive() && path != nullptr) {
            calibrationSaved_ = path;
        }
    };
    // The project's password, or nothing when it does not fit.
    options.providePassword = [this, alive](std::uint8_t* buffer, std::uint32_t capacity) -> std::uint32_t {
        if (!alive.alive() || buffer == nullptr) {
            return 0;
        }
        const char* password = model_.getProject().password;
        const std::size_t length = strnlen(password, sizeof model_.getProject().password);
        if (length > capacity) {
            return 0;
        }
        std::memcpy(buffer, password, length);
        return static_cast<std::uint32_t>(length);
    };

    std::shared_ptr<CaRootViewController> controller = createCaRootViewController(context, &options);
    if (!controller) {
        return nullptr;
    }
    calibration_ = controller;
    calibrationDevice_ = device->id();
    calibrationLine_ = line;
    calibrationSaved_.clear();
    screen_.getNavigation()->pushViewController(controller, 2, nullptr, false);

    CaCameraEntry entry;
    if (const char16_t* name = device->getCameraName(0); name != nullptr) {
        entry.name = name;
        if (entry.name.size() > 127) {
            entry.name.resize(127);
        }
    }
    if (const std::uint8_t* mac = device->getMacAddress(0); mac != nullptr) {
        std::memcpy(entry.mac, mac, sizeof entry.mac);
    }
    entry.videoInput = line;
    if (UserSettings* settings = services_.userSettings) {
        // "Single frame (JPEG)": the calibration takes full-resolution pictures.
        entry.preferFullResolution = settings->getVideoFormat() == 1 ? 1 : 0;
    }
    std::string file;
    project::Project& record = model_.getProject();
    if (record.getItemPath(CloudFileName::FIT_CalibrationProject, calibrationDevice_,
                           static_cast<std::int32_t>(line), file) &&
        file.size() < sizeof entry.projectFile) {
        std::memcpy(entry.projectFile, file.c_str(), file.size() + 1);
    }
    // A URL that does not fit is left out: the calibration then opens only a saved project.
    char url[sizeof entry.address];
    if (device->buildDeviceUrl(url, sizeof url, true) && std::strlen(url) + 1 < sizeof url) {
        std::memcpy(entry.address, url, sizeof url);
    }
    explicit_bzero(url, sizeof url);
    // Online only while the camera answers in the local network (the record's configuration state 3); the
    // connection state compares the project with the camera and is 10 or 11 for a reached, configured one.
    entry.offline =
        device->getConfigurationState() == model::EDeviceConfigurationState::FoundInLocalNetwork ? 0 : 1;
    std::shared_ptr<ui::UIViewController> base = controller;
    CaRootViewController::openCameraEntry(base, entry);
    explicit_bzero(entry.address, sizeof entry.address);
    return controller;
}

void WorkspaceCalibrationLauncher::onCalibrationFinished(const CaProjectDataInfo* info) {
    if (screen_.getNavigation() != nullptr && calibration_ &&
        screen_.getNavigation()->getTopViewController() == calibration_) {
        screen_.getNavigation()->popViewController(2, nullptr);
    }
    // The navigation stack holds the controller until its pop has run.
    calibration_.reset();
    calibrationOptions_.reset();
    std::string saved;
    saved.swap(calibrationSaved_);
    std::error_code error;
    if (info == nullptr || saved.empty() || !std::filesystem::is_regular_file(saved, error)) {
        return;
    }
    project::Project& record = model_.getProject();
    project::CalibrationProjectEntry* entry =
        record.findCalibrationProject(calibrationDevice_, static_cast<std::int32_t>(calibrationLine_));
    if (entry == nullptr) {
        project::CalibrationProjectEntry added;
        added.id = calibrationDevice_;
        added.line = static_cast<std::int32_t>(calibrationLine_);
        record.calibrationProjects.push_back(std::move(added));
        entry = &record.calibrationProjects.back();
    }
    entry->filePath = saved;
    project::fillWorkspaceCalibrationSummary(entry->summary, *info);
    entry->loaded = 1;
    record.notifyItemWritten(saved.c_str());
    model::DeviceData* device = model_.getSelectedDevice();
    if (device != nullptr && device->id() == calibrationDevice_) {
        model_.readConfiguration(device);
    }
}
