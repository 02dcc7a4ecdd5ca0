#include "scn/skinned_mesh_renderer.h"

#include "math/mat4.h"
#include "scn/light_environment.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstring>

namespace gfx {

SkinnedMeshRenderer::SkinnedMeshRenderer(const SkinnedMeshRendererDesc& desc)
    : meshManager_(desc.meshManager), maxInstances_(desc.maxInstances), slots_(desc.maxInstances) {
    KV_CHECK(desc.meshManager != nullptr);
    renderMask = 1;
    // Records (16 KiB each) are made when first handed out; the reserve only takes address space, so a scene
    // without skinned meshes keeps none resident and record addresses never move.
    records_.reserve(maxInstances_);
    for (std::uint32_t i = maxInstances_; i > 0; --i) {
        freeRecords_.push_back(i - 1);
    }
    items_.reserve(maxInstances_);
}

SkinnedMeshRenderer::~SkinnedMeshRenderer() = default;

MeshInstanceHandle SkinnedMeshRenderer::addInstance(MeshId meshId, const math::mat4& world,
                                                    std::uint32_t jointCount,
                                                    const math::mat4* inverseBindMatrices,
                                                    std::uint32_t mask) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Mesh* mesh = meshManager_->borrowMesh(meshId);
    if (mesh == nullptr) {
        return 0;
    }
    const MeshInstanceHandle handle = slots_.acquire(meshId);
    if (handle == 0) {
        meshManager_->returnMesh(meshId);
        return 0;
    }
    const std::uint32_t joints = std::min(jointCount, kSkinnedMaxJoints);
    for (const MeshSubmesh& submesh : mesh->submeshes) {
        if (freeRecords_.empty()) {
            break;
        }
        const std::uint32_t index = freeRecords_.back();
        freeRecords_.pop_back();
        if (index == records_.size()) {
            records_.emplace_back();
        }
        SkinnedMeshDrawRecord& record = records_[index];
        record.draw = DrawCall{};
        record.materialConstantSize = 0;
        record.resourceDescriptor = ResourceHandle{};
        // An instance draws with all-zero skin matrices until its first setJointMatrices.
        std::fill(std::begin(record.skinMatrices), std::end(record.skinMatrices), math::mat4{});
        fillMeshDrawRecord(record, *mesh, submesh, world, mask);
        record.jointCount = joints;
        for (std::uint32_t j = 0; j < joints; ++j) {
            record.inverseBindMatrices[j] =
                inverseBindMatrices != nullptr ? inverseBindMatrices[j] : math::mat4IdentityRef();
        }
        items_.push_back({index, handle});
    }
    return handle;
}

void SkinnedMeshRenderer::removeInstance(MeshInstanceHandle handle) {
    KV_ASSERT_OWNER_THREAD(thread_);
    MeshId meshId = 0;
    if (!slots_.release(handle, meshId)) {
        return;
    }
    for (std::size_t i = 0; i < items_.size();) {
        if (items_[i].handle == handle) {
            freeRecords_.push_back(items_[i].record);
            items_[i] = items_.back();
            items_.pop_back();
        } else {
            ++i;
        }
    }
    meshManager_->returnMesh(meshId);
}

void SkinnedMeshRenderer::setInstanceTransform(MeshInstanceHandle handle, const math::mat4& world) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const Item& item : items_) {
        if (item.handle == handle) {
            SkinnedMeshDrawRecord& record = records_[item.record];
            record.worldMatrix = world;
            record.worldBounds = transformAabb(record.localBounds, world);
        }
    }
}

void SkinnedMeshRenderer::setJointMatrices(MeshInstanceHandle handle, const math::mat4* matrices,
                                           std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t joints = std::min(count, kSkinnedMaxJoints);
    for (const Item& item : items_) {
        if (item.handle == handle) {
            SkinnedMeshDrawRecord& record = records_[item.record];
            for (std::uint32_t j = 0; j < joints; ++j) {
                math::mat4Multiply(record.skinMatrices[j], matrices[j], record.inverseBindMatrices[j]);
            }
            record.jointCount = joints;
        }
    }
}

void SkinnedMeshRenderer::setInstanceRenderMask(MeshInstanceHandle handle, std::uint32_t mask) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const Item& item : items_) {
        if (item.handle == handle) {
            records_[item.record].renderMask = mask;
        }
    }
}

void SkinnedMeshRenderer::visitInstanceDraws(MeshInstanceHandle handle, void* user, MeshDrawVisitor visitor) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const Item& item : items_) {
        if (item.handle == handle) {
            visitMeshDrawRecord(records_[item.record], user, visitor);
        }
    }
}

const SkinnedMeshDrawRecord* SkinnedMeshRenderer::drawRecordOf(MeshInstanceHandle handle) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const Item& item : items_) {
        if (item.handle == handle) {
            return &records_[item.record];
        }
    }
    return nullptr;
}

void SkinnedMeshRenderer::renderToView(const RenderViewState& state, RenderViewContext& context) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!enabled_ || items_.empty()) {
        return;
    }
    const RenderViewConstants view = state.getViewConstants();
    const ConstantReference viewRef = rsWriteConstantData(context.render, &view, sizeof view);
    const auto* environment = static_cast<const scn::SceneEnvironmentRecord*>(context.environment);
    const ResourceHandle environmentDescriptor =
        environment != nullptr ? environment->descriptor : ResourceHandle{};
    const math::vec3& camera = state.cameraPosition;
    std::vector<float> instance;
    for (const Item& item : items_) {
        const SkinnedMeshDrawRecord& record = records_[item.record];
        if ((record.renderMask & context.renderMask) == 0 || !record.draw.shader.valid()) {
            continue;
        }
        instance.assign(20 + 16 * record.jointCount, 0.0f);
        std::memcpy(instance.data(), record.worldMatrix.m, 64);
        std::memcpy(instance.data() + 16, record.instanceParams, 16);
        std::memcpy(instance.data() + 20, record.skinMatrices, 64 * record.jointCount);
        DrawCall draw = record.draw;
        draw.resourceDescriptors[1] = environmentDescriptor;
        draw.constants[MeshRenderer::kViewConstantSlot] = viewRef;
        draw.constants[MeshRenderer::kMaterialConstantSlot] =
            rsWriteConstantData(context.render, record.materialConstants, record.materialConstantSize);
        draw.constants[MeshRenderer::kInstanceConstantSlot] = rsWriteConstantData(
            context.render, instance.data(), static_cast<std::uint32_t>(instance.size() * sizeof(float)));
        context.render->addDrawCall(context.sort, draw, distanceSquaredToBox(record.worldBounds, camera));
    }
}

} // namespace gfx
