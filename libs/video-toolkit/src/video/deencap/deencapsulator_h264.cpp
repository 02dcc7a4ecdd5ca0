#include "video/deencap/deencapsulator_h264.h"

#include "metadata_sei.h"
#include "video/deencap/bit_reader.h"
#include "video/deencap/rtp_packet.h"

#include <algorithm>
#include <cstring>

namespace video::deencap {
namespace {

// NAL header (1 byte):  | F | NRI (2) | type (5) |
// FU-A: FU indicator (a NAL header of type 28), then the FU header: | S | E | R | type (5) |
constexpr uint8_t kTypeMask = 0x1F;
constexpr uint32_t kStapA = 24;
constexpr uint32_t kFuA = 28;
constexpr uint8_t kH264FuStart = 0x80;
constexpr uint8_t kH264FuEnd = 0x40;
constexpr size_t kFuHeadersSize = 2;
constexpr size_t kSeiExamineLimit = 1152;
constexpr size_t kSliceHeaderMin = 4;
constexpr uint32_t kInvalidSsrc = 0xFFFFFFFFu;

enum NalType : uint32_t {
    NonIdrSlice = 1,
    IdrSlice = 5,
    Sei = 6,
    Sps = 7,
    Pps = 8,
    AccessUnitDelimiter = 9,
    EndOfSequence = 10,
    EndOfStream = 11,
    Filler = 12,
};

uint32_t nalRefIdc(uint8_t header) {
    return (header >> 5) & 3u;
}

// Units written without examination or refused, by type.
bool isDroppedType(uint32_t type) {
    return type == EndOfSequence || type == EndOfStream || type == Filler;
}
bool isRefusedType(uint32_t type) {
    return type == 0 || (type >= 2 && type <= 4) || type >= 13;
}

} // namespace

DeencapsulatorH264::DeencapsulatorH264(IEncodedFrameFactory* frameFactory)
    : DeencapsulatorBase(frameFactory, CodecKind::H264, "H.264") {}

bool DeencapsulatorH264::IsFrameStart(const RtpPacket& packet) const {
    if (packet.payloadSize < 2) {
        return false;
    }
    const uint32_t type = packet.payload[0] & kTypeMask;
    if (type <= kStapA) {
        return true;
    }
    return type == kFuA && (packet.payload[1] & (kH264FuStart | kH264FuEnd)) == kH264FuStart;
}

bool DeencapsulatorH264::IsAccessUnitStart(const RtpPacket& packet) const {
    // The first unit of the packet, and the byte after its header.
    const uint8_t* p = packet.payload;
    size_t n = packet.payloadSize;
    uint32_t type = n > 0 ? p[0] & kTypeMask : 0;
    size_t bodyAt = 1;
    if (type == kStapA) {
        constexpr size_t kFirstUnit = 1 + kAggregationSizeField;
        if (n <= kFirstUnit) {
            return false;
        }
        type = p[kFirstUnit] & kTypeMask;
        bodyAt = kFirstUnit + 1;
    } else if (type == kFuA) {
        type = n > 1 ? p[1] & kTypeMask : 0;
        bodyAt = kFuHeadersSize;
    }
    if (type == NonIdrSlice || type == IdrSlice) {
        return n > bodyAt && (p[bodyAt] & 0x80) != 0; // first_mb_in_slice is 0
    }
    return type == Sei || type == Sps || type == Pps || type == AccessUnitDelimiter;
}

bool DeencapsulatorH264::BeginFrame(const RtpPacket& packet, uint32_t reserved) {
    if (headerRead_) {
        references_.damaged(header_, trackedStream()); // the frame before never became a picture
    }
    headerRead_ = false;
    slicesReadable_ = true;
    sliceCount_ = 0;
    assembler_.reset();
    sliceSeen_ = false;
    delimiterSeen_ = false;
    recoveryPoint_ = false;
    allIntra_ = true;
    frameNumRead_ = false;
    pocRead_ = false;
    idrSlice_ = false;
    return DeencapsulatorBase::BeginFrame(packet, reserved);
}

bool DeencapsulatorH264::ProcessPacket(const RtpPacket& packet, uint32_t, bool& gapDetected) {
    // What the parameter sets told of the stream holds across a gap until new ones arrive: a key frame after
    // it carries the kept sets to a decoder that starts there.
    const PacketStart start = StartPacket(packet, gapDetected);
    if (start != PacketStart::Proceed) {
        return start == PacketStart::Repeated;
    }
    completeOnTimestampChange(packet);
    bool accepted = true;
    if (!resyncPending && m_currentEncodedFrame != nullptr) {
        const PayloadResult result = processPayload(packet);
        const bool markerInsideFragment = packet.Marker() && assembler_.isFragmentOpen();
        if (result != PayloadResult::Accepted || markerInsideFragment) {
            ReportFailure(result != PayloadResult::Accepted ? result : PayloadResult::InvalidData, packet,
                          markerInsideFragment ? "frame ends inside a fragmented unit" : "payload refused");
            assembler_.closeFragment();
            DiscardFrameContent();
            RequestResync();
            accepted = false;
        }
    }
    if (packet.Marker() && m_currentEncodedFrame != nullptr) {
        completeCurrent(packet);
    }
    return accepted;
}

void DeencapsulatorH264::completeCurrent(const RtpPacket& packet) {
    AppendableEncodedFrame* frame = m_currentEncodedFrame;
    const bool damagedEmpty =
        frame->size == 0 && frame->discontinuity && frame->pictureType == PictureType::None;
    if (!damagedEmpty) {
        frame->interlaced = interlaced_ ? 1 : 0;
        frame->displayWidth = displayWidth_;
        frame->displayHeight = displayHeight_;
        frame->codedWidth = codedWidth_;
        frame->codedHeight = codedHeight_;
        const bool cropped = sps_.frame_cropping_flag == 1;
        frame->cropLeft = cropped ? sps_.cropUnitX() * uint32_t(sps_.frame_crop_left_offset) : 0;
        frame->cropTop = cropped ? sps_.cropUnitY() * uint32_t(sps_.frame_crop_top_offset) : 0;
    }
    if (frame->size != 0 && frame->pictureType != PictureType::None) {
        judgeReferences(*frame);
        notePicture(*frame);
    }
    if (frame->size == 0) {
        frame->pictureType = PictureType::None; // nothing of it survived: never handed out
    } else if (recoveryPoint_ && allIntra_ && frame->pictureType == PictureType::P) {
        frame->pictureType = PictureType::Key;
        afterRecoveryPoint_ = true;
    } else if (afterRecoveryPoint_ && frame->pictureType == PictureType::B) {
        frame->skippableLeading = 1;
    } else if (frame->pictureType != PictureType::None) {
        afterRecoveryPoint_ = false;
    }
    CompleteFrame(m_currentEncodedFrame, packet);
}

void DeencapsulatorH264::completeOnTimestampChange(const RtpPacket& packet) {
    if (resyncPending || assembler_.written() == 0 || packet.Timestamp() == currentTimestamp) {
        return;
    }
    if (assembler_.isFragmentOpen()) {
        assembler_.closeFragment();
        DiscardFrameContent();
    }
    completeCurrent(packet);
    if (BeginFrame(packet, 0) && !IsFrameStart(packet)) {
        m_currentEncodedFrame->discontinuity = 1;
    }
}

bool DeencapsulatorH264::restartAfterOpenFragment(const RtpPacket& packet) {
    if (!assembler_.isFragmentOpen()) {
        return true;
    }
    assembler_.closeFragment();
    DiscardFrameContent();
    CompleteFrame(m_currentEncodedFrame, packet);
    if (!IsFrameStart(packet) || !BeginFrame(packet, 0)) {
        return false;
    }
    m_currentEncodedFrame->discontinuity = 1;
    return true;
}

void DeencapsulatorH264::describeCodec(EncodedFrameDescriptor& descriptor) const {
    const size_t recordSize = avccExtraDataSize(spsUnit_.size(), ppsUnit_.size());
    uint8_t* at = reserveCodecData(descriptor, recordSize + spsUnit_.size() + ppsUnit_.size());
    if (at == nullptr) {
        return;
    }
    if (recordSize != 0) {
        descriptor.codecConfigSize = writeAvccExtraData(spsUnit_.data(), spsUnit_.size(), ppsUnit_.data(),
                                                        ppsUnit_.size(), at, recordSize);
        descriptor.codecConfig = at;
        at += recordSize;
    }
    at = placeParameterSet(descriptor, EncodedFrameDescriptor::SlotSps, spsUnit_, at);
    placeParameterSet(descriptor, EncodedFrameDescriptor::SlotPps, ppsUnit_, at);
}

PayloadResult DeencapsulatorH264::processPayload(const RtpPacket& packet) {
    const size_t n = packet.payloadSize;
    if (n == 0) {
        return packet.Ssrc() == kInvalidSsrc ? PayloadResult::InvalidData : PayloadResult::Accepted;
    }
    const uint8_t* p = packet.payload;
    const uint32_t type = p[0] & kTypeMask;
    if (type < kStapA) {
        return processSingle(packet, p, n);
    }
    if (type == kStapA) {
        if (!restartAfterOpenFragment(packet)) {
            return PayloadResult::InvalidData;
        }
        return processAggregation(p + 1, n - 1);
    }
    if (type == kFuA) {
        return processFragment(packet, p, n);
    }
    return PayloadResult::Unsupported; // STAP-B, MTAP16, MTAP24, FU-B, reserved
}

PayloadResult DeencapsulatorH264::processSingle(const RtpPacket& packet, const uint8_t* unit, size_t size) {
    if (!restartAfterOpenFragment(packet)) {
        return PayloadResult::InvalidData;
    }
    return appendUnit(unit[0], unit + 1, size - 1);
}

PayloadResult DeencapsulatorH264::processAggregation(const uint8_t* payload, size_t size) {
    constexpr size_t kMinUnit = 1;
    constexpr size_t kMinTail = 3; // one or two trailing bytes are padding
    return forEachAggregatedUnit(payload, size, kMinUnit, kMinTail,
                                 [this](const uint8_t* unit, size_t unitSize) {
                                     if ((unit[0] & kTypeMask) >= kStapA) {
                                         return PayloadResult::InvalidData;
                                     }
                                     return appendUnit(unit[0], unit + 1, unitSize - 1);
                                 });
}

PayloadResult DeencapsulatorH264::processFragment(const RtpPacket& packet, const uint8_t* payload,
                                                  size_t size) {
    if (size < kFuHeadersSize) {
        return PayloadResult::InvalidData;
    }
    const uint8_t fuHeader = payload[1];
    const uint32_t unitType = fuHeader & kTypeMask;
    const bool start = (fuHeader & kH264FuStart) != 0;
    const bool end = (fuHeader & kH264FuEnd) != 0;
    const uint8_t* body = payload + kFuHeadersSize;
    const size_t bodySize = size - kFuHeadersSize;
    if (start && end) {
        assembler_.closeFragment();
        return PayloadResult::InvalidData;
    }
    if (start) {
        if (!restartAfterOpenFragment(packet)) {
            return PayloadResult::InvalidData;
        }
        if (isRefusedType(unitType)) {
            return PayloadResult::Unsupported;
        }
        const PayloadResult first = checkFirstSlice(unitType, body, bodySize);
        if (first != PayloadResult::Accepted) {
            return first;
        }
        const uint8_t header = static_cast<uint8_t>((nalRefIdc(payload[0]) != 0 ? 0x20 : 0) | unitType);
        m_currentEncodedFrame->referencePriority =
            std::max(m_currentEncodedFrame->referencePriority, nalRefIdc(payload[0]));
        noteSliceHeader(unitType, nalRefIdc(payload[0]), body, bodySize);
        return assembler_.startFragment(*m_currentEncodedFrame, &header, 1, body, bodySize, unitType);
    }
    bool closed = false;
    uint64_t unitOffset = 0;
    const PayloadResult result = assembler_.continueFragment(*m_currentEncodedFrame, unitType, body, bodySize,
                                                             end, closed, unitOffset);
    if (result == PayloadResult::Accepted && closed) {
        examineUnit(unitOffset);
    }
    return result;
}

PayloadResult DeencapsulatorH264::appendUnit(uint8_t nalHeader, const uint8_t* body, size_t bodySize) {
    const uint32_t type = nalHeader & kTypeMask;
    const uint32_t refIdc = nalRefIdc(nalHeader);
    if (m_currentEncodedFrame->referencePriority < refIdc) {
        m_currentEncodedFrame->referencePriority = refIdc;
    }
    delimiterSeen_ = delimiterSeen_ || (type == AccessUnitDelimiter && m_currentEncodedFrame->size == 0);
    if (isDroppedType(type)) {
        return PayloadResult::Accepted;
    }
    if (isRefusedType(type)) {
        return PayloadResult::Unsupported;
    }
    const PayloadResult first = checkFirstSlice(type, body, bodySize);
    if (first != PayloadResult::Accepted) {
        return first;
    }
    noteSliceHeader(type, refIdc, body, bodySize);
    const uint8_t header = static_cast<uint8_t>((refIdc != 0 ? 0x20 : 0) | type);
    uint64_t unitOffset = 0;
    const PayloadResult result =
        assembler_.appendUnit(*m_currentEncodedFrame, &header, 1, body, bodySize, unitOffset);
    if (result == PayloadResult::Accepted) {
        examineUnit(unitOffset);
    }
    return result;
}

PayloadResult DeencapsulatorH264::checkFirstSlice(uint32_t type, const uint8_t* body, size_t size) {
    if ((type != NonIdrSlice && type != IdrSlice) || sliceSeen_) {
        return PayloadResult::Accepted;
    }
    sliceSeen_ = true;
    return size > 0 && (body[0] & 0x80) != 0 ? PayloadResult::Accepted : PayloadResult::InvalidData;
}

void DeencapsulatorH264::examineUnit(uint64_t unitOffset) {
    AppendableEncodedFrame& frame = *m_currentEncodedFrame;
    const uint8_t* unit = frame.data() + unitOffset;
    const size_t size = NalUnitAssembler::unitSizeAt(frame, unitOffset);
    if (size == 0) {
        return;
    }
    const uint32_t type = unit[0] & kTypeMask;
    const uint8_t* body = unit + 1;
    const size_t bodySize = size - 1;
    switch (type) {
    case NonIdrSlice:
    case IdrSlice:
        examineSlice(type, body, bodySize);
        break;
    case Sei:
        examineSei(body, bodySize);
        break;
    case Sps:
        cacheSps(unit, size);
        break;
    case Pps:
        cachePps(unit, size);
        break;
    default:
        break;
    }
}

void DeencapsulatorH264::cacheSps(const uint8_t* unit, size_t size) {
    if (size < 2) {
        return; // a header alone
    }
    // One too long for a decoder configuration record is not kept: no record is better than a stale one.
    spsUnit_.assign(unit, size);
    if (parseH264SequenceParameterSet(unit + 1, size - 1, sps_)) {
        sps_.pictureSize(displayWidth_, displayHeight_, codedWidth_, codedHeight_);
        frameNumBits_ = sps_.log2_max_frame_num;
        separateColourPlane_ = sps_.separate_colour_plane_flag == 1;
        frameMbsOnly_ = sps_.frame_mbs_only_flag == 1;
        pocType_ = sps_.pic_order_cnt_type;
        pocLsbBits_ = sps_.log2_max_pic_order_cnt_lsb;
    }
}

void DeencapsulatorH264::judgeReferences(AppendableEncodedFrame& frame) {
    using Verdict = H264ReferenceTracker::Verdict;
    const bool idr = frame.pictureType == PictureType::Key;
    const bool recovery = recoveryPoint_ && allIntra_ && frame.pictureType == PictureType::P;
    const bool afterLoss = frame.discontinuity != 0 || (waitForKeyFrame && droppedWhileWaiting_);
    const bool readable =
        headerRead_ && slicesReadable_ && frameNumBits_ >= 4 && frameMbsOnly_ && !interlaced_;
    headerRead_ = false;
    Verdict verdict = Verdict::Unknown;
    if (waitForKeyFrame && !idr && !recovery) {
        references_.forget(); // left out until the next key frame
    } else if (!readable) {
        verdict = references_.forget() ? Verdict::Break : Verdict::Unknown;
    } else if (afterLoss && !idr && referencesSinceNewPeriod() <= packetsLostBetweenPictures() &&
               mayStartNewPeriod(frame)) {
        // Its IDR picture may have been lost: what the decoder holds is of the period before.
        verdict = references_.forget() ? Verdict::Break : Verdict::Unknown;
    } else {
        verdict = references_.picture(header_, sliceLists_, sliceCount_, trackedStream(), afterLoss);
    }
    switch (verdict) {
    case Verdict::Whole:
        if (!idr && !recovery) {
            frame.discontinuity = 0; // what was lost is referred to by nothing from here on
        }
        break;
    case Verdict::MissingReference:
        frame.discontinuity = 0;
        frame.missingReference = 1;
        break;
    case Verdict::Break:
        frame.discontinuity = 1;
        break;
    case Verdict::Unknown:
        if (frame.discontinuity != 0 && onlyUnreferencedPicturesLost(frame)) {
            // What went missing was only pictures that none refers to: decoding goes on without them.
            frame.discontinuity = 0;
        }
        break;
    }
    if (frame.discontinuity != 0 && !idr) {
        references_.forget(); // the decoder waits for the next key frame
    }
}

H264ReferenceTracker::Stream DeencapsulatorH264::trackedStream() const {
    H264ReferenceTracker::Stream stream;
    stream.log2MaxFrameNum = frameNumBits_ > 0 ? uint32_t(frameNumBits_) : 0;
    stream.maxNumRefFrames = sps_.max_num_ref_frames > 0 ? uint32_t(sps_.max_num_ref_frames) : 0;
    stream.pocType = frameMbsOnly_ ? pocType_ : -1;
    stream.log2MaxPocLsb = pocLsbBits_ > 0 ? uint32_t(pocLsbBits_) : 0;
    stream.gapsAllowed = sps_.gaps_in_frame_num_value_allowed_flag == 1;
    if (sps_.pic_order_cnt_type == 1) {
        stream.offsetForNonRefPic = sps_.offset_for_non_ref_pic;
        stream.offsetForTopToBottomField = sps_.offset_for_top_to_bottom_field;
        stream.refFramesInCycle = uint32_t(std::max(sps_.num_ref_frames_in_pic_order_cnt_cycle, 0));
        stream.offsetForRefFrame = sps_.offset_for_ref_frame;
    }
    return stream;
}

void DeencapsulatorH264::noteSliceHeader(uint32_t type, uint32_t refIdc, const uint8_t* body, size_t size) {
    if (type != NonIdrSlice && type != IdrSlice) {
        return;
    }
    uint32_t ppsId = 0;
    const H264PictureParameterSet* pps = readH264SlicePpsId(body, size, ppsId) ? findPps(ppsId) : nullptr;
    H264SliceHeader header;
    if (pps != nullptr) {
        parseH264SliceHeader(body, size, type, refIdc, sps_, *pps, header);
    }
    // Slices of one picture agree on frame_num and marking; a later one that does not is not the same
    // picture's.
    const bool samePicture =
        !headerRead_ || (header.frameNum == header_.frameNum && header.idr == header_.idr);
    if (!header.valid || !samePicture || sliceCount_ >= H264ReferenceTracker::kMaxSlices) {
        slicesReadable_ = false;
        return;
    }
    if (!headerRead_) {
        header_ = header;
        headerRead_ = true;
    }
    sliceLists_[sliceCount_++] = header.lists;
}

void DeencapsulatorH264::cachePps(const uint8_t* unit, size_t size) {
    ppsUnit_.assign(unit, size);
    H264PictureParameterSet pps;
    if (size < 2 || !parseH264PictureParameterSet(unit + 1, size - 1, pps)) {
        return;
    }
    for (size_t i = 0; i < ppsCount_; ++i) {
        if (pps_[i].pic_parameter_set_id == pps.pic_parameter_set_id) {
            pps_[i] = pps;
            return;
        }
    }
    pps_[ppsNext_] = pps;
    ppsNext_ = (ppsNext_ + 1) % kKeptPps;
    ppsCount_ = std::min(ppsCount_ + 1, kKeptPps);
}

const H264PictureParameterSet* DeencapsulatorH264::findPps(uint32_t id) const {
    for (size_t i = 0; i < ppsCount_; ++i) {
        if (pps_[i].pic_parameter_set_id == int32_t(id)) {
            return &pps_[i];
        }
    }
    return nullptr;
}

bool DeencapsulatorH264::onlyUnreferencedPicturesLost(const AppendableEncodedFrame& frame) const {
    // Fields share their frame's frame_num: no count of them tells what was lost.
    if (!frameNumRead_ || !havePrevious_ || interlaced_ || frame.pictureType == PictureType::Key ||
        frame.pictureType == PictureType::None) {
        return false;
    }
    // A damaged picture others may refer to is a lost reference, whatever the frame numbers say.
    if (referenceLostSincePicture_) {
        return false;
    }
    // frame_num counts the reference pictures since the last IDR picture (which has 0). Had an IDR picture
    // gone missing, this one would belong to a new period in which every reference picture before it was
    // lost, a packet at least each: a frame_num no larger than the packets lost may start afresh there and
    // line up with the old period only by chance, unless the picture's presentation time rules that out.
    if (referencesSinceNewPeriod() <= packetsLostBetweenPictures() && mayStartNewPeriod(frame)) {
        return false;
    }
    const uint32_t mask = (1u << frameNumBits_) - 1;
    const uint32_t expected = (previousIsReference_ ? previousFrameNum_ + 1 : previousFrameNum_) & mask;
    return frameNum_ == expected;
}

// The fewest reference pictures before this one in a new IDR period: its frame_num, or, for a frame_num of
// 0 on a picture that is not an IDR picture, a whole cycle of them.
uint32_t DeencapsulatorH264::referencesSinceNewPeriod() const {
    return frameNum_ != 0 || idrSlice_ ? frameNum_ : 1u << frameNumBits_;
}

// A lost packet in front of the first one that arrived of this picture carried this picture's delimiter when
// the stream sends one first in every access unit: that packet held no other picture (the units of one
// access unit share its timestamp and are sent together).
uint32_t DeencapsulatorH264::packetsLostBetweenPictures() const {
    const bool ownDelimiterLost = delimitedStream_ && !delimiterSeen_ && packetsLostSincePicture_ > 0;
    return packetsLostSincePicture_ - (ownDelimiterLost ? 1 : 0);
}

// Were this picture of a new IDR period, it and that IDR picture (its order count counted from 0 there)
// would be shown after every picture of the period before: it is possible unless the picture's time, or the
// time the IDR picture would have, falls at or before the latest picture already handed out.
bool DeencapsulatorH264::mayStartNewPeriod(const AppendableEncodedFrame& frame) const {
    if (!haveLatestTimestamp_) {
        return true;
    }
    // An IDR picture empties the decoder's buffer before its period's pictures are shown.
    if (static_cast<int32_t>(currentTimestamp - latestTimestamp_) <= 0) {
        return false;
    }
    if (ticksPerOrderCount_ == 0) {
        return true;
    }
    int64_t orderCount = 0;
    if (pocType_ == 0 && pocRead_) {
        const int64_t maxLsb = int64_t(1) << pocLsbBits_;
        orderCount = pocLsb_ > maxLsb / 2 ? int64_t(pocLsb_) - maxLsb : int64_t(pocLsb_);
    } else if (pocType_ == 2) {
        orderCount = 2 * int64_t(referencesSinceNewPeriod()) - (frame.referencePriority == 0 ? 1 : 0);
    } else {
        return true;
    }
    const int64_t idrTime = int64_t(currentTimestamp) - orderCount * int64_t(ticksPerOrderCount_);
    return static_cast<int32_t>(uint32_t(idrTime) - latestTimestamp_) > 0;
}

// The picture's order count (types 0 and 2, H.264 8.2.1.1 and 8.2.1.3) along the pictures handed out, and
// the ticks per order count the stream shows between pictures of one IDR period that follow without a loss.
void DeencapsulatorH264::noteOrderCount(const AppendableEncodedFrame& frame) {
    const bool idr = idrSlice_;
    const bool reference = frame.referencePriority != 0;
    if (idr) {
        orderKnown_ = true;
        previousReferenceMsb_ = 0;
        previousReferenceLsb_ = 0;
        frameNumOffset_ = 0;
        previousFrameNumOfOffset_ = 0;
        haveOrderCount_ = false;
    }
    const bool readable = frameNumRead_ && (pocType_ == 2 || (pocType_ == 0 && pocRead_));
    if (!orderKnown_ || !readable || frame.discontinuity != 0 || interlaced_) {
        orderKnown_ = orderKnown_ && readable && !interlaced_ && frame.discontinuity == 0;
        haveOrderCount_ = false;
        return;
    }
    int64_t orderCount = 0;
    if (pocType_ == 0) {
        const int64_t maxLsb = int64_t(1) << pocLsbBits_;
        int64_t msb = previousReferenceMsb_;
        const int64_t lsb = pocLsb_;
        if (lsb < previousReferenceLsb_ && previousReferenceLsb_ - lsb >= maxLsb / 2) {
            msb += maxLsb;
        } else if (lsb > previousReferenceLsb_ && lsb - previousReferenceLsb_ > maxLsb / 2) {
            msb -= maxLsb;
        }
        orderCount = msb + lsb;
        if (reference) {
            previousReferenceMsb_ = msb;
            previousReferenceLsb_ = lsb;
        }
    } else {
        if (!idr && previousFrameNumOfOffset_ > frameNum_) {
            frameNumOffset_ += int64_t(1) << frameNumBits_;
        }
        previousFrameNumOfOffset_ = frameNum_;
        orderCount = idr ? 0 : 2 * (frameNumOffset_ + int64_t(frameNum_)) - (reference ? 0 : 1);
    }
    if (haveOrderCount_ && orderCount != previousOrderCount_) {
        const int64_t ticks = int64_t(static_cast<int32_t>(currentTimestamp - previousOrderTimestamp_));
        const int64_t counts = orderCount - previousOrderCount_;
        const bool exact = ticks % counts == 0 && ticks / counts > 0;
        // One that disagrees with what was learnt leaves the rate unknown until two pictures agree again.
        const uint32_t step = exact ? uint32_t(ticks / counts) : 0;
        ticksPerOrderCount_ = step == candidateTicksPerOrderCount_ ? step : 0;
        candidateTicksPerOrderCount_ = step;
    }
    haveOrderCount_ = true;
    previousOrderCount_ = orderCount;
    previousOrderTimestamp_ = currentTimestamp;
}

void DeencapsulatorH264::notePicture(const AppendableEncodedFrame& frame) {
    noteOrderCount(frame);
    if (packetsLostSincePicture_ == 0) {
        delimitedStream_ = delimiterSeen_;
    }
    if (!haveLatestTimestamp_ || static_cast<int32_t>(currentTimestamp - latestTimestamp_) > 0) {
        latestTimestamp_ = currentTimestamp;
        haveLatestTimestamp_ = true;
    }
    havePrevious_ = frameNumRead_;
    previousFrameNum_ = frameNum_;
    // A P frame counts as referred to whatever its units say (its priority is raised for the scheduler).
    previousIsReference_ = frame.referencePriority != 0;
}

void DeencapsulatorH264::readFrameNum(const uint8_t* body, size_t size) {
    if (frameNumRead_ || frameNumBits_ < 4 || frameNumBits_ > 16) {
        return;
    }
    uint8_t rbsp[16];
    BitReader r(rbsp, removeEmulationPrevention(body, size, rbsp, sizeof(rbsp)));
    r.readUE(); // first_mb_in_slice
    r.readUE(); // slice_type
    r.readUE(); // pic_parameter_set_id
    if (separateColourPlane_) {
        r.skipBits(2);
    }
    const uint32_t frameNum = r.readBits(static_cast<uint32_t>(frameNumBits_));
    if (!r.overrun) {
        frameNum_ = frameNum;
        frameNumRead_ = true;
    }
    if (!frameMbsOnly_ && r.readFlag()) { // field_pic_flag
        r.skipBits(1);                    // bottom_field_flag
    }
    if (idrSlice_) {
        r.readUE(); // idr_pic_id
    }
    if (pocType_ == 0 && pocLsbBits_ >= 4 && pocLsbBits_ <= 16) {
        const uint32_t lsb = r.readBits(static_cast<uint32_t>(pocLsbBits_));
        if (!r.overrun) {
            pocLsb_ = lsb;
            pocRead_ = true;
        }
    }
}

void DeencapsulatorH264::examineSlice(uint32_t type, const uint8_t* body, size_t size) {
    AppendableEncodedFrame& frame = *m_currentEncodedFrame;
    if (!frameNumRead_) {
        idrSlice_ = type == IdrSlice;
    }
    readFrameNum(body, size);
    if (!spsUnit_.empty()) {
        interlaced_ = isH264FieldSlice(body, size, sps_);
    }
    if (type == IdrSlice) {
        frame.pictureType = PictureType::Key;
        return;
    }
    if (size < kSliceHeaderMin) {
        allIntra_ = false;
        return;
    }
    uint8_t rbsp[16];
    BitReader r(rbsp, removeEmulationPrevention(body, size, rbsp, sizeof(rbsp)));
    r.readUE(); // first_mb_in_slice
    const uint32_t sliceType = r.readUE();
    if (r.overrun) {
        allIntra_ = false;
        return;
    }
    constexpr uint32_t kSliceTypes = 5; // 5 to 9 repeat 0 to 4
    const uint32_t kind = sliceType % kSliceTypes;
    allIntra_ = allIntra_ && (kind == 2 || kind == 4); // I or SI
    if (sliceType == 1 || sliceType == 6) {
        frame.pictureType = PictureType::B;
    } else if (frame.pictureType == PictureType::None) {
        frame.pictureType = PictureType::P;
        frame.referencePriority = 3;
    }
}

void DeencapsulatorH264::examineSei(const uint8_t* body, size_t size) {
    if (size > kSeiExamineLimit) {
        return;
    }
    uint8_t rbsp[kSeiExamineLimit];
    const size_t n = removeEmulationPrevention(body, size, rbsp, sizeof(rbsp));
    const uint8_t* metadata = nullptr;
    size_t metadataSize = 0;
    AppendableEncodedFrame& frame = *m_currentEncodedFrame;
    recoveryPoint_ = recoveryPoint_ || hasSeiMessage(rbsp, n, kSeiRecoveryPoint);
    if (findMetadataSei(rbsp, n, metadata, metadataSize) && metadataSize <= EncodedFrame::kMetadataCapacity) {
        std::memcpy(frame.metadata, metadata, metadataSize);
        frame.metadataSize = metadataSize;
    }
}

} // namespace video::deencap
