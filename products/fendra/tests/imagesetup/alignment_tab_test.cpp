// The alignment tab against a simulated pan-tilt-zoom camera: the joystick steering the head with the
// messages paced on an injected clock, a pre-position saved, listed and recalled, the stop sent when the tab
// is left, and a camera that answers nothing. The positioning section follows published settings; the
// gesture layer of the video tells taps from rectangles.

#include "imagesetup/view_view_controller.h"

#include "imagesetup/focus_view_controller.h"

#include "support/camera_device_fixture.h"
#include "ui/drop_down_list.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

using testing_support::CameraDeviceFixture;
using Bytes = std::vector<uint8_t>;

const Bytes kAlignStop{0x80, 0x00, 0x06, 0x01, 0x10, 0x85, 0x00, 0x00, 0x00};

// The orientation write of pan, tilt and roll in degrees.
Bytes alignOrientation(std::initializer_list<float> degrees) {
    Bytes out{0, 16, 0, 2};
    for (float angle : degrees) {
        const uint32_t wire = DeviceSettings::angleToWire(angle);
        out.insert(out.end(), {static_cast<uint8_t>(wire >> 24), static_cast<uint8_t>(wire >> 16),
                               static_cast<uint8_t>(wire >> 8), static_cast<uint8_t>(wire)});
    }
    return out;
}

class AlignmentTabTest : public testing::Test {
protected:
    void TearDown() override { tab.reset(); }

    bool start(int host) {
        device = fixture.start(host, [](camsim::CameraOptions& o) { o.ptz = true; });
        if (device == nullptr) {
            return false;
        }
        fixture.camera().clearWrites();
        tab = std::make_unique<ViewViewController>(ImageSetupTabServices{fixture.queue, nullptr}, nullptr);
        (void)tab->getView();
        tab->attach(device);
        tab->viewWillAppear(nullptr, nullptr);
        return true;
    }
    std::vector<Bytes> received() {
        std::vector<Bytes> out;
        for (const camsim::WriteRecord& w : fixture.camera().writes()) {
            if (w.code == video::kIbrelRequestCode && !w.payload.empty() && w.payload[0] == 0x80) {
                out.push_back(w.payload);
            }
        }
        return out;
    }
    size_t count(const Bytes& message) {
        const std::vector<Bytes> all = received();
        return static_cast<size_t>(std::count(all.begin(), all.end(), message));
    }
    // One frame of the tab on the test's clock.
    void frame(uint64_t ms) {
        now += ms;
        tab->onRunLoopUpdate(static_cast<uint32_t>(ms), now);
    }
    // The pad's knob dragged to (dx, dy) of the pad radius from its centre.
    void dragPad(float dx, float dy) {
        OnscreenJoystick& j = *tab->joystick();
        const UISize size = j.getSize();
        const float r = size.height / 2;
        const float padLeft = (size.width - (size.height + OnscreenJoystick::kZoomBarWidth)) / 2;
        j.hitTest({padLeft + r + dx * r, r + dy * r}, true, OnscreenJoystick::Pad, ui::UIPointerDevice{});
    }

    CameraDeviceFixture fixture;
    video::Device* device = nullptr;
    std::unique_ptr<ViewViewController> tab;
    uint64_t now = 1000;
};

