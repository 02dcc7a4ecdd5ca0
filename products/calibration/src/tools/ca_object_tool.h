#pragma once
// The actor tool's person: the model "calibration-toolkit/models/human/scene.glb" of the program's resource
// folder, a person 1.8 m tall, drawn through the scene toolkit's skinned-mesh renderer. The finish stage's
// verification tool shows and hides it, puts it at ground points and runs its animation ("idle" while it
// stands, "walk" while it is dragged), always facing the world's origin, where the calibrated camera stands
// in the frame the tool is used in. Without a mesh manager and renderer, or when the model does not load,
// the tool keeps its state all the same and draws nothing. Main thread only.

#include "io/io_fwd.h"
#include "math/types.h"
#include "scn/scn_fwd.h"
#include "sys/thread_checker.h"
#include "tools/ca_stage_finish_actor_tool.h"
#include "utils/memory.h"

#include <cstdint>
#include <string>

// The person model, below the IO manager's resource folder.
inline constexpr char kCaPersonModelPath[] = "calibration-toolkit/models/human/scene.glb";

struct CaObjectToolContext {
    io::IOManager* io = nullptr;
    // Both null: the person is not drawn.
    gfx::MeshManager* meshes = nullptr;
    gfx::SkinnedMeshRenderer* renderer = nullptr;
    uint32_t renderMask = 1; // the render views that show the person
};

class CaObjectTool final : public CaActorPerson {
public:
    static CaObjectTool* create(utils::IHeap* heap, const CaObjectToolContext& context);
    static void destroy(CaObjectTool* tool);

    void setVisible(bool visible) override;
    void setIdle(bool idle) override;
    void moveTo(const math::vec3& groundPoint) override;
    void advanceAnimation(uint32_t elapsedMs) override;

    utils::IHeap* heap() const { return heap_; }
    bool hasModel() const { return loaded_; }
    // Why the model was not loaded; empty when it was (or when nothing asked for it).
    const std::string& loadError() const { return loadError_; }
    bool visible() const { return visible_; }
    bool idle() const { return idle_; }
    const math::vec3& position() const { return position_; }
    // The turn about the vertical that makes the person face the origin, in radians (0: facing -y).
    float heading() const { return heading_; }
    // Seconds into the current animation, which repeats.
    float animationTime() const { return time_; }
    // The clip that plays: "idle" or "walk"; null without a model.
    const scn::AnimationClip* currentClip() const;
    // The model's skeleton as the animation poses it (null without a model).
    const scn::SkeletonPose* pose() const { return pose_; }
    // Its instance of the renderer; valid while hasModel().
    uint64_t renderInstance() const { return instance_; }

    CaObjectTool(utils::IHeap* heap, const CaObjectToolContext& context);
    ~CaObjectTool() override;
    CaObjectTool(const CaObjectTool&) = delete;
    CaObjectTool& operator=(const CaObjectTool&) = delete;

private:
    bool load();
    void release();
    void applyPose();
    void applyTransform();

    utils::IHeap* heap_;
    CaObjectToolContext context_;
    scn::AnimationContext* animation_ = nullptr;
    uint32_t mesh_ = 0;
    bool loaded_ = false;
    scn::Skeleton* skeleton_ = nullptr;
    scn::SkeletonPose* pose_ = nullptr;
    scn::AnimationClip* idleClip_ = nullptr;
    scn::AnimationClip* walkClip_ = nullptr;
    scn::AnimationClip* clips_[8] = {};
    uint32_t clipCount_ = 0;
    uint64_t instance_ = 0;
    bool hasInstance_ = false;
    std::string loadError_;
    bool visible_ = false;
    bool idle_ = true;
    math::vec3 position_{0, 0, 0};
    float heading_ = 0;
    float time_ = 0;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
