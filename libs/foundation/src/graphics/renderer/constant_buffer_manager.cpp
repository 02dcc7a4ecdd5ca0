#include "constant_buffer_manager.h"

#include "utils/assert.h"
#include "utils/profiler.h"

namespace gfx {

RenderBackendConstantBufferManager::RenderBackendConstantBufferManager(utils::IHeap* heap)
    : ids_(heap), places_(heap) {
    KV_CHECK(ids_.reserve(128) && places_.reserve(128));
}

RenderBackendConstantBufferManager::~RenderBackendConstantBufferManager() = default;

bool RenderBackendConstantBufferManager::createBuffers(RHIDevice* device) {
    RHIBufferDesc desc;
    desc.kind = ERHIBufferKind::Constant;
    desc.usage = ERHIBufferUsage::Default;
    desc.sizeInBytes = kBufferSize;
    desc.debugName = "rs: constant buffer";
    for (RHIBuffer*& b : buffers_) {
        b = rhiCreateBuffer(device, desc);
    }
    return buffers_[0] != nullptr && buffers_[1] != nullptr;
}

void RenderBackendConstantBufferManager::destroyBuffers() {
    for (RHIBuffer*& b : buffers_) {
        rhiDestroyBuffer(b);
        b = nullptr;
    }
}

void RenderBackendConstantBufferManager::mapSegment(std::uint32_t contextId, SegmentPlace place) {
    for (std::uint32_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == contextId) {
            places_[i] = place;
            return;
        }
    }
    if (ids_.pushBack(contextId) == nullptr) {
        return;
    }
    if (places_.pushBack(place) == nullptr) {
        ids_.popBack();
    }
}

std::uint64_t RenderBackendConstantBufferManager::upload(RHICommandBuffer* cmd,
                                                         const ConstantSegment* segments,
                                                         std::uint32_t count) {
    KV_PROFILE_ZONE("Update from Segment Data");
    std::uint64_t uploaded = 0;
    RHIBuffer* buffer = buffers_[current_];
    for (std::uint32_t i = 0; i < count; ++i) {
        const ConstantSegment& s = segments[i];
        if (s.size > kBufferSize - offset_) {
            continue; // refused: writing it would pass the end of the buffer
        }
        const std::uint32_t offset = offset_;
        offset_ += s.size;
        KV_PROFILE_ZONE_FMT("Segment: %u - ofs: %u sz: %u", i, offset, s.size);
        mapSegment(s.renderContextId, {buffer, offset, s.size});
        if (buffer != nullptr) {
            rhiBufferUpdateData(cmd, buffer, s.data, s.size, offset);
        }
        uploaded += s.size;
    }
    return uploaded;
}

ResolvedConstant RenderBackendConstantBufferManager::resolve(const ConstantReference& ref) const {
    if (ref.size == 0) {
        return {};
    }
    for (std::uint32_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == ref.renderContextId) {
            if (std::uint64_t(ref.offset) + ref.size > places_[i].size) {
                return {};
            }
            return {places_[i].buffer, places_[i].offset + ref.offset, ref.size};
        }
    }
    return {};
}

void RenderBackendConstantBufferManager::executeFinished() {
    KV_PROFILE_ZONE("gfx::RenderBackendConstantBufferManager::executeFinished");
    ids_.clear();
    places_.clear();
    offset_ = 0;
    const std::uint32_t t = current_;
    current_ = other_;
    other_ = t;
}

} // namespace gfx
