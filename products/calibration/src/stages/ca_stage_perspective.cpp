#include "stages/ca_stage_perspective.h"

#include <algorithm>
#include <vector>

namespace {
const uint32_t kStagePerspectiveTaskStages[] = {static_cast<uint32_t>(CaTaskStage::Perspective)};

// Copies up to the set's capacity; element ids are not kept in the document.
template<typename Element>
uint32_t stagePerspectiveTake(const std::vector<Element>& from, Element* to) {
    const auto count = static_cast<uint32_t>(std::min<size_t>(from.size(), kCaElementCapacity));
    for (uint32_t i = 0; i < count; ++i) {
        to[i] = from[i];
        to[i].elementId = 0;
    }
    return count;
}

template<typename Element>
void stagePerspectiveGive(const Element* from, uint32_t count, std::vector<Element>* to) {
    to->assign(from, from + std::min(count, kCaElementCapacity));
}
} // namespace

CaStagePerspective* CaStagePerspective::create(utils::IHeap* heap) {
    return utils::createHeapObject<CaStagePerspective>(heap);
}

CaStagePerspective::CaStagePerspective(utils::IHeap* heap)
    : CaStageCommon(heap, "castpe0-1#UIView", kStagePerspectiveTaskStages, 1) {}

void CaStagePerspective::fillKernelInput(CaStageContext* context, CaKernelInput* input) {
    (void)context;
    input->elements = state_.elements;
    input->height = state_.height;
    input->reference = state_.reference;
}

CaStageHash CaStagePerspective::getStateHash() const {
    return caStageHashOf(&state_, sizeof state_);
}

void CaStagePerspective::closeProject(CaProject* project) {
    CaStageCommon::closeProject(project);
    state_ = {};
    mode_ = Mode::Elements;
}

void CaStagePerspective::setView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::setView(project, data, view);
    state_ = {};
    mode_ = Mode::Elements;
    if (view == nullptr) {
        return;
    }
    CaElementSet& set = state_.elements;
    set.groundLineCount = stagePerspectiveTake(view->ground_lines, set.groundLines);
    set.verticalLineCount = stagePerspectiveTake(view->vertical_lines, set.verticalLines);
    set.angleCount = stagePerspectiveTake(view->angles, set.angles);
    state_.height = caKnownValueOf(view->height);
    // The elements were drawn at the camera head's recorded position.
    if (view->pose.kind == CaProjectViewPose::KindReference) {
        state_.reference.headAngle1 = view->pose.orientation[0];
        state_.reference.headAngle2 = view->pose.orientation[1];
        state_.reference.focalLengthMm = view->pose.orientation[2];
        state_.reference.valid = 1;
    }
}

void CaStagePerspective::storeView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::storeView(project, data, view);
    if (view == nullptr) {
        return;
    }
    const CaElementSet& set = state_.elements;
    stagePerspectiveGive(set.groundLines, set.groundLineCount, &view->ground_lines);
    stagePerspectiveGive(set.verticalLines, set.verticalLineCount, &view->vertical_lines);
    stagePerspectiveGive(set.angles, set.angleCount, &view->angles);
    view->height = caKnownParamOf(state_.height);
}
