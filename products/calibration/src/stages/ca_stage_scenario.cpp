#include "stages/ca_stage_scenario.h"

#include "ui/localized_strings.h"

namespace {
// The project document's viewing kinds.
constexpr uint32_t kStageScenarioFilePerspective = 0;
constexpr uint32_t kStageScenarioFileBirdsEye = 1;
constexpr uint32_t kStageScenarioLastRange = 3;
constexpr uint32_t kStageScenarioLastOption = 6;

const uint32_t kStageScenarioTaskStages[] = {static_cast<uint32_t>(CaTaskStage::General),
                                             static_cast<uint32_t>(CaTaskStage::Scenario)};
} // namespace

CaStageScenario* CaStageScenario::create(utils::IHeap* heap, const CaStageScenarioCallbacks& callbacks) {
    return utils::createHeapObject<CaStageScenario>(heap, callbacks);
}

CaStageScenario::CaStageScenario(utils::IHeap* heap, const CaStageScenarioCallbacks& callbacks)
    : CaStageCommon(heap, "castsc0-1#UIView", "castsc0-2#UIView", kStageScenarioTaskStages, 2),
      callbacks_(callbacks) {}

void CaStageScenario::buildPanel(CaStagePanel& panel) {
    panel.addTitle("castsc0-3#UILabel", ui::TextId::SelectScenario);
    panel.addHint("castsc0-4#UILabel", ui::TextId::SelectScenarioBestMatchesCamera, 4);
    const auto perspective = static_cast<uint32_t>(CaViewingKind::Perspective);
    const auto birdsEye = static_cast<uint32_t>(CaViewingKind::BirdsEye);
    choices_[0] = {
        panel.addButton("castsc0-5#UIButton", ui::TextId::NearRange), {perspective, kCaRangeNear, 0}, false};
    choices_[1] = {
        panel.addButton("castsc0-6#UIButton", ui::TextId::FarRange), {perspective, kCaRangeFar, 0}, false};
    choices_[2] = {
        panel.addButton("castsc0-7#UIButton", ui::TextId::BirdsEyeView), {birdsEye, kCaRangeNear, 0}, false};
    for (const Choice& choice : choices_) {
        const CaScenario scenario = choice.scenario;
        choice.button->onClicked = [this, scenario](ui::UIButton*, const ui::UIEvent&) {
            chooseScenario(scenario);
        };
    }
    chosen_ = panel.addValue("castsc0-8#UILabel", 2);
}

void CaStageScenario::refreshPanel(CaStageContext* context) {
    (void)context;
    const CaScenario& current = state_.scenario;
    bool any = false;
    for (Choice& choice : choices_) {
        const bool chosen =
            choice.scenario.viewingKind == current.viewingKind &&
            (choice.scenario.viewingKind != static_cast<uint32_t>(CaViewingKind::Perspective) ||
             choice.scenario.range == current.range);
        if (chosen != choice.shown) {
            CaStagePanel::showChosen(*choice.button, chosen);
            choice.shown = chosen;
        }
        any = any || chosen;
    }
    chosen_->setText(any ? u"" : ui::localized(ui::TextId::NoScenarioSelected));
}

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

void CaStageScenario::setView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::setView(project, data, view);
    state_ = {};
    if (view == nullptr) {
        return;
    }
    if (view->scenario == kStageScenarioFilePerspective) {
        state_.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::Perspective);
    } else if (view->scenario == kStageScenarioFileBirdsEye) {
        state_.scenario.viewingKind = static_cast<uint32_t>(CaViewingKind::BirdsEye);
    }
    // Out-of-range selections from a damaged file are left unchosen.
    state_.scenario.range = view->scenario_range <= kStageScenarioLastRange ? view->scenario_range : 0;
    state_.scenario.extra = view->scenario_option <= kStageScenarioLastOption ? view->scenario_option : 0;
    state_.focalLength = caKnownValueOf(view->focal_length);
    state_.roll = caKnownValueOf(view->roll);
    state_.tilt = caKnownValueOf(view->tilt);
}

void CaStageScenario::storeView(CaProject* project, CaProjectData* data, CaProjectView* view) {
    CaStageCommon::storeView(project, data, view);
    if (view == nullptr) {
        return;
    }
    switch (static_cast<CaViewingKind>(state_.scenario.viewingKind)) {
    case CaViewingKind::Perspective:
        view->scenario = kStageScenarioFilePerspective;
        break;
    case CaViewingKind::BirdsEye:
        view->scenario = kStageScenarioFileBirdsEye;
        break;
    default:
        view->scenario = CaProjectView::ScenarioNotChosen;
        break;
    }
    view->scenario_range = state_.scenario.range;
    view->scenario_option = state_.scenario.extra;
    view->focal_length = caKnownParamOf(state_.focalLength);
    view->roll = caKnownParamOf(state_.roll);
    view->tilt = caKnownParamOf(state_.tilt);
}
