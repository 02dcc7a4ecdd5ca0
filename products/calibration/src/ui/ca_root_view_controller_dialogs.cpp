// What the calibration root controller asks the installer: the file pickers of its menus (project files,
// calibration files, exports, still images), the alerts before an import of another camera's file, a reset
// and the deletion of a pre-position's view, and the dialogs that reach a camera by its address or through
// the Relvane portal.
#include "ui/ca_root_view_controller.h"

#include "app/platform/application_common.h"
#include "app/platform/file_picker.h"
#include "dialogs/ca_camera_connect_dialog.h"
#include "dialogs/ca_camera_scan_popover.h"
#include "dialogs/ca_dialog_context.h"
#include "dialogs/ca_relvane_dialogs.h"
#include "io/path.h"
#include "project/ca_project.h"
#include "ui/alert_dialog.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/side_navigation.h"
#include "utils/ip_address.h"
#include "utils/string.h"
#include "utils/unicode.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRootDialogsOpenPicker = 0;
constexpr int kRootDialogsSavePicker = 1;
constexpr int kRootDialogsExportPicker = 2;
constexpr int kRootDialogsImagePicker = 3;
constexpr char kRootDialogsProjectEnding[] = ".calproj";
constexpr uint32_t kRootDialogsNameUnits = 255;

constexpr app::FilePickerFilter kRootDialogsProjectFilter{"*.calproj", "application/octet-stream",
                                                          "com.varnethsecurity.cameracalibration.calproj"};
constexpr app::FilePickerFilter kRootDialogsLegacyFilter{"*.clb", "application/octet-stream",
                                                         "com.varnethsecurity.cameracalibration.legacy.clb"};
constexpr app::FilePickerFilter kRootDialogsXmlFilter{"*.xml", "application/xml", "public.xml"};
constexpr app::FilePickerFilter kRootDialogsJsonFilter{"*.json", "application/json", "public.json"};
constexpr app::FilePickerFilter kRootDialogsJpegFilter{"*.jpg;*.jpeg;*.jfif", "image/jpeg", "public.jpeg"};
constexpr app::FilePickerFilter kRootDialogsPngFilter{"*.png", "image/png", "public.png"};

std::string rootDialogsUtf8(const char16_t* text) {
    if (text == nullptr || text[0] == 0) {
        return {};
    }
    const std::size_t units = std::char_traits<char16_t>::length(text);
    std::string out(units * 3 + 1, '\0');
    const std::size_t bytes = utils::convertUtf16ToUtf8(text, units * 2, out.data(), out.size());
    out.resize(bytes);
    return out;
}

std::u16string rootDialogsUtf16(const std::string& text, uint32_t maxUnits) {
    if (text.empty()) {
        return {};
    }
    std::u16string out(text.size() + 1, u'\0');
    const std::size_t bytes =
        utils::convertUtf8ToUtf16(text.c_str(), text.size(), out.data(), out.size() * 2);
    out.resize(std::min<std::size_t>(bytes / 2, maxUnits));
    return out;
}

// The portal's six-byte identifier of a camera as the camera source keeps it.
void rootDialogsPortalId(const uint8_t device[6], CaCameraConnectParams* params) {
    std::memcpy(&params->relvaneDeviceId, device, 4);
    std::memcpy(&params->relvaneDeviceIdLow, device + 4, 2);
}

} // namespace

CaDialogContext CaRootViewController::makeDialogContext() {
    CaDialogContext dialogs;
    dialogs.heap = utils::defaultHeap();
    dialogs.mainQueue = context_.task_queue;
    dialogs.runLoop = context_.run_loop;
    dialogs.portal = context_.portal;
    if (context_.services != nullptr) {
        dialogs.keychain = context_.services->keychain;
        if (context_.services->discovery != nullptr) {
            if (scanPopover_ == nullptr) {
                scanPopover_ = std::make_shared<CaCameraScanPopover>(context_.services->discovery);
            }
            dialogs.showNetworkScan = makeCameraScanHook(scanPopover_);
        }
    }
    return dialogs;
}

// ---- pickers

