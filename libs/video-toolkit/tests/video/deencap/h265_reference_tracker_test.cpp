#include "video/deencap/h265_reference_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace video::deencap {
namespace {

using Verdict = H265ReferenceTracker::Verdict;

struct TrackedReference {
    int32_t delta; // short-term: from the picture's own order count; long-term: the LSB
    bool used;
    // Whether the picture's active reference lists hold it; -1: the lists were not read.
    int active = -1;
};

struct TrackedPicture {
    uint32_t type;
    int32_t pocLsb;
    std::vector<TrackedReference> shortTerm;
    std::vector<TrackedReference> longTerm; // by LSB
    bool lost;
    Verdict expected; // for a picture that arrived
};

struct TrackerCase {
    const char* what;
    int32_t log2MaxPocLsb;
    std::vector<TrackedPicture> pictures;
};

H265PictureReferences referencesOf(const TrackedPicture& p, int32_t log2MaxPocLsb) {
    H265PictureReferences r;
    r.valid = true;
    r.nalUnitType = p.type;
    r.log2MaxPocLsb = log2MaxPocLsb;
    r.pocLsb = p.pocLsb;
    for (const TrackedReference& s : p.shortTerm) {
        r.activeKnown = r.activeKnown || s.active >= 0;
        r.shortTermActive[r.shortTermCount] = s.active > 0 ? 1 : 0;
        r.shortTermDelta[r.shortTermCount] = s.delta;
        r.shortTermUsed[r.shortTermCount++] = s.used ? 1 : 0;
    }
    for (const TrackedReference& l : p.longTerm) {
        r.activeKnown = r.activeKnown || l.active >= 0;
        r.longTermActive[r.longTermCount] = l.active > 0 ? 1 : 0;
        r.longTermPocLsb[r.longTermCount] = l.delta;
        r.longTermUsed[r.longTermCount++] = l.used ? 1 : 0;
    }
    return r;
}

constexpr Verdict kTrackedWhole = Verdict::Whole;
constexpr Verdict kTrackedMissing = Verdict::MissingReference;
constexpr Verdict kTrackedUnknown = Verdict::Unknown;

// Streams that lose whole pictures (lost: never given to the tracker; the next picture comes after a loss):
// what each picture that arrived can be decoded against.
TEST(H265ReferenceTracker, PicturesDecodeWhenEverythingTheyUseArrived) {
    const TrackerCase cases[] = {
        {"a lost B-frame costs the pictures that use it, and the next P picture that does not decodes",
         8,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 4, {{-4, true}}, {}, false, kTrackedWhole},
          {H265NalTrailR, 2, {{-2, true}, {2, true}}, {}, true, kTrackedWhole},
          {H265NalTrailN, 1, {{-1, true}, {1, true}, {3, true}}, {}, false, kTrackedMissing},
          {H265NalTrailN, 3, {{-1, true}, {-3, true}, {1, true}}, {}, false, kTrackedMissing},
          {H265NalTrailR, 8, {{-4, true}}, {}, false, kTrackedWhole},
          {H265NalTrailN, 6, {{-2, true}, {2, true}}, {}, false, kTrackedWhole}}},
        // x265's P pictures mark every picture they keep as used, with one in the active list.
        {"a lost reference B-frame used by the set but outside the active lists costs only its own B-frames",
         8,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 4, {{-4, true, 1}}, {}, false, kTrackedWhole},
          {H265NalTrailR, 2, {{-2, true, 1}, {2, true, 1}}, {}, true, kTrackedWhole},
          {H265NalTrailN, 1, {{-1, true, 1}, {1, true, 1}, {3, true, 0}}, {}, false, kTrackedMissing},
          {H265NalTrailR, 8, {{-4, true, 1}, {-6, true, 0}}, {}, false, kTrackedWhole},
          {H265NalTrailN, 6, {{-2, true, 1}, {2, true, 1}}, {}, false, kTrackedWhole}}},
        {"the same set without the lists read keeps the break",
         8,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 4, {{-4, true}}, {}, false, kTrackedWhole},
          {H265NalTrailR, 2, {{-2, true}, {2, true}}, {}, true, kTrackedWhole},
          {H265NalTrailR, 8, {{-4, true}, {-6, true}}, {}, false, kTrackedMissing}}},
        {"a lost picture none refers to costs only itself",
         8,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 4, {{-4, true}}, {}, false, kTrackedWhole},
          {H265NalTrailN, 2, {{-2, true}, {2, true}}, {}, true, kTrackedWhole},
          {H265NalTrailR, 8, {{-4, true}, {-8, false}}, {}, false, kTrackedWhole},
          {H265NalTrailR, 12, {{-4, true}, {-12, true}}, {}, false, kTrackedWhole}}},
        {"a picture kept for later but lost costs the later pictures that use it",
         8,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 1, {{-1, true}}, {}, true, kTrackedWhole},
          {H265NalTrailR, 2, {{-1, false}, {-2, true}}, {}, false, kTrackedWhole},
          {H265NalTrailR, 3, {{-1, true}, {-2, true}}, {}, false, kTrackedMissing},
          {H265NalTrailR, 4, {{-1, true}, {-2, false}}, {}, false, kTrackedMissing},
          {H265NalTrailR, 5, {{-3, true}}, {}, false, kTrackedWhole}}},
        {"order counts go on past the LSB's range",
         4,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 6, {{-6, true}}, {}, false, kTrackedWhole},
          {H265NalTrailR, 12, {{-6, true}}, {}, false, kTrackedWhole},
          {H265NalTrailN, 14, {{-2, true}}, {}, true, kTrackedWhole},
          {H265NalTrailR, 2, {{-6, true}}, {}, false, kTrackedWhole},
          {H265NalTrailR, 8, {{-6, true}, {-12, true}}, {}, false, kTrackedWhole}}},
        {"a CRA picture without a loss keeps what its leading pictures use",
         8,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 4, {{-4, true}}, {}, false, kTrackedWhole},
          {H265NalCra, 8, {{-4, false}}, {}, false, kTrackedWhole},
          {H265NalRaslN, 6, {{-2, true}, {2, true}}, {}, false, kTrackedWhole}}},
        {"a CRA picture after a loss starts afresh: its leading pictures miss what was before it",
         8,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 4, {{-4, true}}, {}, true, kTrackedWhole},
          {H265NalCra, 8, {{-4, false}}, {}, false, kTrackedWhole},
          {H265NalRaslN, 6, {{-2, true}, {2, true}}, {}, false, kTrackedMissing},
          {H265NalTrailR, 12, {{-4, true}}, {}, false, kTrackedWhole}}},
        {"a long-term picture that arrived serves after a short-term one was lost",
         8,
         {{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 1, {{-1, true}}, {{0, false}}, false, kTrackedWhole},
          {H265NalTrailR, 2, {{-1, true}}, {{0, true}}, true, kTrackedWhole},
          {H265NalTrailR, 3, {{-1, true}}, {{0, true}}, false, kTrackedMissing},
          {H265NalTrailR, 4, {}, {{0, true}}, false, kTrackedWhole},
          {H265NalTrailR, 5, {{-1, true}}, {{0, true}}, false, kTrackedWhole}}},
        {"nothing is known before the first picture decoding can start at",
         8,
         {{H265NalTrailR, 9, {{-1, true}}, {}, false, kTrackedUnknown},
          {H265NalCra, 16, {}, {}, false, kTrackedWhole},
          {H265NalTrailR, 17, {{-1, true}}, {}, false, kTrackedWhole}}},
    };
    for (const TrackerCase& c : cases) {
        SCOPED_TRACE(c.what);
        H265ReferenceTracker tracker;
        bool afterLoss = false;
        for (size_t i = 0; i < c.pictures.size(); ++i) {
            const TrackedPicture& p = c.pictures[i];
            if (p.lost) {
                afterLoss = true;
                continue;
            }
            EXPECT_EQ(tracker.picture(referencesOf(p, c.log2MaxPocLsb), afterLoss), p.expected)
                << "picture " << i;
            afterLoss = false;
        }
    }
}

