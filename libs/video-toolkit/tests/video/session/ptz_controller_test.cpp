// Pan-tilt-zoom and regions of interest: the messages the controllers build, the 41 ms send pacing, and the
// whole path from a video object to the simulated camera's head and region store.
#include "support/session_fixture.h"
#include "sys/clock.h"
#include "video/session/tarsel_video_session.h"
#include "video/session/voq_ptz_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace video {
namespace {

using camsim::VideoCodec;
using testing_support::SessionFixture;
using testing_support::smallLine;

constexpr float kPtzControllerPi = 3.14159265f;

std::vector<uint8_t> pendingBytes(const VoqPtzController& ptz) {
    const IbrelMessageBuffer& b = ptz.pendingMessage();
    return {b.data(), b.data() + b.size()};
}

// The value bytes after the six-byte Ibrel header.
std::vector<uint8_t> valueBytes(const VoqPtzController& ptz) {
    std::vector<uint8_t> all = pendingBytes(ptz);
    return {all.begin() + 6, all.end()};
}

struct MotionCase {
    const char* name;
    bool continuous;
    float pan, tilt, zoom;
    std::vector<uint8_t> expected;
};

TEST(PtzController, MotionMessagesEncodeSpeedsAndDegrees) {
    const MotionCase cases[] = {
        {"speeds", true, 0.5f, -1.0f, 0.2f, {0x87, 0x0F, 0x81}},
        {"speeds clamp", true, 3.0f, 0.0f, -2.0f, {0x8F, 0x00, 0x07}},
        {"degrees clamp at 127", false, 200.0f / 57.29578f, -10.0f / 57.29578f, 0.35f, {0xFF, 0x09, 0x83}},
    };
    for (const MotionCase& c : cases) {
        VoqPtzController ptz(nullptr, nullptr, nullptr, 1);
        if (c.continuous) {
            ptz.moveContinuous(c.pan, c.tilt, c.zoom, false);
        } else {
            ptz.moveAbsolute(c.pan, c.tilt, c.zoom, false);
        }
        const std::vector<uint8_t> all = pendingBytes(ptz);
        ASSERT_EQ(all.size(), 9u) << c.name;
        EXPECT_EQ(all[0], 0x80) << c.name;
        EXPECT_EQ(all[4], 0x10) << c.name << ": motion object 0x0110";
        EXPECT_EQ(all[5], c.continuous ? 0x85 : 0x89) << c.name;
        EXPECT_EQ(valueBytes(ptz), c.expected) << c.name;
        EXPECT_EQ(ptz.pendingCode(), 0x09A50C31u);
    }
}

TEST(PtzController, RepeatedMovesAreSkippedOnlyWhenAsked) {
    VoqPtzController ptz(nullptr, nullptr, nullptr, 1);
    ptz.moveAbsolute(0.1f, 0.2f, 0.3f, false);
    ptz.update(sys::millisecondsToTicks(1000));
    ASSERT_EQ(ptz.pendingCode(), 0u);
    ptz.moveAbsolute(0.10001f, 0.2f, 0.3f, true);
    EXPECT_EQ(ptz.pendingCode(), 0u) << "within 0.0001 of the last absolute move";
    ptz.moveAbsolute(0.1f, 0.2f, 0.3f, false);
    EXPECT_NE(ptz.pendingCode(), 0u);
    float pan = 0, tilt = 0, zoom = 0;
    ASSERT_TRUE(ptz.getLastAbsolute(pan, tilt, zoom));
    EXPECT_FLOAT_EQ(tilt, 0.2f);
}

TEST(PtzController, OnlyTheNewestMessageGoesOutAtMostEvery41Milliseconds) {
    VoqPtzController ptz(nullptr, nullptr, nullptr, 1);
    const uint64_t start = sys::millisecondsToTicks(10000);
    ptz.moveContinuous(1.0f, 0, 0, false);
    ptz.update(start);
    EXPECT_EQ(ptz.pendingCode(), 0u) << "the first message goes out at once";
    ptz.moveContinuous(0.5f, 0, 0, false);
    ptz.moveContinuous(0.2f, 0, 0, false);
    ptz.update(start + sys::millisecondsToTicks(40));
    EXPECT_NE(ptz.pendingCode(), 0u) << "40 ms after the last send is too early";
    EXPECT_EQ(valueBytes(ptz)[0], 0x83) << "the second move replaced the first";
    ptz.update(start + sys::millisecondsToTicks(41));
    EXPECT_EQ(ptz.pendingCode(), 0u);
}

TEST(PtzController, PresetsOutsideTheSixteenAreRefused) {
    VoqPtzController ptz(nullptr, nullptr, nullptr, 1);
    PtzPreset preset;
    EXPECT_FALSE(ptz.getPreset(16, preset));
    EXPECT_TRUE(ptz.getPreset(15, preset));
    EXPECT_EQ(ptz.getPresetCount(), 16u);
    ptz.storePreset(16);
    EXPECT_FALSE(ptz.isPresetStored(16));
    ptz.storePreset(2);
    EXPECT_TRUE(ptz.isPresetStored(2));
    ptz.setPresetName(2, u"A name longer than twenty units");
    EXPECT_EQ(std::u16string(ptz.getPresetName(2)), u"A name longer than t");
    ptz.clearPreset(2);
    EXPECT_FALSE(ptz.isPresetStored(2));
}

struct PresetReport {
    struct Entry {
        uint32_t index;
        std::u16string name;
        uint8_t stored;
        bool end;
    };
    std::vector<Entry> entries;
    static void listener(void* user, uint32_t index, const char16_t* name, float, float, uint8_t stored) {
        static_cast<PresetReport*>(user)->entries.push_back(
            {index, name != nullptr ? name : u"", stored, name == nullptr});
    }
};

class PtzSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = f_.addCamera(90, {smallLine(VideoCodec::H264)}, 1, [](camsim::CameraOptions& o) {
            o.ptz = true;
            o.regionsOfInterest = true;
        });
        ASSERT_NE(device_, nullptr);
        video_ = f_.connect(device_);
        video_->selectStream(0, StreamSelection{});
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(f_.waitForPicture(video_, w, h));
    }

    bool waitForPosition(uint16_t pan, uint16_t tilt, uint16_t zoom) {
        return f_.runUntil([&] {
            const camsim::PtzPosition p = f_.camera().ptzPosition();
            return p.pan == pan && p.tilt == tilt && p.zoom == zoom;
        });
    }

    std::vector<camsim::WriteRecord> roiWrites() {
        std::vector<camsim::WriteRecord> out;
        for (const auto& w : f_.camera().writes()) {
            if (w.code == VoqRegionOfInterestController::kRoiRequestCode) {
                out.push_back(w);
            }
        }
        return out;
    }

    SessionFixture f_;
    Device* device_ = nullptr;
    IVideo* video_ = nullptr;
};

