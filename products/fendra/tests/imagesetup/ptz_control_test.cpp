// Steering a simulated pan-tilt-zoom camera: the bytes of every kind of message, the 40 ms pacing on an
// injected clock, the head following a held joystick, and the target of a tap on the picture.

#include "imagesetup/ptz_control.h"

#include "support/camera_device_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using testing_support::CameraDeviceFixture;
using Bytes = std::vector<uint8_t>;

class PtzControlTest : public testing::Test {
protected:
    void SetUp() override {
        device = fixture.start(71, [](camsim::CameraOptions& o) { o.ptz = true; });
        ASSERT_NE(device, nullptr);
        control.setClient(&device->getClient());
        fixture.camera().clearWrites();
    }
    std::vector<Bytes> received() {
        std::vector<Bytes> out;
        for (const camsim::WriteRecord& w : fixture.camera().writes()) {
            if (w.code == video::kIbrelRequestCode) {
                out.push_back(w.payload);
            }
        }
        return out;
    }
    // Waits until the camera received `count` messages and returns them.
    std::vector<Bytes> waitFor(size_t count) {
        fixture.pumpUntil([&] { return received().size() >= count; });
        return received();
    }
    static Bytes pending(const PtzControl& c) {
        return Bytes(c.message().data(), c.message().data() + c.message().size());
    }

    CameraDeviceFixture fixture;
    video::Device* device = nullptr;
    PtzControl control;
};

const Bytes kPtzStop{0x80, 0x00, 0x06, 0x01, 0x10, 0x85, 0x00, 0x00, 0x00};

TEST_F(PtzControlTest, EveryInputBuildsItsMessage) {
    struct Case {
        const char* name;
        void (*act)(PtzControl&);
        Bytes bytes;
    };
    const Case cases[] = {
        {"pad straight up",
         [](PtzControl& c) { c.onPadMoved(0, -1); },
         {0x80, 0, 6, 1, 0x10, 0x85, 0x00, 0x8F, 0}},
        {"pad full right",
         [](PtzControl& c) { c.onPadMoved(1, 0); },
         {0x80, 0, 6, 1, 0x10, 0x85, 0x8F, 0x00, 0}},
        {"pad full left",
         [](PtzControl& c) { c.onPadMoved(-1, 0); },
         {0x80, 0, 6, 1, 0x10, 0x85, 0x0F, 0x00, 0}},
        {"pad barely moved",
         [](PtzControl& c) { c.onPadMoved(0.01f, 0); },
         {0x80, 0, 6, 1, 0x10, 0x85, 0x81, 0, 0}},
        {"pad released", [](PtzControl& c) { c.onPadMoved(0, 0); }, kPtzStop},
        {"zoom bar up", [](PtzControl& c) { c.onZoomMoved(-1); }, {0x80, 0, 6, 1, 0x10, 0x85, 0, 0, 0x87}},
        {"step left", [](PtzControl& c) { c.onStep(1); }, {0x80, 0, 6, 1, 0x10, 0x88, 0x03, 0, 0}},
        {"step up", [](PtzControl& c) { c.onStep(3); }, {0x80, 0, 6, 1, 0x10, 0x88, 0, 0x83, 0}},
        {"step zoom in", [](PtzControl& c) { c.onStep(5); }, {0x80, 0, 6, 1, 0x10, 0x88, 0, 0, 0x81}},
        {"wheel away", [](PtzControl& c) { c.onWheel(0.3f); }, {0x80, 0, 6, 1, 0x10, 0x88, 0, 0, 0x87}},
        {"wheel towards", [](PtzControl& c) { c.onWheel(-0.3f); }, {0x80, 0, 6, 1, 0x10, 0x88, 0, 0, 0x07}},
        {"tap without lens",
         [](PtzControl& c) { c.onTap(0.5f, 0.5f, {}); },
         {0x80, 0, 6, 0x40, 0x71, 2, 0x13, 0x88, 0x13, 0x88}},
    };
    uint64_t now = 1000;
    size_t count = 0;
    for (const Case& c : cases) {
        c.act(control);
        EXPECT_EQ(pending(control), c.bytes) << c.name;
        ASSERT_TRUE(control.update(now)) << c.name;
        now += 41;
        ++count;
    }
    const std::vector<Bytes> got = waitFor(count);
    ASSERT_EQ(got.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(got[i], cases[i].bytes) << cases[i].name;
    }
}