// A picture whose header could not be read leaves nothing known until decoding can start again, and so
// does a wait for a key frame.
TEST(H265ReferenceTracker, AnUnreadPictureOrAWaitForgetsWhatIsHeld) {
    H265ReferenceTracker tracker;
    const TrackedPicture idr{H265NalIdrNoLeading, 0, {}, {}, false, kTrackedWhole};
    const TrackedPicture p1{H265NalTrailR, 1, {{-1, true}}, {}, false, kTrackedWhole};
    const TrackedPicture p2{H265NalTrailR, 2, {{-1, true}}, {}, false, kTrackedWhole};
    EXPECT_EQ(tracker.picture(referencesOf(idr, 8), false), kTrackedWhole);
    EXPECT_EQ(tracker.picture(H265PictureReferences{}, false), kTrackedUnknown);
    EXPECT_EQ(tracker.picture(referencesOf(p1, 8), false), kTrackedUnknown);
    EXPECT_EQ(tracker.picture(referencesOf(idr, 8), true), kTrackedWhole);
    EXPECT_EQ(tracker.picture(referencesOf(p1, 8), false), kTrackedWhole);
    tracker.forget();
    EXPECT_EQ(tracker.picture(referencesOf(p2, 8), false), kTrackedUnknown);
}

} // namespace
} // namespace video::deencap
