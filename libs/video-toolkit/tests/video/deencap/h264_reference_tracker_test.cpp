#include "video/deencap/h264_reference_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace video::deencap {
namespace {

using H264Verdict = H264ReferenceTracker::Verdict;

constexpr uint8_t kH264TrackedP = 0;
constexpr uint8_t kH264TrackedB = 1;

// One picture of a hand-made stream (frames, picture order count type 0, three reference frames).
struct H264TrackedPicture {
    H264SliceHeader header;
    bool damaged = false; // lost with its header read
    bool afterLoss = false;
    H264Verdict expected = H264Verdict::Whole;

    H264TrackedPicture& active(uint8_t list0, uint8_t list1 = 0) {
        header.lists.numActive[0] = list0;
        header.lists.numActive[1] = list1;
        return *this;
    }
    // A reordering command of list 0: idc 0 subtracts from the predicted picture number, 1 adds, 2 names
    // a long-term frame.
    H264TrackedPicture& move(uint8_t idc, uint32_t value) {
        H264SliceLists& lists = header.lists;
        lists.modifications[0][lists.modificationCount[0]++] = {idc, value};
        return *this;
    }
    H264TrackedPicture& operation(uint8_t op, uint32_t picNumDifference, uint32_t longTermFrameIdx = 0) {
        H264RefPicMarking& marking = header.marking;
        marking.adaptive = true;
        H264RefPicMarking::Operation& o = marking.operations[marking.count++];
        o.operation = op;
        o.differenceOfPicNums = picNumDifference;
        o.longTermFrameIdx = longTermFrameIdx;
        return *this;
    }
    H264TrackedPicture& orderDelta(int32_t delta) {
        header.deltaPicOrderCnt[0] = delta;
        return *this;
    }
    H264TrackedPicture& lost() {
        damaged = true;
        return *this;
    }
    H264TrackedPicture& follows(bool loss) {
        afterLoss = loss;
        return *this;
    }
    H264TrackedPicture& gives(H264Verdict verdict) {
        expected = verdict;
        return *this;
    }
};

H264TrackedPicture h264Picture(uint32_t frameNum, uint32_t pocLsb, bool reference, uint8_t kind) {
    H264TrackedPicture p;
    p.header.valid = true;
    p.header.frameNum = frameNum;
    p.header.pocLsb = pocLsb;
    p.header.reference = reference;
    p.header.lists.sliceKind = kind;
    p.header.lists.numActive[0] = kind == kH264TrackedP || kind == kH264TrackedB ? 1 : 0;
    p.header.lists.numActive[1] = kind == kH264TrackedB ? 1 : 0;
    return p;
}

H264TrackedPicture h264Idr() {
    H264TrackedPicture p = h264Picture(0, 0, true, 2);
    p.header.idr = true;
    return p;
}

struct H264TrackerCase {
    const char* what;
    std::vector<H264TrackedPicture> pictures;
};

// Each picture in decoding order; the verdicts on those that arrived.
template<size_t N>
void h264RunTrackerCases(const H264TrackerCase (&cases)[N], const H264ReferenceTracker::Stream& stream) {
    for (const H264TrackerCase& c : cases) {
        SCOPED_TRACE(c.what);
        H264ReferenceTracker tracker;
        for (size_t i = 0; i < c.pictures.size(); ++i) {
            const H264TrackedPicture& p = c.pictures[i];
            if (p.damaged) {
                tracker.damaged(p.header, stream);
                continue;
            }
            EXPECT_EQ(tracker.picture(p.header, &p.header.lists, 1, stream, p.afterLoss), p.expected)
                << "picture " << i;
        }
    }
}

TEST(H264ReferenceTracker, PicturesDecodeWhenTheirActiveListsHoldWhatBothSidesDecoded) {
    const H264TrackerCase cases[] = {
        {"a P picture lost costs the P pictures after it",
         {h264Idr(), h264Picture(1, 2, true, kH264TrackedP), h264Picture(2, 4, true, kH264TrackedP).lost(),
          h264Picture(3, 6, true, kH264TrackedP).follows(true).gives(H264Verdict::MissingReference),
          h264Picture(4, 8, true, kH264TrackedP).gives(H264Verdict::MissingReference)}},
        // x264's pyramid: the P pictures refer to P pictures only and remove the reference B picture.
        {"a reference B picture lost costs only the B pictures that use it",
         {h264Idr(), h264Picture(1, 8, true, kH264TrackedP), h264Picture(2, 4, true, kH264TrackedB).lost(),
          h264Picture(3, 2, false, kH264TrackedB).follows(true).gives(H264Verdict::MissingReference),
          h264Picture(3, 16, true, kH264TrackedP).move(0, 2).operation(1, 1),
          h264Picture(4, 12, false, kH264TrackedB)}},
        {"a list that reaches the lost picture only past its active entries",
         {h264Idr(), h264Picture(1, 2, true, kH264TrackedP), h264Picture(2, 4, true, kH264TrackedP).lost(),
          h264Picture(3, 6, true, kH264TrackedP).follows(true).move(0, 2).active(1),
          h264Picture(4, 8, true, kH264TrackedP).move(0, 1).active(2).gives(H264Verdict::MissingReference)}},
        // The sender removes frame 1; the decoder, which never gets the picture, slides frame 0 out. A
        // picture referring to frame 0 is left out; one referring to frame 2 decodes.
        {"a lost picture's commands leave the decoder holding other pictures than the sender",
         {h264Idr(), h264Picture(1, 2, true, kH264TrackedP), h264Picture(2, 4, true, kH264TrackedP),
          h264Picture(3, 6, true, kH264TrackedP).operation(1, 2).lost(),
          h264Picture(4, 8, true, kH264TrackedP)
              .follows(true)
              .move(0, 4)
              .gives(H264Verdict::MissingReference),
          h264Picture(5, 10, true, kH264TrackedP).move(0, 3)}},
        // The frame the decoder fills in for the lost one is first in the next picture's list.
        {"a reference picture lost before its header arrived costs the pictures whose lists hold it",
         {h264Idr(), h264Picture(1, 2, true, kH264TrackedP),
          h264Picture(3, 6, true, kH264TrackedP).follows(true).gives(H264Verdict::MissingReference),
          h264Picture(4, 8, true, kH264TrackedP).gives(H264Verdict::MissingReference),
          h264Picture(5, 10, true, kH264TrackedP).gives(H264Verdict::MissingReference), h264Idr(),
          h264Picture(1, 2, true, kH264TrackedP)}},
        // x264's pyramid: the lost reference B picture's commands are unknown. The P picture after it names
        // what it uses and removes the lost one; the B picture after that refers only to frames surely held,
        // the next one also to the key frame, which the lost commands may have removed.
        {"after a reference B picture lost before its header, the frames named since are judged",
         {h264Idr(), h264Picture(1, 8, true, kH264TrackedP),
          h264Picture(3, 2, false, kH264TrackedB).follows(true).gives(H264Verdict::MissingReference),
          h264Picture(3, 16, true, kH264TrackedP).move(0, 2).operation(1, 1),
          h264Picture(4, 12, false, kH264TrackedB),
          h264Picture(4, 10, false, kH264TrackedB).active(2).gives(H264Verdict::MissingReference)}},
        // Three frames stored by the sliding window since the loss are all the sender holds.
        {"the frames stored since the loss settle what the sender holds",
         {h264Idr(), h264Picture(1, 2, true, kH264TrackedP),
          h264Picture(3, 6, true, kH264TrackedP).follows(true).move(0, 2),
          h264Picture(4, 8, true, kH264TrackedP), h264Picture(5, 10, true, kH264TrackedP),
          h264Picture(6, 12, false, kH264TrackedB).active(3, 0)}},
        {"more reference pictures lost than the stream holds end the judgement",
         {h264Idr(), h264Picture(1, 2, true, kH264TrackedP),
          h264Picture(6, 12, true, kH264TrackedP).follows(true).gives(H264Verdict::Unknown),
          h264Picture(7, 14, true, kH264TrackedP).gives(H264Verdict::Unknown)}},
        {"after pictures left out, the end of the judgement waits for a key frame",
         {h264Idr(), h264Picture(1, 2, true, kH264TrackedP).lost(),
          h264Picture(2, 4, true, kH264TrackedP).follows(true).gives(H264Verdict::MissingReference),
          h264Picture(7, 14, true, kH264TrackedP).follows(true).gives(H264Verdict::Break),
          h264Picture(8, 16, true, kH264TrackedP).gives(H264Verdict::Unknown)}},
        {"a long-term frame keeps its place while short-term frames go",
         {h264Idr(), h264Picture(1, 2, true, kH264TrackedP).operation(6, 0, 0),
          h264Picture(2, 4, true, kH264TrackedP), h264Picture(3, 6, true, kH264TrackedP).lost(),
          h264Picture(4, 8, true, kH264TrackedP).follows(true).move(2, 0),
          h264Picture(5, 10, true, kH264TrackedP).gives(H264Verdict::Whole)}},
    };
    H264ReferenceTracker::Stream stream;
    stream.log2MaxFrameNum = 4;
    stream.maxNumRefFrames = 3;
    stream.pocType = 0;
    stream.log2MaxPocLsb = 8;
    h264RunTrackerCases(cases, stream);
}

// Picture order count type 1 (reference frames 4 apart, the others 2 before the next reference frame, a
// slice's delta moving its picture) is followed like the other types.
TEST(H264ReferenceTracker, StreamsOfTheOrderCountCycleAreFollowed) {
    const H264TrackerCase cases[] = {
        // At 6 the B picture has the lost frame (8) first in list 1.
        {"a B picture after the lost frame refers to it",
         {h264Idr(), h264Picture(1, 0, true, kH264TrackedP), h264Picture(2, 0, true, kH264TrackedP).lost(),
          h264Picture(3, 0, false, kH264TrackedB).follows(true).gives(H264Verdict::MissingReference)}},
        // Frame 2 removes the lost frame 1; the B picture, moved to 10, refers to frame 2 (8) and the key
        // frame in both lists.
        {"once the lost frame is removed, a B picture between the frames held decodes",
         {h264Idr(), h264Picture(1, 0, true, kH264TrackedP).lost(),
          h264Picture(2, 0, true, kH264TrackedP).follows(true).move(0, 2).operation(1, 1),
          h264Picture(3, 0, false, kH264TrackedB).orderDelta(4).active(2, 2)}},
    };
    const int32_t offsets[] = {4};
    H264ReferenceTracker::Stream stream;
    stream.log2MaxFrameNum = 4;
    stream.maxNumRefFrames = 3;
    stream.pocType = 1;
    stream.offsetForNonRefPic = -2;
    stream.refFramesInCycle = 1;
    stream.offsetForRefFrame = offsets;
    h264RunTrackerCases(cases, stream);
}

} // namespace
} // namespace video::deencap