TEST_F(PtzSessionTest, PositionsReachTheHeadAndTiltEndsMapToTheRange) {
    auto* ptz = static_cast<VoqPtzController*>(getVideoSession(video_)->getPtzController());
    ASSERT_NE(ptz, nullptr);
    ASSERT_TRUE(f_.runUntil([&] { return ptz->nativeOrientation() == 1; })) << "the orientation answer";
    video_->ptzMoveToPosition(kPtzControllerPi / 2, -kPtzControllerPi / 2, 2.0f, 0, false, false);
    EXPECT_TRUE(waitForPosition(9000, 0, 200));
    video_->ptzMoveToPosition(kPtzControllerPi, kPtzControllerPi / 2, 3.0f, kPtzPositionNoZoom, false, false);
    EXPECT_TRUE(waitForPosition(18000, 18000, 200)) << "no-zoom keeps the zoom";
}

TEST_F(PtzSessionTest, ContinuousMoveTurnsTheHeadUntilStopped) {
    video_->ptzMoveToPosition(0, 0, 1.0f, 0, false, false);
    ASSERT_TRUE(waitForPosition(0, 9000, 100));
    video_->ptzMoveContinuous(1.0f, 0, 0, true);
    ASSERT_TRUE(f_.runUntil([&] { return f_.camera().ptzPosition().pan >= 1000; }));
    video_->ptzMoveContinuous(0, 0, 0, true);
    ASSERT_TRUE(f_.runUntil([&] {
        const uint16_t a = f_.camera().ptzPosition().pan;
        f_.runUntil([] { return false; }, std::chrono::milliseconds(100));
        return f_.camera().ptzPosition().pan == a;
    })) << "the head stops";
}

