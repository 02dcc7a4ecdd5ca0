#include "video/deencap/deencapsulator_base.h"

#include "sys/clock.h"
#include "sys/log.h"
#include "utils/assert.h"
#include "video/deencap/rtp_packet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace video::deencap {
namespace {

constexpr uint32_t kTimestampJumpLimit = sys::kTime64Rate; // one second of the 90 kHz clock

} // namespace

const char* payloadResultName(PayloadResult result) {
    switch (result) {
    case PayloadResult::Accepted:
        return "accepted";
    case PayloadResult::InvalidData:
        return "invalid data";
    case PayloadResult::Unsupported:
        return "unsupported";
    case PayloadResult::NeedsMore:
        return "needs more data";
    case PayloadResult::OutOfMemory:
        return "out of memory";
    }
    return "?";
}

DeencapsulatorBase::DeencapsulatorBase(IEncodedFrameFactory* frameFactory, uint32_t kind,
                                       const char* codecName)
    : codecKind(kind), factory(frameFactory), codecName_(codecName) {}

DeencapsulatorBase::~DeencapsulatorBase() {
    releaseCurrentFrame();
    EncodedFrame* frame = nullptr;
    while (PopCompletedFrame(frame)) {
        factory->releaseFrame(frame);
    }
}

bool DeencapsulatorBase::PopCompletedFrame(EncodedFrame*& out) {
    out = nullptr;
    if (!completedFrames.isLinked()) {
        return false;
    }
    utils::intrusive_list_node* node = completedFrames.next;
    node->unlink();
    out = utils::nodeOwner<EncodedFrame>(node);
    return true;
}

uint32_t DeencapsulatorBase::pendingFrameCount() const {
    return static_cast<uint32_t>(utils::intrusive_list_node::listSize(&completedFrames));
}

void DeencapsulatorBase::releaseCurrentFrame() {
    if (m_currentEncodedFrame != nullptr) {
        factory->releaseFrame(m_currentEncodedFrame);
        m_currentEncodedFrame = nullptr;
    }
}

void DeencapsulatorBase::describeCodec(EncodedFrameDescriptor&) const {}

uint8_t* DeencapsulatorBase::reserveCodecData(EncodedFrameDescriptor& descriptor, size_t size) {
    if (size == 0 || descriptor.owner == nullptr) {
        return nullptr;
    }
    return descriptor.owner->reserveCodecData(size);
}

uint8_t* DeencapsulatorBase::placeParameterSet(EncodedFrameDescriptor& descriptor, uint32_t slot,
                                               const ParameterSetUnit& unit, uint8_t* at) {
    EncodedFrameDescriptor::ParameterSet& set = descriptor.parameterSets[slot];
    set = EncodedFrameDescriptor::ParameterSet{};
    if (unit.empty()) {
        return at;
    }
    std::memcpy(at, unit.data(), unit.size());
    set.bytes = at;
    set.size = unit.size();
    return at + unit.size();
}

bool DeencapsulatorBase::IsFrameStart(const RtpPacket&) const {
    return true;
}

bool DeencapsulatorBase::IsAccessUnitStart(const RtpPacket&) const {
    return true;
}

bool DeencapsulatorBase::BeginFrame(const RtpPacket& packet, uint32_t) {
    KV_CHECK(m_currentEncodedFrame == nullptr);
    AppendableEncodedFrame* frame = factory->allocateFrame();
    if (frame == nullptr) {
        ReportFailure(PayloadResult::OutOfMemory, packet, "no frame buffer");
        return false;
    }
    frame->codecKind = codecKind;
    frame->frameNumber = nextFrameNumber++;
    frame->pictureType = PictureType::None;
    frame->discontinuity = resyncPending ? 1 : 0;
    frame->skippableLeading = 0;
    frame->missingReference = 0;
    frame->referencePriority = 0;
    resyncPending = false;
    currentTimestamp = packet.Timestamp();
    m_currentEncodedFrame = frame;
    return true;
}

