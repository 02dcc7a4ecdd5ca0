#include "video/decoder/submission_ring.h"

#include <gtest/gtest.h>

namespace video {
namespace {

TEST(SubmissionRingTest, KeepsTheLastSubmissionsAndForgetsOlderOnes) {
    SubmissionRing ring;
    EncodedFrameInfo found;
    EXPECT_FALSE(ring.find(0, found)) << "an empty ring knows no frame, not even number 0";
    EncodedFrameInfo info;
    for (uint64_t number = 1; number <= SubmissionRing::kSize; ++number) {
        info.frameNumber = number;
        info.rtpTimestamp = number * 3600;
        ring.record(info);
    }
    ASSERT_TRUE(ring.find(1, found));
    EXPECT_EQ(found.rtpTimestamp, 3600u);
    // A full ring: the next submission takes the oldest slot.
    info.frameNumber = SubmissionRing::kSize + 1;
    info.rtpTimestamp = 1;
    ring.record(info);
    EXPECT_FALSE(ring.find(1, found));
    ASSERT_TRUE(ring.find(2, found));
    EXPECT_EQ(found.rtpTimestamp, 2u * 3600);
    ASSERT_TRUE(ring.find(SubmissionRing::kSize + 1, found));
    EXPECT_EQ(found.rtpTimestamp, 1u);
}

} // namespace
} // namespace video
