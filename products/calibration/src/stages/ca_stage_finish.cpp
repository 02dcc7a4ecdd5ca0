#include "stages/ca_stage_finish.h"

#include "calibration/ca_kernel.h"
#include "data/ca_image_source.h"
#include "project/ca_project.h"
#include "ui/localized_strings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace {

// Texts of the panel.
constexpr ui::TextId kStageFinishValueTexts[4] = {ui::TextId::CameraHeight, ui::TextId::TiltAngle,
                                                  ui::TextId::RollAngle, ui::TextId::VerticalFieldOfView};
constexpr double kStageFinishDegrees = 180.0 / 3.14159265358979323846;

std::u16string stageFinishAscii(const char* text) {
    std::u16string wide;
    for (const char* c = text; *c != 0; ++c) {
        wide.push_back(static_cast<unsigned char>(*c));
    }
    return wide;
}

// "-" until the perspective is solved for the marks as they are (`current`: no newer computation is
// under way), and for a value that is not a number; metres with two decimals, degrees with one.
std::u16string stageFinishValue(const CaKernelResult& result, bool current, uint32_t row) {
    if (!current || result.serial == 0 ||
        (result.flags & kCaFlagsCompletePerspective) != kCaFlagsCompletePerspective) {
        return u"-";
    }
    double value = 0;
    switch (row) {
    case 0:
        value = result.height;
        break;
    case 1:
        value = static_cast<double>(result.tilt) * kStageFinishDegrees;
        break;
    case 2:
        value = static_cast<double>(result.roll) * kStageFinishDegrees;
        break;
    default: {
        const double heightRatio = result.aspect != 0 ? result.fovTangentX / result.aspect : 0;
        value = 2.0 * std::atan(heightRatio / 2.0) * kStageFinishDegrees;
        break;
    }
    }
    if (!std::isfinite(value)) {
        return u"-";
    }
    char text[32];
    if (row == 0) {
        std::snprintf(text, sizeof text, "%.2f m", value);
    } else {
        std::snprintf(text, sizeof text, "%.1f", value);
    }
    std::u16string shown = stageFinishAscii(text);
    if (row != 0) {
        shown += u"\u00B0";
    }
    return shown;
}

} // namespace

CaStageFinish* CaStageFinish::create(utils::IHeap* heap, const CaStageFinishCallbacks& callbacks) {
    return utils::createHeapObject<CaStageFinish>(heap, callbacks);
}

CaStageFinish::CaStageFinish(utils::IHeap* heap, const CaStageFinishCallbacks& callbacks)
    : CaStageCommon(heap, "castfi0-1#UIView", "castfi0-2#UIView", nullptr, 0), callbacks_(callbacks) {
    if (callbacks_.person != nullptr) {
        person_ = std::make_unique<CaStagePersonLayer>(callbacks_.person, callbacks_.renderScene,
                                                       &verification_, "castfi0-10#CaPersonView");
    }
}

void CaStageFinish::activate(CaStageViews* views, CaStageContext* context) {
    CaStageCommon::activate(views, context);
    if (person_ != nullptr) {
        person_->show(mainView().get());
        person_->update(pictureView(), 0);
    }
}

void CaStageFinish::deactivate(CaStageContext* context) {
    if (person_ != nullptr) {
        person_->hide();
    }
    CaStageCommon::deactivate(context);
}

void CaStageFinish::update(CaStageContext* context, double elapsed, uint32_t extra) {
    CaStageCommon::update(context, elapsed, extra);
    if (person_ != nullptr) {
        person_->update(pictureView(), elapsed > 0.0 ? static_cast<uint32_t>(elapsed) : 0);
    }
}

bool CaStageFinish::pointerDown(int16_t x, int16_t y, float viewWidth, float viewHeight) {
    return person_ != nullptr && person_->pointerDown(x, y, viewWidth, viewHeight);
}

void CaStageFinish::pointerDrag(int16_t x, int16_t y, float viewWidth, float viewHeight) {
    if (person_ != nullptr) {
        person_->pointerDrag(x, y, viewWidth, viewHeight);
    }
}

void CaStageFinish::pointerRelease(int16_t x, int16_t y) {
    if (person_ != nullptr) {
        person_->pointerRelease(x, y);
    }
}