void DeencapsulatorBase::CompleteFrame(AppendableEncodedFrame*& frameSlot, const RtpPacket& packet) {
    AppendableEncodedFrame* frame = frameSlot;
    if (frame == nullptr) {
        return;
    }
    frameSlot = nullptr;
    if (frame->size != 0 && frame->pictureType != PictureType::None) {
        packetsLostSincePicture_ = 0;
        referenceLostSincePicture_ = false;
    }
    frame->completionTime = static_cast<int64_t>(sys::ticksNow());
    frame->rtpTimestamp = packet.Timestamp();
    const uint32_t forward = currentTimestamp - previousTimestamp;
    const uint32_t backward = previousTimestamp - currentTimestamp;
    previousTimestamp = currentTimestamp;
    if ((forward < backward ? forward : backward) > kTimestampJumpLimit) {
        timestampMapper.reset();
    }
    frame->presentationTime = static_cast<int64_t>(timestampMapper.toTicks(currentTimestamp));
    if (frameFilter != nullptr && frame->pictureType != PictureType::None &&
        !frameFilter(frameFilterContext, frame)) {
        factory->releaseFrame(frame);
        return;
    }
    if (waitForKeyFrame) {
        if ((frame->pictureType & PictureType::Key) == 0) {
            droppedWhileWaiting_ = droppedWhileWaiting_ || frame->pictureType != PictureType::None;
            factory->releaseFrame(frame);
            return;
        }
        waitForKeyFrame = false;
        // Pictures before it were dropped: its leading pictures may refer to them (an open GOP), so the
        // decoder must start afresh here.
        if (droppedWhileWaiting_) {
            frame->discontinuity = 1;
        }
        droppedWhileWaiting_ = false;
    }
    utils::intrusive_list_node::insertBefore(frame, &completedFrames);
}

DeencapsulatorBase::PacketStart DeencapsulatorBase::StartPacket(const RtpPacket& packet, bool& gapDetected) {
    gapDetected = false;
    if (IsRepeatedPacket(packet)) {
        return PacketStart::Repeated;
    }
    if (m_currentEncodedFrame == nullptr) {
        if (!BeginFrame(packet, 0)) {
            return PacketStart::NoFrame;
        }
        if (!IsFrameStart(packet)) {
            m_currentEncodedFrame->discontinuity = 1;
        }
    }
    gapDetected = CheckSequence(packet);
    ResyncAtFrameStart(packet);
    return m_currentEncodedFrame != nullptr ? PacketStart::Proceed : PacketStart::NoFrame;
}

bool DeencapsulatorBase::IsRepeatedPacket(const RtpPacket& packet) const {
    return haveSequence && packet.SequenceNumber() == lastSequence;
}

bool DeencapsulatorBase::CheckSequence(const RtpPacket& packet) {
    const uint16_t sequence = packet.SequenceNumber();
    const bool gap = haveSequence && sequence != static_cast<uint16_t>(lastSequence + 1);
    const uint16_t lastSequenceBefore = lastSequence;
    haveSequence = true;
    lastSequence = sequence;
    if (!gap) {
        return false;
    }
    const auto missing = static_cast<uint16_t>(sequence - lastSequenceBefore - 1);
    packetsLostSincePicture_ =
        packetsLostSincePicture_ > UINT32_MAX - missing ? UINT32_MAX : packetsLostSincePicture_ + missing;
    previousTimestamp = packet.Timestamp();
    timestampMapper.reset();
    DiscardFrameContent();
    resyncPending = true;
    return true;
}

void DeencapsulatorBase::ResyncAtFrameStart(const RtpPacket& packet) {
    if (!resyncPending || !IsFrameStart(packet) || !IsAccessUnitStart(packet)) {
        return;
    }
    resyncPending = false;
    releaseCurrentFrame();
    if (BeginFrame(packet, 0)) {
        m_currentEncodedFrame->discontinuity = 1;
    }
}

void DeencapsulatorBase::DiscardFrameContent() {
    if (m_currentEncodedFrame != nullptr) {
        const bool reference = m_currentEncodedFrame->referencePriority != 0 ||
                               (m_currentEncodedFrame->pictureType & PictureType::Key) != 0;
        referenceLostSincePicture_ = referenceLostSincePicture_ || reference;
        m_currentEncodedFrame->size = 0;
        m_currentEncodedFrame->metadataSize = 0;
        m_currentEncodedFrame->discontinuity = 1;
        // Nothing of it survived: whatever its earlier units said, it is no picture and never handed out.
        m_currentEncodedFrame->pictureType = PictureType::None;
    }
}

void DeencapsulatorBase::ReportFailure(PayloadResult result, const RtpPacket& packet,
                                       const char* detail) const {
    char text[160];
    const int length =
        std::snprintf(text, sizeof(text), "RTP %s stream %08X seq %u: %s (%s)", codecName_, packet.Ssrc(),
                      unsigned(packet.SequenceNumber()), payloadResultName(result), detail);
    if (length > 0) {
        sys::logger().log(sys::LogLevel::Warning, text,
                          static_cast<uint64_t>(length) < sizeof(text) ? length : sizeof(text) - 1);
    }
}

} // namespace video::deencap
