#include "scn/mesh_renderer.h"

#include "gfx/frustum_cull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

constexpr std::uint32_t kNoMeshRecord = 0xFFFFFFFFu;

} // namespace

math::aabb transformAabb(const math::aabb& box, const math::mat4& m) {
    const float centre[3] = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2,
                             (box.min.z + box.max.z) / 2};
    const float half[3] = {(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2,
                           (box.max.z - box.min.z) / 2};
    float c[3];
    float h[3];
    for (int row = 0; row < 3; ++row) {
        c[row] = m.at(row, 3);
        h[row] = 0;
        for (int column = 0; column < 3; ++column) {
            c[row] += m.at(row, column) * centre[column];
            h[row] += std::fabs(m.at(row, column)) * half[column];
        }
    }
    return {{c[0] - h[0], c[1] - h[1], c[2] - h[2]}, {c[0] + h[0], c[1] + h[1], c[2] + h[2]}};
}

void fillMeshDrawRecord(MeshDrawRecord& record, const Mesh& mesh, const MeshSubmesh& submesh,
                        const math::mat4& world, std::uint32_t renderMask) {
    record.localBounds = submesh.bounds;
    record.worldMatrix = world;
    record.worldBounds = transformAabb(submesh.bounds, world);
    const float params[4] = {0, 1, 0, FLT_MAX};
    std::memcpy(record.instanceParams, params, sizeof params);
    const std::uint32_t material = submesh.materialIndex;
    if (material < mesh.constantRanges.size()) {
        const MeshConstantRange range = mesh.constantRanges[material];
        record.materialConstantSize = std::min<std::uint32_t>(range.size, sizeof record.materialConstants);
        std::memcpy(record.materialConstants, mesh.constantData.data() + range.offset,
                    record.materialConstantSize);
        record.draw.shader = mesh.shaders[material];
        record.resourceDescriptor = mesh.resourceDescriptors[material];
    }
    record.draw.elementCount = submesh.indexCount;
    record.draw.firstElement = submesh.firstIndex;
    record.draw.indexBuffer = mesh.indexBuffer;
    std::uint32_t binding = 0;
    for (int stream = 0; stream < kMeshStreamCount; ++stream) {
        if (mesh.streamStride[stream] != 0) {
            record.draw.vertexBuffers[binding] = mesh.vertexBuffer;
            record.draw.vertexOffsets[binding] = static_cast<std::uint32_t>(mesh.streamOffset[stream]);
            record.draw.vertexStrides[binding] = static_cast<std::uint32_t>(mesh.streamStride[stream]);
            ++binding;
        }
    }
    record.draw.resourceDescriptors[0] = record.resourceDescriptor;
    record.renderMask = renderMask;
}

float distanceSquaredToBox(const math::aabb& box, const math::vec3& point) {
    const float dx = std::max({box.min.x - point.x, point.x - box.max.x, 0.0f});
    const float dy = std::max({box.min.y - point.y, point.y - box.max.y, 0.0f});
    const float dz = std::max({box.min.z - point.z, point.z - box.max.z, 0.0f});
    return dx * dx + dy * dy + dz * dz;
}

MeshInstanceSlots::MeshInstanceSlots(std::uint32_t capacity) : capacity_(capacity) {}

void MeshInstanceSlots::prepare() {
    if (prepared_) {
        return;
    }
    prepared_ = true;
    slots_.resize(capacity_);
    freeSlots_.reserve(capacity_);
    for (std::uint32_t i = capacity_; i > 0; --i) {
        freeSlots_.push_back(i - 1);
    }
}

MeshInstanceHandle MeshInstanceSlots::acquire(MeshId meshId) {
    prepare();
    if (freeSlots_.empty()) {
        return 0;
    }
    const std::uint32_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    slots_[slot] = {meshId, generation_};
    return static_cast<std::uint64_t>(generation_) << 32 | slot;
}

bool MeshInstanceSlots::release(MeshInstanceHandle handle, MeshId& meshId) {
    const auto slot = static_cast<std::uint32_t>(handle);
    if (handle == 0 || slot >= slots_.size() ||
        slots_[slot].generation != static_cast<std::uint32_t>(handle >> 32)) {
        return false;
    }
    generation_ = generation_ == 0xFFFFFFFFu ? 1 : generation_ + 1;
    meshId = slots_[slot].meshId;
    slots_[slot] = Slot{};
    freeSlots_.push_back(slot);
    return true;
}

MeshRenderer::MeshRenderer(const MeshRendererDesc& desc)
    : meshManager_(desc.meshManager), maxInstances_(desc.maxInstances), slots_(desc.maxInstances) {
    // Records, draw items, bounds and the visible list are made as instances are added; the reserves only
    // take address space, so an empty scene keeps none of them resident and nothing ever moves.
    const std::uint32_t padded = (maxInstances_ + 3) & ~3u;
    items_.reserve(padded);
    visible_.reserve(padded);
    for (auto& array : boxes_) {
        array.reserve(padded);
    }
    records_.reserve(maxInstances_);
    freeRecords_.reserve(maxInstances_);
}

// The record released last, else the lowest one never used; kNoMeshRecord when all are in use.
std::uint32_t MeshRenderer::takeRecord() {
    if (!freeRecords_.empty()) {
        const std::uint32_t index = freeRecords_.back();
        freeRecords_.pop_back();
        return index;
    }
    const auto made = static_cast<std::uint32_t>(records_.size());
    if (made == maxInstances_) {
        return kNoMeshRecord;
    }
    records_.emplace_back();
    return made;
}

