// The focus tab against simulated cameras with a motorised lens: the set-up it reads, lens control, the
// focus and zoom moves and the autofocus of a dragged region as the camera receives them, the status poll on
// an injected clock, and cameras that refuse lens control or answer nothing. The region layer's own rules
// (clamping, snapping back, no press before the view has a size) are checked on the layer alone.

#include "imagesetup/focus_view_controller.h"

#include "support/camera_device_fixture.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/drop_down_list.h"
#include "ui/label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using testing_support::CameraDeviceFixture;
using Bytes = std::vector<uint8_t>;

const Bytes kFocusAskFeatures{0x81, 0, 4, 0x05, 0x20, 1};
const Bytes kFocusTakeLens{0x81, 0, 4, 0x04, 0xA0, 3, 0, 1};
const Bytes kFocusReleaseLens{0x81, 0, 4, 0x04, 0xA0, 3, 0, 0};

video::VideoViewEvent focusPointer(uint32_t kind, float x, float y) {
    video::VideoViewEvent e;
    e.kind = kind;
    e.deviceKind = video::kViewDeviceMouse;
    e.pointerCount = 1;
    e.pointers[0].x = x;
    e.pointers[0].y = y;
    return e;
}

class FocusTabTest : public testing::Test {
protected:
    void TearDown() override { tab.reset(); }