app::FilePickerRequest CaRootViewController::makePickerRequest(int32_t picker, int32_t kind,
                                                               const char16_t* name, std::string* folder,
                                                               std::string* file) const {
    app::FilePickerRequest request;
    request.kind = picker == kRootDialogsOpenPicker || picker == kRootDialogsImagePicker
                       ? app::FilePickerRequest::kOpen
                       : app::FilePickerRequest::kSave;
    request.filterName = ui::localized(ui::TextId::CalibrationProjects);
    request.filters[request.filterCount++] = kRootDialogsProjectFilter;
    if (picker == kRootDialogsOpenPicker && kind == kFileCalibration) {
        request.filters[request.filterCount++] = kRootDialogsLegacyFilter;
    } else if (picker == kRootDialogsExportPicker) {
        request.filterName = ui::localized(ui::TextId::XmlJson);
        request.filterCount = 0;
        request.filters[request.filterCount++] = kRootDialogsXmlFilter;
        request.filters[request.filterCount++] = kRootDialogsJsonFilter;
    } else if (picker == kRootDialogsImagePicker) {
        request.filterName = ui::localized(ui::TextId::Images);
        request.filterCount = 0;
        request.filters[request.filterCount++] = kRootDialogsJpegFilter;
        request.filters[request.filterCount++] = kRootDialogsPngFilter;
        request.multipleSelection = true;
    }
    if (picker == kRootDialogsSavePicker) {
        // The proposed name: the one given, else the file the project came from, else the project's name.
        folder->clear();
        file->clear();
        const std::string given = rootDialogsUtf8(name);
        if (!given.empty()) {
            *file = given + kRootDialogsProjectEnding;
        } else if (!projectFilePath_.empty()) {
            const std::size_t slash = projectFilePath_.rfind('/');
            if (slash != std::string::npos) {
                *folder = projectFilePath_.substr(0, slash == 0 ? 1 : slash);
                *file = projectFilePath_.substr(slash + 1);
            } else {
                *file = projectFilePath_;
            }
        } else {
            const std::string own = rootDialogsUtf8(getProjectName(project_));
            if (!own.empty()) {
                *file = own + kRootDialogsProjectEnding;
            }
        }
        request.defaultFolder = folder->empty() ? nullptr : folder->c_str();
        request.defaultFileName = file->empty() ? nullptr : file->c_str();
    }
    return request;
}

bool CaRootViewController::presentPicker(int32_t picker, int32_t kind, const char16_t* name) {
    if (context_.services == nullptr || context_.services->filePicker == nullptr) {
        return false;
    }
    // The request points into these until the picker has copied it.
    std::string folder;
    std::string file;
    const app::FilePickerRequest request = makePickerRequest(picker, kind, name, &folder, &file);
    auto filePicker = std::make_shared<app::UIFilePicker>(*context_.services);
    const utils::AliveFlag::Watch alive = alive_.watch();
    filePicker->onCompletion = [this, alive, picker, kind](app::UIFilePicker&,
                                                           const app::FilePickerResponse& response) {
        if (!alive.alive() || response.status != app::FilePickerResponse::kChosen) {
            return;
        }
        const std::vector<std::string> paths = response.paths();
        if (paths.empty()) {
            return;
        }
        if (picker == kRootDialogsOpenPicker) {
            onOpenPicked(kind, paths.front().c_str());
        } else if (picker == kRootDialogsSavePicker) {
            saveProjectTo(kind, paths.front().c_str());
            closeSideNavigation();
        } else if (picker == kRootDialogsExportPicker) {
            exportCalibration(paths.front().c_str());
        } else {
            onImagesPicked(response);
        }
    };
    return filePicker->present(request);
}

bool CaRootViewController::showOpenPicker(int32_t kind) {
    return presentPicker(kRootDialogsOpenPicker, kind, nullptr);
}

bool CaRootViewController::showSavePicker(int32_t kind, const char16_t* name) {
    return project_ != nullptr && presentPicker(kRootDialogsSavePicker, kind, name);
}

bool CaRootViewController::showExportPicker() {
    return project_ != nullptr && presentPicker(kRootDialogsExportPicker, 0, nullptr);
}

bool CaRootViewController::showImagePicker() {
    return presentPicker(kRootDialogsImagePicker, 0, nullptr);
}

void CaRootViewController::onOpenPicked(int32_t kind, const char* path) {
    if (kind == kFileProject || confirmImportTarget(path)) {
        const CaCameraEntry entry = cameraEntry_;
        openFile(kind, path, &entry);
    }
    closeSideNavigation();
}

void CaRootViewController::onImagesPicked(const app::FilePickerResponse& response) {
    const std::vector<std::string> paths = response.paths();
    std::vector<const char*> chosen;
    chosen.reserve(paths.size());
    for (const std::string& path : paths) {
        chosen.push_back(path.c_str());
    }
    if (startStillImageProject(chosen.data(), static_cast<uint32_t>(chosen.size()))) {
        // The project is named after the first picture's file name up to its first '.'.
        const io::Path first(paths.front().c_str(), io::Path::kFile);
        char base[1024] = {};
        const std::u16string name = first.baseName(base, sizeof base)
                                        ? rootDialogsUtf16(base, kRootDialogsNameUnits)
                                        : std::u16string();
        setProjectName(project_, name.c_str());
        data_.info.name = name;
        if (titleLabel_ != nullptr) {
            titleLabel_->setText(name.c_str());
        }
    }
    closeSideNavigation();
}

