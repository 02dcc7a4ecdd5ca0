#pragma once
// Which H.265 pictures can be decoded after packets were lost: follows the pictures a decoder holds for
// reference, by picture order count, from each picture's reference picture set. A picture whose own units
// all arrived is whole when every picture it refers to (RefPicSetStCurrBefore, StCurrAfter, LtCurr) arrived
// and was whole itself; one that refers to a missing picture is not, and nor is any that refers to it. A
// picture lost that none refers to costs only itself, and the pictures after one that was referred to decode
// again as soon as their references no longer include it. Decoding restarts at an IDR or BLA picture, and
// at a CRA picture after a loss (its RASL pictures then refer to pictures before it that are not held).
//
// The order count's MSB is derived as H.265 8.3.1 does, from the previous picture of sub-layer 0 that is
// neither a leading nor a sub-layer non-reference picture. One thread at a time (the de-encapsulator's).
#include "video/deencap/h265_parser.h"

#include <cstddef>
#include <cstdint>

namespace video::deencap {

class H265ReferenceTracker {
public:
    enum class Verdict {
        Whole,            // every picture it refers to is held
        MissingReference, // it refers to a picture that was lost or could not be decoded
        Unknown,          // nothing is known yet (no restart point seen, or its header was not read)
    };

    // Each picture whose units all arrived, in decoding order; `afterLoss` when pictures may be missing
    // right before it.
    Verdict picture(const H265PictureReferences& references, bool afterLoss);
    // Pictures are left out from here on (the stream waits for a key frame): nothing held is known.
    void forget() { known_ = false; }

private:
    static constexpr size_t kMaxHeld =
        H265PictureReferences::kMaxShortTerm + H265PictureReferences::kMaxLongTerm + 1;
    int32_t orderCount(const H265PictureReferences& references, bool restart) const;
    bool holds(int32_t poc, bool lsbOnly, int32_t lsbMask) const;
    // Keeps the held pictures the set names (for this or later pictures) and, when whole, this one.
    void keepNamed(const H265PictureReferences& references, int32_t poc, bool whole);

    int32_t held_[kMaxHeld] = {};
    size_t heldCount_ = 0;
    bool known_ = false;
    int32_t previousTid0Poc_ = 0;
};

} // namespace video::deencap
