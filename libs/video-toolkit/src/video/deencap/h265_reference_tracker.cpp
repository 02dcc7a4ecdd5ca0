#include "video/deencap/h265_reference_tracker.h"

namespace video::deencap {
namespace {

bool isTrackedIrap(uint32_t type) {
    return type >= H265NalBlaWithLeading && type <= H265NalCra;
}

// Whether the picture may serve as prevTid0Pic (H.265 8.3.1).
bool anchorsOrderCount(const H265PictureReferences& r) {
    const bool leading = r.nalUnitType >= H265NalRadlN && r.nalUnitType <= H265NalRaslR;
    const bool subLayerNonReference = r.nalUnitType <= H265NalReservedVclN14 && r.nalUnitType % 2 == 0;
    return r.temporalId == 0 && !leading && !subLayerNonReference;
}

} // namespace

int32_t H265ReferenceTracker::orderCount(const H265PictureReferences& r, bool restart) const {
    const uint32_t type = r.nalUnitType;
    if (type >= H265NalIdrWithLeading && type <= H265NalIdrNoLeading) {
        return 0;
    }
    if (restart) {
        return r.pocLsb; // PicOrderCntMsb is 0 where decoding starts
    }
    const int32_t maxLsb = int32_t(1) << r.log2MaxPocLsb;
    const int32_t previousLsb = previousTid0Poc_ & (maxLsb - 1);
    int32_t msb = previousTid0Poc_ - previousLsb;
    if (r.pocLsb < previousLsb && previousLsb - r.pocLsb >= maxLsb / 2) {
        msb += maxLsb;
    } else if (r.pocLsb > previousLsb && r.pocLsb - previousLsb > maxLsb / 2) {
        msb -= maxLsb;
    }
    return msb + r.pocLsb;
}

bool H265ReferenceTracker::holds(int32_t poc, bool lsbOnly, int32_t lsbMask) const {
    for (size_t i = 0; i < heldCount_; ++i) {
        if (lsbOnly ? (held_[i] & lsbMask) == (poc & lsbMask) : held_[i] == poc) {
            return true;
        }
    }
    return false;
}

void H265ReferenceTracker::keepNamed(const H265PictureReferences& r, int32_t poc, bool whole) {
    const int32_t maxLsb = int32_t(1) << r.log2MaxPocLsb;
    int32_t kept[kMaxHeld];
    size_t keptCount = 0;
    for (size_t i = 0; i < heldCount_; ++i) {
        const int32_t held = held_[i];
        bool named = false;
        for (int32_t j = 0; j < r.shortTermCount && !named; ++j) {
            named = held == poc + r.shortTermDelta[j];
        }
        for (int32_t j = 0; j < r.longTermCount && !named; ++j) {
            named = r.longTermMsbPresent[j] != 0
                        ? held == poc - r.longTermMsbCycle[j] * maxLsb - (r.pocLsb - r.longTermPocLsb[j])
                        : (held & (maxLsb - 1)) == r.longTermPocLsb[j];
        }
        if (named && keptCount + 1 < kMaxHeld) {
            kept[keptCount++] = held;
        }
    }
    if (whole) {
        kept[keptCount++] = poc;
    }
    for (size_t i = 0; i < keptCount; ++i) {
        held_[i] = kept[i];
    }
    heldCount_ = keptCount;
}

H265ReferenceTracker::Verdict H265ReferenceTracker::picture(const H265PictureReferences& r, bool afterLoss) {
    if (!r.valid) {
        known_ = false;
        return Verdict::Unknown;
    }
    const uint32_t type = r.nalUnitType;
    const bool irap = isTrackedIrap(type);
    const bool restart = irap && (type != H265NalCra || afterLoss || !known_);
    if (!known_ && !irap) {
        return Verdict::Unknown;
    }
    const int32_t poc = orderCount(r, restart);
    if (anchorsOrderCount(r)) {
        previousTid0Poc_ = poc;
    }
    if (restart) {
        known_ = true;
        held_[0] = poc;
        heldCount_ = 1;
        return Verdict::Whole;
    }
    const int32_t maxLsb = int32_t(1) << r.log2MaxPocLsb;
    bool whole = true;
    for (int32_t j = 0; j < r.shortTermCount && whole; ++j) {
        const bool refersTo = r.activeKnown ? r.shortTermActive[j] != 0 : r.shortTermUsed[j] != 0;
        whole = !refersTo || holds(poc + r.shortTermDelta[j], false, 0);
    }
    for (int32_t j = 0; j < r.longTermCount && whole; ++j) {
        const bool lsbOnly = r.longTermMsbPresent[j] == 0;
        const int32_t ltPoc = lsbOnly
                                  ? r.longTermPocLsb[j]
                                  : poc - r.longTermMsbCycle[j] * maxLsb - (r.pocLsb - r.longTermPocLsb[j]);
        const bool refersTo = r.activeKnown ? r.longTermActive[j] != 0 : r.longTermUsed[j] != 0;
        whole = !refersTo || holds(ltPoc, lsbOnly, maxLsb - 1);
    }
    keepNamed(r, poc, whole);
    return whole ? Verdict::Whole : Verdict::MissingReference;
}

} // namespace video::deencap
