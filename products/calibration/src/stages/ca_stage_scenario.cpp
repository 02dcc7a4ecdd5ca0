#include "stages/ca_stage_scenario.h"

namespace {
const uint32_t kStageScenarioTaskStages[] = {static_cast<uint32_t>(CaTaskStage::General),
                                             static_cast<uint32_t>(CaTaskStage::Scenario)};
}

CaStageScenario* CaStageScenario::create(utils::IHeap* heap, const CaStageScenarioCallbacks& callbacks) {
    return utils::createHeapObject<CaStageScenario>(heap, callbacks);
}

CaStageScenario::CaStageScenario(utils::IHeap* heap, const CaStageScenarioCallbacks& callbacks)
    : CaStageCommon(heap, "castsc0-1#UIView", kStageScenarioTaskStages, 2), callbacks_(callbacks) {}

void CaStageScenario::applyScenario(CaStageContext* context, const CaScenario& scenario,
                                    const CaFrameSensorData& sensorData) {
    CaStageCommon::applyScenario(context, scenario, sensorData);
    state_.scenario = scenario;
}

void CaStageScenario::fillKernelInput(CaStageContext* context, CaKernelInput* input) {
    (void)context;
    input->scenario = state_.scenario;
    input->focalLength = state_.focalLength;
    input->roll = state_.roll;
    input->tilt = state_.tilt;
    input->imageWidth = frameWidth();
    input->imageHeight = frameHeight();
}

CaStageHash CaStageScenario::getStateHash() const {
    return caStageHashOf(&state_, sizeof state_);
}

void CaStageScenario::closeProject(CaProject* project) {
    CaStageCommon::closeProject(project);
    state_ = {};
}

void CaStageScenario::chooseScenario(const CaScenario& scenario) {
    state_.scenario = scenario;
    if (callbacks_.applyScenario != nullptr) {
        callbacks_.applyScenario(callbacks_.controller, scenario);
    }
}

void CaStageScenario::setKnownValues(const CaKnownValue& focalLength, const CaKnownValue& roll,
                                     const CaKnownValue& tilt) {
    state_.focalLength = focalLength;
    state_.roll = roll;
    state_.tilt = tilt;
}