TEST_F(AlignmentTabTest, JoystickSteersTheHeadAndAPrePositionIsSavedAndRecalled) {
    ASSERT_TRUE(start(101));
    ASSERT_TRUE(tab->isPtz());
    EXPECT_TRUE(tab->ptzControlsVisible());
    // Showing the tab stops the head at once.
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kAlignStop) == 1; }));
    // The pre-positions arrive: sixteen slots, the unnamed ones as "- Slot n -".
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->prePositionCount() == 16; }));
    EXPECT_EQ(tab->prePositionText(2), u"- Slot 3 -");

    // Full deflection to the right: pan byte 0x8F. Two moves within 40 ms send only the newer one.
    frame(50);
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kAlignStop) == 2; })) << "the stop repeated once";
    fixture.camera().clearWrites();
    dragPad(0.5f, 0);
    dragPad(1, 0);
    frame(20);
    EXPECT_TRUE(tab->ptz().hasPending()) << "20 ms after the last send: held back";
    frame(30);
    const Bytes right{0x80, 0, 6, 1, 0x10, 0x85, 0x8F, 0, 0};
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(right) == 1; }));
    EXPECT_EQ(received().size(), 1u) << "the half deflection never went out";
    const uint16_t panBefore = fixture.camera().ptzPosition().pan;
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.camera().ptzPosition().pan != panBefore; }));
    // Releasing springs the knob back: the stop follows on the next frame.
    tab->joystick()->recenter();
    frame(50);
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kAlignStop) == 1; }));

    // Slot 3 saved under a title, listed with it.
    tab->pickPrePosition(2);
    EXPECT_EQ(tab->prePositionTitle(), u"Slot 3");
    tab->presetTitleField()->setText(u"Gate", false);
    const camsim::PtzPosition saved = fixture.camera().ptzPosition();
    tab->savePrePosition();
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->prePositionText(2) == u"Gate"; }));

    // The head moves away; going to the slot brings it back.
    dragPad(-1, 0);
    frame(50);
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.camera().ptzPosition().pan != saved.pan; }));
    tab->joystick()->recenter();
    frame(50);
    fixture.camera().clearWrites();
    tab->gotoPrePosition();
    ASSERT_TRUE(fixture.pumpUntil([&] {
        return count({0x80, 0, 6, 0x20, 0x20, 0x81}) == 1;
    })) << testing::PrintToString(received());
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.camera().ptzPosition().pan == saved.pan; }, 10s))
        << fixture.camera().ptzPosition().pan << " saved " << saved.pan;
    EXPECT_TRUE(tab->presetTitleField()->isEmpty());

    // Leaving while the pad is held stops the head at once, without waiting for a frame.
    dragPad(0, -1);
    fixture.camera().clearWrites();
    tab->viewWillDisappear(nullptr);
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kAlignStop) == 1; }));
    EXPECT_FALSE(tab->ptzControlsVisible());
}

TEST_F(AlignmentTabTest, SilentCameraStillGetsItsMessagesAndTheTabLeavesCleanly) {
    ASSERT_TRUE(start(102));
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->prePositionCount() == 16; }));
    tab->viewWillDisappear(nullptr);
    camsim::Fault stall;
    stall.kind = camsim::FaultKind::Stall;
    stall.code = video::kIbrelRequestCode;
    fixture.camera().injectFault(stall);
    const int before = fixture.camera().requestCount(video::kIbrelRequestCode);
    tab->viewWillAppear(nullptr, nullptr);
    ASSERT_TRUE(
        fixture.pumpUntil([&] { return fixture.camera().requestCount(video::kIbrelRequestCode) > before; }));
    dragPad(1, 0);
    frame(50);
    EXPECT_FALSE(tab->ptz().hasPending()) << "sent, though never answered";
    tab->viewWillDisappear(nullptr);
    tab->detach();
    tab.reset();
    fixture.pumpUntil([] { return true; });
}

