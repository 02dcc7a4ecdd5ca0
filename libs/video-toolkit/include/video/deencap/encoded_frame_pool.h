#pragma once
// The pool that recycles encoded frames across frames and streams, and the per-de-encapsulator factory in
// front of it. Frames are created on demand with a 2 MiB buffer and never freed before the pool is
// destroyed, so a running stream allocates nothing per packet.
//
// Threads: the pool is locked ("RTPDeencapsultorMemoryPoolMutex") because the de-encapsulators of several
// streams share it from their receive threads; a factory belongs to one front object and is used by one
// thread at a time.
#include "sys/mutex.h"
#include "utils/intrusive_list.h"
#include "utils/utils_fwd.h"
#include "video/deencap/encoded_frame.h"

#include <cstdint>

namespace video {

class EncodedFramePool {
public:
    explicit EncodedFramePool(utils::IHeap* heap);
    // Every frame must be back (a frame still out is a programmer error).
    ~EncodedFramePool();
    EncodedFramePool(const EncodedFramePool&) = delete;
    EncodedFramePool& operator=(const EncodedFramePool&) = delete;

    // The most recently returned frame, or a new one; null when the heap is exhausted.
    DynamicEncodedFrame* take();
    void give(DynamicEncodedFrame* frame);

    uint32_t createdFrames() const { return createdFrames_; }
    uint32_t numActiveFrames() const { return numActiveFrames_; }
    utils::IHeap* heap() const { return heap_; }

private:
    utils::IHeap* heap_;
    sys::Mutex mutex_{"RTPDeencapsultorMemoryPoolMutex"};
    utils::intrusive_list_node freeFrames_;
    uint32_t createdFrames_ = 0;
    uint32_t numActiveFrames_ = 0;
};

namespace deencap {

class IEncodedFrameFactory {
public:
    // Null when no frame can be had. The frame comes reset: no bytes, no metadata, no picture type.
    virtual AppendableEncodedFrame* allocateFrame() = 0;
    virtual void releaseFrame(EncodedFrame* frame) = 0;
    virtual ~IEncodedFrameFactory() = default;
};

} // namespace deencap

class EncodedFrameFactory final : public deencap::IEncodedFrameFactory {
public:
    explicit EncodedFrameFactory(EncodedFramePool* pool) : pool_(pool) {}
    // Every frame handed out must be back.
    ~EncodedFrameFactory() override;

    deencap::AppendableEncodedFrame* allocateFrame() override;
    void releaseFrame(deencap::EncodedFrame* frame) override;

    uint32_t numActiveFrames() const { return numActiveFrames_; }

private:
    EncodedFramePool* pool_;
    uint32_t numActiveFrames_ = 0;
};

} // namespace video
