#pragma once
// H.264 over RTP, RFC 6184, non-interleaved mode: single NAL unit packets, STAP-A and FU-A. Not supported
// (the packet is refused and the stream resynchronises at the next frame start): STAP-B, MTAP16, MTAP24,
// FU-B (interleaved mode) and slice data partitions (NAL types 2 to 4).
//
// Each frame holds one access unit as length-prefixed NAL units. On the way the de-encapsulator keeps the
// latest SPS and PPS (each up to the 65535 bytes a decoder configuration record can carry), reads the
// picture size from the SPS, tells key, P and B frames apart by their slices, detects field pictures and
// copies the camera's metadata SEI into the frame. One thread at a time (see DeencapsulatorBase).
#include "video/deencap/deencapsulator_base.h"
#include "video/deencap/h264_parser.h"
#include "video/deencap/h264_reference_tracker.h"

#include "video/deencap/nal_unit_assembler.h"

namespace video::deencap {

class DeencapsulatorH264 final : public DeencapsulatorBase {
public:
    static constexpr uint32_t kPayloadType = 35;

    explicit DeencapsulatorH264(IEncodedFrameFactory* frameFactory);

    bool ProcessPacket(const RtpPacket& packet, uint32_t reserved, bool& gapDetected) override;
    bool IsFrameStart(const RtpPacket& packet) const override;
    bool IsAccessUnitStart(const RtpPacket& packet) const override;
    bool BeginFrame(const RtpPacket& packet, uint32_t reserved) override;
    void describeCodec(EncodedFrameDescriptor& descriptor) const override;

    const uint8_t* spsUnit() const { return spsUnit_.data(); }
    size_t spsSize() const { return spsUnit_.size(); }
    const uint8_t* ppsUnit() const { return ppsUnit_.data(); }
    size_t ppsSize() const { return ppsUnit_.size(); }
    const H264SequenceParameterSet& sequenceParameterSet() const { return sps_; }

private:
    PayloadResult processPayload(const RtpPacket& packet);
    PayloadResult processSingle(const RtpPacket& packet, const uint8_t* unit, size_t size);
    PayloadResult processAggregation(const uint8_t* payload, size_t size);
    PayloadResult processFragment(const RtpPacket& packet, const uint8_t* payload, size_t size);
    PayloadResult appendUnit(uint8_t nalHeader, const uint8_t* body, size_t bodySize);
    void examineUnit(uint64_t unitOffset);
    void examineSlice(uint32_t type, const uint8_t* body, size_t size);
    void examineSei(const uint8_t* body, size_t size);
    void cacheSps(const uint8_t* unit, size_t size);
    // Ends the frame in progress as damaged (an FU-A left open) and begins the next one.
    bool restartAfterOpenFragment(const RtpPacket& packet);
    // A sender that does not mark the end of a frame: a new timestamp ends it.
    void completeOnTimestampChange(const RtpPacket& packet);
    void completeCurrent(const RtpPacket& packet);
    void readFrameNum(const uint8_t* body, size_t size);
    // After a loss: true when the frame's frame_num follows the last picture's, so that every picture lost
    // was one no other picture refers to.
    bool onlyUnreferencedPicturesLost(const AppendableEncodedFrame& frame) const;
    void notePicture(const AppendableEncodedFrame& frame);
    void noteOrderCount(const AppendableEncodedFrame& frame);
    // Whether this picture, after a loss, may belong to a new IDR period whose IDR picture was lost.
    bool mayStartNewPeriod(const AppendableEncodedFrame& frame) const;
    uint32_t referencesSinceNewPeriod() const;
    // The packets lost since the last picture that may have held pictures of their own: all of them, less
    // this picture's delimiter when the stream delimits its access units and this one's did not arrive.
    uint32_t packetsLostBetweenPictures() const;

