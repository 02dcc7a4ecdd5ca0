#pragma once
// The scenario stage: how the camera looks at the scene (perspective or bird's eye, near or far range) and
// which of focal length, roll and tilt are known. It writes the scenario, those known values and the size
// of the current picture into the kernel input; its status covers the general and the scenario tasks. Its
// panel offers the scenarios to choose from.

#include "stages/ca_stage_common.h"

struct CaStageScenarioCallbacks {
    CaRootViewController* controller = nullptr;
    // Hands a changed scenario to every stage.
    void (*applyScenario)(CaRootViewController* controller, const CaScenario& scenario) = nullptr;
    // Activates the view of a PTZ pre-position (a negative preset: the global view).
    bool (*selectViewByPreset)(CaRootViewController* controller, int32_t preset) = nullptr;
    void (*deletePrePosition)(CaRootViewController* controller, int32_t preset) = nullptr;
};

class CaStageScenario final : public CaStageCommon {
public:
    // What the stage keeps of a view.
    struct State {
        CaScenario scenario;
        CaKnownValue focalLength;
        CaKnownValue roll;
        CaKnownValue tilt;
    };

    // Null without memory.
    static CaStageScenario* create(utils::IHeap* heap, const CaStageScenarioCallbacks& callbacks);

    void applyScenario(CaStageContext* context, const CaScenario& scenario,
                       const CaFrameSensorData& sensorData) override;
    void fillKernelInput(CaStageContext* context, CaKernelInput* input) override;
    int32_t getHelpTopic() const override { return 1; }
    CaStageHash getStateHash() const override;
    void setView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void storeView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void closeProject(CaProject* project) override;

    // The installer's choice; handed to every stage through the controller.
    void chooseScenario(const CaScenario& scenario);
    void setKnownValues(const CaKnownValue& focalLength, const CaKnownValue& roll, const CaKnownValue& tilt);
    const State& state() const { return state_; }

    CaStageScenario(utils::IHeap* heap, const CaStageScenarioCallbacks& callbacks);

protected:
    void buildPanel(CaStagePanel& panel) override;
    void refreshPanel(CaStageContext* context) override;

private:
    // The panel's choices: a perspective view at near or far range, or a view straight down.
    struct Choice {
        std::shared_ptr<ui::UIButton> button;
        CaScenario scenario;
        bool shown = false; // drawn as the chosen one
    };

    CaStageScenarioCallbacks callbacks_;
    State state_;
    Choice choices_[3];
    std::shared_ptr<ui::UILabel> chosen_;
};
