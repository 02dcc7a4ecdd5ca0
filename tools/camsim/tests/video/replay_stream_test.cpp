// A damaged recording as its replay shows it: no pictures of its gap, and none from its end on, where the
// replay says it has stopped.
#include "video/replay_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace camsim {
namespace {

TEST(ReplayStreamCourse, GapIsSkippedAndTheReplayStopsAtTheEnd) {
    constexpr uint32_t kStart = 800000000; // seconds since 2000-01-01
    constexpr uint64_t kStartMs = uint64_t(kStart) * 1000;
    ReplayCourse course;
    course.gapFromMs = kStartMs + 10000;
    course.gapToMs = kStartMs + 30000;
    course.endMs = kStartMs + 50000;
    std::mutex mutex;
    std::condition_variable changed;
    // Milliseconds after the start of every picture sent, and whether the replay said it stopped.
    std::vector<int64_t> pictures;
    bool ended = false;
    size_t picturesAtEnd = 0;
    const RtpSink sink = [&](const uint8_t* packet, size_t size) {
        if (size < 12 || (packet[1] & 0x80) == 0) {
            return; // one entry per picture: its last packet
        }
        const uint32_t timestamp = uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 |
                                   uint32_t(packet[6]) << 8 | uint32_t(packet[7]);
        std::lock_guard lock(mutex);
        pictures.push_back(int32_t(timestamp - uint32_t(kStartMs * 90)) / 90);
    };
    const auto onEnd = [&] {
        std::lock_guard lock(mutex);
        ended = true;
        picturesAtEnd = pictures.size();
        changed.notify_all();
    };
    ReplayStream replay(
        VideoLine{VideoCodec::H264, 160, 120, 10}, 1, 0x1234, kStart, sink, [](uint32_t, uint32_t) {}, course,
        onEnd);
    replay.seek(kStart, 0);
    (void)replay.setSpeed(1600);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return ended; }));
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.front(), 0);
    bool afterGap = false;
    for (size_t i = 0; i < picturesAtEnd; ++i) {
        EXPECT_FALSE(pictures[i] >= 10000 && pictures[i] < 30000)
            << "a picture of the gap at " << pictures[i];
        EXPECT_LT(pictures[i], 50000) << "a picture past the end";
        afterGap |= pictures[i] >= 30000;
    }
    EXPECT_TRUE(afterGap);
    EXPECT_EQ(pictures.size(), picturesAtEnd) << "pictures after the replay stopped";
}

} // namespace
} // namespace camsim
