// The calibration root controller's update pass and stage switching.
#include "ui/ca_root_view_controller.h"

#include "project/ca_project.h"
#include "stages/ca_stage_common.h"
#include "ui/button.h"
#include "ui/ca_onboarding.h"
#include "ui/camera_connecting_dialog.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/view.h"
#include "utils/string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kRootUpdatePoseCaps = CaFrameSensorData::CAPS_EFFECTIVE_SENSOR_SIZE |
                                         CaFrameSensorData::CAPS_LENS |
                                         CaFrameSensorData::CAPS_HEAD_ORIENTATION;

bool rootUpdateMacIsZero(const uint8_t mac[6]) {
    for (int i = 0; i < 6; ++i) {
        if (mac[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void CaRootViewController::setActiveStage(int32_t index) {
    if (index == activeStage_) {
        return;
    }
    if (activeStage_ > 0 && stages_[static_cast<size_t>(activeStage_)] != nullptr) {
        stages_[static_cast<size_t>(activeStage_)]->deactivate(&stageContext_);
        removeStageViews();
        stageViews_ = CaStageViews{};
    }
    if (index > 0 && index <= kStageCount && stages_[static_cast<size_t>(index)] != nullptr) {
        stages_[static_cast<size_t>(index)]->activate(&stageViews_, &stageContext_);
        activeStage_ = index;
        installStageViews(stageViews_);
        if (stageViews_.helpTopic != 0 && onboarding_ != nullptr) {
            onboarding_->showHelpTopic(stageViews_.helpTopic, 1);
        }
    } else {
        activeStage_ = 0;
    }
    if (activeStage_ > 0 && tabs_[static_cast<size_t>(activeStage_)] != nullptr) {
        tabGroup_.selectButtonWithTag(activeStage_, false, true);
    }
}

std::u16string CaRootViewController::headerSubtitle() const {
    CaImageSourceInfo info;
    CaImageSource* source = getProjectImageSource(project_);
    if (source != nullptr) {
        getImageSourceInfo(source, &info);
    }
    uint8_t mac[6] = {};
    if (info.kind == CaImageSource::TypeCamera) {
        std::memcpy(mac, info.mac, sizeof(mac));
    }
    char16_t text[utils::kMacAddressTextSize] = {};
    utils::formatMacAddress(mac, text);
    return text;
}

void CaRootViewController::nextStage() {
    if (activeStage_ > 0 && activeStage_ < kStageCount) {
        setActiveStage(activeStage_ + 1);
    }
}

void CaRootViewController::goToStage(int32_t kind) {
    if (kind >= 1 && kind <= 3) {
        setActiveStage(kind);
    }
}

bool CaRootViewController::selectViewByPreset(int32_t preset, const CaProjectViewPose* pose) {
    int32_t index = 0;
    if (preset >= 0) {
        index = -1;
        for (size_t i = 1; i < data_.views.size(); ++i) {
            if (data_.views[i].pose.preset == preset) {
                index = static_cast<int32_t>(i);
                break;
            }
        }
        if (index < 0) {
            index = addProjectView(&data_);
            if (index > 0) {
                CaProjectView& view = data_.views[static_cast<size_t>(index)];
                view.pose = pose != nullptr ? *pose : CaProjectViewPose{};
                view.pose.preset = preset;
            } else {
                index = 0;
            }
        }
    }
    if (index == data_.view_active_idx) {
        return true;
    }
    storeCurrentView();
    data_.view_active_idx = index;
    const auto at = static_cast<size_t>(index);
    return activateView(project_, &data_, &data_.info.views[at], &data_.views[at]);
}

void CaRootViewController::update(double elapsed, uint32_t extra) {
    CaImageSource* source = getProjectImageSource(project_);
    if (pendingCameraCheck_ != 0 && project_ != nullptr && isCameraStateKnown(source) &&
        getImageSourceType(source) == CaImageSource::TypeCamera) {
        pendingCameraCheck_ = 0;
        // A camera calibrated before brings its calibration into the new project.
        if (cameraHoldsCalibration(source)) {
            importFromCamera();
        }
    }
    updateMenus();
    if (project_ == nullptr) {
        tabStatus_.fill(CaStageStatus::Locked);
        applyTabs();
        return;
    }
    CameraConnectionWatch::update(connectionWatch_);
    pollUpload();

    const int32_t changes = updateProjectFrame(project_);
    if (changes != 0) {
        const CaFrame* frame = getProjectFrame(project_);
        frameWidth_ = frame->width;
        frameHeight_ = frame->height;
        sensorData_ = frame->sensor;
        for (size_t i = 1; i < stages_.size(); ++i) {
            if (stages_[i] != nullptr) {
                stages_[i]->onFrame(&stageContext_, source, frame, changes);
            }
        }
        if (source != nullptr && frameWidth_ != 0 && frameHeight_ != 0) {
            CaImageSourceInfo info;
            getImageSourceInfo(source, &info);
            if (info.kind == CaImageSource::TypeCamera && sourceControl_->getSnapshots().empty()) {
                // The first picture of a camera is kept, without counting as a change.
                sourceControl_->takeSnapshot();
                sourceControl_->clearSnapshotChanged();
                renewStoredHashes(-1);
            }
            if (!rootUpdateMacIsZero(info.mac) && subtitleLabel_ != nullptr) {
                subtitleLabel_->setText(headerSubtitle().c_str());
            }
            if (pendingScenarioPush_ != 0) {
                applyScenarioToStages(kernelInput_.scenario);
                renewStoredHashes(1);
                pendingScenarioPush_ = 0;
            }
            if (poseRecorded_ == 0 && (sensorData_.caps & kRootUpdatePoseCaps) == kRootUpdatePoseCaps) {
                referencePose_.orientation[0] = sensorData_.headAngles[0];
                referencePose_.orientation[1] = sensorData_.headAngles[1];
                referencePose_.orientation[2] = CaFrameSensorData::focalLengthMillimetres(sensorData_);
                referencePose_.position[0] = sensorData_.ptzRaw[1];
                referencePose_.position[1] = sensorData_.ptzRaw[2];
                referencePose_.position[2] = sensorData_.ptzRaw[0];
                poseRecorded_ = (sensorData_.ptzRaw[0] != 0 && referencePose_.orientation[2] > 0) ? 1 : 0;
            }
        }
    }

    for (size_t i = 1; i < stages_.size(); ++i) {
        if (stages_[i] != nullptr) {
            stages_[i]->fillKernelInput(&stageContext_, &kernelInput_);
        }
    }
    const uint64_t before = kernel_->jobSerial;
    const uint64_t serial = CaKernel::submit(kernel_, &kernelInput_, &sensorData_);
    // The kernel does not count a new picture size as a change: a first picture with nothing else drawn
    // would never be evaluated, so its size is handed over and the stored input recomputed.
    if (serial == before && kernelInput_.imageWidth != 0 && kernelInput_.imageHeight != 0 &&
        (kernel_->storedInput.imageWidth != kernelInput_.imageWidth ||
         kernel_->storedInput.imageHeight != kernelInput_.imageHeight)) {
        const uint32_t oldWidth = kernel_->storedInput.imageWidth;
        const uint32_t oldHeight = kernel_->storedInput.imageHeight;
        kernel_->storedInput.imageWidth = kernelInput_.imageWidth;
        kernel_->storedInput.imageHeight = kernelInput_.imageHeight;
        if (CaKernel::submit(kernel_, nullptr, nullptr) == 0) {
            kernel_->storedInput.imageWidth = oldWidth;
            kernel_->storedInput.imageHeight = oldHeight;
        }
    }
    const CaKernelResult* result = CaKernel::fetchResult(kernel_);
    for (size_t i = 1; i < stages_.size(); ++i) {
        if (stages_[i] != nullptr) {
            stages_[i]->onKernelResult(&stageContext_, result);
        }
    }

    const CaFrame* frame = getProjectFrame(project_);
    CaStageStatus previous =
        (source == nullptr || frame == nullptr || frame->width == 0 || frame->height == 0)
            ? CaStageStatus::Locked
            : CaStageStatus::NoOpenTask;
    for (int32_t i = 1; i <= kStageCount; ++i) {
        CaStageStatus status = stages_[static_cast<size_t>(i)] != nullptr
                                   ? stages_[static_cast<size_t>(i)]->getStatus(&stageContext_, result)
                                   : CaStageStatus::Locked;
        if (previous == CaStageStatus::Locked || previous == CaStageStatus::RequiredStepsOpen ||
            previous == CaStageStatus::ErrorsOpen) {
            status = CaStageStatus::Locked;
        }
        tabStatus_[static_cast<size_t>(i)] = status;
        previous = status;
    }
    applyTabs();

    if (activeStage_ > 0 && stages_[static_cast<size_t>(activeStage_)] != nullptr) {
        stages_[static_cast<size_t>(activeStage_)]->update(&stageContext_, elapsed, extra);
    }
    sourceControl_->onProjectStateChanged();
    if (isProjectChanged(project_)) {
        sourceControl_->updateView();
        clearProjectChanged(project_);
    }
}
