#include "support/headless_render_system.h"
#include "video/scheduler/video_frame_scheduler.h"

#include "gfx/render_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace video {
namespace {

constexpr uint64_t kSchedulerSecond = 1000000; // the injected counter runs in microseconds
constexpr uint64_t kSchedulerMs = kSchedulerSecond / 1000;
constexpr uint64_t kSchedulerUptime = 3600 * kSchedulerSecond; // the counter has been running for an hour

struct FakeClock {
    uint64_t now = 0;
    TickSource source() {
        TickSource s;
        s.now = [](void* c) { return static_cast<FakeClock*>(c)->now; };
        s.context = this;
        s.ticksPerSecond = kSchedulerSecond;
        return s;
    }
};

// External frames owned by the test: the scheduler hands them back through the callback.
struct FrameBank {
    explicit FrameBank(size_t count) : frames(count), held(count) {
        for (size_t i = 0; i < count; ++i) {
            frames[i].returnCallback = [](void* user, VideoFrame* f) {
                FrameBank* bank = static_cast<FrameBank*>(user);
                bank->returned.push_back(f->frameNumber);
                bank->held[f->returnIndex] = false;
            };
            frames[i].returnUserData = this;
            frames[i].returnIndex = static_cast<uint32_t>(i);
        }
    }
    VideoFrame* frame(size_t i, uint64_t number, uint64_t presentation, uint64_t completion,
                      uint64_t decode) {
        VideoFrame& f = frames[i % frames.size()];
        EXPECT_FALSE(held[i % frames.size()]) << "frame " << i << ": its record is still with the scheduler";
        held[i % frames.size()] = true;
        f.frameNumber = number;
        f.presentationTime = presentation;
        f.completionTime = completion;
        f.decodeTime = decode;
        f.flags = VFF_PFrame;
        f.width = 64;
        f.height = 48;
        return &f;
    }
    std::vector<VideoFrame> frames;
    std::vector<bool> held;
    std::vector<uint64_t> returned;
};

struct Shown {
    uint64_t number;
    uint64_t at;
    uint64_t presentation;
};

// A stream at `interval` whose frames are decoded at decodeAt(k) (counter time) with presentation time
// presentAt(k); the main loop advances every 4 ms. Returns the pictures in the order they became current.
template<class PresentAt, class DecodeAt>
std::vector<Shown> run(FakeClock& clock, VideoFrameScheduler& scheduler, FrameBank& bank, uint64_t frames,
                       PresentAt presentAt, DecodeAt decodeAt) {
    std::vector<Shown> shown;
    std::vector<uint64_t> presentation(frames);
    uint64_t next = 0;
    const uint64_t steps = (decodeAt(frames - 1) - clock.now + 2 * kSchedulerSecond) / (4 * kSchedulerMs);
    for (uint64_t step = 0, t = clock.now; step < steps; ++step, t += 4 * kSchedulerMs) {
        while (next < frames && static_cast<int64_t>(decodeAt(next) - t) <= 0) {
            clock.now = decodeAt(next);
            presentation[next] = presentAt(next);
            scheduler.scheduleFrame(bank.frame(next, next, presentation[next], clock.now, clock.now), 1);
            ++next;
        }
        clock.now = t;
        if (scheduler.advanceScheduler(t)) {
            VideoFrame current;
            scheduler.copyCurrentFrame(current);
            shown.push_back({current.frameNumber, t, presentation[current.frameNumber]});
        }
    }
    return shown;
}

void expectInOrderWithoutLoss(const std::vector<Shown>& shown, uint64_t frames) {
    for (uint64_t i = 0; i < std::min<uint64_t>(frames, shown.size()); ++i) {
        ASSERT_EQ(shown[i].number, i) << "picture " << i << " shown out of order or lost";
    }
    ASSERT_EQ(shown.size(), frames);
}

// After the first second, the delay from presentation to display varies by less than `spread`.
void expectSteadyDelay(const std::vector<Shown>& shown, uint64_t spread, uint64_t maxDelay) {
    ASSERT_FALSE(shown.empty());
    int64_t low = INT64_MAX / 2;
    int64_t high = INT64_MIN / 2;
    for (const Shown& s : shown) {
        if (s.presentation - shown.front().presentation < kSchedulerSecond) {
            continue;
        }
        const int64_t delay = static_cast<int64_t>(s.at - s.presentation);
        low = std::min(low, delay);
        high = std::max(high, delay);
    }
    EXPECT_LT(uint64_t(high - low), spread);
    EXPECT_LT(high, int64_t(maxDelay));
    EXPECT_GT(low, -int64_t(10 * kSchedulerMs));
}

constexpr uint64_t kInterval = 40 * kSchedulerMs; // 25 pictures a second

TEST(VideoFrameScheduler, JitteredArrivalsAreShownInOrderAtAnEvenPace) {
    FakeClock clock{kSchedulerUptime};
    VideoFrameScheduler scheduler(clock.source());
    FrameBank bank(32);
    std::mt19937 random(7);
    std::vector<uint64_t> jitter(600);
    for (uint64_t& j : jitter) {
        j = random() % (30 * kSchedulerMs);
    }
    const uint64_t start = clock.now;
    auto presentAt = [&](uint64_t k) { return start + k * kInterval; };
    // Decode times stay in order: each frame completes no earlier than the one before.
    std::vector<uint64_t> decode(jitter.size());
    for (size_t k = 0; k < decode.size(); ++k) {
        decode[k] = std::max(presentAt(k) + jitter[k], k == 0 ? 0 : decode[k - 1]);
    }
    const auto shown =
        run(clock, scheduler, bank, decode.size(), presentAt, [&](uint64_t k) { return decode[k]; });
    expectInOrderWithoutLoss(shown, decode.size());
    // The 30 ms jitter is absorbed: display follows presentation with a steady delay (one 4 ms advance
    // step plus the rate adjustments), well under the re-base delay of 100 ms plus the jitter.
    expectSteadyDelay(shown, 30 * kSchedulerMs, 200 * kSchedulerMs);
}

TEST(VideoFrameScheduler, BurstsAreSpreadOverTheirPresentationTimes) {
    FakeClock clock{kSchedulerUptime};
    VideoFrameScheduler scheduler(clock.source());
    FrameBank bank(32);
    const uint64_t start = clock.now;
    auto presentAt = [&](uint64_t k) { return start + k * kInterval; };
    // Five pictures arrive together at the completion of the last of them.
    auto decodeAt = [&](uint64_t k) { return presentAt(k - k % 5 + 4) + 2 * kSchedulerMs; };
    const auto shown = run(clock, scheduler, bank, 400, presentAt, decodeAt);
    expectInOrderWithoutLoss(shown, 400);
    expectSteadyDelay(shown, 30 * kSchedulerMs, 400 * kSchedulerMs);
    for (size_t i = 30; i < shown.size(); ++i) {
        const uint64_t gap = shown[i].at - shown[i - 1].at;
        EXPECT_GT(gap, kInterval - 24 * kSchedulerMs) << "picture " << i;
        EXPECT_LT(gap, kInterval + 24 * kSchedulerMs) << "picture " << i;
    }
}

TEST(VideoFrameScheduler, CounterWrapAroundKeepsOrder) {
    FakeClock clock{UINT64_MAX -
                    3 * kSchedulerSecond}; // the counter and the presentation times wrap mid-stream
    VideoFrameScheduler scheduler(clock.source());
    FrameBank bank(32);
    const uint64_t start = clock.now;
    auto presentAt = [&](uint64_t k) { return start + k * kInterval; };
    auto decodeAt = [&](uint64_t k) { return presentAt(k) + 5 * kSchedulerMs + (k % 3) * 7 * kSchedulerMs; };
    const auto shown = run(clock, scheduler, bank, 250, presentAt, decodeAt);
    expectInOrderWithoutLoss(shown, 250);
    expectSteadyDelay(shown, 30 * kSchedulerMs, 200 * kSchedulerMs);
}

TEST(VideoFrameScheduler, CameraClockDriftIsFollowedWithoutBuildUp) {
    for (double drift : {0.98, 1.02}) {
        SCOPED_TRACE(drift);
        FakeClock clock{kSchedulerUptime};
        VideoFrameScheduler scheduler(clock.source());
        FrameBank bank(32);
        const uint64_t start = clock.now;
        // The camera stamps pictures 40 ms apart on its own clock; they arrive at the local rate times drift.
        auto presentAt = [&](uint64_t k) { return start + k * kInterval; };
        auto decodeAt = [&](uint64_t k) {
            return start + static_cast<uint64_t>(static_cast<double>(k * kInterval) * drift) +
                   10 * kSchedulerMs;
        };
        const uint64_t frames = 1500; // one minute
        const auto shown = run(clock, scheduler, bank, frames, presentAt, decodeAt);
        expectInOrderWithoutLoss(shown, frames);
        // The wait for display settles instead of growing with the drift: the last pictures wait no longer
        // than those in the middle of the run, and well under the one-second re-base tolerance.
        auto waitOf = [&](size_t i) { return static_cast<int64_t>(shown[i].at - decodeAt(i)); };
        for (size_t i = frames - 50; i < frames; ++i) {
            EXPECT_GE(waitOf(i), 0);
            EXPECT_LT(waitOf(i), int64_t(500 * kSchedulerMs));
            EXPECT_LT(waitOf(i), waitOf(i - frames / 2) + int64_t(40 * kSchedulerMs));
        }
        // Pictures that arrive early are shown faster (stream clock above 1), late ones slower.
        if (drift < 1.0) {
            EXPECT_GT(scheduler.rate(), 1.0);
        } else {
            EXPECT_LT(scheduler.rate(), 1.0);
        }
        EXPECT_GE(scheduler.rate(), 0.95);
        EXPECT_LE(scheduler.rate(), 1.05);
    }
}

TEST(VideoFrameScheduler, FirstPictureIsCurrentAtOnceAndLaterOnesWaitUntilDue) {
    FakeClock clock{kSchedulerUptime};
    VideoFrameScheduler scheduler(clock.source());
    FrameBank bank(4);
    scheduler.scheduleFrame(bank.frame(0, 0, clock.now + 500 * kSchedulerMs, clock.now, clock.now), 1);
    EXPECT_TRUE(scheduler.advanceScheduler(clock.now)); // at once, whatever its display time
    VideoFrame* second = bank.frame(1, 1, 0, 0, 0);
    second->flags |= VFF_Untimed;
    second->displayTime = clock.now + 100 * kSchedulerMs;
    scheduler.scheduleFrame(second, 1);
    EXPECT_FALSE(scheduler.advanceScheduler(clock.now + 91 * kSchedulerMs)); // 9 ms ahead: not yet
    EXPECT_TRUE(scheduler.advanceScheduler(clock.now + 93 * kSchedulerMs));  // 7 ms ahead: due
    EXPECT_EQ(bank.returned, std::vector<uint64_t>{0});
}

TEST(VideoFrameScheduler, OrderingFullListAndDiscontinuity) {
    FakeClock clock{kSchedulerUptime};
    VideoFrameScheduler scheduler(clock.source());
    FrameBank bank(20);
    auto untimed = [&](size_t i, uint64_t displayTime) {
        VideoFrame* f = bank.frame(i, i, 0, 0, 0);
        f->flags |= VFF_Untimed;
        f->displayTime = displayTime;
        return f;
    };
    // Equal display times: the later scheduled goes first; a wrapped (negative) time goes before all.
    scheduler.scheduleFrame(untimed(0, 100), 1);
    scheduler.scheduleFrame(untimed(1, 100), 1);
    scheduler.scheduleFrame(untimed(2, UINT64_MAX - 5), 1);
    std::vector<uint64_t> order;
    VideoFrame current;
    while (scheduler.advanceScheduler(UINT64_MAX - 100) || scheduler.advanceScheduler(200)) {
        scheduler.copyCurrentFrame(current);
        order.push_back(current.frameNumber);
    }
    EXPECT_EQ(order, (std::vector<uint64_t>{2, 1, 0}));

    // A 17th frame while 16 wait returns the earliest waiting one.
    bank.returned.clear();
    for (size_t i = 3; i < 20; ++i) {
        scheduler.scheduleFrame(untimed(i, 1000 + i), 1);
    }
    EXPECT_EQ(scheduler.scheduledCount(), 16u);
    EXPECT_EQ(bank.returned, std::vector<uint64_t>{3});

    // A discontinuity empties the list and queues the current picture for return at the next advance.
    bank.returned.clear();
    VideoFrame* cut = untimed(3, 5000);
    cut->flags |= VFF_Discontinuity;
    scheduler.scheduleFrame(cut, 1);
    EXPECT_EQ(scheduler.scheduledCount(), 1u);
    EXPECT_EQ(bank.returned.size(), 16u); // 4 to 19 returned; the current picture 0 is queued
    EXPECT_TRUE(scheduler.advanceScheduler(0));
    EXPECT_EQ(bank.returned.back(), 0u);
}

TEST(VideoFrameScheduler, ImmediateModeReportsEachArrivalOnce) {
    FakeClock clock{kSchedulerUptime};
    VideoFrameScheduler scheduler(clock.source());
    FrameBank bank(4);
    EXPECT_FALSE(scheduler.advanceScheduler(clock.now));
    scheduler.scheduleFrame(bank.frame(0, 0, 0, 0, 0), 0);
    scheduler.scheduleFrame(bank.frame(1, 1, 0, 0, 0), 0);
    EXPECT_EQ(scheduler.mode(), 0u);
    EXPECT_TRUE(scheduler.advanceScheduler(clock.now));
    EXPECT_FALSE(scheduler.advanceScheduler(clock.now));
    EXPECT_EQ(bank.returned, std::vector<uint64_t>{0}); // replaced, returned from the main thread
    VideoFrame current;
    ASSERT_TRUE(scheduler.copyCurrentFrame(current));
    EXPECT_EQ(current.frameNumber, 1u);
    EXPECT_EQ(scheduler.invalidateExternalFrames(nullptr, &bank), 1u);
    EXPECT_FALSE(scheduler.copyCurrentFrame(current));
}

TEST(VideoFrameScheduler, FrameTimingIsReadOncePerChange) {
    FakeClock clock{kSchedulerUptime};
    VideoFrameScheduler scheduler(clock.source());
    FrameBank bank(8);
    for (uint32_t k = 0; k < 5; ++k) {
        VideoFrame* f = bank.frame(k, k, clock.now, clock.now, clock.now);
        f->rtpTimestamp = 0xFFFFF000u + k * 3600; // wraps between the first and the second picture
        f->localTime = 1000000 + k * 3600;
        scheduler.scheduleFrame(f, 1);
    }
    FrameTiming timing;
    EXPECT_TRUE(scheduler.getFrameTiming(timing));
    EXPECT_FALSE(scheduler.getFrameTiming(timing));
    EXPECT_EQ(timing.framesCounted, 3u); // the first has no predecessor, the wrapped second is not counted
    EXPECT_EQ(timing.meanRtpInterval, 3600u);
    EXPECT_FLOAT_EQ(timing.clockRatio, 1.0f);
}

// The scheduler's own frames on the headless GL device, for the images they carry.
class SchedulerImages : public ::testing::Test {
protected:
    void SetUp() override {
        renderSystem = std::make_unique<testing_support::HeadlessRenderSystem>("kv-scheduler");
        ASSERT_NE(renderSystem->get(), nullptr);
    }
    void TearDown() override { renderSystem.reset(); }

