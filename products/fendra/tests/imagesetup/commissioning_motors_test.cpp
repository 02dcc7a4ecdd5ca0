// Commissioning motors of simulated cameras: discovery, targets driven to the camera on the 40 ms tick of
// an injected clock with failed writes tried again, the stop and lens-control commands, and the set-up
// write of a tap or a dragged rectangle.

#include "imagesetup/commissioning_motors.h"

#include "support/camera_device_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using testing_support::CameraDeviceFixture;
using Bytes = std::vector<uint8_t>;

const Bytes kMotorLensTake{0x81, 0, 4, 0x04, 0xA0, 2, 0, 1};
const Bytes kMotorLensRelease{0x81, 0, 4, 0x04, 0xA0, 2, 0, 0};
const Bytes kMotorStopCommand{0x81, 0, 4, 0x06, 0x16, 2, 0, 1};

class CommissioningMotorsTest : public testing::Test {
protected:
    void TearDown() override { motors.reset(); }

    bool start(int host, bool withMotors, uint16_t flags = 0) {
        device = fixture.start(host, [&](camsim::CameraOptions& o) {
            o.imageSetup.lensFeatures = {0, 0, 0, 0x04, 0, 0, static_cast<uint8_t>(withMotors ? 1 : 0)};
            o.imageSetup.pan = {0, 10000, 5000};
            o.imageSetup.motorFlags = flags;
        });
        if (device == nullptr) {
            return false;
        }
        motors = std::make_unique<CommissioningMotors>(fixture.queue);
        motors->slidersChanged = [this](const CommissioningMotors::SliderUpdate& u) { updates.push_back(u); };
        motors->attach(&device->getClient());
        motors->activate();
        return fixture.pumpUntil([&] { return motors->features() != 0; }) &&
               (!withMotors || fixture.pumpUntil([&] { return motors->hasMotors(); }));
    }
    std::vector<Bytes> messages(uint32_t code = video::kIbrelRequestCode) {
        std::vector<Bytes> out;
        for (const camsim::WriteRecord& w : fixture.camera().writes()) {
            if (w.code == code) {
                out.push_back(w.payload);
            }
        }
        return out;
    }
    size_t count(const Bytes& message) {
        const std::vector<Bytes> all = messages();
        return static_cast<size_t>(std::count(all.begin(), all.end(), message));
    }
    // Idle, whether or not a status poll is under way (each tick starts one as soon as the last answered).
    bool idle() const { return (motors->state() & ~CommissioningMotors::kBusy) == CommissioningMotors::Idle; }
    // Runs ticks on the test's clock until `done`.
    bool tickUntil(const std::function<bool()>& done) {
        return fixture.pumpUntil([&] {
            now += CommissioningMotors::kTickMs + 1;
            motors->update(now);
            return done();
        });
    }

    // Drives pan to slider value 0.25 over 0 to 10000 with the camera refusing the first lens command and
    // target write.
    void driveWithARetry(int host, uint16_t flags, int32_t target, const Bytes& message) {
        ASSERT_TRUE(start(host, true, flags));
        ASSERT_TRUE(tickUntil([&] { return idle(); }));
        // The faults are armed only once nothing is in flight (the lens take of the discovery and the
        // status poll of the first tick answered): otherwise they could meet those requests instead of
        // the lens command and the target write, depending on how fast the camera's thread runs.
        ASSERT_TRUE(fixture.pumpUntil(
            [&] { return motors->state() == CommissioningMotors::Idle && count(kMotorLensTake) == 1; }));
        camsim::Fault fault;
        fault.kind = camsim::FaultKind::ErrorResult;
        fault.code = video::kIbrelRequestCode;
        fault.result = 0x70;
        fault.count = 2;
        fixture.camera().injectFault(fault);
        motors->onValueChanged(CommissioningMotors::Pan, 0.25f);
        EXPECT_EQ(motors->target(CommissioningMotors::Pan), target);
        EXPECT_TRUE(motors->settingsDirty);
        EXPECT_TRUE(motors->rereadSensorAfterMotors);
        ASSERT_TRUE(tickUntil([&] { return motors->current(CommissioningMotors::Pan) == target && idle(); }))
            << motors->current(CommissioningMotors::Pan) << " state " << motors->state();
        // The refused write left the camera as it was (the camera keeps only what it carried out): the
        // target was reached through the write of the next tick.
        EXPECT_EQ(count(message), 1u);
        bool sawMarker = false;
        for (const auto& u : updates) {
            sawMarker = sawMarker || u.marker[CommissioningMotors::Pan] >= 0;
        }
        EXPECT_TRUE(sawMarker); // the marker follows the pan while it moves
    }

