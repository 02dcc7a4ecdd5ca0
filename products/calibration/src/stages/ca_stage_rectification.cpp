#include "stages/ca_stage_rectification.h"

namespace {
const uint32_t kStageRectificationTaskStages[] = {static_cast<uint32_t>(CaTaskStage::Distortion)};
}

CaStageRectification* CaStageRectification::create(utils::IHeap* heap,
                                                   const CaStageRectificationCallbacks& callbacks) {
    return utils::createHeapObject<CaStageRectification>(heap, callbacks);
}

CaStageRectification::CaStageRectification(utils::IHeap* heap, const CaStageRectificationCallbacks& callbacks)
    : CaStageCommon(heap, "castre0-1#UIView", kStageRectificationTaskStages, 1), callbacks_(callbacks) {}

void CaStageRectification::fillKernelInput(CaStageContext* context, CaKernelInput* input) {
    (void)context;
    input->polylines = state_.polylines;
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
