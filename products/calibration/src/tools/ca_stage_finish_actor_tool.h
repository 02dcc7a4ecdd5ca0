#pragma once
// The finish stage's verification tool: the user moves an animated person over the picture, standing on the
// ground plane of the calibrated camera; a person that keeps a plausible size everywhere confirms the
// perspective. Every place the person is put at also becomes a verification position of the view, which the
// kernel needs before it stops asking for a verification. Main thread only.

#include "data/ca_kernel_input.h"
#include "sys/thread_checker.h"
#include "tools/ca_camera_view_mode.h"

#include <cstdint>

// The person figure the tool moves; it faces and scales itself where it is put.
class CaActorPerson {
public:
    virtual ~CaActorPerson() = default;
    // Its scene component and renderer.
    virtual void setVisible(bool visible) = 0;
    virtual void setIdle(bool idle) = 0;
    virtual void moveTo(const math::vec3& groundPoint) = 0;
    virtual void advanceAnimation(uint32_t elapsedMs) = 0;
};

class CaStageFinishActorStageTool final : public CaCameraViewMode {
public:
    // `verification` (may be null) receives the positions.
    CaStageFinishActorStageTool(CaActorPerson* person, CaKernelParameterSnapshot* verification)
        : person_(person), verification_(verification) {}

    void activate() override;
    void deactivate() override;
    bool onPointerDown(CaCameraRenderView& view, const CaPointerEvent& event) override;
    void onPointerDrag(CaCameraRenderView& view, const CaPointerEvent& event) override;
    void onPointerRelease(CaCameraRenderView& view, const CaPointerEvent& event) override;
    void onPointerCancel(CaCameraRenderView& view, const CaPointerEvent& event) override;
    void update(uint32_t elapsedMs) override;
    void addUsageHints(CaUsageHints& hints, uint32_t mode) override;

    bool dragging() const { return dragging_; }
    // Where the person was last put; false before the first place.
    bool hasPlace() const { return hasPlace_; }
    const math::vec3& place() const { return place_; }

    // Where the ray through the view point meets the ground plane; false above the horizon.
    static bool groundPoint(const CaCameraRenderView& view, const CaPointerEvent& event, math::vec3* point);
    // Adds a position to the verification record as its hull keeps it.
    static void addVerificationPosition(CaKernelParameterSnapshot& verification, const math::vec3& point);

private:
    bool placePerson(CaCameraRenderView& view, const CaPointerEvent& event);
    void endDrag();

    CaActorPerson* person_;
    CaKernelParameterSnapshot* verification_;
    bool dragging_ = false;
    bool hasPlace_ = false;
    math::vec3 place_{0, 0, 0};
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};
