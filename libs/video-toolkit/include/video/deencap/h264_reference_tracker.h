#pragma once
// Which H.264 pictures decode as the sender's after packets were lost. Two pictures of the pictures held for
// reference are kept, from the slice headers: the sender's (every picture marked as its headers say) and the
// decoder's, which never receives a picture left out and fills the frame_num it leaves with a picture of
// its own under the sliding window (H.264 8.2.5.2), whatever the lost picture's commands were. A picture
// decodes as the sender's when, in each of its slices, every active entry of RefPicList0/1 (after list
// modification) is the same picture in both and was decoded whole. A picture left out (lost with its
// header read, or referring to one that is missing) costs only the pictures whose active lists hold it.
//
// A reference picture lost before its header arrived shows as a gap in frame_num: the decoder fills it
// under the sliding window, but the sender's commands for it are unknown, so the sender's pictures become
// a superset of what it holds, with those it surely holds marked (the pictures stored since, and those
// later slices name). A list entry is judged only where the sure pictures settle it; once the sure ones
// are as many as the stream holds, they are the sender's pictures again. Later slices name only short-term
// frames and remove them by picture number while the sender's pictures are uncertain; anything else ends the
// judgement (a long-term frame or a reset of the numbering a lost picture's commands made, which no later
// slice names, is not seen).
//
// Frames only (no field pictures); picture order counts of types 0, 1 and 2. Anything the model cannot
// follow ends the judgement until the next IDR picture. One thread at a time (the de-encapsulator's).
#include "video/deencap/h264_parser.h"

#include <cstddef>
#include <cstdint>

namespace video::deencap {

class H264ReferenceTracker {
public:
    enum class Verdict {
        Whole,            // every picture it refers to is held alike by the sender and the decoder
        MissingReference, // it refers to a picture the decoder lacks or holds otherwise: left out alone
        Break,            // cannot be judged after pictures were left out: decoding waits for a key frame
        Unknown,          // nothing is known (no IDR picture seen since the judgement ended)
    };
    // What the sequence parameter set tells.
    struct Stream {
        uint32_t log2MaxFrameNum = 0;
        uint32_t maxNumRefFrames = 0;
        int32_t pocType = -1;
        uint32_t log2MaxPocLsb = 0;
        bool gapsAllowed = false;
        // Picture order count type 1: the expected counts' cycle (offset_for_ref_frame, whose entries
        // outlive the call).
        int32_t offsetForNonRefPic = 0;
        int32_t offsetForTopToBottomField = 0;
        uint32_t refFramesInCycle = 0;
        const int32_t* offsetForRefFrame = nullptr;
    };
    static constexpr size_t kMaxSlices = 32;

    // A picture whose units all arrived, in decoding order: its first slice's header and each slice's
    // lists. `afterLoss`: packets were lost right before it.
    Verdict picture(const H264SliceHeader& header, const H264SliceLists* slices, size_t sliceCount,
                    const Stream& stream, bool afterLoss);
    // A picture whose first slice header arrived but which was lost: the decoder never receives it.
    void damaged(const H264SliceHeader& header, const Stream& stream);
    // Ends the judgement; true when pictures left out were still held (the decoder's pictures then differ
    // from the sender's, and what follows must wait for a key frame).
    bool forget();

private:
    static constexpr size_t kMaxHeld = 17;
    struct Entry {
        uint32_t id = 0;
        uint32_t frameNum = 0;
        bool longTerm = false;
        uint32_t longTermFrameIdx = 0;
        bool whole = false;
        bool pocKnown = false;
        int64_t poc = 0;
        bool sure = true; // the sender surely holds it (while its pictures are a superset)
    };
    // The pictures one side holds for reference.
    struct Held {
        Entry entries[kMaxHeld];
        size_t count = 0;
        int64_t maxLongTermFrameIdx = -1; // -1: no long-term frame index allowed
        bool consistent = true;
        bool complete = true; // false: a superset of the pictures held, those held for sure marked
    };
    // The current picture, for list building and marking.
    struct Current {
        Entry entry;
        uint32_t maxFrameNum = 0;
        uint32_t maxNumRefFrames = 0;
    };
    struct List {
        const Entry* entries[H264SliceLists::kMaxActive + 1] = {};
        size_t count = 0;
        size_t placed = 0;      // entries placed by modification commands (their positions are certain)
        bool orderKnown = true; // false: the entries after `placed` may stand in another order
        bool certain[H264SliceLists::kMaxActive + 1] = {}; // the entry is the one the sender's list has
    };

    Verdict judge(const H264SliceHeader& header, const H264SliceLists* slices, size_t sliceCount,
                  const Stream& stream, bool afterLoss);
    bool sliceIsWhole(const H264SliceLists& slice, const Current& current);
    bool listsAgree(const H264SliceLists& slice, uint32_t list, const Current& current);
    void buildList(Held& held, const H264SliceLists& slice, uint32_t list, const Current& current, List& out,
                   bool sender);
    void modifyList(Held& held, const H264SliceLists& slice, uint32_t list, const Current& current, List& out,
                    bool sender);
    static void mark(Held& held, const H264SliceHeader& header, const Current& current, bool sender);
    static void markSuperset(Held& held, const H264SliceHeader& header, const Current& current);
    static void settle(Held& held, const Current& current);
    static void certainEntries(const Held& held, List& out, bool listsDiffer);
    void noteNamed(const List& sent);
    static void slidingWindow(Held& held, const Current& current);
    static void store(Held& held, const Entry& entry);
    // A reference picture the decoder never got takes its place in the decoder's window, its order unknown.
    void storeLostOnDecoder(const Current& current);
    bool orderCount(const H264SliceHeader& header, const Stream& stream, int64_t& poc) const;
    static int64_t cycleOrderCount(const H264SliceHeader& header, const Stream& stream,
                                   int64_t frameNumOffset);
    void notePictureOrder(const H264SliceHeader& header, const Stream& stream, int64_t poc);
    void restart(const H264SliceHeader& header, const Stream& stream);
    bool followsFrameNum(const H264SliceHeader& header, const Stream& stream, bool afterLoss);
    bool fillLost(const H264SliceHeader& header, const Stream& stream, uint32_t gap);
    Current currentFor(const H264SliceHeader& header, const Stream& stream, bool whole);
    bool holdsUndecoded() const;

    Held sender_;
    Held decoder_;
    bool known_ = false;
    // The judgement ended while pictures left out were held: the next picture waits for a key frame.
    bool breakPending_ = false;
    uint32_t nextId_ = 1;
    uint32_t previousReferenceFrameNum_ = 0;
    // Picture order count state (H.264 8.2.1): the previous reference picture's MSB and LSB (type 0), the
    // previous picture's frame_num and its offset (types 1 and 2).
    int64_t previousPocMsb_ = 0;
    int64_t previousPocLsb_ = 0;
    // Reference pictures were lost since the previous one whose order count is known.
    bool orderGap_ = false;
    uint32_t previousFrameNum_ = 0;
    int64_t frameNumOffset_ = 0;
};

} // namespace video::deencap
