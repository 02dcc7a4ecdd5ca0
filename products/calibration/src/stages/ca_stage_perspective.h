#pragma once
// The perspective stage: ground lines, vertical lines and angles the installer marks with their real sizes,
// the camera's height when it is known, and the camera head's position the elements were drawn at. It writes
// them into the kernel input; its status covers the perspective tasks. Its help topic follows its mode. In
// its panel the installer picks the kind of element and enters its real size; a stroke on the picture then
// adds the element from the stroke's first point (a vertical line's base on the ground) to its last.

#include "stages/ca_stage_common.h"
#include "stages/ca_stage_person_layer.h"
#include "ui/text_id.h"

#include <memory>
#include <optional>

#include <string>

class CaStagePerspective final : public CaStageCommon {
public:
    enum class Mode : int32_t { Elements = 0, Verification = 1 };

    struct State {
        CaElementSet elements;
        CaKnownValue height;
        CaReferenceView reference;
    };

    // `person` (may be null) is the verification person the stage's verification mode shows over the
    // picture, drawn in `scene` (may be null: placed but not drawn).
    static CaStagePerspective* create(utils::IHeap* heap, CaActorPerson* person = nullptr,
                                      gfx::RenderScene* scene = nullptr);

    void activate(CaStageViews* views, CaStageContext* context) override;
    void deactivate(CaStageContext* context) override;
    void update(CaStageContext* context, double elapsed, uint32_t extra) override;
    void onKernelResult(CaStageContext* context, const CaKernelResult* result) override;
    void fillKernelInput(CaStageContext* context, CaKernelInput* input) override;
    int32_t getHelpTopic() const override { return mode_ == Mode::Elements ? 3 : 4; }
    CaStageHash getStateHash() const override;
    void setView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void storeView(CaProject* project, CaProjectData* data, CaProjectView* view) override;
    void closeProject(CaProject* project) override;

    void setElements(const CaElementSet& elements) { state_.elements = elements; }
    void setKnownHeight(const CaKnownValue& height) { state_.height = height; }
    void setReference(const CaReferenceView& reference) { state_.reference = reference; }
    // In the verification mode the person stands where the pointer puts it, instead of a stroke marking an
    // element.
    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    const State& state() const { return state_; }
    // The layer of the verification mode; null without a person or while it is not shown.
    CaPersonView* personView() const { return person_ != nullptr ? person_->view() : nullptr; }

    CaStagePerspective(utils::IHeap* heap, CaActorPerson* person, gfx::RenderScene* scene);

protected:
    void buildPanel(CaStagePanel& panel) override;
    void refreshPanel(CaStageContext* context) override;
    void onStroke(const CaMarkingView::Stroke& stroke) override;
    std::vector<CaMarkingView::Stroke> marks() const override;

private:
    enum class Drawing : int32_t { GroundLine = 0, VerticalLine = 1 };

    void choose(Drawing drawing);
    // The person layer shows while the stage is active in its verification mode.
    void showPerson();

    State state_;
    Mode mode_ = Mode::Elements;
    Drawing drawing_ = Drawing::GroundLine;
    uint64_t nextElementId_ = 1;
    // 0 when the last stroke was taken, else the text that says what it lacked.
    std::optional<ui::TextId> strokeProblem_;
    // What the last result's solve lacked while the perspective is open (see the panel); empty otherwise.
    std::u16string lack_;
    std::shared_ptr<ui::UIButton> groundLine_;
    std::shared_ptr<ui::UIButton> verticalLine_;
    std::shared_ptr<ui::UITextField> length_;
    std::shared_ptr<ui::UITextField> height_;
    std::shared_ptr<ui::UILabel> problem_;
    std::shared_ptr<ui::UILabel> result_;
    std::unique_ptr<CaStagePersonLayer> person_; // with a person only
};
