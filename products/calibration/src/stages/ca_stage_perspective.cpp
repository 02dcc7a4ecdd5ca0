#include "stages/ca_stage_perspective.h"

namespace {
const uint32_t kStagePerspectiveTaskStages[] = {static_cast<uint32_t>(CaTaskStage::Perspective)};
}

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