TEST_F(AlignmentTabTest, MotorCameraShowsCommissioningControlsAndSetsUpADraggedRectangle) {
    device = fixture.start(103, [](camsim::CameraOptions& o) {
        o.imageSetup.lensFeatures = {0, 0, 0, 0x04, 0, 0, 1};
        o.imageSetup.pan = {0, 10000, 5000};
    });
    ASSERT_NE(device, nullptr);
    DeviceSettings settings(fixture.queue);
    tab = std::make_unique<ViewViewController>(ImageSetupTabServices{fixture.queue, nullptr}, &settings);
    (void)tab->getView();
    tab->attach(device);
    tab->viewWillAppear(nullptr, nullptr);
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->motors().hasMotors() && tab->commissioningVisible(); }));
    EXPECT_FALSE(tab->ptzControlsVisible());
    EXPECT_TRUE(tab->tapLayer().rectanglesEnabled);

    // The (0.1, 0.1)-(0.4, 0.3) drag becomes the commissioning set-up 0, 3276, 3276, 13107, 9830.
    fixture.camera().clearWrites();
    tab->onVideoRectangle(0.1f, 0.1f, 0.4f, 0.3f);
    const Bytes setup{0, 0, 0, 0, 0, 0, 0x0C, 0xCC, 0, 0, 0x0C, 0xCC, 0, 0, 0x33, 0x33, 0, 0, 0x26, 0x66};
    ASSERT_TRUE(fixture.pumpUntil([&] {
        const auto writes = fixture.camera().writes();
        return std::any_of(writes.begin(), writes.end(), [&](const camsim::WriteRecord& w) {
            return w.code == kConfCommissionSetup && w.payload == setup;
        });
    }));
    EXPECT_TRUE(tab->settingsDirty());

    // Moving on to the focus tab keeps the lens and reads the settings the set-up may have changed.
    FocusViewController focus(ImageSetupTabServices{fixture.queue, nullptr});
    tab->viewWillDisappear(&focus);
    EXPECT_TRUE(settings.isReading());
    EXPECT_FALSE(tab->settingsDirty());
    ASSERT_TRUE(fixture.pumpUntil([&] { return settings.getState() != nullptr; }));
    const Bytes release{0x81, 0, 4, 0x04, 0xA0, 2, 0, 0};
    const auto writes = fixture.camera().writes();
    EXPECT_TRUE(std::none_of(writes.begin(), writes.end(),
                             [&](const camsim::WriteRecord& w) { return w.payload == release; }));
    tab->detach();
    tab.reset();
}

// On a camera with commissioning motors the wheel on the video moves the zoom slider a tenth of its range:
// turning it forward zooms in, back zooms out, and each turn sets the zoom target the next tick writes.
TEST_F(AlignmentTabTest, TheWheelOnTheVideoOfAMotorCameraSetsTheZoomTarget) {
    device = fixture.start(108, [](camsim::CameraOptions& o) {
        o.imageSetup.lensFeatures = {0, 0, 0, 0x04, 0, 0, 1};
        o.imageSetup.zoom = {0, 4000, 2000};
    });
    ASSERT_NE(device, nullptr);
    tab = std::make_unique<ViewViewController>(ImageSetupTabServices{fixture.queue, nullptr}, nullptr);
    (void)tab->getView();
    tab->attach(device);
    tab->viewWillAppear(nullptr, nullptr);
    ASSERT_TRUE(fixture.pumpUntil([&] {
        frame(50);
        return tab->motors().hasMotors() && tab->commissioningVisible();
    }));
    struct Case {
        const char* name;
        float delta;
        Bytes write;
        int32_t zoom;
    };
    const Case cases[] = {
        {"forward zooms in", 1, {0x81, 0, 4, 0x04, 0xE1, 2, 0x09, 0x60}, 2400},
        {"back zooms out", -1, {0x81, 0, 4, 0x04, 0xE1, 2, 0x07, 0xD0}, 2000},
    };
    for (const Case& c : cases) {
        fixture.camera().clearWrites();
        tab->onVideoWheel(c.delta);
        EXPECT_TRUE(fixture.pumpUntil([&] {
            frame(50);
            const auto writes = fixture.camera().writes();
            return std::any_of(writes.begin(), writes.end(),
                               [&](const camsim::WriteRecord& w) { return w.payload == c.write; });
        })) << c.name;
        // The motor reaches the target before the next turn.
        EXPECT_TRUE(fixture.pumpUntil([&] {
            frame(50);
            return fixture.camera().lensAxisPosition(0x04E1) == c.zoom;
        })) << c.name;
    }
    EXPECT_FALSE(tab->ptzControlsVisible());
    tab->detach();
    tab.reset();
}