TEST_F(PtzSessionTest, StoredAndNamedPresetComesBackInTheReport) {
    PresetReport report;
    video_->setPtzListener(PresetReport::listener, &report);
    video_->ptzMoveToPosition(kPtzControllerPi / 4, 0, 1.0f, 0, false, false);
    ASSERT_TRUE(waitForPosition(4500, 9000, 100));
    video_->ptzStorePreset(3);
    video_->ptzSetPresetName(3, u"Gate");
    ASSERT_TRUE(f_.runUntil([&] { return f_.camera().requestCount(0x09A50C31) >= 3; }));
    ASSERT_TRUE(video_->ptzRefreshPresets());
    ASSERT_TRUE(f_.runUntil([&] { return report.entries.size() == 17; }));
    EXPECT_TRUE(report.entries.back().end);
    EXPECT_EQ(report.entries[3].name, u"Gate");
    EXPECT_EQ(report.entries[3].stored, 1);
    EXPECT_EQ(report.entries[4].stored, 0);

    video_->ptzMoveToPosition(0, 0, 1.0f, 0, false, false);
    ASSERT_TRUE(waitForPosition(0, 9000, 100));
    video_->ptzGotoPreset(3);
    EXPECT_TRUE(waitForPosition(4500, 9000, 100));
}

TEST_F(PtzSessionTest, RegionGoesToTheCameraAndATooSmallOneFails) {
    const RegionOfInterest half{{0.25f, 0.25f, 0.5f, 0.5f}};
    ASSERT_TRUE(video_->setRegionOfInterest(half, true, 0));
    ASSERT_TRUE(f_.runUntil([&] { return roiWrites().size() == 1; }));
    const camsim::WriteRecord w = roiWrites()[0];
    EXPECT_EQ(w.numeric, 1) << "region number = index + 1";
    EXPECT_EQ(w.payload, (camsim::Bytes{0x20, 0x00, 0x20, 0x00, 0x40, 0x00, 0x40, 0x00}));
    EXPECT_FLOAT_EQ(video_->getRegionOfInterest(0).values[2], 0.5f);

    // Only the fourth value differs from what the camera confirmed: nothing is sent.
    auto* roi =
        static_cast<VoqRegionOfInterestController*>(getVideoSession(video_)->getRegionOfInterestController());
    ASSERT_TRUE(f_.runUntil([&] { return roi->regionState(0) == 0; }));
    EXPECT_TRUE(video_->setRegionOfInterest({{0.25f, 0.25f, 0.5f, 0.9f}}, false, 0));
    EXPECT_EQ(roi->regionState(0), 0);

    // The camera answers a width below 1/32 with 0x8000: the region is failed until cleared.
    EXPECT_TRUE(video_->setRegionOfInterest({{0.5f, 0.5f, 0.01f, 0.01f}}, false, 0));
    ASSERT_TRUE(f_.runUntil([&] { return roi->regionFailed(0); }));
    EXPECT_FALSE(video_->setRegionOfInterest({{0.5f, 0.5f, 0.3f, 0.3f}}, false, 0));
    EXPECT_EQ(roiWrites().size(), 2u);
    EXPECT_TRUE(video_->setRegionOfInterest({{0.5f, 0.5f, 0.3f, 0.3f}}, true, 0));
    EXPECT_TRUE(f_.runUntil([&] { return roiWrites().size() == 3; }));
}

} // namespace
} // namespace video
