#pragma once

#include "gfx/render_context.h"
#include "gfx/render_scene.h"
#include "math/types.h"
#include "scn/mesh.h"
#include "scn/mesh_renderer.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <vector>

namespace gfx {

inline constexpr std::uint32_t kSkinnedMaxJoints = 128;

struct SkinnedMeshRendererDesc {
    MeshManager* meshManager = nullptr;
    std::uint32_t maxInstances = 1024;
};

// A static mesh's draw record plus the joints that deform it.
struct SkinnedMeshDrawRecord : MeshDrawRecord {
    math::mat4 inverseBindMatrices[kSkinnedMaxJoints];
    math::mat4 skinMatrices[kSkinnedMaxJoints];
    std::uint32_t jointCount;
};

// Draws meshes deformed by up to 128 joint matrices per instance, each draw binding the render scene's light
// environment. Instances are not culled. Main thread only.
class SkinnedMeshRenderer final : public IRenderable {
public:
    explicit SkinnedMeshRenderer(const SkinnedMeshRendererDesc& desc);
    ~SkinnedMeshRenderer() override;

    void onAddedToScene(RenderScene*) override {}
    void onRemovedFromScene(RenderScene*) override {}
    void renderToView(const RenderViewState& state, RenderViewContext& context) override;
    void update(RenderScene*, std::uint32_t, std::uint64_t) override {}

    // Joint counts above 128 are cut to 128.
    MeshInstanceHandle addInstance(MeshId mesh, const math::mat4& world, std::uint32_t jointCount,
                                   const math::mat4* inverseBindMatrices, std::uint32_t renderMask);
    void removeInstance(MeshInstanceHandle handle);
    void setInstanceTransform(MeshInstanceHandle handle, const math::mat4& world);
    // Skin matrix j = matrices[j] × inverse bind matrix j; the joint count becomes `count` (at most 128).
    void setJointMatrices(MeshInstanceHandle handle, const math::mat4* matrices, std::uint32_t count);
    void setInstanceRenderMask(MeshInstanceHandle handle, std::uint32_t mask);
    // As MeshRenderer::visitInstanceDraws.
    void visitInstanceDraws(MeshInstanceHandle handle, void* user, MeshDrawVisitor visitor);
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    std::uint32_t drawItemCount() const { return static_cast<std::uint32_t>(items_.size()); }
    const SkinnedMeshDrawRecord* drawRecordOf(MeshInstanceHandle handle) const;

private:
    struct Item {
        std::uint32_t record;
        MeshInstanceHandle handle;
    };

    MeshManager* meshManager_;
    std::uint32_t maxInstances_;
    MeshInstanceSlots slots_;
    std::vector<SkinnedMeshDrawRecord> records_;
    std::vector<std::uint32_t> freeRecords_;
    std::vector<Item> items_;
    bool enabled_ = true;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace gfx
