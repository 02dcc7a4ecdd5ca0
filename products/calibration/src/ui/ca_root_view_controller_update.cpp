// The calibration root controller's update pass, stage switching and the least screen around the stages.
#include "ui/ca_root_view_controller.h"

#include "project/ca_project.h"
#include "stages/ca_stage_common.h"
#include "ui/button.h"
#include "ui/ca_onboarding.h"
#include "ui/camera_connecting_dialog.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kRootUpdateHeaderHeight = 56.0f;
constexpr float kRootUpdateTabWidth = 160.0f;
constexpr int kRootUpdateTabTexts[CaRootViewController::kStageCount + 1] = {0, 300, 192, 268, 209};
constexpr char16_t kRootUpdateLeaveGlyph[] = u"\uE1CC";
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
        if (stageViews_.main != nullptr) {
            stageViews_.main->removeFromParent(false);
        }
        stageViews_ = CaStageViews{};
    }
    if (index > 0 && index <= kStageCount && stages_[static_cast<size_t>(index)] != nullptr) {
        stages_[static_cast<size_t>(index)]->activate(&stageViews_, &stageContext_);
        activeStage_ = index;
        showStageViews();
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
                char text[24];
                std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", info.mac[0], info.mac[1],
                              info.mac[2], info.mac[3], info.mac[4], info.mac[5]);
                std::u16string wide(text, text + std::strlen(text));
                subtitleLabel_->setText(wide.c_str());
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
        clearProjectChanged(project_);
    }
}

void CaRootViewController::applyTabs() {
    for (int32_t i = 1; i <= kStageCount; ++i) {
        if (tabs_[static_cast<size_t>(i)] != nullptr) {
            tabs_[static_cast<size_t>(i)]->setEnabled(tabStatus_[static_cast<size_t>(i)] !=
                                                      CaStageStatus::Locked);
        }
    }
}

std::shared_ptr<ui::UIView> CaRootViewController::onLoadView() {
    auto root = ui::makeSharedUIView("root_c0-1#UIView", math::vec2{0, 0}, UISize{kMinimumWidth, 768});
    header_ = ui::makeSharedUIView("root_c0-2#UIView", math::vec2{0, 0},
                                   UISize{kMinimumWidth, kRootUpdateHeaderHeight});
    root->addChild(header_);
    const int language = ui::getCurrentLanguage();
    float x = 8;
    if (options_.onFinished) {
        leaveButton_ = ui::makeSharedView<ui::UIButton>(
            "root_c0-5#UIButton", math::vec2{x, 8}, UISize{48, 40},
            options_.backText != nullptr ? options_.backText : kRootUpdateLeaveGlyph);
        leaveButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { finish(); };
        header_->addChild(leaveButton_);
        x += 56;
    }
    for (int32_t i = 1; i <= kStageCount; ++i) {
        auto tab = ui::makeSharedView<ui::UIButton>("root_c0-6#UIButton", math::vec2{x, 8},
                                                    UISize{kRootUpdateTabWidth, 40},
                                                    ui::getLocalizedString(language, kRootUpdateTabTexts[i]));
        tab->setTag(i);
        tab->setBehavior(ui::UIButton::Behavior::KeepSelectedState);
        header_->addChild(tab);
        tabGroup_.addButton(tab);
        tabs_[static_cast<size_t>(i)] = tab;
        x += kRootUpdateTabWidth + 8;
    }
    tabGroup_.selectionChanged = [this](ui::UIButton* button) {
        if (button != nullptr && button->isSelected()) {
            setActiveStage(button->getTag());
        }
    };
    titleLabel_ = ui::makeSharedView<ui::UILabel>("root_c0-7#UILabel", math::vec2{x, 4}, UISize{220, 24},
                                                  getProjectName(project_));
    subtitleLabel_ =
        ui::makeSharedView<ui::UILabel>("root_c0-8#UILabel", math::vec2{x, 28}, UISize{220, 20}, u"");
    header_->addChild(titleLabel_);
    header_->addChild(subtitleLabel_);
    content_ = ui::makeSharedUIView("root_c0-9#UIView", math::vec2{0, kRootUpdateHeaderHeight},
                                    UISize{kMinimumWidth, 768 - kRootUpdateHeaderHeight});
    root->addChild(content_);
    applyTabs();
    if (activeStage_ > 0) {
        tabGroup_.selectButtonWithTag(activeStage_, false, true);
    }
    showStageViews();
    return root;
}

void CaRootViewController::onUnloadView() {
    tabGroup_.removeAllButtons();
    tabs_ = {};
    header_.reset();
    titleLabel_.reset();
    subtitleLabel_.reset();
    leaveButton_.reset();
    content_.reset();
}

void CaRootViewController::onViewLayout(UISize size, UISize previousSize) {
    (void)previousSize;
    layoutViews(size);
}

void CaRootViewController::layoutViews(UISize size) {
    if (header_ != nullptr) {
        header_->setSize(UISize{size.width, kRootUpdateHeaderHeight});
    }
    if (content_ != nullptr) {
        content_->setSize(UISize{size.width, std::max(0.0f, size.height - kRootUpdateHeaderHeight)});
    }
    if (stageViews_.main != nullptr && content_ != nullptr) {
        stageViews_.main->setPosition(math::vec2{0, 0});
        stageViews_.main->setSize(content_->getSize());
    }
}

void CaRootViewController::showStageViews() {
    if (content_ == nullptr || stageViews_.main == nullptr) {
        return;
    }
    if (stageViews_.main->getParent() != content_.get()) {
        stageViews_.main->removeFromParent(false);
        content_->addChild(stageViews_.main);
    }
    stageViews_.main->setPosition(math::vec2{0, 0});
    stageViews_.main->setSize(content_->getSize());
}
