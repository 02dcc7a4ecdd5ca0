#pragma once
// What the four calibration stages share: their heap, the main view they show while active with the project's
// current picture (live video or the chosen snapshot) in it, the picture size of the last frame, the newest
// kernel result they were handed, and the task stages whose open tasks make up their status. Each stage adds
// its own share of the kernel input and its state hash.
//
// Main thread only.

#include "project/ca_project_data.h"
#include "stages/ca_basic_image_source_view.h"
#include "stages/ca_marking_view.h"
#include "stages/ca_stage_functions.h"
#include "stages/ca_stage_panel.h"
#include "utils/memory.h"

#include <cstdint>
#include <memory>
#include <vector>

// A known parameter as the stages hold it and as the project document keeps it.
CaKnownValue caKnownValueOf(const CaKnownParam& param);
CaKnownParam caKnownParamOf(const CaKnownValue& value);

class CaStageCommon : public CaStageFunctions, public utils::HeapObject {
public:
    static constexpr uint32_t kMaxTaskStages = 4;

    // Destroys a stage made by one of the stages' create functions; null is ignored.
    static void destroy(CaStageCommon* stage);

    void activate(CaStageViews* views, CaStageContext* context) override;
    void deactivate(CaStageContext* context) override;
    void setView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void closeProject(CaProject* project) override;
    void storeView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void applyScenario(CaStageContext* context, const CaScenario& scenario,
                       const CaFrameSensorData& sensorData) override;
    void onKernelResult(CaStageContext* context, const CaKernelResult* result) override;
    CaStageStatus getStatus(CaStageContext* context, const CaKernelResult* result) override;
    void update(CaStageContext* context, double elapsed, uint32_t extra) override;
    void onFrame(CaStageContext* context, CaImageSource* source, const CaFrame* frame,
                 int32_t changes) override;

    bool isActive() const { return active_; }
    const std::shared_ptr<ui::UIView>& mainView() const { return main_; }
    // The picture inside the main view; null before the stage was first activated.
    CaBasicImageSourceView* pictureView() const { return picture_.get(); }
    // The layer over the picture that takes the installer's strokes; null before the first activation.
    CaMarkingView* markingView() const { return marking_.get(); }
    // The stage's side panel; null before the first activation.
    const std::shared_ptr<ui::UIView>& panelView() const { return panel_; }
    // The serial of the newest kernel result handed to the stage; 0 before any.
    uint64_t lastResultSerial() const { return lastResultSerial_; }
    uint32_t frameWidth() const { return frameWidth_; }
    uint32_t frameHeight() const { return frameHeight_; }
    const CaScenario& scenario() const { return scenario_; }

protected:
    // `taskStages` (CaTaskStage values) make up the stage's status; none: every task counts.
    CaStageCommon(utils::IHeap* heap, const char* viewIdentifier, const char* panelIdentifier,
                  const uint32_t* taskStages, uint32_t taskStageCount);

    // Fills the side panel, once, on the stage's first activation.
    virtual void buildPanel(CaStagePanel& panel) = 0;
    // Every update while the stage is active: its panel follows the stage's state and the newest result.
    virtual void refreshPanel(CaStageContext* context) = 0;
    // A stroke the installer drew on the picture, in image units (at least two points).
    virtual void onStroke(const CaMarkingView::Stroke& stroke) { (void)stroke; }
    // The elements the stage shows over the picture, in image units.
    virtual std::vector<CaMarkingView::Stroke> marks() const { return {}; }
    // A copy of the newest kernel result handed to the stage; serial 0 before any.
    const CaKernelResult& lastResult() const { return lastResult_; }

private:
    void makeMainView();
    // Moves the source control's panel into the main view; false when there is none.
    bool placeSourceControlPanel(CaStageContext* context);
    // Shows what the project's image source shows now; nothing without a project.
    void refreshPicture(const CaProject* project);

    const char* viewIdentifier_;
    const char* panelIdentifier_;
    uint32_t taskStages_[kMaxTaskStages] = {};
    uint32_t taskStageCount_ = 0;
    std::shared_ptr<ui::UIView> main_;
    std::shared_ptr<CaBasicImageSourceView> picture_;
    std::shared_ptr<CaMarkingView> marking_;
    std::shared_ptr<ui::UIView> panel_;
    CaKernelResult lastResult_;
    bool active_ = false;
    uint64_t lastResultSerial_ = 0;
    uint32_t frameWidth_ = 0;
    uint32_t frameHeight_ = 0;
    CaScenario scenario_;
};
