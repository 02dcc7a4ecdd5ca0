#pragma once
// The finish stage: the verification positions checked against the solved calibration. It writes the
// verification snapshot into the kernel input, keeping it tied to the parameters of the newest result; its
// status covers every open task, and it tells whether the calibration is complete. Its panel sums up the
// solved camera (height, tilt, roll, vertical field of view) and writes the calibration into the camera.

#include "stages/ca_stage_common.h"
#include "stages/ca_stage_person_layer.h"

#include <memory>

struct CaStageFinishCallbacks {
    CaRootViewController* controller = nullptr;
    // Null: the stage offers no done action. Otherwise its panel ends with a done button labelled
    // `doneText` ("Done" when null).
    void (*done)(CaRootViewController* controller) = nullptr;
    const char16_t* doneText = nullptr;
    // Kinds 1 to 3 go to the scenario, distortion or perspective stage.
    void (*goToStage)(CaRootViewController* controller, int32_t kind) = nullptr;
    // Writes the finished calibration into the camera; false when it cannot start.
    bool (*upload)(CaRootViewController* controller) = nullptr;
    // How the last upload went: CaStageFinish::UploadProgress values.
    int32_t (*uploadProgress)(CaRootViewController* controller) = nullptr;
    // The verification person the stage's actor tool moves (the root controller's object tool); null: no
    // actor tool.
    CaActorPerson* person = nullptr;
    // The scene the person is drawn in over the picture; null: the person is placed but not drawn.
    gfx::RenderScene* renderScene = nullptr;
};

class CaStageFinish final : public CaStageCommon {
public:
    enum class UploadProgress : int32_t { None = 0, Running = 1, Done = 2, Failed = 3 };

    static CaStageFinish* create(utils::IHeap* heap, const CaStageFinishCallbacks& callbacks);

    void fillKernelInput(CaStageContext* context, CaKernelInput* input) override;
    void onKernelResult(CaStageContext* context, const CaKernelResult* result) override;
    int32_t getHelpTopic() const override { return 5; }
    CaStageHash getStateHash() const override;
    void setView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void storeView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void closeProject(CaProject* project) override;
    void activate(CaStageViews* views, CaStageContext* context) override;
    void deactivate(CaStageContext* context) override;
    void update(CaStageContext* context, double elapsed, uint32_t extra) override;

    // The pointer over the camera view, in pixels of a view of the given size that the picture fills: the
    // actor tool stands the person on the ground where it points and records the place. Down answers
    // whether the tool took the pointer.
    bool pointerDown(int16_t x, int16_t y, float viewWidth, float viewHeight);
    void pointerDrag(int16_t x, int16_t y, float viewWidth, float viewHeight);
    void pointerRelease(int16_t x, int16_t y);
    CaStageFinishActorStageTool* actorTool() const {
        return person_ != nullptr ? &person_->actor() : nullptr;
    }
    // The layer over the picture that shows the person and takes the pointer; null while the stage is not
    // active or has no actor tool.
    CaPersonView* personView() const { return person_ != nullptr ? person_->view() : nullptr; }

    // A position on the ground, in the solved camera's world frame; false without a solved calibration or
    // when the snapshot is full.
    bool addVerificationPosition(const CaVerificationPosition& position);
    bool isCalibrationComplete() const { return complete_; }
    const CaKernelParameterSnapshot& verification() const { return verification_; }
    void done();
    bool upload();
    void goToStage(int32_t kind);

    CaStageFinish(utils::IHeap* heap, const CaStageFinishCallbacks& callbacks);

protected:
    void buildPanel(CaStagePanel& panel) override;
    void refreshPanel(CaStageContext* context) override;

private:
    CaStageFinishCallbacks callbacks_;
    // Camera height, tilt, roll and vertical field of view.
    std::shared_ptr<ui::UILabel> values_[4];
    std::shared_ptr<ui::UIButton> write_;
    std::shared_ptr<ui::UILabel> progress_;
    std::shared_ptr<ui::UIButton> done_; // only with a done callback
    // The upload this stage asked for could not start.
    bool refused_ = false;
    CaKernelParameterSnapshot verification_;
    std::unique_ptr<CaStagePersonLayer> person_; // with a person only
    bool complete_ = false;
    bool solved_ = false;
};
