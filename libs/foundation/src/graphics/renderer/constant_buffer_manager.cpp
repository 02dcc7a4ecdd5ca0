#include "constant_buffer_manager.h"

#include "utils/assert.h"
#include "utils/profiler.h"

namespace gfx {

RenderBackendConstantBufferManager::RenderBackendConstantBufferManager(utils::IHeap* heap)
    : retired_(heap), ids_(heap), places_(heap) {
    KV_CHECK(ids_.reserve(128) && places_.reserve(128) && retired_.reserve(8));
}

RenderBackendConstantBufferManager::~RenderBackendConstantBufferManager() = default;

RHIBuffer* RenderBackendConstantBufferManager::createBuffer(std::uint32_t size) const {
    RHIBufferDesc desc;
    desc.kind = ERHIBufferKind::Constant;
    desc.usage = ERHIBufferUsage::Default;
    desc.sizeInBytes = size;
    desc.debugName = "rs: constant buffer";
    return rhiCreateBuffer(device_, desc);
}

bool RenderBackendConstantBufferManager::createBuffers(RHIDevice* device) {
    device_ = device;
    for (std::uint32_t i = 0; i < 2; ++i) {
        buffers_[i] = createBuffer(kInitialBufferSize);
        sizes_[i] = buffers_[i] != nullptr ? kInitialBufferSize : 0;
    }
    return buffers_[0] != nullptr && buffers_[1] != nullptr;
}

void RenderBackendConstantBufferManager::destroyBuffers() {
    for (RHIBuffer*& b : buffers_) {
        rhiDestroyBuffer(b);
        b = nullptr;
    }
    for (RHIBuffer* b : retired_) {
        rhiDestroyBuffer(b);
    }
    retired_.clear();
    sizes_[0] = sizes_[1] = 0;
}

void RenderBackendConstantBufferManager::growCurrent(std::uint64_t bytes) {
    std::uint32_t size = sizes_[current_];
    if (bytes <= size || size == 0 || size >= kBufferSize) {
        return;
    }
    while (size < bytes && size < kBufferSize) {
        size *= 2;
    }
    size = size < kBufferSize ? size : kBufferSize;
    RHIBuffer* grown = createBuffer(size);
    if (grown == nullptr) {
        return; // what does not fit is refused, as at the largest size
    }
    if (offset_ > 0 && retired_.pushBack(buffers_[current_]) == nullptr) {
        rhiDestroyBuffer(grown);
        return;
    }
    if (offset_ == 0) {
        rhiDestroyBuffer(buffers_[current_]);
    }
    buffers_[current_] = grown;
    sizes_[current_] = size;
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
    std::uint64_t needed = offset_;
    for (std::uint32_t i = 0; i < count; ++i) {
        needed += segments[i].size;
    }
    growCurrent(needed);
    std::uint64_t uploaded = 0;
    RHIBuffer* buffer = buffers_[current_];
    // Without a buffer (a device that could not make one) segments are placed as in the largest buffer and
    // their references bind null.
    const std::uint32_t capacity = buffer != nullptr && sizes_[current_] > 0 ? sizes_[current_] : kBufferSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ConstantSegment& s = segments[i];
        if (offset_ > capacity || s.size > capacity - offset_) {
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
    for (RHIBuffer* b : retired_) {
        rhiDestroyBuffer(b);
    }
    retired_.clear();
    const std::uint32_t t = current_;
    current_ = other_;
    other_ = t;
}

} // namespace gfx
