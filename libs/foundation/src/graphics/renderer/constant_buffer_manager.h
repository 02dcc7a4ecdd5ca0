#pragma once

// Uploads the constant streams of a batch of render contexts, one segment per context, into one of two
// alternating constant buffers, and resolves constant references against those segments. Each buffer starts
// at kInitialBufferSize and grows (doubling, up to kBufferSize) when a batch needs more: the driver keeps
// the whole buffer in memory from its creation, most frames use a few kilobytes. Executing thread only.

#include "gfx/render_types.h"
#include "utils/array.h"

#include <cstdint>

namespace gfx {

struct ConstantSegment {
    std::uint32_t renderContextId;
    const std::uint8_t* data;
    std::uint32_t size;
};

struct ResolvedConstant {
    RHIBuffer* buffer = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

class RenderBackendConstantBufferManager {
public:
    static constexpr std::uint32_t kBufferSize = 4 * 1024 * 1024;
    static constexpr std::uint32_t kInitialBufferSize = 256 * 1024;

    explicit RenderBackendConstantBufferManager(utils::IHeap* heap);
    ~RenderBackendConstantBufferManager();
    RenderBackendConstantBufferManager(const RenderBackendConstantBufferManager&) = delete;
    RenderBackendConstantBufferManager& operator=(const RenderBackendConstantBufferManager&) = delete;

    bool createBuffers(RHIDevice* device);
    void destroyBuffers();

    // Writes the segments in order behind each other. A segment that no longer fits into the buffer is not
    // uploaded, so its references bind null; returns the bytes uploaded.
    std::uint64_t upload(RHICommandBuffer* cmd, const ConstantSegment* segments, std::uint32_t count);
    // Null buffer when the context has no segment in this batch, the size is 0 or the range passes the end
    // of the context's segment.
    ResolvedConstant resolve(const ConstantReference& ref) const;
    // Empties the segment map and switches to the other buffer.
    void executeFinished();

    std::uint32_t currentIndex() const { return current_; }
    RHIBuffer* buffer(std::uint32_t index) const { return buffers_[index]; }

private:
    struct SegmentPlace {
        RHIBuffer* buffer;
        std::uint32_t offset;
        std::uint32_t size;
    };
    void mapSegment(std::uint32_t contextId, SegmentPlace place);
    RHIBuffer* createBuffer(std::uint32_t size) const;
    // Makes the current buffer hold at least `bytes` (at most kBufferSize); segments already placed in the
    // one it replaces keep it until the execution finished.
    void growCurrent(std::uint64_t bytes);

    RHIDevice* device_ = nullptr;
    RHIBuffer* buffers_[2] = {};
    std::uint32_t sizes_[2] = {};
    utils::Array<RHIBuffer*> retired_;
    std::uint32_t current_ = 0;
    std::uint32_t other_ = 1;
    std::uint32_t offset_ = 0;
    utils::Array<std::uint32_t> ids_;
    utils::Array<SegmentPlace> places_;
};

} // namespace gfx
