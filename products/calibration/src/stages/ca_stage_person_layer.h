#pragma once
// The verification person as a stage shows it: the actor tool that stands the person on the ground of the
// solved camera where the pointer is, the camera view its rays come from, and while the stage shows, the
// person layer over the stage's picture that draws the person and takes the pointer. The finish stage and
// the perspective stage's verification mode share the one person (the root controller's object tool); each
// has its own layer.
//
// Main thread only.

#include "calibration/ca_kernel_result.h"
#include "gfx/gfx_fwd.h"
#include "stages/ca_basic_image_source_view.h"
#include "stages/ca_person_view.h"
#include "sys/thread_checker.h"
#include "tools/ca_camera_model_view.h"
#include "tools/ca_stage_finish_actor_tool.h"

#include <cstdint>
#include <memory>

class CaStagePersonLayer {
public:
    // `verification` (may be null) receives the places the person is put at; `identifier` names the layer's
    // view.
    CaStagePersonLayer(CaActorPerson* person, gfx::RenderScene* scene,
                       CaKernelParameterSnapshot* verification, const char* identifier);
    ~CaStagePersonLayer();
    CaStagePersonLayer(const CaStagePersonLayer&) = delete;
    CaStagePersonLayer& operator=(const CaStagePersonLayer&) = delete;

    // Shows the person and puts the layer on top of `parent`; made anew each time, since its render view is
    // drawn every frame while it exists.
    void show(ui::UIView* parent);
    // Hides the person and drops the layer.
    void hide();
    bool shown() const { return shown_; }
    // The person stands on the ground of this result's camera (none: no ground).
    void setResult(const CaKernelResult& result);
    // Every update while shown: the layer follows the picture, the camera and the person's place, and the
    // person's animation goes on.
    void update(const CaBasicImageSourceView* picture, uint32_t elapsedMs);

    // The pointer in pixels of a view of the given size that the picture fills; down answers whether the
    // person was put there.
    bool pointerDown(int16_t x, int16_t y, float viewWidth, float viewHeight);
    void pointerDrag(int16_t x, int16_t y, float viewWidth, float viewHeight);
    void pointerRelease(int16_t x, int16_t y);
    void pointerCancel();

    CaStageFinishActorStageTool& actor() { return actor_; }
    const CaCameraModelView& cameraView() const { return cameraView_; }
    // Null while hidden.
    CaPersonView* view() const { return view_.get(); }

private:
    void refresh(const CaBasicImageSourceView* picture);

    CaStageFinishActorStageTool actor_;
    gfx::RenderScene* scene_;
    const char* identifier_;
    CaCameraModelView cameraView_;
    std::shared_ptr<CaPersonView> view_;
    bool shown_ = false;
    // The result whose camera the layer was handed; none yet after show.
    uint64_t cameraSerial_ = 0;
    bool cameraHanded_ = false;
    uint64_t resultSerial_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
