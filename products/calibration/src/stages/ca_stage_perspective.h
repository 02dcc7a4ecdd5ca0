#pragma once
// The perspective stage: ground lines, vertical lines and angles the installer marks with their real sizes,
// the camera's height when it is known, and the camera head's position the elements were drawn at. It writes
// them into the kernel input; its status covers the perspective tasks. Its help topic follows its mode.

#include "stages/ca_stage_common.h"

class CaStagePerspective final : public CaStageCommon {
public:
    enum class Mode : int32_t { Elements = 0, Verification = 1 };

    struct State {
        CaElementSet elements;
        CaKnownValue height;
        CaReferenceView reference;
    };

    static CaStagePerspective* create(utils::IHeap* heap);

    void fillKernelInput(CaStageContext* context, CaKernelInput* input) override;
    int32_t getHelpTopic() const override { return mode_ == Mode::Elements ? 3 : 4; }
    CaStageHash getStateHash() const override;
    void setView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void storeView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void closeProject(CaProject* project) override;

    void setElements(const CaElementSet& elements) { state_.elements = elements; }
    void setKnownHeight(const CaKnownValue& height) { state_.height = height; }
    void setReference(const CaReferenceView& reference) { state_.reference = reference; }
    void setMode(Mode mode) { mode_ = mode; }
    const State& state() const { return state_; }

    explicit CaStagePerspective(utils::IHeap* heap);

private:
    State state_;
    Mode mode_ = Mode::Elements;
};