TEST_F(AlignmentTabTest, HeightIsWrittenInMetresOnlyWhenItChanged) {
    ASSERT_TRUE(start(104));
    DeviceSettings settings(fixture.queue);
    ASSERT_TRUE(settings.readSettings(device));
    ASSERT_TRUE(fixture.pumpUntil([&] { return settings.getState() != nullptr && !settings.isReading(); }));
    ViewViewController positioning(ImageSetupTabServices{fixture.queue, nullptr}, &settings);
    (void)positioning.getView();
    positioning.attach(device);
    DeviceSettings::State state = *settings.getState();
    state.heightSupported = true;
    state.surroundingKind = 2;
    state.height = 2.5f;
    *settings.getMutableState() = state;
    positioning.onSettingsChanged(settings.getState());
    EXPECT_EQ(std::u16string(positioning.heightField()->getText()), u"2.50");

    auto heightWrites = [&] {
        std::vector<Bytes> out;
        for (const camsim::WriteRecord& w : fixture.camera().writes()) {
            if (w.code == kConfCameraSurroundingWrite) {
                out.push_back(w.payload);
            }
        }
        return out;
    };
    fixture.camera().clearWrites();
    positioning.enterHeight(u"2,50");
    positioning.enterHeight(u"3,5");
    ASSERT_TRUE(fixture.pumpUntil([&] { return heightWrites().size() == 1; }));
    EXPECT_EQ(heightWrites()[0], (Bytes{0, 8, 0, 1, 0, 3, 0x80, 0}))
        << "3.5 m; the stored 2.5 m was not written";
    EXPECT_EQ(std::u16string(positioning.heightField()->getText()), u"3.50");
    // Switching to feet converts what the field shows.
    positioning.pickUnit(1);
    EXPECT_EQ(std::u16string(positioning.heightField()->getText()), u"11.48");
    positioning.enterHeight(u"not a height");
    EXPECT_EQ(std::u16string(positioning.heightField()->getText()), u"8.20") << "the stored height in feet";
    positioning.enterHeight(u"");
    ASSERT_TRUE(fixture.pumpUntil([&] { return heightWrites().size() == 2; }));
    EXPECT_EQ(heightWrites()[1], (Bytes{0, 4, 0, 0})) << "no height";
    positioning.detach();
}

TEST_F(AlignmentTabTest, MountPositionAndOrientationKindAreWrittenWithTheirControlsHeld) {
    ASSERT_TRUE(start(106));
    DeviceSettings settings(fixture.queue);
    ASSERT_TRUE(settings.readSettings(device));
    ASSERT_TRUE(fixture.pumpUntil([&] { return settings.getState() != nullptr && !settings.isReading(); }));
    ViewViewController positioning(ImageSetupTabServices{fixture.queue, nullptr}, &settings);
    (void)positioning.getView();
    positioning.attach(device);
    std::vector<uint32_t> started;
    std::vector<uint32_t> completed;
    settings.commandStarted = [&](uint32_t code) {
        started.push_back(code);
        positioning.onCommandStarted(code);
    };
    settings.commandCompleted = [&](uint32_t code, uint32_t result) {
        completed.push_back(code);
        positioning.onCommandCompleted(code, result);
    };
    fixture.camera().clearWrites();
    positioning.pickMountPosition(2);
    EXPECT_FALSE(positioning.mountList()->isEnabled()) << "held while the write is under way";
    positioning.pickMountPosition(0);
    positioning.pickOrientationKind(3);
    EXPECT_FALSE(positioning.orientationList()->isEnabled());
    ASSERT_TRUE(fixture.pumpUntil([&] { return completed.size() == 3; }));
    EXPECT_EQ(started, (std::vector<uint32_t>{DeviceSettings::Orientation, DeviceSettings::Orientation,
                                              DeviceSettings::OrientationKind}));
    EXPECT_TRUE(positioning.mountList()->isEnabled());
    EXPECT_TRUE(positioning.orientationList()->isEnabled());
    std::vector<Bytes> orientation;
    for (const camsim::WriteRecord& w : fixture.camera().writes()) {
        if (w.code == kConfCameraOrientationWrite) {
            orientation.push_back(w.payload);
        }
    }
    const Bytes ceiling = alignOrientation({0, 90, 0});
    EXPECT_EQ(orientation, (std::vector<Bytes>{ceiling, Bytes{0, 4, 0, 0}})) << "ceiling, then not set";
    // The mount position was shown ("not set": zeros): the angle fields only display now.
    positioning.enterAngle(1, u"45");
    EXPECT_EQ(std::u16string(positioning.angleField(1)->getText()), u"0.00");
    EXPECT_EQ(count({0x81, 0, 6, 1, 0x1A, 2, 0, 2}), 0u) << "image-setup messages start with 0x81";
    const auto writes = fixture.camera().writes();
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const camsim::WriteRecord& w) {
        return w.payload == Bytes{0x81, 0, 6, 1, 0x1A, 2, 0, 2};
    })) << "canted is 2 on the wire";
    positioning.detach();
}

