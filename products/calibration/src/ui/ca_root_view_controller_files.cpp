// Calibration files the installer brings or takes: opening a project file or a legacy calibration file
// (".clb"), taking a file's views into the open project, saving and exporting, reading the calibrations a
// camera keeps, starting over, and dropping the view of a PTZ pre-position.
#include "ui/ca_root_view_controller.h"

#include "data/ca_image_source_camera.h"
#include "io/file.h"
#include "io/io_manager.h"
#include "io/stream.h"
#include "project/ca_exports.h"
#include "project/ca_legacy_calibration.h"
#include "project/ca_project.h"
#include "project/ca_project_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kRootFilesLegacyEnding[] = ".clb";
constexpr char kRootFilesProjectEnding[] = ".calproj";

bool rootFilesEndsWith(const std::string& text, const char* ending) {
    const size_t length = std::strlen(ending);
    return text.size() >= length && text.compare(text.size() - length, length, ending) == 0;
}

bool rootFilesIsZeroMac(const uint8_t mac[6]) {
    return std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0; });
}

bool rootFilesReadAll(const char* path, std::vector<uint8_t>* bytes) {
    std::FILE* file = io::fileOpen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    uint8_t chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

} // namespace

bool CaRootViewController::openFile(int32_t kind, const char* path, const CaCameraEntry* entry) {
    if (path == nullptr || path[0] == 0 || projectFolder_.empty() ||
        (kind != kFileProject && kind != kFileCalibration)) {
        return false;
    }
    if (kind == kFileCalibration && project_ == nullptr) {
        return false;
    }
    CaProjectData document;
    resetProjectData(&document);
    if (rootFilesEndsWith(path, kRootFilesLegacyEnding)) {
        std::vector<uint8_t> bytes;
        if (!rootFilesReadAll(path, &bytes) ||
            !importLegacyCalibration(bytes.data(), static_cast<uint32_t>(bytes.size()), &document.views[0])) {
            return false;
        }
        sys::generateUUID(&document.uuid);
        if (entry != nullptr) {
            std::memcpy(document.source_mac, entry->mac, sizeof(document.source_mac));
        }
    } else {
        document.views.clear();
        document.info.views.clear();
        CaProjectPassword password;
        if (options_.providePassword) {
            uint8_t buffer[CaProjectPassword::kCapacity];
            const uint32_t length = options_.providePassword(buffer, sizeof(buffer));
            password.assign(buffer, std::min<uint32_t>(length, sizeof(buffer)));
            std::memset(buffer, 0, sizeof(buffer));
        }
        if (!openCalProjectFile(path, projectFolder_.c_str(), &document,
                                password.empty() ? nullptr : &password) ||
            document.views.empty() || document.views.size() != document.info.views.size()) {
            return false;
        }
    }
    if (kind == kFileProject) {
        return openProjectData(std::move(document), path, entry);
    }
    // The file's views replace the open project's; its name, identity and source stay.
    data_.info.views = std::move(document.info.views);
    data_.views = std::move(document.views);
    data_.view_active_idx = 0;
    return activateView(project_, &data_, &data_.info.views[0], &data_.views[0]);
}

bool CaRootViewController::saveProjectTo(int32_t kind, const char* path) {
    if (path == nullptr || path[0] == 0) {
        return false;
    }
    std::string target = path;
    if (!rootFilesEndsWith(target, kRootFilesProjectEnding)) {
        target += kRootFilesProjectEnding;
    }
    return saveProject(target.c_str(), nullptr, kind);
}

const CaKernelResult& CaRootViewController::resultForCurrentMarks(CaExportRefusal* refusal) {
    CaKernelInput input = kernelInput_;
    for (size_t i = 1; i < stages_.size(); ++i) {
        if (stages_[i] != nullptr) {
            stages_[i]->fillKernelInput(&stageContext_, &input);
        }
    }
    CaKernel::submit(kernel_, &input, &sensorData_);
    const CaKernelResult* fetched = CaKernel::fetchResult(kernel_);
    const CaKernelResult& result = fetched != nullptr ? *fetched : kernel_->current;
    *refusal = calibrationExportRefusal(result, kernel_->jobSerial);
    return result;
}

bool CaRootViewController::exportCalibration(const char* path) {
    if (path == nullptr || path[0] == 0 || kernel_ == nullptr || project_ == nullptr) {
        return false;
    }
    CaExportRefusal refusal = CaExportRefusal::None;
    const CaKernelResult& result = resultForCurrentMarks(&refusal);
    if (refusal != CaExportRefusal::None) {
        showExportRefusal(refusal);
        return false;
    }
    return ::exportCalibration(result, path);
}