    static std::vector<uint32_t> imagesOf(const VideoFrame& frame) {
        return {frame.texturePlane, frame.texturePlaneChroma, frame.texturePlaneCr};
    }

    std::unique_ptr<testing_support::HeadlessRenderSystem> renderSystem;
};

// A picture replaced on the screen was read by a conversion committed while it was shown: its images go to a
// new picture only after the render system has executed twice more, so that an upload into them never waits
// for that conversion; then they are used again rather than new ones made.
TEST_F(SchedulerImages, AReplacedPicturesImagesRestUntilTheRenderSystemHasExecutedTwice) {
    FakeClock clock{kSchedulerUptime};
    std::vector<uint32_t> shownImages;
    {
        VideoFrameScheduler scheduler(clock.source());
        VideoFrame* shown = scheduler.requestFrame(64, 48);
        ASSERT_NE(shown, nullptr);
        shownImages = imagesOf(*shown);
        scheduler.scheduleFrame(shown, kScheduleImmediate);
        ASSERT_TRUE(scheduler.advanceScheduler(clock.now));
        VideoFrame* next = scheduler.requestFrame(64, 48);
        ASSERT_NE(next, nullptr);
        scheduler.scheduleFrame(next, kScheduleImmediate);
        ASSERT_TRUE(scheduler.advanceScheduler(clock.now)); // the first picture is returned here

        std::vector<VideoFrame*> held;
        for (int executions = 0; executions <= 2; ++executions) {
            VideoFrame* frame = scheduler.requestFrame(64, 48);
            ASSERT_NE(frame, nullptr);
            held.push_back(frame);
            if (executions < 2) {
                EXPECT_NE(imagesOf(*frame), shownImages) << executions << " executions after the return";
            } else {
                EXPECT_EQ(imagesOf(*frame), shownImages) << "rested images are used again";
            }
            gfx::rsExecute();
        }
        for (VideoFrame* frame : held) {
            scheduler.returnFrame(frame);
        }
    }
}

} // namespace
} // namespace video