TEST_F(AlignmentTabTest, AnglesTypedBeforeTheMountPositionShowsAreWritten) {
    ASSERT_TRUE(start(107));
    DeviceSettings settings(fixture.queue);
    ViewViewController positioning(ImageSetupTabServices{fixture.queue, nullptr}, &settings);
    (void)positioning.getView();
    positioning.attach(device);
    fixture.camera().clearWrites();
    positioning.enterAngle(1, u"45,555");
    EXPECT_EQ(std::u16string(positioning.angleField(1)->getText()), u"45.56") << "to the hundredth, half up";
    positioning.enterAngle(2, u"tilted");
    EXPECT_EQ(std::u16string(positioning.angleField(2)->getText()), u"0.000000") << "the current roll";
    ASSERT_TRUE(fixture.pumpUntil([&] {
        const auto writes = fixture.camera().writes();
        return std::any_of(writes.begin(), writes.end(), [](const camsim::WriteRecord& w) {
            return w.code == kConfCameraOrientationWrite && w.payload == alignOrientation({0, 45.56f, 0});
        });
    }));
    positioning.detach();
}

TEST_F(AlignmentTabTest, SensorAnglesBecomeTheCustomMountOrientation) {
    // A quarter turn of tilt; roll 1/32 turn less 1/64: 5.625 degrees.
    device = fixture.start(105, [](camsim::CameraOptions& o) {
        o.imageSetup.sensorAngles = {0x40000000u, 0x08000000u, 0x04000000u};
    });
    ASSERT_NE(device, nullptr);
    DeviceSettings settings(fixture.queue);
    ASSERT_TRUE(settings.readSettings(device));
    ASSERT_TRUE(fixture.pumpUntil([&] { return settings.getState() != nullptr && !settings.isReading(); }));
    settings.getMutableState()->features |= DeviceSettings::kFeatureSensorOrientation;
    tab = std::make_unique<ViewViewController>(ImageSetupTabServices{fixture.queue, nullptr}, &settings);
    (void)tab->getView();
    tab->attach(device);
    tab->onSettingsChanged(settings.getState());
    fixture.camera().clearWrites();
    tab->applyMountingModeFromSensor();
    std::vector<Bytes> writes;
    ASSERT_TRUE(fixture.pumpUntil([&] {
        writes.clear();
        for (const camsim::WriteRecord& w : fixture.camera().writes()) {
            if (w.code == kConfCameraOrientationWrite) {
                writes.push_back(w.payload);
            }
        }
        return !writes.empty();
    }));
    EXPECT_EQ(writes[0], alignOrientation({0, 90, 5.63f}));
    EXPECT_EQ(std::u16string(tab->angleField(1)->getText()), u"90.00");
    EXPECT_EQ(std::u16string(tab->angleField(2)->getText()), u"5.63");
    tab->detach();
    tab.reset();
}