    // A camera with the lens feature block `features`; the tab shown on it.
    bool start(int host, Bytes features, uint32_t lensRefusal = 0,
               const std::function<void(camsim::CameraOptions&)>& tweak = {}) {
        device = fixture.start(host, [&](camsim::CameraOptions& o) {
            if (tweak) {
                tweak(o);
            }
            o.imageSetup.lensFeatures = features;
            o.imageSetup.dayFocus = {0, 4000, 1000};
            o.imageSetup.zoom = {0, 2000, 500};
            o.imageSetup.lensControlRefusal = lensRefusal;
        });
        if (device == nullptr) {
            return false;
        }
        fixture.camera().clearWrites();
        tab = std::make_unique<FocusViewController>(ImageSetupTabServices{fixture.queue, nullptr});
        (void)tab->getView();
        tab->attach(device);
        tab->viewWillAppear(nullptr, nullptr);
        return true;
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
    size_t count(const Bytes& message) {
        const std::vector<Bytes> all = received();
        return static_cast<size_t>(std::count(all.begin(), all.end(), message));
    }
    // Frames of 100 ms on the test's clock until `done`.
    bool frameUntil(const std::function<bool()>& done) {
        return fixture.pumpUntil([&] {
            now += 100;
            tab->onRunLoopUpdate(100, now);
            return done();
        });
    }

    CameraDeviceFixture fixture;
    video::Device* device = nullptr;
    std::unique_ptr<FocusViewController> tab;
    uint64_t now = 0;
};

TEST_F(FocusTabTest, RegionCameraIsSetUpFocusedAndAutofocusedOnADraggedRegion) {
    // Region autofocus, focus motor and optical zoom.
    ASSERT_TRUE(start(91, {0x10, 0x01, 0, 0x04, 0, 0, 0}));
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->isPolling(); }));
    EXPECT_EQ(tab->features(), FocusViewController::kFocusMotor | FocusViewController::kOpticalZoom |
                                   FocusViewController::kRegionAutofocus);
    EXPECT_EQ(count(kFocusAskFeatures), 1u);
    EXPECT_EQ(count(kFocusTakeLens), 1u);
    EXPECT_EQ(count({0x81, 0, 4, 0x04, 0xE1, 11}), 1u) << "the zoom maximum is read";
    EXPECT_EQ(tab->zoomMaximum(), 2000);
    EXPECT_TRUE(tab->setupVisible());
    EXPECT_TRUE(tab->zoomGroupVisible());
    EXPECT_TRUE(tab->focusGroupVisible());
    EXPECT_TRUE(tab->irGroupVisible());
    // An unset region shows the default rectangle from a quarter to three quarters.
    tab->regionLayer().setViewSize({800, 600});
    EXPECT_FLOAT_EQ(tab->regionLayer().points()[0].x, 200);
    EXPECT_FLOAT_EQ(tab->regionLayer().points()[2].y, 450);

    // The first poll answer puts the sliders where the lens stands and enables them.
    ASSERT_TRUE(frameUntil([&] {
        return tab->lensState() == FocusViewController::kLensReady && tab->autofocusButton()->isEnabled();
    }));
    EXPECT_FLOAT_EQ(tab->focusSlider()->getValue(), 0.75f);
    EXPECT_FLOAT_EQ(tab->zoomSlider()->getValue(), 0.75f);
    EXPECT_NE(tab->hintLabel()->getText().length(), 0) << "the day position hint";

    // Manual focus: a quarter of the track from the far end is 3000 of 4000, sent at once.
    fixture.camera().clearWrites();
    tab->onFocusSliderCommitted(0.25f);
    ASSERT_TRUE(fixture.pumpUntil([&] { return count({0x81, 0, 4, 0x04, 0xAE, 3, 0x0B, 0xB8}) == 1; }));
    EXPECT_EQ(count(kFocusTakeLens), 1u) << "lens control is asked for again before the move";
    ASSERT_TRUE(frameUntil([&] {
        return fixture.camera().lensAxisPosition(1198) == 3000 &&
               tab->lensState() == FocusViewController::kLensReady && tab->autofocusButton()->isEnabled();
    }));

    // Dragging the rectangle by (100, 50) writes the new region, then autofocuses 2 s later.
    fixture.camera().clearWrites();
    FocusRegionEditor& layer = tab->regionLayer();
    layer.setVisible(true);
    auto down = focusPointer(video::kViewEventTouchBegin, 400, 300);
    auto move = focusPointer(video::kViewEventTouchMove, 500, 350);
    auto up = focusPointer(video::kViewEventTouchEnd, 500, 350);
    EXPECT_TRUE(layer.handleEvent(down, nullptr));
    EXPECT_TRUE(layer.handleEvent(move, nullptr));
    EXPECT_TRUE(layer.isFilled());
    EXPECT_TRUE(layer.handleEvent(up, nullptr));
    // 300/800 .. 700/800 and 200/600 .. 500/600 of 65535.
    const Bytes regionWrites[] = {{0x81, 0, 4, 0x04, 0xA5, 2, 0x5F, 0xFF},
                                  {0x81, 0, 4, 0x04, 0xA6, 2, 0x55, 0x55},
                                  {0x81, 0, 4, 0x04, 0xA7, 2, 0xDF, 0xFF},
                                  {0x81, 0, 4, 0x04, 0xA8, 2, 0xD5, 0x54}};
    ASSERT_TRUE(fixture.pumpUntil([&] { return received().size() >= 4; }));
    for (const Bytes& b : regionWrites) {
        EXPECT_EQ(count(b), 1u) << testing::PrintToString(received());
    }
    EXPECT_EQ(fixture.camera().imageSetupValue(1191), 0xDFFF);
    const Bytes regionAutofocus{0x81, 0, 4, 0x04, 0xA1, 2, 0, 2};
    const uint64_t released = now;
    ASSERT_TRUE(frameUntil([&] { return count(regionAutofocus) == 1; }));
    EXPECT_GE(now - released, FocusViewController::kAutofocusAfterRegionMs);

    // The button autofocuses the region with the zoom lens (value 2).
    fixture.camera().clearWrites();
    tab->onAutofocusPressed();
    ASSERT_TRUE(fixture.pumpUntil([&] { return count({0x81, 0, 4, 0x04, 0xA1, 3, 0, 2}) == 1; }));
    EXPECT_EQ(count(kFocusTakeLens), 1u);

    // A region drawn while the last one is still on its way is written once that one is answered.
    fixture.camera().clearWrites();
    tab->onRegionChanged(1000, 2000, 30000, 40000);
    tab->onRegionChanged(1100, 2100, 31000, 41000);
    ASSERT_TRUE(fixture.pumpUntil([&] {
        return count({0x81, 0, 4, 0x04, 0xA8, 2, 0xA0, 0x28}) == 1 &&
               fixture.camera().imageSetupValue(1192) == 41000;
    }));
    EXPECT_EQ(count({0x81, 0, 4, 0x04, 0xA5, 2, 0x04, 0x4C}), 1u);
    EXPECT_EQ(fixture.camera().imageSetupValue(1189), 1100);

    // Leaving for a tab that does not drive the lens releases it.
    tab->viewWillDisappear(nullptr);
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kFocusReleaseLens) == 1; }));
    EXPECT_FALSE(tab->isPolling());
}