// ---- alerts

namespace {

std::shared_ptr<ui::UIDialog> rootDialogsRefusal(ui::TextId title, ui::TextId reason) {
    auto alert = std::make_shared<ui::UIAlertDialog>(ui::localized(title), ui::localized(reason),
                                                     ui::UIDialog::kButtonOk, ui::UIAlertDialog::kError,
                                                     ui::UIDialog::kCheckboxNone);
    alert->show(false);
    return alert;
}

} // namespace

std::shared_ptr<ui::UIDialog> CaRootViewController::showExportRefusal(CaExportRefusal refusal) {
    return rootDialogsRefusal(ui::TextId::XmlJson, refusal == CaExportRefusal::Outdated
                                                       ? ui::TextId::CalibrationExportOutdated
                                                       : ui::TextId::CalibrationExportNotSolved);
}

std::shared_ptr<ui::UIDialog> CaRootViewController::showUploadRefusal(CaExportRefusal refusal) {
    return rootDialogsRefusal(ui::TextId::WriteCalibrationToCamera,
                              refusal == CaExportRefusal::Outdated ? ui::TextId::CalibrationUploadOutdated
                                                                   : ui::TextId::CalibrationUploadNotSolved);
}

bool CaRootViewController::confirmImportTarget(const char* path) {
    if (checkImportTarget(path)) {
        return true;
    }
    auto alert = std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::WrongCamera),
                                                     ui::localized(ui::TextId::FileReTryingImportTargets),
                                                     ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel,
                                                     ui::UIAlertDialog::kError, ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_Cancel, ui::localized(ui::TextId::Import));
    const utils::AliveFlag::Watch alive = alive_.watch();
    const std::string file = path;
    alert->cancelHandler = [this, alive, file](ui::UIDialog*, const ui::UIEvent&) {
        if (alive.alive()) {
            const CaCameraEntry entry = cameraEntry_;
            openFile(kFileCalibration, file.c_str(), &entry);
        }
    };
    alert->show(false);
    return false;
}

std::shared_ptr<ui::UIDialog> CaRootViewController::confirmDiscardCalibration() {
    auto alert =
        std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::DeleteAndResetProject),
                                            ui::localized(ui::TextId::DeleteResetProjectStartScratch),
                                            ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel,
                                            ui::UIAlertDialog::kWarning, ui::UIDialog::kCheckboxNone);
    const utils::AliveFlag::Watch alive = alive_.watch();
    alert->okHandler = [this, alive](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (alive.alive()) {
            discardCalibration();
        }
    };
    alert->show(false);
    return alert;
}

std::shared_ptr<ui::UIDialog> CaRootViewController::confirmDeletePresetView(int32_t preset) {
    // "%u" becomes the pre-position's number as the installer counts them.
    const std::string message = rootDialogsUtf8(ui::localized(ui::TextId::DoReallyWantDeleteCalibration));
    const std::size_t at = message.find("%u");
    std::string text = message;
    if (at != std::string::npos) {
        text = message.substr(0, at) + std::to_string(static_cast<uint32_t>(preset) + 1u) +
               message.substr(at + 2);
    }
    const std::u16string wide = rootDialogsUtf16(text, 511);
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::DeletePrePositionCalibration), wide.c_str(),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::Delete));
    const utils::AliveFlag::Watch alive = alive_.watch();
    alert->okHandler = [this, alive, preset](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (alive.alive()) {
            deletePresetView(preset);
        }
    };
    alert->show(false);
    return alert;
}

// ---- cameras by address and through the portal

std::shared_ptr<ui::UIDialog> CaRootViewController::showConnectDialog() {
    const utils::AliveFlag::Watch alive = alive_.watch();
    auto dialog = std::make_shared<CameraConnectParamsDialog>(makeDialogContext());
    dialog->setPresentationStyle(2);
    dialog->onConnect = [this, alive](const std::string& url) {
        if (!alive.alive()) {
            return;
        }
        net::IPAddress address;
        if (address.parse(url.c_str()) == nullptr) {
            return;
        }
        const std::u16string name = rootDialogsUtf16(address.hostname, kRootDialogsNameUnits);
        std::memset(address.password, 0, sizeof address.password);
        const uint8_t mac[6] = {};
        startCameraProject(name, url.c_str(), mac, 1, 0);
        closeSideNavigation();
    };
    dialog->show(true);
    return dialog;
}

