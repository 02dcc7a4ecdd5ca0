#include "stages/ca_stage_rectification.h"

#include "ui/localized_strings.h"

#include <algorithm>

namespace {
const uint32_t kStageRectificationTaskStages[] = {static_cast<uint32_t>(CaTaskStage::Distortion)};

// Texts of the panel.
} // namespace

CaStageRectification* CaStageRectification::create(utils::IHeap* heap,
                                                   const CaStageRectificationCallbacks& callbacks) {
    return utils::createHeapObject<CaStageRectification>(heap, callbacks);
}

CaStageRectification::CaStageRectification(utils::IHeap* heap, const CaStageRectificationCallbacks& callbacks)
    : CaStageCommon(heap, "castre0-1#UIView", "castre0-2#UIView", kStageRectificationTaskStages, 1),
      callbacks_(callbacks) {}

void CaStageRectification::buildPanel(CaStagePanel& panel) {
    panel.addTitle("castre0-3#UILabel", ui::TextId::StraightLine);
    panel.addHint("castre0-4#UILabel", ui::TextId::DrawLineAlongStructureStraight, 3);
    result_ = panel.addValue("castre0-5#UILabel", 2);
    panel.addButton("castre0-6#UIButton", ui::TextId::ResetDistortion)->onClicked =
        [this](ui::UIButton*, const ui::UIEvent&) { state_.polylines = {}; };
    apply_ = panel.addButton("castre0-7#UIButton", ui::TextId::Apply);
    apply_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { finish(); };
}

void CaStageRectification::refreshPanel(CaStageContext* context) {
    (void)context;
    const CaKernelResult& result = lastResult();
    const bool corrected =
        result.serial != 0 && (result.flags & kCaFlagDistortion) != 0 && state_.polylines.lineCount > 0;
    result_->setText(corrected ? ui::localized(ui::TextId::DistortionCorrected) : u"");
}

void CaStageRectification::onStroke(const CaMarkingView::Stroke& stroke) {
    CaPolyline line;
    line.pointCount = static_cast<uint32_t>(std::min<size_t>(stroke.size(), kCaPolylinePointCapacity));
    std::copy_n(stroke.begin(), line.pointCount, line.points);
    line.elementId = nextElementId_;
    if (addPolyline(line, frameWidth(), frameHeight())) {
        ++nextElementId_;
    }
}

std::vector<CaMarkingView::Stroke> CaStageRectification::marks() const {
    std::vector<CaMarkingView::Stroke> shown;
    const CaPolylineSet& set = state_.polylines;
    for (uint32_t i = 0; i < std::min(set.lineCount, kCaPolylineCapacity); ++i) {
        const CaPolyline& line = set.lines[i];
        shown.emplace_back(line.points, line.points + std::min(line.pointCount, kCaPolylinePointCapacity));
    }
    return shown;
}

void CaStageRectification::fillKernelInput(CaStageContext* context, CaKernelInput* input) {
    (void)context;
    input->polylines = state_.polylines;
    // Lines read from a project were drawn on the picture the project shows.
    if (input->polylines.lineCount > 0 && input->polylines.referenceWidth == 0) {
        input->polylines.referenceWidth = frameWidth();
        input->polylines.referenceHeight = frameHeight();
    }
    input->distortion = state_.distortion;
}

CaStageHash CaStageRectification::getStateHash() const {
    return caStageHashOf(&state_, sizeof state_);
}

void CaStageRectification::closeProject(CaProject* project) {
    CaStageCommon::closeProject(project);
    state_ = {};
}

bool CaStageRectification::addPolyline(const CaPolyline& line, uint32_t referenceWidth,
                                       uint32_t referenceHeight) {
    CaPolylineSet& set = state_.polylines;
    if (set.lineCount >= kCaPolylineCapacity) {
        return false;
    }
    set.lines[set.lineCount++] = line;
    set.referenceWidth = referenceWidth;
    set.referenceHeight = referenceHeight;
    return true;
}

void CaStageRectification::finish() {
    if (callbacks_.goToPerspective != nullptr) {
        callbacks_.goToPerspective(callbacks_.controller);
    }
}

void CaStageRectification::setView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::setView(project, data, view);
    state_ = {};
    if (view == nullptr) {
        return;
    }
    CaPolylineSet& set = state_.polylines;
    for (const CaPolyline& line : view->distortion_lines) {
        if (set.lineCount >= kCaPolylineCapacity) {
            break;
        }
        CaPolyline& kept = set.lines[set.lineCount++];
        kept = line;
        kept.pointCount = std::min(line.pointCount, kCaPolylinePointCapacity);
        kept.elementId = 0;
    }
    state_.distortion.mode = view->distortion_mode.mode;
    state_.distortion.k1 = view->distortion_mode.value;
}

void CaStageRectification::storeView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::storeView(project, data, view);
    if (view == nullptr) {
        return;
    }
    const CaPolylineSet& set = state_.polylines;
    view->distortion_lines.assign(set.lines, set.lines + std::min(set.lineCount, kCaPolylineCapacity));
    view->distortion_mode = CaKnownParam{state_.distortion.mode, state_.distortion.k1};
}