bool CaRootViewController::checkImportTarget(const char* path) const {
    if (rootFilesIsZeroMac(cameraEntry_.mac)) {
        return true;
    }
    std::FILE* file = io::fileOpen(path, "rb");
    if (file == nullptr) {
        return true;
    }
    io::FileRWStream stream(file, true);
    CaProjectDataInfo info;
    CaProjectInfo head;
    if (!readCalProjectInfo(&info, &head, &stream)) {
        return true;
    }
    return head.source_type != CaProjectData::SourceCamera || rootFilesIsZeroMac(head.mac) ||
           std::memcmp(head.mac, cameraEntry_.mac, sizeof(head.mac)) == 0;
}

bool cameraHoldsCalibration(CaImageSource* source) {
    if (source == nullptr || !isCameraStateKnown(source) ||
        getImageSourceType(source) != CaImageSource::TypeCamera) {
        return false;
    }
    auto stored = std::make_unique<CaProfileCalibrations>();
    CaImageSourceCommand command(CaImageSourceCommand::GetProfileCalibrations);
    command.pointers.pointerA = stored.get();
    if (sendImageSourceCommand(source, command).status != CaImageSourceTicket::Done) {
        return false;
    }
    if (stored->privateData.size != 0) {
        return true;
    }
    return std::any_of(
        std::begin(stored->slots), std::end(stored->slots),
        [](const CaStoredCalibration& slot) { return legacyCalibrationHasContent(slot.elements); });
}

bool CaRootViewController::importFromCamera() {
    CaImageSource* source = getProjectImageSource(project_);
    if (project_ == nullptr || source == nullptr) {
        return false;
    }
    auto stored = std::make_unique<CaProfileCalibrations>();
    CaImageSourceCommand command(CaImageSourceCommand::GetProfileCalibrations);
    command.pointers.pointerA = stored.get();
    if (sendImageSourceCommand(source, command).status != CaImageSourceTicket::Done) {
        return false;
    }
    CaProjectData document;
    if (stored->privateData.size != 0) {
        io::BufferRWStream stream(stored->privateData.data, stored->privateData.size);
        if (!readCalProject(&document, nullptr, &stream, CaProjectSaveOptions{})) {
            document.views.clear();
        }
        document.info.views.resize(document.views.size());
    } else {
        for (const CaStoredCalibration& slot : stored->slots) {
            if (slot.valid == 0 || !legacyCalibrationHasContent(slot.elements)) {
                continue;
            }
            const int32_t index = addProjectView(&document);
            applyLegacyCalibration(&document.views[static_cast<size_t>(index)], slot.elements, slot.pose);
        }
    }
    if (document.views.empty()) {
        return false;
    }
    data_.views = std::move(document.views);
    data_.info.views = std::move(document.info.views);
    data_.view_active_idx = 0;
    return activateView(project_, &data_, &data_.info.views[0], &data_.views[0]);
}

void CaRootViewController::discardCalibration() {
    if (project_ == nullptr) {
        return;
    }
    const CaCameraEntry entry = cameraEntry_;
    const std::string path = projectFilePath_;
    closeProject();
    cameraEntry_ = entry;
    if (!path.empty() && context_.io_manager != nullptr) {
        context_.io_manager->deleteFileAtPath(path.c_str());
    }
    if (entry.address[0] != 0) {
        startCameraProject(entry.name, entry.address, entry.mac, entry.videoInput,
                           entry.preferFullResolution);
        cameraEntry_ = entry;
        projectFilePath_ = path;
    }
}

bool CaRootViewController::deletePresetView(int32_t preset) {
    if (preset < 0 || project_ == nullptr) {
        return false;
    }
    int32_t found = -1;
    for (size_t i = 1; i < data_.views.size(); ++i) {
        if (data_.views[i].pose.preset == preset) {
            found = static_cast<int32_t>(i);
            break;
        }
    }
    if (found < 0) {
        return false;
    }
    CaImageSource* source = getProjectImageSource(project_);
    if (isProjectOnline(project_) != 0 && source != nullptr) {
        CaImageSourceCommand remove(CaImageSourceCommand::DeleteProfileCalibration);
        remove.values.valueA = static_cast<uint32_t>(preset);
        remove.values.valueB = 0;
        (void)sendImageSourceCommand(source, remove);
    }
    if (!removeProjectView(&data_, found)) {
        return false;
    }
    data_.view_active_idx = 0;
    const CaProjectViewPose& pose = data_.views[0].pose;
    if (pose.kind == CaProjectViewPose::KindReference && source != nullptr) {
        // Back to where the global view was calibrated.
        CaImageSourceCommand move(pose.orientation[2] > 0 ? CaImageSourceCommand::PtzAbsoluteRaw
                                                          : CaImageSourceCommand::PtzAbsolute);
        if (pose.orientation[2] > 0) {
            move.values.valueA = pose.position[0];
            move.values.valueB = pose.position[1];
            move.values.valueC = pose.position[2];
        } else {
            std::memcpy(&move.values, pose.orientation, sizeof(pose.orientation));
        }
        (void)sendImageSourceCommand(source, move);
    }
    return activateView(project_, &data_, &data_.info.views[0], &data_.views[0]);
}