TEST_F(FocusTabTest, FocusMotorWithoutZoomPollsItsLensStateAndOnePushAutofocuses) {
    ASSERT_TRUE(start(92, {0, 0x01, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->isPolling(); }));
    EXPECT_TRUE(tab->focusGroupVisible());
    EXPECT_FALSE(tab->zoomGroupVisible());
    EXPECT_EQ(count(kFocusTakeLens), 0u) << "lens control only for region cameras";
    // 1194 is polled with 1193: two requests, which the camera may take one after the other.
    EXPECT_TRUE(frameUntil([&] {
        return count({0x81, 0, 4, 0x04, 0xA9, 1}) >= 1 && count({0x81, 0, 4, 0x04, 0xAA, 1}) >= 1;
    })) << testing::PrintToString(received());
    EXPECT_EQ(count({0x81, 0, 4, 0x04, 0xE4, 1}), 0u);
    ASSERT_TRUE(frameUntil([&] { return tab->lensState() == FocusViewController::kLensReady; }));
    tab->onAutofocusPressed();
    ASSERT_TRUE(fixture.pumpUntil([&] { return count({0x81, 0, 4, 0x01, 0xC9, 2, 0, 1}) == 1; }));
}

// The IR checkbox shows what the camera holds: a change the camera turns down puts it back, one it takes
// stays.
TEST_F(FocusTabTest, TheIrCheckboxFollowsTheCameraWhenAChangeIsRefused) {
    ASSERT_TRUE(start(96, {0x10, 0x01, 0, 0, 0, 0, 0}, 0, [](camsim::CameraOptions& o) {
        o.imageSetup.irCorrected = true;
        o.imageSetup.irCorrectedRefusal = 0x42;
    }));
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->isPolling(); }));
    ASSERT_TRUE(tab->irCheckbox()->isChecked());
    tab->irCheckbox()->setChecked(false, true);
    EXPECT_FALSE(tab->irCheckbox()->isChecked());
    // Back on once the camera's refusal arrived.
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->irCheckbox()->isChecked(); }));
    EXPECT_EQ(fixture.camera().imageSetupValue(1197), 1);
}

TEST_F(FocusTabTest, CameraWithoutLensFeaturesShowsOnlyPeaking) {
    ASSERT_TRUE(start(93, {0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->isPolling(); }));
    EXPECT_EQ(tab->features(), 0);
    EXPECT_FALSE(tab->setupVisible());
    // Peaking offers "Off" and three colour samples, each shown in its colour and picked by a click on it
    // (the list, not the sample, takes the click).
    ui::UIDropDownList* peaking = tab->peakingList();
    ASSERT_NE(peaking, nullptr);
    ASSERT_EQ(peaking->getItemCount(), 4);
    for (int i = 1; i < 4; ++i) {
        const ui::UIView* sample = peaking->getItem(i);
        EXPECT_FALSE(sample->handlesOwnEvents()) << "sample " << i;
        EXPECT_GT(sample->getBackgroundColor(true).a, 0) << "sample " << i;
    }
}