std::shared_ptr<ui::UIDialog> CaRootViewController::showPortalDialog() {
    const utils::AliveFlag::Watch alive = alive_.watch();
    return showConnectRelvaneDialog(
        makeDialogContext(),
        [this, alive](const RelvaneCamera* camera, const net::IPAddress& address, const std::uint8_t* mac) {
            if (!alive.alive() || mac == nullptr) {
                return;
            }
            std::u16string name = camera != nullptr ? std::u16string(camera->name) : std::u16string();
            startPortalProject(name, address, mac);
        });
}

std::shared_ptr<ui::UIDialog> CaRootViewController::showProjectConnectDialog() {
    if (project_ == nullptr) {
        return nullptr;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    CaProject* project = project_;
    return showCameraConnectParamsDialog(
        makeDialogContext(), getProjectImageSource(project_), [this, alive, project](const std::string& url) {
            if (!alive.alive() || project_ != project) {
                return;
            }
            CaCameraConnectParams params;
            std::snprintf(params.address, sizeof params.address, "%s", url.c_str());
            params.videoInput = 0;
            attachCameraSource(project_, params);
            explicit_bzero(params.address, sizeof params.address);
        });
}

std::shared_ptr<ui::UIDialog> CaRootViewController::showProjectPortalDialog() {
    if (project_ == nullptr) {
        return nullptr;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    CaProject* project = project_;
    return showConnectRelvaneDialog(
        makeDialogContext(),
        [this, alive, project](const RelvaneCamera*, const net::IPAddress& address, const std::uint8_t* mac) {
            if (!alive.alive() || project_ != project || mac == nullptr) {
                return;
            }
            CaCameraConnectParams params;
            if (!address.toString(params.address, sizeof params.address, true)) {
                return;
            }
            std::memcpy(params.mac, mac, sizeof params.mac);
            params.videoInput = 0;
            rootDialogsPortalId(mac, &params);
            attachCameraSource(project_, params);
            explicit_bzero(params.address, sizeof params.address);
        });
}

std::shared_ptr<ui::UIDialog> CaRootViewController::showPortalDeviceDialog() {
    if (project_ == nullptr) {
        return nullptr;
    }
    const utils::AliveFlag::Watch alive = alive_.watch();
    CaProject* project = project_;
    std::array<uint8_t, 6> device{};
    std::memcpy(device.data(), data_.portal_device_id, device.size());
    return showConnectRelvaneDeviceDialog(
        makeDialogContext(), device.data(),
        [this, alive, project, device](const net::IPAddress& address) {
            if (!alive.alive() || project_ != project) {
                return;
            }
            CaCameraConnectParams params;
            if (address.toString(params.address, sizeof params.address, true)) {
                params.videoInput = 0;
                rootDialogsPortalId(device.data(), &params);
                connectCameraImageSource(project_, params);
            }
            explicit_bzero(params.address, sizeof params.address);
        },
        [this, alive, project] {
            if (alive.alive() && project_ == project) {
                setProjectOnline(project_, 0);
            }
        });
}

bool CaRootViewController::startPortalProject(const std::u16string& name, const net::IPAddress& address,
                                              const uint8_t device[6]) {
    CaCameraConnectParams params;
    if (!address.toString(params.address, sizeof params.address, true)) {
        return false;
    }
    closeProject();
    resetProjectData(&data_);
    CaProject* project = nullptr;
    if (!makeProject(&project)) {
        explicit_bzero(params.address, sizeof params.address);
        return false;
    }
    setProjectName(project, name.c_str());
    data_.info.name = name;
    data_.source_type = CaProjectData::SourceCamera;
    std::memcpy(data_.portal_device_id, device, sizeof data_.portal_device_id);
    std::memcpy(data_.source_mac, device, sizeof data_.source_mac);
    data_.source_input = 0;
    // The document keeps the relay address without its login.
    char plain[sizeof params.address] = {};
    if (address.toString(plain, sizeof plain, false)) {
        data_.source_location = plain;
    }
    std::memcpy(params.mac, device, sizeof params.mac);
    params.videoInput = 0;
    rootDialogsPortalId(device, &params);
    attachCameraSource(project, params);
    explicit_bzero(params.address, sizeof params.address);
    setProject(project, nullptr, nullptr);
    closeSideNavigation();
    return project_ == project;
}
