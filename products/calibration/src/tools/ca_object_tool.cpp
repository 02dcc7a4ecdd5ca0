#include "tools/ca_object_tool.h"

#include "io/io_manager.h"
#include "math/mat4.h"
#include "scn/mesh.h"
#include "scn/mesh_gltf.h"
#include "scn/skeletal_animation.h"
#include "scn/skinned_mesh_renderer.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr char kCaObjectIdleClip[] = "idle";
constexpr char kCaObjectWalkClip[] = "walk";
// Closer than this (squared metres) to the vertical through the origin the person keeps its heading.
constexpr float kCaObjectFacingMinSquared = 1e-6f;

} // namespace

CaObjectTool* CaObjectTool::create(utils::IHeap* heap, const CaObjectToolContext& context) {
    return utils::createHeapObject<CaObjectTool>(heap, context);
}

void CaObjectTool::destroy(CaObjectTool* tool) {
    utils::destroyHeapObject(tool);
}

CaObjectTool::CaObjectTool(utils::IHeap* heap, const CaObjectToolContext& context)
    : heap_(heap), context_(context) {
    if (context_.meshes != nullptr && context_.renderer != nullptr && context_.io != nullptr) {
        loaded_ = load();
        if (!loaded_) {
            release();
        }
    }
}

CaObjectTool::~CaObjectTool() {
    release();
}

bool CaObjectTool::load() {
    const char* base = context_.io->getLocationPath(io::kLocationResources);
    if (base == nullptr) {
        loadError_ = "no resource folder";
        return false;
    }
    const std::string path = std::string(base) + "/" + kCaPersonModelPath;
    animation_ = scn::createAnimationContext(heap_);
    if (animation_ == nullptr) {
        loadError_ = "no memory for the animation";
        return false;
    }
    gfx::GltfImportResult imported = gfx::importGltf(path.c_str(), *context_.meshes, animation_, context_.io);
    for (scn::AnimationClip* clip : imported.animations) {
        if (clipCount_ < std::size(clips_)) {
            clips_[clipCount_++] = clip;
        } else {
            scn::destroyAnimationClip(animation_, clip);
        }
    }
    for (size_t i = 0; i < imported.skeletons.size(); ++i) {
        if (i == 0) {
            skeleton_ = imported.skeletons[i];
        } else {
            scn::destroySkeleton(animation_, imported.skeletons[i]);
        }
    }
    if (imported.meshIds.empty()) {
        loadError_ = imported.error.empty() ? "the person model has no mesh" : imported.error;
        return false;
    }
    mesh_ = imported.meshIds[0];
    for (size_t i = 1; i < imported.meshIds.size(); ++i) {
        context_.meshes->releaseMesh(imported.meshIds[i]);
    }
    for (uint32_t i = 0; i < clipCount_; ++i) {
        idleClip_ = clips_[i]->name == kCaObjectIdleClip ? clips_[i] : idleClip_;
        walkClip_ = clips_[i]->name == kCaObjectWalkClip ? clips_[i] : walkClip_;
    }
    if (skeleton_ == nullptr || idleClip_ == nullptr || walkClip_ == nullptr) {
        loadError_ = "the person model lacks its skeleton or its idle and walk animations";
        return false;
    }
    pose_ = scn::createPose(animation_, skeleton_);
    if (pose_ == nullptr) {
        loadError_ = "no memory for the pose";
        return false;
    }
    scn::samplePose(animation_, pose_, idleClip_, 0.0f);
    instance_ = context_.renderer->addInstance(mesh_, math::mat4IdentityRef(),
                                               static_cast<uint32_t>(skeleton_->skinJointCount),
                                               skeleton_->inverseBindMatrices.data(), 0);
    hasInstance_ = true;
    applyPose();
    applyTransform();
    return true;
}

void CaObjectTool::release() {
    if (hasInstance_) {
        context_.renderer->removeInstance(instance_);
        hasInstance_ = false;
    }
    if (animation_ != nullptr) {
        if (pose_ != nullptr) {
            scn::destroyPose(animation_, pose_);
        }
        for (uint32_t i = 0; i < clipCount_; ++i) {
            scn::destroyAnimationClip(animation_, clips_[i]);
        }
        if (skeleton_ != nullptr) {
            scn::destroySkeleton(animation_, skeleton_);
        }
        scn::destroyAnimationContext(animation_);
    }
    if (mesh_ != 0 && context_.meshes != nullptr) {
        context_.meshes->releaseMesh(mesh_);
    }
    animation_ = nullptr;
    pose_ = nullptr;
    skeleton_ = nullptr;
    idleClip_ = walkClip_ = nullptr;
    clipCount_ = 0;
    mesh_ = 0;
}

const scn::AnimationClip* CaObjectTool::currentClip() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return idle_ ? idleClip_ : walkClip_;
}

void CaObjectTool::setVisible(bool visible) {
    KV_ASSERT_OWNER_THREAD(thread_);
    visible_ = visible;
    if (hasInstance_) {
        context_.renderer->setInstanceRenderMask(instance_, visible_ ? context_.renderMask : 0u);
    }
}

void CaObjectTool::setIdle(bool idle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (idle != idle_) {
        time_ = 0; // each clip starts from its beginning
    }
    idle_ = idle;
    applyPose();
}

void CaObjectTool::moveTo(const math::vec3& groundPoint) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!std::isfinite(groundPoint.x) || !std::isfinite(groundPoint.y) || !std::isfinite(groundPoint.z)) {
        return;
    }
    position_ = groundPoint;
    // The model looks along -y; turned, it looks from where it stands towards the origin. Straight below the
    // origin it keeps its last heading.
    const float toX = -groundPoint.x;
    const float toY = -groundPoint.y;
    if (toX * toX + toY * toY > kCaObjectFacingMinSquared) {
        heading_ = std::atan2(toX, -toY);
    }
    applyTransform();
}

void CaObjectTool::advanceAnimation(uint32_t elapsedMs) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const scn::AnimationClip* clip = currentClip();
    const float duration = clip != nullptr ? clip->duration : 0.0f;
    time_ += static_cast<float>(elapsedMs) / 1000.0f;
    time_ = duration > 0.0f ? std::fmod(time_, duration) : 0.0f;
    applyPose();
}

void CaObjectTool::applyPose() {
    const scn::AnimationClip* clip = currentClip();
    if (pose_ == nullptr || clip == nullptr) {
        return;
    }
    scn::samplePose(animation_, pose_, clip, time_);
    if (hasInstance_) {
        context_.renderer->setJointMatrices(instance_, pose_->skinMatrices.data(),
                                            static_cast<uint32_t>(pose_->skinMatrices.size()));
    }
}

void CaObjectTool::applyTransform() {
    if (!hasInstance_) {
        return;
    }
    // The model stands on its origin in metres: placing it is a turn about the vertical and a translation.
    math::mat4 move;
    math::mat4Translation(move, position_);
    math::mat4 turn;
    math::mat4RotationZ(turn, heading_);
    math::mat4 world;
    math::mat4Multiply(world, move, turn);
    context_.renderer->setInstanceTransform(instance_, world);
}
