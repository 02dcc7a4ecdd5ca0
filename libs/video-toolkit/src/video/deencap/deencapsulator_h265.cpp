#include "video/deencap/deencapsulator_h265.h"

#include "video/deencap/rtp_packet.h"

#include <cstring>

namespace video::deencap {
namespace {

// PayloadHdr (2 bytes):  | F | type (6) | layer id (6) | TID (3) |
// FU header (1 byte):    | S | E | FuType (6) |
constexpr size_t kPayloadHeaderSize = 2;
constexpr size_t kFuHeaderSize = 1;
constexpr uint8_t kTypeBits = 0x7E;
constexpr uint8_t kFragmentationTypeBits = H265NalFragmentation << 1;
constexpr uint8_t kH265FuStart = 0x80;
constexpr uint8_t kH265FuEnd = 0x40;
constexpr size_t kMinAggregationBody = 8;
constexpr uint32_t kTopPriority = 6;

} // namespace

DeencapsulatorH265::DeencapsulatorH265(IEncodedFrameFactory* frameFactory)
    : DeencapsulatorBase(frameFactory, CodecKind::H265, "H.265") {}

bool DeencapsulatorH265::IsFrameStart(const RtpPacket& packet) const {
    if (packet.payloadSize <= 1) {
        return false;
    }
    if ((packet.payload[0] & kTypeBits) != kFragmentationTypeBits) {
        return true;
    }
    return packet.payloadSize > 2 && (packet.payload[2] & (kH265FuStart | kH265FuEnd)) == kH265FuStart;
}

bool DeencapsulatorH265::IsAccessUnitStart(const RtpPacket& packet) const {
    const uint8_t* p = packet.payload;
    const size_t n = packet.payloadSize;
    if (n <= kPayloadHeaderSize) {
        return false;
    }
    uint32_t type = (p[0] >> 1) & 0x3Fu;
    size_t bodyAt = kPayloadHeaderSize;
    if (type == H265NalAggregation) {
        constexpr size_t kFirstUnit = kPayloadHeaderSize + kAggregationSizeField;
        if (n <= kFirstUnit + kPayloadHeaderSize) {
            return false;
        }
        type = (p[kFirstUnit] >> 1) & 0x3Fu;
        bodyAt = kFirstUnit + kPayloadHeaderSize;
    } else if (type == H265NalFragmentation) {
        type = p[kPayloadHeaderSize] & 0x3Fu;
        bodyAt = kPayloadHeaderSize + kFuHeaderSize;
    }
    if (type < H265NalVps) {
        return n > bodyAt && (p[bodyAt] & 0x80) != 0; // first_slice_segment_in_pic_flag
    }
    return type <= H265NalPrefixSei;
}

bool DeencapsulatorH265::BeginFrame(const RtpPacket& packet, uint32_t reserved) {
    assembler_.reset();
    sliceSeen_ = false;
    return DeencapsulatorBase::BeginFrame(packet, reserved);
}

bool DeencapsulatorH265::ProcessPacket(const RtpPacket& packet, uint32_t, bool& gapDetected) {
    // The parameter sets kept so far hold across a gap until new ones arrive (as the parsed ones do): a key
    // frame after it carries them to a decoder that starts there.
    const PacketStart start = StartPacket(packet, gapDetected);
    if (start != PacketStart::Proceed) {
        return start == PacketStart::Repeated;
    }
    completeOnTimestampChange(packet);
    if (!resyncPending && m_currentEncodedFrame != nullptr) {
        const PayloadResult result = processPayload(packet);
        const bool markerInsideFragment = packet.Marker() && assembler_.isFragmentOpen();
        if (result != PayloadResult::Accepted || markerInsideFragment) {
            ReportFailure(result != PayloadResult::Accepted ? result : PayloadResult::InvalidData, packet,
                          markerInsideFragment ? "frame ends inside a fragmentation unit"
                                               : "payload refused");
            if (m_currentEncodedFrame != nullptr) {
                assembler_.abandonFragment(*m_currentEncodedFrame);
            }
            RequestResync();
        }
    }
    if (packet.Marker() && m_currentEncodedFrame != nullptr) {
        CompleteFrame(m_currentEncodedFrame, packet);
    }
    return !resyncPending;
}

void DeencapsulatorH265::completeOnTimestampChange(const RtpPacket& packet) {
    if (resyncPending || assembler_.written() == 0 || packet.Timestamp() == currentTimestamp) {
        return;
    }
    if (assembler_.isFragmentOpen()) {
        assembler_.abandonFragment(*m_currentEncodedFrame);
        RequestResync(); // completes without a picture type
    }
    CompleteFrame(m_currentEncodedFrame, packet);
    if (BeginFrame(packet, 0) && !IsFrameStart(packet)) {
        m_currentEncodedFrame->discontinuity = 1;
    }
}

void DeencapsulatorH265::abandonOpenFragment(const RtpPacket& packet) {
    if (!assembler_.isFragmentOpen()) {
        return;
    }
    assembler_.abandonFragment(*m_currentEncodedFrame);
    RequestResync();
    CompleteFrame(m_currentEncodedFrame, packet);
    if (BeginFrame(packet, 0)) {
        m_currentEncodedFrame->discontinuity = 1;
    }
}

PayloadResult DeencapsulatorH265::processPayload(const RtpPacket& packet) {
    const size_t n = packet.payloadSize;
    if (n <= kPayloadHeaderSize) {
        return PayloadResult::InvalidData;
    }
    const uint8_t* p = packet.payload;
    const uint32_t tidField = p[1] & 7u;
    const UnitHeader header{uint32_t(p[0] >> 1) & 0x3Fu, (uint32_t(p[0] & 1u) << 5) | (p[1] >> 3),
                            tidField == 0 ? 0 : tidField - 1};
    if (header.type == H265NalFragmentation) {
        return processFragment(packet, p, n, header);
    }
    if (header.type == H265NalAggregation) {
        const uint8_t* body = p + kPayloadHeaderSize;
        const size_t bodySize = n - kPayloadHeaderSize;
        if (bodySize < kMinAggregationBody) {
            return PayloadResult::InvalidData;
        }
        abandonOpenFragment(packet);
        if (m_currentEncodedFrame == nullptr) {
            return PayloadResult::OutOfMemory;
        }
        return forEachAggregatedUnit(
            body, bodySize, kPayloadHeaderSize, kAggregationSizeField,
            [this](const uint8_t* unit, size_t unitSize) {
                const uint32_t tid = unit[1] & 7u;
                const UnitHeader h{uint32_t(unit[0] >> 1) & 0x3Fu,
                                   (uint32_t(unit[0] & 1u) << 5) | (unit[1] >> 3), tid == 0 ? 0 : tid - 1};
                if (h.type >= H265NalAggregation) {
                    return PayloadResult::InvalidData;
                }
                return appendUnit(h, unit + kPayloadHeaderSize, unitSize - kPayloadHeaderSize);
            });
    }
    abandonOpenFragment(packet);
    if (m_currentEncodedFrame == nullptr) {
        return PayloadResult::OutOfMemory;
    }
    return appendUnit(header, p + kPayloadHeaderSize, n - kPayloadHeaderSize);
}

PayloadResult DeencapsulatorH265::processFragment(const RtpPacket& packet, const uint8_t* payload,
                                                  size_t size, const UnitHeader& h) {
    if (size <= kPayloadHeaderSize + kFuHeaderSize) {
        return PayloadResult::InvalidData;
    }
    const uint8_t fu = payload[kPayloadHeaderSize];
    const uint32_t unitType = fu & 0x3Fu;
    const bool start = (fu & kH265FuStart) != 0;
    const bool end = (fu & kH265FuEnd) != 0;
    const uint8_t* body = payload + kPayloadHeaderSize + kFuHeaderSize;
    const size_t bodySize = size - kPayloadHeaderSize - kFuHeaderSize;
    if (unitType == H265NalFragmentation) {
        return PayloadResult::InvalidData;
    }
    if (start && end) {
        assembler_.closeFragment();
        return PayloadResult::InvalidData;
    }
    if (start) {
        abandonOpenFragment(packet);
        if (m_currentEncodedFrame == nullptr) {
            return PayloadResult::OutOfMemory;
        }
        const PayloadResult first = checkFirstSlice(unitType, body, bodySize);
        if (first != PayloadResult::Accepted) {
            return first;
        }
        const UnitHeader unit{unitType, h.layer, h.temporalId};
        const uint8_t header[2] = {static_cast<uint8_t>((unit.type << 1) | (unit.layer >> 5)),
                                   static_cast<uint8_t>(((unit.layer & 0x1F) << 3) | (unit.temporalId + 1))};
        if (m_currentEncodedFrame->referencePriority < kTopPriority - unit.temporalId) {
            m_currentEncodedFrame->referencePriority = kTopPriority - unit.temporalId;
        }
        return assembler_.startFragment(*m_currentEncodedFrame, header, sizeof(header), body, bodySize,
                                        unitType);
    }
    bool closed = false;
    uint64_t unitOffset = 0;
    const PayloadResult result = assembler_.continueFragment(*m_currentEncodedFrame, unitType, body, bodySize,
                                                             end, closed, unitOffset);
    if (result == PayloadResult::Accepted && closed) {
        keepParameterSet(unitOffset);
    }
    return result;
}

PayloadResult DeencapsulatorH265::appendUnit(const UnitHeader& h, const uint8_t* body, size_t bodySize) {
    if (m_currentEncodedFrame->referencePriority < kTopPriority - h.temporalId) {
        m_currentEncodedFrame->referencePriority = kTopPriority - h.temporalId;
    }
    if (h.type == H265NalEndOfSequence || h.type == H265NalEndOfBitstream || h.type == H265NalFiller) {
        return PayloadResult::Accepted;
    }
    const PayloadResult first = checkFirstSlice(h.type, body, bodySize);
    if (first != PayloadResult::Accepted) {
        return first;
    }
    const uint8_t header[2] = {static_cast<uint8_t>((h.type << 1) | (h.layer >> 5)),
                               static_cast<uint8_t>(((h.layer & 0x1F) << 3) | (h.temporalId + 1))};
    uint64_t unitOffset = 0;
    const PayloadResult result =
        assembler_.appendUnit(*m_currentEncodedFrame, header, sizeof(header), body, bodySize, unitOffset);
    if (result == PayloadResult::Accepted) {
        keepParameterSet(unitOffset);
    }
    return result;
}

PayloadResult DeencapsulatorH265::checkFirstSlice(uint32_t type, const uint8_t* body, size_t size) {
    if (type >= H265NalVps || sliceSeen_) {
        return PayloadResult::Accepted;
    }
    sliceSeen_ = true;
    return size > 0 && (body[0] & 0x80) != 0 ? PayloadResult::Accepted : PayloadResult::InvalidData;
}

void DeencapsulatorH265::keepParameterSet(uint64_t unitOffset) {
    AppendableEncodedFrame& frame = *m_currentEncodedFrame;
    const uint8_t* unit = frame.data() + unitOffset;
    const size_t size = NalUnitAssembler::unitSizeAt(frame, unitOffset);
    const uint32_t type = (unit[0] >> 1) & 0x3F;
    H265ParameterSetInfo::Unit* slot = type == H265NalVps   ? &vpsUnit_
                                       : type == H265NalSps ? &spsUnit_
                                       : type == H265NalPps ? &ppsUnit_
                                                            : nullptr;
    if (slot == nullptr) {
        return;
    }
    slot->assign(unit, size);
}

void DeencapsulatorH265::CompleteFrame(AppendableEncodedFrame*& frameSlot, const RtpPacket& packet) {
    AppendableEncodedFrame* frame = frameSlot;
    if (frame == nullptr) {
        return;
    }
    if (!resyncPending && frame->size != 0) {
        if (parser_.parseAccessUnit(frame->data(), frame->size, parameterSetInfo_)) {
            frame->pictureType = parser_.pictureKind();
            frame->skippableLeading = parser_.isSkippableLeadingPicture() ? 1 : 0;
            judgeReferences(*frame);
            if (frame->pictureType == PictureType::Key || frame->pictureType == PictureType::P) {
                frame->referencePriority = kTopPriority;
            }
            if (!parser_.pictureGeometry(geometry_)) {
                geometry_ = H265PictureGeometry{};
            }
            frame->interlaced = (geometry_.flags & H265PictureGeometry::Interlaced) ? 1 : 0;
            frame->displayWidth = frame->codedWidth = geometry_.width;
            frame->displayHeight = frame->codedHeight = geometry_.height;
            frame->cropLeft = frame->cropTop = 0;
            frame->metadataSize = 0;
            if (geometry_.flags & H265PictureGeometry::Valid) {
                frame->cropLeft = geometry_.cropX;
                frame->cropTop = geometry_.cropY;
            }
            if (parser_.metadataSize() > 0 && parser_.metadataSize() <= EncodedFrame::kMetadataCapacity) {
                std::memcpy(frame->metadata, parser_.metadata(), parser_.metadataSize());
                frame->metadataSize = parser_.metadataSize();
            }
        } else {
            RequestResync();
        }
    }
    DeencapsulatorBase::CompleteFrame(frameSlot, packet);
}

void DeencapsulatorH265::judgeReferences(AppendableEncodedFrame& frame) {
    const bool key = frame.pictureType == PictureType::Key;
    if (waitForKeyFrame && !key) {
        references_.forget(); // left out until the next key frame
        return;
    }
    const bool afterLoss = frame.discontinuity != 0 || (waitForKeyFrame && droppedWhileWaiting_);
    switch (references_.picture(parser_.pictureReferences(), afterLoss)) {
    case H265ReferenceTracker::Verdict::Whole:
        if (!key) {
            frame.discontinuity = 0; // what was lost is referred to by nothing from here on
        }
        break;
    case H265ReferenceTracker::Verdict::MissingReference:
        frame.discontinuity = 0;
        frame.missingReference = 1;
        break;
    case H265ReferenceTracker::Verdict::Unknown:
        break;
    }
}

void DeencapsulatorH265::describeCodec(EncodedFrameDescriptor& descriptor) const {
    const size_t recordSize = hvccExtraDataSize(parameterSetInfo_);
    uint8_t* at =
        reserveCodecData(descriptor, recordSize + vpsUnit_.size() + spsUnit_.size() + ppsUnit_.size());
    if (at == nullptr) {
        return;
    }
    if (recordSize != 0) {
        descriptor.codecConfigSize = writeHvccExtraData(parameterSetInfo_, at, recordSize);
        descriptor.codecConfig = at;
        at += recordSize;
    }
    at = placeParameterSet(descriptor, EncodedFrameDescriptor::SlotSps, spsUnit_, at);
    at = placeParameterSet(descriptor, EncodedFrameDescriptor::SlotPps, ppsUnit_, at);
    placeParameterSet(descriptor, EncodedFrameDescriptor::SlotVps, vpsUnit_, at);
}

} // namespace video::deencap