TEST_F(PtzControlTest, MessagesArePacedAndTheNewestWins) {
    control.activate(); // the stop goes out at once and stays pending
    ASSERT_EQ(waitFor(1).size(), 1u);
    EXPECT_TRUE(control.update(0));
    control.onPadMoved(1, 0);
    EXPECT_FALSE(control.update(40)); // not more than 40 ms since the last send
    control.onPadMoved(0, 1);
    EXPECT_FALSE(control.update(20));
    EXPECT_TRUE(control.update(41));
    EXPECT_FALSE(control.update(200)); // nothing pending
    control.deactivate();              // the stop goes out at once, not paced
    const std::vector<Bytes> got = waitFor(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], kPtzStop);
    EXPECT_EQ(got[1], kPtzStop);
    EXPECT_EQ(got[2], (Bytes{0x80, 0, 6, 1, 0x10, 0x85, 0, 0x0F, 0})); // screen down is tilt down
    EXPECT_EQ(got[3], kPtzStop);
    EXPECT_FALSE(control.hasPending());
}

TEST_F(PtzControlTest, AHeldPadTurnsTheCameraAndTheReleaseStopsIt) {
    const camsim::PtzPosition start = fixture.camera().ptzPosition();
    control.onPadMoved(1, 0);
    ASSERT_TRUE(control.update(0));
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.camera().ptzPosition().pan != start.pan; }));
    control.onPadMoved(0, 0);
    ASSERT_TRUE(control.update(100));
    ASSERT_TRUE(fixture.pumpUntil([&] { return received().size() >= 2; }));
    const camsim::PtzPosition stopped = fixture.camera().ptzPosition();
    // Another message later: by the time the camera took it, the head still stands where it stopped.
    control.onZoomMoved(0);
    ASSERT_TRUE(control.update(200));
    ASSERT_TRUE(fixture.pumpUntil([&] { return received().size() >= 3; }));
    EXPECT_EQ(fixture.camera().ptzPosition().pan, stopped.pan);
    EXPECT_NE(stopped.pan, start.pan);
}

// The frame's position runs the other way round from the commands of a camera in its normal orientation; an
// inverted camera takes them as they are. Mirrored and rotated pictures turn the tap around.
TEST(PtzTapTest, ATapAimsTheCameraAtThePoint) {
    constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
    struct Case {
        const char* name;
        float a;
        int32_t mode;
        int32_t kind;
        float pan; // expected, or NaN: compare with the mirrored case below
        float tilt;
    };
    const Case cases[] = {
        {"centre, normal", 0.5f, 0, 1, kTwoPi - 0.7f, 0.3f},
        {"centre, rotated 180", 0.5f, 4, 1, kTwoPi - 0.7f, 0.3f},
        {"centre, inverted camera", 0.5f, 0, 2, 0.7f, -0.3f},
        {"centre, no settings", 0.5f, -1, 0, kTwoPi - 0.7f, 0.3f},
    };
    auto target = [](float a, int32_t mode, int32_t kind, float& pan, float& tilt) {
        PtzControl::TapView view;
        view.hasPosition = view.hasLens = true;
        view.pan = 0.7f;
        view.tilt = -0.3f;
        view.fieldOfView = 0.8f;
        view.width = 1920;
        view.height = 1080;
        view.mode = mode;
        view.orientationKind = kind;
        PtzControl::tapTarget(a, 0.5f, view, pan, tilt);
    };
    for (const Case& c : cases) {
        float pan = 0;
        float tilt = 0;
        target(c.a, c.mode, c.kind, pan, tilt);
        EXPECT_NEAR(pan, c.pan, 1e-4) << c.name;
        EXPECT_NEAR(tilt, c.tilt, 1e-4) << c.name;
    }
    // Right of the centre turns one way; the same tap on a mirrored picture turns the other way as far.
    float right = 0;
    float mirrored = 0;
    float tilt = 0;
    target(0.75f, 0, 1, right, tilt);
    target(0.75f, 1, 1, mirrored, tilt);
    const float centre = kTwoPi - 0.7f;
    EXPECT_GT(std::fabs(right - centre), 0.1f);
    EXPECT_NEAR(right - centre, centre - mirrored, 1e-3);
}

} // namespace
