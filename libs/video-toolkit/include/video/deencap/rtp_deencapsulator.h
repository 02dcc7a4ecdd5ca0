#pragma once
// The RTP de-encapsulator front of one received video stream: routes each packet by payload type to its
// codec de-encapsulator (26 JPEG, 35 H.264, 102 H.265) and hands each complete frame out as a descriptor that
// carries the decoder configuration record, the parameter sets and the camera's metadata tracked since the
// last discontinuity.
//
// Packets pass a reorder window first (PacketReorderBuffer): one that arrives ahead of a missing one waits
// for it as long as the stream's packets have been coming late, and repeats are dropped, so that a swap, a
// reordering network or a late duplicate costs no picture.
//
// Call flow: processRTPPacket for every packet; then getNextFrame until it gives none; releaseFrame for
// every descriptor taken. A descriptor and its bytes stay valid until its release. No lock: every call on
// one front object comes from one thread at a time (the decoder serialises them). Destroying the front with
// descriptors still out is a programmer error.
#include "utils/memory.h"
#include "video/deencap/encoded_frame.h"
#include "video/deencap/packet_reorder_buffer.h"
#include "video/video_fwd.h"

#include <cstddef>
#include <cstdint>

namespace video {

class RTPDeencapsultor : public utils::HeapObject {
public:
    using FrameFilterCallback = bool (*)(void* userData, const EncodedFrameDescriptor* descriptor);

    ~RTPDeencapsultor() override = default;
    // False for a packet without a usable header, of another payload type, or whose payload was refused (for
    // this packet or one that waited for it). A packet that waits, or a dropped repeat, answers true.
    virtual bool processRTPPacket(const uint8_t* bytes, size_t size, bool& gapDetected) = 0;
    // The oldest complete frame whose picture type shares a bit with typeMask (PictureType bits), or null.
    virtual EncodedFrameDescriptor* getNextFrame(bool& corrupt, uint32_t typeMask) = 0;
    virtual void peekCurrentFrame(EncodedFrameDescriptor& out) = 0;
    virtual void releaseFrame(EncodedFrameDescriptor* descriptor) = 0;
    virtual uint32_t getPendingFrameCount() = 0;
    // A non-zero count drops every pending frame.
    virtual uint32_t discardPendingFrames(uint32_t count) = 0;
    // Called for each completed frame with a known picture type; false drops it. Null keeps every frame.
    virtual void setFrameFilter(FrameFilterCallback callback, void* userData) = 0;
    virtual void waitForKeyFrame() = 0;
    virtual void resetTimestamps() = 0;
    // Received, reordered, duplicated, late and lost packets of the stream so far.
    virtual RtpPacketStatistics getPacketStatistics() const = 0;
    // The clock the reorder window measures its waits on, in milliseconds of any origin; null: the
    // system's. A clock that stands still leaves only the window's packet bound.
    using MillisecondClock = uint64_t (*)(void* context);
    virtual void setWaitClock(MillisecondClock clock, void* context) = 0;

protected:
    using utils::HeapObject::HeapObject;
};

// `pool` may be null: the front then owns a private pool. `format` is 1. Null when the heap is exhausted.
RTPDeencapsultor* createRTPDeencapsultor(utils::IHeap* heap, uint32_t format, EncodedFramePool* pool);

} // namespace video
