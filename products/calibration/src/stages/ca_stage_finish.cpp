#include "stages/ca_stage_finish.h"

#include <algorithm>

CaStageFinish* CaStageFinish::create(utils::IHeap* heap, const CaStageFinishCallbacks& callbacks) {
    return utils::createHeapObject<CaStageFinish>(heap, callbacks);
}

CaStageFinish::CaStageFinish(utils::IHeap* heap, const CaStageFinishCallbacks& callbacks)
    : CaStageCommon(heap, "castfi0-1#UIView", nullptr, 0), callbacks_(callbacks) {}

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