// Makes room for count draw items; the bounds stay padded to whole groups of four for the culling.
void MeshRenderer::growItems(std::uint32_t count) {
    const std::uint32_t padded = (count + 3) & ~3u;
    if (items_.size() >= padded) {
        return;
    }
    items_.resize(padded);
    visible_.resize(padded);
    for (auto& array : boxes_) {
        array.resize(padded, 0.0f);
    }
}

MeshRenderer::~MeshRenderer() = default;

void MeshRenderer::writeBounds(std::uint32_t item) {
    const math::aabb& box = records_[items_[item].record].worldBounds;
    const float values[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    for (int i = 0; i < 6; ++i) {
        boxes_[i][item] = values[i];
    }
}

MeshInstanceHandle MeshRenderer::addInstance(MeshId meshId, const math::mat4& world,
                                             std::uint32_t renderMask) {
    Mesh* mesh = meshManager_->borrowMesh(meshId);
    if (mesh == nullptr) {
        return 0;
    }
    const MeshInstanceHandle handle = slots_.acquire(meshId);
    if (handle == 0) {
        meshManager_->returnMesh(meshId);
        return 0;
    }
    for (const MeshSubmesh& submesh : mesh->submeshes) {
        const std::uint32_t index = takeRecord();
        if (index == kNoMeshRecord) {
            break;
        }
        MeshDrawRecord& record = records_[index];
        record = MeshDrawRecord{};
        fillMeshDrawRecord(record, *mesh, submesh, world, renderMask);
        growItems(count_ + 1);
        items_[count_] = {index, handle};
        writeBounds(count_);
        ++count_;
    }
    return handle;
}

void MeshRenderer::removeInstance(MeshInstanceHandle handle) {
    MeshId meshId = 0;
    if (!slots_.release(handle, meshId)) {
        return;
    }
    for (std::uint32_t i = 0; i < count_;) {
        if (items_[i].handle != handle) {
            ++i;
            continue;
        }
        freeRecords_.push_back(items_[i].record);
        --count_;
        if (i != count_) {
            items_[i] = items_[count_];
            writeBounds(i);
        }
    }
    meshManager_->returnMesh(meshId);
}

void MeshRenderer::setInstanceTransform(MeshInstanceHandle handle, const math::mat4& world) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (items_[i].handle == handle) {
            MeshDrawRecord& record = records_[items_[i].record];
            record.worldMatrix = world;
            record.worldBounds = transformAabb(record.localBounds, world);
            writeBounds(i);
        }
    }
}

void MeshRenderer::setInstanceParams(MeshInstanceHandle handle, const float* params) {
    const float reset[4] = {0, 1, 0, -FLT_MAX};
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (items_[i].handle == handle) {
            std::memcpy(records_[items_[i].record].instanceParams, params != nullptr ? params : reset,
                        sizeof reset);
        }
    }
}

void MeshRenderer::setInstanceRenderMask(MeshInstanceHandle handle, std::uint32_t mask) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (items_[i].handle == handle) {
            records_[items_[i].record].renderMask = mask;
        }
    }
}

void visitMeshDrawRecord(MeshDrawRecord& record, void* user, MeshDrawVisitor visitor) {
    MeshDrawVisit visit{&record.draw, static_cast<std::uint8_t>(record.draw.variantIndex()),
                        record.materialConstants, record.materialConstantSize};
    visitor(user, visit);
    record.draw.instanceCountAndVariant =
        (record.draw.instanceCountAndVariant & 0xFFFFFFu) | (std::uint32_t{visit.variant} << 24);
}

void MeshRenderer::visitInstanceDraws(MeshInstanceHandle handle, void* user, MeshDrawVisitor visitor) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (items_[i].handle == handle) {
            visitMeshDrawRecord(records_[items_[i].record], user, visitor);
        }
    }
}

const MeshDrawRecord* MeshRenderer::drawRecordOf(MeshInstanceHandle handle) const {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (items_[i].handle == handle) {
            return &records_[items_[i].record];
        }
    }
    return nullptr;
}

void MeshRenderer::renderToView(const RenderViewState& state, RenderViewContext& context) {
    if (!enabled_ || count_ == 0) {
        return;
    }
    CullPlane planes[6];
    for (int p = 0; p < 6; ++p) {
        const math::vec4& plane = state.frustum.planes[p];
        planes[p] = {plane.x, plane.y, plane.z, plane.w};
    }
    const CullBoxes boxes{boxes_[0].data(),
                          boxes_[1].data(),
                          boxes_[2].data(),
                          boxes_[3].data(),
                          boxes_[4].data(),
                          boxes_[5].data(),
                          count_};
    const std::uint32_t visible = frustum_cull_sse(boxes, visible_.data(), planes);
    if (visible == 0) {
        return;
    }
    const RenderViewConstants view = state.getViewConstants();
    const ConstantReference viewRef = rsWriteConstantData(context.render, &view, sizeof view);
    const math::vec3& camera = state.cameraPosition;
    for (std::uint32_t v = 0; v < visible; ++v) {
        const MeshDrawRecord& record = records_[items_[visible_[v]].record];
        if ((record.renderMask & context.renderMask) == 0 || !record.draw.shader.valid()) {
            continue;
        }
        DrawCall draw = record.draw;
        float instance[20];
        std::memcpy(instance, record.worldMatrix.m, sizeof record.worldMatrix.m);
        std::memcpy(instance + 16, record.instanceParams, sizeof record.instanceParams);
        draw.constants[kViewConstantSlot] = viewRef;
        draw.constants[kMaterialConstantSlot] =
            rsWriteConstantData(context.render, record.materialConstants, record.materialConstantSize);
        draw.constants[kInstanceConstantSlot] =
            rsWriteConstantData(context.render, instance, sizeof instance);
        context.render->addDrawCall(context.sort, draw, distanceSquaredToBox(record.worldBounds, camera));
    }
}

} // namespace gfx