TEST_F(FocusTabTest, RefusedLensControlLeavesTheSetUpHiddenAndStopsPolling) {
    ASSERT_TRUE(start(94, {0x10, 0x01, 0, 0x04, 0, 0, 0}, 0x70));
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->lensControlAnswers() == 1; }));
    EXPECT_EQ(count(kFocusTakeLens), 1u);
    EXPECT_FALSE(tab->setupVisible());
    EXPECT_FALSE(tab->isPolling());
}

TEST_F(FocusTabTest, SilentCameraLeavesTheTabIdleAndDetachingIsClean) {
    ASSERT_TRUE(start(95, {0x10, 0x01, 0, 0x04, 0, 0, 0}));
    // Everything of the first attachment is answered before the camera falls silent: the set-up with its
    // lens control, then the release on detaching. Only the next attachment's request can count after that.
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab->isPolling(); }));
    tab->detach();
    ASSERT_TRUE(fixture.pumpUntil([&] { return count(kFocusReleaseLens) == 1; }));
    camsim::Fault stall;
    stall.kind = camsim::FaultKind::Stall;
    stall.code = video::kIbrelRequestCode;
    fixture.camera().injectFault(stall);
    const int before = fixture.camera().requestCount(video::kIbrelRequestCode);
    tab->attach(device);
    ASSERT_TRUE(
        fixture.pumpUntil([&] { return fixture.camera().requestCount(video::kIbrelRequestCode) > before; }));
    for (int i = 0; i < 20; ++i) {
        now += 100;
        tab->onRunLoopUpdate(100, now);
    }
    EXPECT_FALSE(tab->isPolling());
    EXPECT_FALSE(tab->setupVisible());
    tab->detach();
    tab.reset(); // nothing may reach the destroyed tab
    fixture.pumpUntil([] { return true; });
}

TEST(FocusRegionLayerTest, PressesWaitForAViewSizeAndRegionsAreClampedOrSnappedBack) {
    FocusRegionEditor layer;
    std::vector<std::array<uint16_t, 4>> reports;
    layer.regionChanged = [&](FocusRegionEditor*, uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
        reports.push_back({l, t, r, b});
    };
    int started = 0;
    layer.editingStarted = [&](FocusRegionEditor*) { ++started; };
    auto drag = [&](math::vec2 from, math::vec2 to) {
        auto d = focusPointer(video::kViewEventTouchBegin, from.x, from.y);
        auto m = focusPointer(video::kViewEventTouchMove, to.x, to.y);
        auto u = focusPointer(video::kViewEventTouchEnd, to.x, to.y);
        const bool taken = layer.handleEvent(d, nullptr);
        layer.handleEvent(m, nullptr);
        layer.handleEvent(u, nullptr);
        return taken;
    };
    EXPECT_FALSE(drag({0.5f, 0.5f}, {0.6f, 0.6f})) << "no press before the first view size";

    layer.setViewSize({1000, 500});
    // A plain click reports nothing.
    EXPECT_TRUE(drag({500, 250}, {500, 250}));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(started, 0);
    // Dragged out over the right and bottom edges: clamped to the picture.
    EXPECT_TRUE(drag({500, 250}, {900, 450}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::array<uint16_t, 4>{42597, 42597, 65535, 65535})) << "0.65 .. 1 both ways";
    EXPECT_EQ(started, 1);
    // Pulling the top-left corner onto the bottom-right one leaves less than 0.1 %: it snaps back.
    const auto before = layer.points();
    EXPECT_TRUE(drag({650, 325}, {998, 498}));
    EXPECT_EQ(reports.size(), 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(layer.points()[i].x, before[i].x);
        EXPECT_FLOAT_EQ(layer.points()[i].y, before[i].y);
    }
    // A two-finger gesture outside a drag belongs to the video view.
    auto pinch = focusPointer(video::kViewEventTouchBegin, 800, 400);
    pinch.pointerCount = 2;
    EXPECT_FALSE(layer.handleEvent(pinch, nullptr));
    // Hidden, the layer takes nothing.
    layer.setVisible(false);
    EXPECT_FALSE(drag({800, 400}, {700, 300}));
}

} // namespace