    CameraDeviceFixture fixture;
    video::Device* device = nullptr;
    std::unique_ptr<CommissioningMotors> motors;
    std::vector<CommissioningMotors::SliderUpdate> updates;
    uint64_t now = 1000;
};

TEST_F(CommissioningMotorsTest, ACameraWithMotorsIsDiscoveredAndItsLensTaken) {
    ASSERT_TRUE(start(81, true));
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kMotorLensTake) == 1; }));
    EXPECT_EQ(motors->state(), CommissioningMotors::Querying);
    ASSERT_FALSE(updates.empty());
    const CommissioningMotors::SliderUpdate& u = updates.back();
    EXPECT_TRUE(u.discovered);
    EXPECT_TRUE(u.reinitialised);
    EXPECT_FALSE(u.axesEnabled);
    EXPECT_FLOAT_EQ(u.value[CommissioningMotors::Pan], 0.5f);
    EXPECT_FLOAT_EQ(u.step[CommissioningMotors::Pan], 87.266464f / 10000);
    EXPECT_EQ(motors->target(CommissioningMotors::Pan), 5000);

    // The first tick makes the motors idle, then polls.
    ASSERT_TRUE(tickUntil(
        [&] { return (motors->state() & ~CommissioningMotors::kBusy) == CommissioningMotors::Idle; }));
}

TEST_F(CommissioningMotorsTest, ACameraWithoutPanTiltAndRollHasNoMotors) {
    ASSERT_TRUE(start(82, false));
    EXPECT_FALSE(motors->hasMotors());
    EXPECT_EQ(motors->state(), CommissioningMotors::Querying | CommissioningMotors::kBusy);
    for (const Bytes& m : messages()) {
        EXPECT_NE(m[5], 11) << "no capability query"; // member 11: a maximum
    }
    motors->update(5000); // no ticks without motors
    motors->onRectangle(0.1f, 0.1f, 0.4f, 0.3f);
    motors->deactivate(false);
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kMotorLensRelease) == 1; }));
    EXPECT_TRUE(messages(kConfCommissionSetup).empty());
    EXPECT_EQ(count(kMotorStopCommand), 0u);
}

TEST_F(CommissioningMotorsTest, ATargetIsDrivenToTheCameraAndAFailedWriteIsTriedAgain) {
    driveWithARetry(83, 0, 2500, {0x81, 0, 4, 0x06, 0x11, 2, 0, 0, 0x09, 0xC4});
}

TEST_F(CommissioningMotorsTest, TheReversingFlagTurnsThePanSliderAround) {
    driveWithARetry(84, 2, 7500, {0x81, 0, 4, 0x06, 0x11, 2, 0, 0, 0x1D, 0x4C});
}

TEST_F(CommissioningMotorsTest, StopsAndLensControlOnLeavingAndOnReleasingAHold) {
    ASSERT_TRUE(start(85, true));
    motors->onValueChanged(CommissioningMotors::Tilt, 0.1f);
    motors->onHoldReleased(CommissioningMotors::Tilt);
    EXPECT_EQ(motors->pendingWrites(), 0u);
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kMotorStopCommand) == 1; }));

    motors->deactivate(true); // to the focus tab: lens control stays
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kMotorStopCommand) == 2; }));
    EXPECT_EQ(count(kMotorLensRelease), 0u);
    motors->deactivate(false);
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kMotorStopCommand) == 3; }));
    EXPECT_EQ(count(kMotorLensRelease), 1u);
}

TEST_F(CommissioningMotorsTest, TapsAndRectanglesSetUpTheView) {
    ASSERT_TRUE(start(86, true));
    motors->onRectangle(0.1f, 0.1f, 0.4f, 0.3f);
    motors->onTap(0.5f, 0.25f);
    ASSERT_TRUE(fixture.pumpUntil([&] { return messages(kConfCommissionSetup).size() == 2; }));
    const std::vector<Bytes> got = messages(kConfCommissionSetup);
    EXPECT_EQ(got[0],
              (Bytes{0, 0, 0, 0, 0, 0, 0x0C, 0xCC, 0, 0, 0x0C, 0xCC, 0, 0, 0x33, 0x33, 0, 0, 0x26, 0x66}));
    EXPECT_EQ(got[0], CommissioningMotors::commissionSetupPayload(0.1f, 0.1f, 0.4f, 0.3f));
    EXPECT_EQ(got[1], (Bytes{0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x20, 0, 0, 0, 0x40, 0, 0, 0, 0x20, 0}));
    ASSERT_TRUE(fixture.pumpUntil([&] { return motors->settingsDirty; }));
    EXPECT_TRUE(motors->rereadSensorAfterMotors);
}

} // namespace