    // Reads a slice's header for the reference judgement (from the start of its unit, so that a picture
    // lost later on still tells what it did to the pictures held).
    void noteSliceHeader(uint32_t type, uint32_t refIdc, const uint8_t* body, size_t size);
    void cachePps(const uint8_t* unit, size_t size);
    const H264PictureParameterSet* findPps(uint32_t id) const;
    H264ReferenceTracker::Stream trackedStream() const;
    // Clears, keeps or sets the frame's discontinuity by what the pictures it refers to are.
    void judgeReferences(AppendableEncodedFrame& frame);

    // A frame's first slice must be the picture's first (first_mb_in_slice 0): one that is not lost its
    // start.
    PayloadResult checkFirstSlice(uint32_t type, const uint8_t* body, size_t size);

    NalUnitAssembler assembler_;
    bool sliceSeen_ = false;
    // The frame in progress began with an access unit delimiter; so did the last picture that arrived with
    // no loss in front of it (the stream delimits its access units).
    bool delimiterSeen_ = false;
    bool delimitedStream_ = false;
    // This frame's SEI carried a recovery point, and every slice so far is intra: together a point to
    // resume decoding from (an open GOP's I picture), handed out as a key frame.
    bool recoveryPoint_ = false;
    bool allIntra_ = true;
    // B pictures right after such a key frame (in decoding order) are its leading pictures: they may refer
    // to the GOP before it.
    bool afterRecoveryPoint_ = false;
    H264SequenceParameterSet sps_;
    bool interlaced_ = false;
    uint32_t displayWidth_ = 0;
    uint32_t displayHeight_ = 0;
    uint32_t codedWidth_ = 0;
    uint32_t codedHeight_ = 0;
    ParameterSetUnit spsUnit_;
    ParameterSetUnit ppsUnit_;
    // What reading frame_num takes from the sequence parameter set; kept across a loss, when the stream's
    // parameter sets are forgotten, since a new one takes effect only at a key frame.
    int32_t frameNumBits_ = 0;
    bool separateColourPlane_ = false;
    // frame_num of the frame in progress, and of the last picture handed out (with whether others may
    // refer to it).
    bool frameNumRead_ = false;
    uint32_t frameNum_ = 0;
    bool havePrevious_ = false;
    uint32_t previousFrameNum_ = 0;
    bool previousIsReference_ = false;
    // The picture order count: what the slice header gives (pic_order_cnt_lsb, whether an IDR slice), the
    // sequence parameter set's counting, and the count along the pictures handed out since an IDR picture.
    bool frameMbsOnly_ = true;
    int32_t pocType_ = -1;
    int32_t pocLsbBits_ = 0;
    bool idrSlice_ = false;
    bool pocRead_ = false;
    uint32_t pocLsb_ = 0;
    bool orderKnown_ = false;
    int64_t previousReferenceMsb_ = 0;
    int64_t previousReferenceLsb_ = 0;
    int64_t frameNumOffset_ = 0;
    uint32_t previousFrameNumOfOffset_ = 0;
    bool haveOrderCount_ = false;
    int64_t previousOrderCount_ = 0;
    uint32_t previousOrderTimestamp_ = 0;
    // RTP ticks per order count, once two pairs of pictures agreed (0: unknown).
    uint32_t ticksPerOrderCount_ = 0;
    uint32_t candidateTicksPerOrderCount_ = 0;
    // The picture parameter sets seen, by id (the latest few).
    static constexpr size_t kKeptPps = 8;
    H264PictureParameterSet pps_[kKeptPps];
    size_t ppsCount_ = 0;
    size_t ppsNext_ = 0;
    // The frame in progress: its first slice's header (until judged, or reported lost at the next frame)
    // and each slice's reference lists.
    bool headerRead_ = false;
    bool slicesReadable_ = true;
    H264SliceHeader header_;
    size_t sliceCount_ = 0;
    H264SliceLists sliceLists_[H264ReferenceTracker::kMaxSlices];
    H264ReferenceTracker references_;
    // The latest presentation time handed out.
    bool haveLatestTimestamp_ = false;
    uint32_t latestTimestamp_ = 0;
};

} // namespace video::deencap
