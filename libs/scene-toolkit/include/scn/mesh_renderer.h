#pragma once

#include "gfx/render_context.h"
#include "gfx/render_scene.h"
#include "math/types.h"
#include "scn/mesh.h"

#include <cstdint>
#include <vector>

namespace gfx {

// Bits 0-31 the instance slot, bits 32-63 the generation stamped when it was added; 0 is none.
using MeshInstanceHandle = std::uint64_t;

struct MeshRendererDesc {
    MeshManager* meshManager = nullptr;
    std::uint32_t maxInstances = 16384;
};

struct MeshDrawRecord {
    math::aabb worldBounds;
    math::aabb localBounds;
    math::mat4 worldMatrix;
    float instanceParams[4];
    alignas(16) std::uint8_t materialConstants[256];
    std::uint32_t materialConstantSize;
    DrawCall draw;
    ResourceHandle resourceDescriptor;
    std::uint32_t renderMask;
};

// What a visitor of an instance's draws may change: the shader and the bindings that follow it in the draw,
// the draw's variant byte (the top byte of its instance-count word) and the material constants.
struct MeshDrawVisit {
    DrawCall* draw;
    std::uint8_t variant;
    std::uint8_t* materialConstants;
    std::uint32_t materialConstantSize;
};
using MeshDrawVisitor = void (*)(void* user, MeshDrawVisit& visit);

// Calls the visitor for one draw record and stores the variant byte it leaves back into the draw.
void visitMeshDrawRecord(MeshDrawRecord& record, void* user, MeshDrawVisitor visitor);

// The instance slots of a mesh renderer: the mesh each live instance holds and the generation stamped into
// the handles, so a handle of a removed instance no longer matches its reused slot.
class MeshInstanceSlots {
public:
    explicit MeshInstanceSlots(std::uint32_t capacity);

    // A handle for a new instance of `meshId`, or 0 when every slot is taken.
    MeshInstanceHandle acquire(MeshId meshId);
    // Frees the slot of a live handle and sets `meshId` to the mesh it held; false for 0, stale or unknown
    // handles.
    bool release(MeshInstanceHandle handle, MeshId& meshId);

private:
    struct Slot {
        MeshId meshId = 0;
        std::uint32_t generation = 0;
    };

    // Sets up the slots and the free list with the first instance, so a renderer that never draws keeps
    // neither; slots are handed out lowest first all the same.
    void prepare();

    std::uint32_t capacity_;
    bool prepared_ = false;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> freeSlots_;
    std::uint32_t generation_ = 1;
};

// Draws instances of the mesh manager's static meshes into render views: one draw item per submesh, culled
// against the view's frustum in one pass over flat box arrays, one indexed draw per visible item. Main
// thread only.
class MeshRenderer final : public IRenderable {
public:
    // Constant slots of a draw: the view block, the material block and the instance block.
    static constexpr int kViewConstantSlot = 1;
    static constexpr int kMaterialConstantSlot = 2;
    static constexpr int kInstanceConstantSlot = 3;

    explicit MeshRenderer(const MeshRendererDesc& desc);
    ~MeshRenderer() override;

    void onAddedToScene(RenderScene*) override {}
    void onRemovedFromScene(RenderScene*) override {}
    void renderToView(const RenderViewState& state, RenderViewContext& context) override;
    void update(RenderScene*, std::uint32_t, std::uint64_t) override {}

    MeshInstanceHandle addInstance(MeshId mesh, const math::mat4& world, std::uint32_t renderMask);
    void removeInstance(MeshInstanceHandle handle);
    void setInstanceTransform(MeshInstanceHandle handle, const math::mat4& world);
    // Null stores {0, 1, 0, -FLT_MAX}.
    void setInstanceParams(MeshInstanceHandle handle, const float* params);
    void setInstanceRenderMask(MeshInstanceHandle handle, std::uint32_t mask);
    // Every draw item of the handle; none for a stale handle.
    void visitInstanceDraws(MeshInstanceHandle handle, void* user, MeshDrawVisitor visitor);
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    std::uint32_t drawItemCount() const { return count_; }
    const MeshDrawRecord* drawRecordOf(MeshInstanceHandle handle) const;

private:
    struct DrawItem {
        std::uint32_t record;
        MeshInstanceHandle handle;
    };

    void writeBounds(std::uint32_t item);
    std::uint32_t takeRecord();
    void growItems(std::uint32_t count);

    MeshManager* meshManager_;
    std::uint32_t maxInstances_;
    MeshInstanceSlots slots_;
    std::vector<MeshDrawRecord> records_;
    std::vector<std::uint32_t> freeRecords_;
    std::uint32_t count_ = 0;
    std::vector<float> boxes_[6];
    std::vector<DrawItem> items_;
    std::vector<std::uint32_t> visible_;
    bool enabled_ = true;
};

// The box around `box` transformed by `m`: centre transformed, half-sizes summed over |m| per axis.
math::aabb transformAabb(const math::aabb& box, const math::mat4& m);

// Fills the record for one submesh of `mesh` at `world`: bounds, default instance parameters, the material's
// constants, shader and resources, and the index and vertex streams. Fields it does not name stay as they
// are.
void fillMeshDrawRecord(MeshDrawRecord& record, const Mesh& mesh, const MeshSubmesh& submesh,
                        const math::mat4& world, std::uint32_t renderMask);

// The squared distance from `point` to the nearest point of `box` (0 inside it).
float distanceSquaredToBox(const math::aabb& box, const math::vec3& point);

} // namespace gfx
