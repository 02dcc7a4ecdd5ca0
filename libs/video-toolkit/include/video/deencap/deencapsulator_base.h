#pragma once
// The base of the codec de-encapsulators (H.264, H.265, JPEG): turns the RTP packets of one stream into
// complete encoded frames, oldest first.
//
// Contract of ProcessPacket (each codec follows it): `gapDetected` tells whether the packet's sequence number
// was not the previous one plus 1; a frame begins with BeginFrame and ends with CompleteFrame at the packet
// that carries the RTP marker bit (or, when a sender's marker is missing, at the first packet of the next
// timestamp); after a gap, a refused payload or RequestResync, packets are dropped until one that can begin
// a frame, and that frame carries `discontinuity`. A partial frame is never handed out with a picture type.
//
// No lock: the front object's user serialises every call (one thread at a time). The factory's pool has its
// own lock.
#include "sys/clock.h"
#include "utils/intrusive_list.h"
#include "video/deencap/encoded_frame_pool.h"
#include "video/deencap/parameter_set_unit.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace video::deencap {

// What a payload step found, for the caller and the log.
enum class PayloadResult { Accepted, InvalidData, Unsupported, NeedsMore, OutOfMemory };
const char* payloadResultName(PayloadResult result);

class DeencapsulatorBase {
public:
    // Asked for each completed frame with a known picture type; false drops the frame.
    using FrameFilter = bool (*)(void* context, EncodedFrame* frame);

    DeencapsulatorBase(IEncodedFrameFactory* frameFactory, uint32_t kind, const char* codecName);
    // Gives the frame in progress and every completed frame back to the factory.
    virtual ~DeencapsulatorBase();
    DeencapsulatorBase(const DeencapsulatorBase&) = delete;
    DeencapsulatorBase& operator=(const DeencapsulatorBase&) = delete;

    // Consumes one packet; false when its payload was refused. `reserved` is 0.
    virtual bool ProcessPacket(const RtpPacket& packet, uint32_t reserved, bool& gapDetected) = 0;
    // Unlinks the oldest completed frame; false when there is none.
    bool PopCompletedFrame(EncodedFrame*& out);
    virtual void CompleteFrame(AppendableEncodedFrame*& frameSlot, const RtpPacket& packet);
    virtual bool IsFrameStart(const RtpPacket& packet) const;
    // Whether the packet opens an access unit (its first unit is not a later slice of a picture): after a
    // loss only such a packet may begin a frame, so that a frame whose start was lost never comes out whole.
    virtual bool IsAccessUnitStart(const RtpPacket& packet) const;
    // Begins a frame when none is in progress; false when the pool has no frame (out of memory).
    virtual bool BeginFrame(const RtpPacket& packet, uint32_t reserved);
    void RequestResync() { resyncPending = true; }
    // Writes the codec's decoder configuration record and parameter sets into a descriptor.
    virtual void describeCodec(EncodedFrameDescriptor& descriptor) const;

    void setFrameFilter(FrameFilter filter, void* context) {
        frameFilter = filter;
        frameFilterContext = context;
    }
    void setWaitForKeyFrame() { waitForKeyFrame = true; }
    void resetTimestamps() { timestampMapper.reset(); }
    // Gives back the frame in progress, if any.
    void releaseCurrentFrame();
    uint32_t pendingFrameCount() const;
    AppendableEncodedFrame* currentFrame() const { return m_currentEncodedFrame; }
    IEncodedFrameFactory* frameFactory() const { return factory; }
    uint32_t kind() const { return codecKind; }

protected:
    // Storage in the descriptor's frame for its record and parameter sets; null when `size` is 0 or the heap
    // has no memory (the descriptor then carries neither).
    static uint8_t* reserveCodecData(EncodedFrameDescriptor& descriptor, size_t size);
    // Copies a unit to `at` and points the slot at it (an empty unit leaves the slot empty); returns the
    // position after the copy.
    static uint8_t* placeParameterSet(EncodedFrameDescriptor& descriptor, uint32_t slot,
                                      const ParameterSetUnit& unit, uint8_t* at);
    enum class PacketStart { Proceed, Repeated, NoFrame };
    // The steps every codec takes first: ignores a repeat of the previous packet (a duplicate the network
    // made), begins a frame when none is in progress (marked when the packet cannot begin one), checks the
    // sequence number (`gapDetected`) and resynchronises at an access unit's start. NoFrame: the pool had no
    // frame to give.
    PacketStart StartPacket(const RtpPacket& packet, bool& gapDetected);
    bool IsRepeatedPacket(const RtpPacket& packet) const;
    // Records the sequence number; on a gap empties the frame in progress, marks it, resets the timestamp
    // mapping and starts resynchronisation. Returns whether there was a gap.
    bool CheckSequence(const RtpPacket& packet);
    // With resynchronisation pending and a packet that opens an access unit: drops the damaged frame and
    // begins a new one marked as a discontinuity.
    void ResyncAtFrameStart(const RtpPacket& packet);
    // Empties the frame in progress and marks it damaged, without a picture type.
    void DiscardFrameContent();
    // Logs a refused payload with the stream's identity.
    void ReportFailure(PayloadResult result, const RtpPacket& packet, const char* detail) const;

    FrameFilter frameFilter = nullptr;
    void* frameFilterContext = nullptr;
    sys::StreamClock timestampMapper;
    utils::intrusive_list_node completedFrames;
    AppendableEncodedFrame* m_currentEncodedFrame = nullptr;
    uint32_t nextFrameNumber = 0;
    uint16_t lastSequence = 0;
    uint32_t currentTimestamp = 0;
    uint32_t previousTimestamp = 0;
    uint32_t codecKind;
    bool resyncPending = false;
    bool haveSequence = false;
    IEncodedFrameFactory* factory;
    bool waitForKeyFrame = false;
    bool droppedWhileWaiting_ = false;
    // Since the last picture handed out: how many packets the sequence gaps left out, and whether a picture
    // discarded as damaged was one others may refer to (a key frame, a reference slice).
    uint32_t packetsLostSincePicture_ = 0;
    bool referenceLostSincePicture_ = false;
    const char* codecName_;
};

} // namespace video::deencap
