#include "video/deencap/h265_reference_tracker.h"

#include <gtest/gtest.h>

#include <vector>

namespace video::deencap {
namespace {

using Verdict = H265ReferenceTracker::Verdict;

constexpr uint32_t kTrailN = 0;
constexpr uint32_t kTrailR = 1;
constexpr uint32_t kRaslN = 8;
constexpr uint32_t kIdr = 20;
constexpr uint32_t kCra = 21;

struct TrackedReference {
    int32_t delta; // short-term: from the picture's own order count; long-term: the LSB
    bool used;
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
        r.shortTermDelta[r.shortTermCount] = s.delta;
        r.shortTermUsed[r.shortTermCount++] = s.used ? 1 : 0;
    }
    for (const TrackedReference& l : p.longTerm) {
        r.longTermPocLsb[r.longTermCount] = l.delta;
        r.longTermUsed[r.longTermCount++] = l.used ? 1 : 0;
    }
    return r;
}

constexpr Verdict kWhole = Verdict::Whole;
constexpr Verdict kMissing = Verdict::MissingReference;
constexpr Verdict kUnknown = Verdict::Unknown;

// Streams that lose whole pictures (lost: never given to the tracker; the next picture comes after a loss):
// what each picture that arrived can be decoded against.
TEST(H265ReferenceTracker, PicturesDecodeWhenEverythingTheyUseArrived) {
    const TrackerCase cases[] = {
        {"a lost B-frame costs the pictures that use it, and the next P picture that does not decodes",
         8,
         {{kIdr, 0, {}, {}, false, kWhole},
          {kTrailR, 4, {{-4, true}}, {}, false, kWhole},
          {kTrailR, 2, {{-2, true}, {2, true}}, {}, true, kWhole},
          {kTrailN, 1, {{-1, true}, {1, true}, {3, true}}, {}, false, kMissing},
          {kTrailN, 3, {{-1, true}, {-3, true}, {1, true}}, {}, false, kMissing},
          {kTrailR, 8, {{-4, true}}, {}, false, kWhole},
          {kTrailN, 6, {{-2, true}, {2, true}}, {}, false, kWhole}}},
        {"a lost picture none refers to costs only itself",
         8,
         {{kIdr, 0, {}, {}, false, kWhole},
          {kTrailR, 4, {{-4, true}}, {}, false, kWhole},
          {kTrailN, 2, {{-2, true}, {2, true}}, {}, true, kWhole},
          {kTrailR, 8, {{-4, true}, {-8, false}}, {}, false, kWhole},
          {kTrailR, 12, {{-4, true}, {-12, true}}, {}, false, kWhole}}},
        {"a picture kept for later but lost costs the later pictures that use it",
         8,
         {{kIdr, 0, {}, {}, false, kWhole},
          {kTrailR, 1, {{-1, true}}, {}, true, kWhole},
          {kTrailR, 2, {{-1, false}, {-2, true}}, {}, false, kWhole},
          {kTrailR, 3, {{-1, true}, {-2, true}}, {}, false, kMissing},
          {kTrailR, 4, {{-1, true}, {-2, false}}, {}, false, kMissing},
          {kTrailR, 5, {{-3, true}}, {}, false, kWhole}}},
        {"order counts go on past the LSB's range",
         4,
         {{kIdr, 0, {}, {}, false, kWhole},
          {kTrailR, 6, {{-6, true}}, {}, false, kWhole},
          {kTrailR, 12, {{-6, true}}, {}, false, kWhole},
          {kTrailN, 14, {{-2, true}}, {}, true, kWhole},
          {kTrailR, 2, {{-6, true}}, {}, false, kWhole},
          {kTrailR, 8, {{-6, true}, {-12, true}}, {}, false, kWhole}}},
        {"a CRA picture without a loss keeps what its leading pictures use",
         8,
         {{kIdr, 0, {}, {}, false, kWhole},
          {kTrailR, 4, {{-4, true}}, {}, false, kWhole},
          {kCra, 8, {{-4, false}}, {}, false, kWhole},
          {kRaslN, 6, {{-2, true}, {2, true}}, {}, false, kWhole}}},
        {"a CRA picture after a loss starts afresh: its leading pictures miss what was before it",
         8,
         {{kIdr, 0, {}, {}, false, kWhole},
          {kTrailR, 4, {{-4, true}}, {}, true, kWhole},
          {kCra, 8, {{-4, false}}, {}, false, kWhole},
          {kRaslN, 6, {{-2, true}, {2, true}}, {}, false, kMissing},
          {kTrailR, 12, {{-4, true}}, {}, false, kWhole}}},
        {"a long-term picture that arrived serves after a short-term one was lost",
         8,
         {{kIdr, 0, {}, {}, false, kWhole},
          {kTrailR, 1, {{-1, true}}, {{0, false}}, false, kWhole},
          {kTrailR, 2, {{-1, true}}, {{0, true}}, true, kWhole},
          {kTrailR, 3, {{-1, true}}, {{0, true}}, false, kMissing},
          {kTrailR, 4, {}, {{0, true}}, false, kWhole},
          {kTrailR, 5, {{-1, true}}, {{0, true}}, false, kWhole}}},
        {"nothing is known before the first picture decoding can start at",
         8,
         {{kTrailR, 9, {{-1, true}}, {}, false, kUnknown},
          {kCra, 16, {}, {}, false, kWhole},
          {kTrailR, 17, {{-1, true}}, {}, false, kWhole}}},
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
    const TrackedPicture idr{kIdr, 0, {}, {}, false, kWhole};
    const TrackedPicture p1{kTrailR, 1, {{-1, true}}, {}, false, kWhole};
    const TrackedPicture p2{kTrailR, 2, {{-1, true}}, {}, false, kWhole};
    EXPECT_EQ(tracker.picture(referencesOf(idr, 8), false), kWhole);
    EXPECT_EQ(tracker.picture(H265PictureReferences{}, false), kUnknown);
    EXPECT_EQ(tracker.picture(referencesOf(p1, 8), false), kUnknown);
    EXPECT_EQ(tracker.picture(referencesOf(idr, 8), true), kWhole);
    EXPECT_EQ(tracker.picture(referencesOf(p1, 8), false), kWhole);
    tracker.forget();
    EXPECT_EQ(tracker.picture(referencesOf(p2, 8), false), kUnknown);
}

} // namespace
} // namespace video::deencap
