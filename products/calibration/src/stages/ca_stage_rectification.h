#pragma once
// The distortion stage: the polylines the installer draws along structures that are straight in reality,
// or a lens distortion entered or taken from the camera. It writes the polylines and the known distortion
// into the kernel input; its status covers the distortion tasks. A stroke on the picture adds a polyline; the
// panel tells whether the lens was corrected, resets the lines and goes on to the perspective stage.

#include "stages/ca_stage_common.h"

struct CaStageRectificationCallbacks {
    CaRootViewController* controller = nullptr;
    void (*goToPerspective)(CaRootViewController* controller) = nullptr;
};

class CaStageRectification final : public CaStageCommon {
public:
    struct State {
        CaPolylineSet polylines;
        CaKnownDistortion distortion;
    };

    static CaStageRectification* create(utils::IHeap* heap, const CaStageRectificationCallbacks& callbacks);

    void fillKernelInput(CaStageContext* context, CaKernelInput* input) override;
    int32_t getHelpTopic() const override { return 2; }
    CaStageHash getStateHash() const override;
    void setView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void storeView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void closeProject(CaProject* project) override;

    // False when the set is full.
    bool addPolyline(const CaPolyline& line, uint32_t referenceWidth, uint32_t referenceHeight);
    void setKnownDistortion(const CaKnownDistortion& distortion) { state_.distortion = distortion; }
    // The installer is done with the lens: on to the perspective stage.
    void finish();
    const State& state() const { return state_; }

    CaStageRectification(utils::IHeap* heap, const CaStageRectificationCallbacks& callbacks);

protected:
    void buildPanel(CaStagePanel& panel) override;
    void refreshPanel(CaStageContext* context) override;
    void onStroke(const CaMarkingView::Stroke& stroke) override;
    std::vector<CaMarkingView::Stroke> marks() const override;

private:
    CaStageRectificationCallbacks callbacks_;
    State state_;
    uint64_t nextElementId_ = 1;
    std::shared_ptr<ui::UILabel> result_;
    std::shared_ptr<ui::UIButton> apply_;
};
