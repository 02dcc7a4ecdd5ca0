#pragma once
// H.265 over RTP, RFC 7798: single NAL unit packets, aggregation packets (type 48) and fragmentation units
// (type 49), for a stream sent in decoding order. Not supported: DONL and DOND fields (sprop-max-don-diff
// above 0), PACI packets (type 50) are written as single units and left to the decoder.
//
// Each frame holds one access unit as length-prefixed NAL units with rebuilt 2-byte headers. When a frame is
// complete the access unit is parsed (H265StreamParser) for its picture type, size, crop origin, scan type
// and the camera's metadata SEI. The latest VPS, SPS and PPS are kept for the decoder. Each picture's
// references are followed (H265ReferenceTracker): after a loss, a picture whose references all arrived
// decodes on, and one that refers to a lost picture is marked to be left out alone. One thread at a time
// (see DeencapsulatorBase).
#include "video/deencap/deencapsulator_base.h"
#include "video/deencap/h265_parser.h"
#include "video/deencap/h265_reference_tracker.h"
#include "video/deencap/nal_unit_assembler.h"

namespace video::deencap {

class DeencapsulatorH265 final : public DeencapsulatorBase {
public:
    static constexpr uint32_t kPayloadType = 102;

    explicit DeencapsulatorH265(IEncodedFrameFactory* frameFactory);

    bool ProcessPacket(const RtpPacket& packet, uint32_t reserved, bool& gapDetected) override;
    bool IsFrameStart(const RtpPacket& packet) const override;
    bool IsAccessUnitStart(const RtpPacket& packet) const override;
    bool BeginFrame(const RtpPacket& packet, uint32_t reserved) override;
    void CompleteFrame(AppendableEncodedFrame*& frameSlot, const RtpPacket& packet) override;
    void describeCodec(EncodedFrameDescriptor& descriptor) const override;

    const H265StreamParser& parser() const { return parser_; }
    const H265ParameterSetInfo& parameterSetInfo() const { return parameterSetInfo_; }
    const H265ParameterSetInfo::Unit& vpsUnit() const { return vpsUnit_; }
    const H265ParameterSetInfo::Unit& spsUnit() const { return spsUnit_; }
    const H265ParameterSetInfo::Unit& ppsUnit() const { return ppsUnit_; }

private:
    struct UnitHeader {
        uint32_t type;
        uint32_t layer;
        uint32_t temporalId;
    };
    PayloadResult processPayload(const RtpPacket& packet);
    PayloadResult processFragment(const RtpPacket& packet, const uint8_t* payload, size_t size,
                                  const UnitHeader& h);
    PayloadResult appendUnit(const UnitHeader& h, const uint8_t* body, size_t bodySize);
    void keepParameterSet(uint64_t unitOffset);
    // An open fragmentation unit that will not be finished: the frame ends without its picture type and a
    // new one begins.
    void abandonOpenFragment(const RtpPacket& packet);
    void completeOnTimestampChange(const RtpPacket& packet);
    // After a loss: whether the picture's references all arrived (it decodes on), one of them is missing (it
    // is left out alone) or nothing is known (it waits for a key frame).
    void judgeReferences(AppendableEncodedFrame& frame);

    // A frame's first slice segment must open the picture: one that does not lost its start.
    PayloadResult checkFirstSlice(uint32_t type, const uint8_t* body, size_t size);

    H265StreamParser parser_;
    NalUnitAssembler assembler_;
    bool sliceSeen_ = false;
    H265ParameterSetInfo::Unit vpsUnit_;
    H265ParameterSetInfo::Unit spsUnit_;
    H265ParameterSetInfo::Unit ppsUnit_;
    H265ParameterSetInfo parameterSetInfo_;
    H265PictureGeometry geometry_;
    H265ReferenceTracker references_;
};

} // namespace video::deencap