void CaStageFinish::buildPanel(CaStagePanel& panel) {
    static const char* const kValueIdentifiers[4] = {"castfi0-5#UILabel", "castfi0-7#UILabel",
                                                     "castfi0-9#UILabel", "castfi0-B#UILabel"};
    static const char* const kTitleIdentifiers[4] = {"castfi0-4#UILabel", "castfi0-6#UILabel",
                                                     "castfi0-8#UILabel", "castfi0-A#UILabel"};
    panel.addTitle("castfi0-3#UILabel", ui::TextId::CalibrationSummary);
    for (uint32_t row = 0; row < 4; ++row) {
        panel.addHint(kTitleIdentifiers[row], kStageFinishValueTexts[row], 1);
        values_[row] = panel.addValue(kValueIdentifiers[row]);
    }
    panel.addHint("castfi0-C#UILabel", ui::TextId::VerifyCalibrationBeforeWriting, 3);
    write_ = panel.addButton("castfi0-D#UIButton", ui::TextId::WriteCalibrationToCamera);
    write_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { refused_ = !upload(); };
    progress_ = panel.addHint("castfi0-E#UILabel", ui::TextId::Unknown, 2);
    progress_->setText(u"");
    if (callbacks_.done != nullptr) {
        done_ = panel.addButton("castfi0-F#UIButton", ui::TextId::Done);
        if (callbacks_.doneText != nullptr) {
            done_->setText(callbacks_.doneText);
        }
        done_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { done(); };
    }
}

void CaStageFinish::refreshPanel(CaStageContext* context) {
    // The values of the marks before are not shown as the camera's while the changed ones are solved; a
    // context without a kernel has nothing newer under way.
    const CaKernel* kernel = context != nullptr ? context->kernel : nullptr;
    const bool current = kernel == nullptr || lastResult().serial == kernel->jobSerial;
    for (uint32_t row = 0; row < 4; ++row) {
        values_[row]->setText(stageFinishValue(lastResult(), current, row).c_str());
    }
    const auto progress = static_cast<UploadProgress>(
        callbacks_.uploadProgress != nullptr ? callbacks_.uploadProgress(callbacks_.controller) : 0);
    // Only a camera takes a calibration; still pictures have nowhere to write it.
    const CaImageSource* source =
        context != nullptr && context->project != nullptr ? getProjectImageSource(context->project) : nullptr;
    const bool camera = source != nullptr && getImageSourceType(source) == CaImageSource::TypeCamera;
    write_->setEnabled(complete_ && camera && callbacks_.upload != nullptr &&
                       progress != UploadProgress::Running);
    std::optional<ui::TextId> text;
    if (progress == UploadProgress::Running) {
        text = ui::TextId::Uploading;
    } else if (refused_ || progress == UploadProgress::Failed) {
        text = ui::TextId::WritingCalibrationCameraFailed;
    } else if (progress == UploadProgress::Done) {
        text = ui::TextId::CalibrationWrittenToCamera;
    }
    progress_->setText(text ? ui::localized(*text) : u"");
}

void CaStageFinish::fillKernelInput(CaStageContext* context, CaKernelInput* input) {
    (void)context;
    input->verification = verification_;
}

void CaStageFinish::onKernelResult(CaStageContext* context, const CaKernelResult* result) {
    CaStageCommon::onKernelResult(context, result);
    if (result == nullptr) {
        return;
    }
    complete_ = CaKernelResult::isCalibrationComplete(*result);
    solved_ = (result->flags & kCaFlagsCompletePerspective) == kCaFlagsCompletePerspective;
    // The person stands on the ground of the camera as now solved.
    if (person_ != nullptr) {
        person_->setResult(*result);
    }
    // Positions checked against other parameters no longer verify anything.
    if (solved_) {
        (void)CaKernelParameterSnapshot::update(verification_, *result);
    }
}

CaStageHash CaStageFinish::getStateHash() const {
    return caStageHashOf(&verification_, sizeof verification_);
}

void CaStageFinish::closeProject(CaProject* project) {
    CaStageCommon::closeProject(project);
    verification_ = {};
    complete_ = false;
    solved_ = false;
    refused_ = false;
}

bool CaStageFinish::addVerificationPosition(const CaVerificationPosition& position) {
    if (!solved_ || verification_.positionCount >= kCaVerificationCapacity) {
        return false;
    }
    verification_.positions[verification_.positionCount++] = position;
    return true;
}

void CaStageFinish::done() {
    if (callbacks_.done != nullptr) {
        callbacks_.done(callbacks_.controller);
    }
}

bool CaStageFinish::upload() {
    return complete_ && callbacks_.upload != nullptr && callbacks_.upload(callbacks_.controller);
}

void CaStageFinish::goToStage(int32_t kind) {
    if (kind >= 1 && kind <= 3 && callbacks_.goToStage != nullptr) {
        callbacks_.goToStage(callbacks_.controller, kind);
    }
}

void CaStageFinish::setView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::setView(project, data, view);
    verification_ = {};
    complete_ = false;
    solved_ = false;
    refused_ = false;
    if (view == nullptr) {
        return;
    }
    verification_ = view->verification;
    verification_.positionCount = std::min(verification_.positionCount, kCaVerificationCapacity);
}

void CaStageFinish::storeView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::storeView(project, data, view);
    if (view != nullptr) {
        view->verification = verification_;
    }
}