TEST(AlignmentPositioningTest, SectionFollowsThePublishedSettings) {
    CameraDeviceFixture fixture;
    ViewViewController tab(ImageSetupTabServices{fixture.queue, nullptr}, nullptr);
    (void)tab.getView();
    DeviceSettings::State state;
    tab.onSettingsChanged(&state);
    EXPECT_FALSE(tab.positioningVisible()) << "no orientation kind, no height, no wide lens";

    state.orientationKind = 2;
    state.allowedOrientationKinds = 6;
    state.heightSupported = true;
    state.surroundingKind = 2;
    state.height = 2.5f;
    tab.onSettingsChanged(&state);
    EXPECT_TRUE(tab.positioningVisible());
    ui::UIDropDownList& kinds = *tab.orientationList();
    ASSERT_EQ(kinds.getItemCount(), 2) << "normal and inverted only";
    EXPECT_EQ(kinds.getItem(0)->getViewTag(), 1);
    EXPECT_EQ(kinds.getSelectedItem()->getViewTag(), 2);
    EXPECT_EQ(std::u16string(tab.heightField()->getText()), u"2.50");
    tab.pickUnit(1);
    EXPECT_EQ(std::u16string(tab.heightField()->getText()), u"8.20");
    tab.pickUnit(0);
    EXPECT_EQ(std::u16string(tab.heightField()->getText()), u"2.50");

    tab.onSettingsChanged(nullptr);
    EXPECT_FALSE(tab.positioningVisible());
}

TEST(AlignmentTapLayerTest, ShortDragsTapLongOnesDrawRectangles) {
    video::ViewInstanceSet set;
    set.createInstance({});
    video::VideoViewControl control;
    control.setViewInstances(&set);
    control.setViewSize({800, 600});
    VideoTabRecognizer layer;
    std::vector<std::vector<float>> taps;
    std::vector<std::vector<float>> rectangles;
    std::vector<float> wheels;
    layer.onTap = [&](float x, float y) { taps.push_back({x, y}); };
    layer.onRectangle = [&](float a, float b, float c, float d) { rectangles.push_back({a, b, c, d}); };
    layer.onWheel = [&](float d) { wheels.push_back(d); };
    auto pointer = [](uint32_t kind, float x, float y) {
        video::VideoViewEvent e;
        e.kind = kind;
        e.pointerCount = 1;
        e.pointers[0].x = x;
        e.pointers[0].y = y;
        return e;
    };
    auto drag = [&](float x0, float y0, float x1, float y1) {
        auto d = pointer(video::kViewEventTouchBegin, x0, y0);
        auto m = pointer(video::kViewEventTouchMove, x1, y1);
        auto u = pointer(video::kViewEventTouchEnd, x1, y1);
        layer.handleEvent(d, &set);
        layer.handleEvent(m, &set);
        return layer.handleEvent(u, &set);
    };
    struct Case {
        const char* name;
        bool enabled;
        float x0, y0, x1, y1;
        size_t taps, rectangles;
    };
    const Case cases[] = {
        {"30 px with rectangles: a tap", true, 400, 300, 430, 300, 1, 0},
        {"40 px with rectangles: a rectangle", true, 400, 300, 440, 300, 0, 1},
        {"40 px without rectangles: a tap", false, 400, 300, 440, 300, 1, 0},
        {"released outside the picture: nothing", true, 400, 300, 900, 300, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        taps.clear();
        rectangles.clear();
        layer.rectanglesEnabled = c.enabled;
        drag(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(taps.size(), c.taps);
        EXPECT_EQ(rectangles.size(), c.rectangles);
    }
    layer.rectanglesEnabled = false;
    taps.clear();
    drag(400, 300, 400, 300);
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_FLOAT_EQ(taps[0][0], 0.5f);
    EXPECT_FLOAT_EQ(taps[0][1], 0.5f);
    layer.rectanglesEnabled = true;
    drag(560, 450, 400, 300);
    ASSERT_EQ(rectangles.size(), 1u);
    EXPECT_EQ(rectangles[0], (std::vector<float>{0.5f, 0.5f, 0.7f, 0.75f})) << "ordered corners";
    video::VideoViewEvent wheel;
    wheel.kind = video::kViewEventMouse;
    wheel.wheel = 1.0f / 3;
    EXPECT_TRUE(layer.handleEvent(wheel, &set));
    ASSERT_EQ(wheels.size(), 1u);
}

} // namespace
