// The focus and alignment tabs drawn headless in English and in the layout-test language (the longest text
// of every language), each on a simulated camera that shows all its controls, compared with goldens.

#include "imagesetup/focus_view_controller.h"
#include "imagesetup/view_view_controller.h"

#include "support/camera_device_fixture.h"
#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

namespace {

using testing_support::CameraDeviceFixture;

struct TabGoldenCase {
    const char* language;
    const char* focusGolden;
    const char* alignmentGolden;
    const char* motorsGolden;
    int host;
};

class ImageSetupTabsGoldenTest : public testing_support::WidgetViewGoldenTest,
                                 public ::testing::WithParamInterface<TabGoldenCase> {
protected:
    static constexpr UISize kTabSize{380, 760};

    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
    // The tab's view on a white host of the tab column's size, its animations run to their ends.
    void expectTab(ui::UIViewController& tab, const char* golden) {
        auto host = ui::makeSharedUIView("tabgold-1#UIView", {0, 0}, kTabSize);
        host->setBackgroundColor({1, 1, 1, 1});
        auto view = tab.getView();
        view->setPosition({0, 0});
        view->setSize(kTabSize);
        host->addChild(view);
        ui::UIAnimation::manager().stopAllAnimations();
        expectViewGolden(*host, kTabSize, 1, golden);
    }
};

TEST_P(ImageSetupTabsGoldenTest, FocusTabOfARegionAutofocusCamera) {
    const TabGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    CameraDeviceFixture fixture;
    video::Device* device = fixture.start(
        c.host, [](camsim::CameraOptions& o) { o.imageSetup.lensFeatures = {0x10, 0x01, 0, 0x04, 0, 0, 0}; });
    ASSERT_NE(device, nullptr);
    FocusViewController tab(ImageSetupTabServices{fixture.queue, nullptr});
    (void)tab.getView();
    tab.attach(device);
    tab.viewWillAppear(nullptr, nullptr);
    uint64_t now = 0;
    ASSERT_TRUE(fixture.pumpUntil([&] {
        now += 100;
        tab.onRunLoopUpdate(100, now);
        return tab.lensState() == FocusViewController::kLensReady && tab.autofocusButton()->isEnabled();
    }));
    expectTab(tab, c.focusGolden);
    tab.detach();
}

TEST_P(ImageSetupTabsGoldenTest, AlignmentTabOfAPtzCameraWithItsPositioning) {
    const TabGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    CameraDeviceFixture fixture;
    video::Device* device = fixture.start(c.host + 1, [](camsim::CameraOptions& o) { o.ptz = true; });
    ASSERT_NE(device, nullptr);
    ViewViewController tab(ImageSetupTabServices{fixture.queue, nullptr}, nullptr);
    (void)tab.getView();
    tab.attach(device);
    tab.viewWillAppear(nullptr, nullptr);
    ASSERT_TRUE(fixture.pumpUntil([&] { return tab.prePositionCount() == 16; }));
    tab.pickPrePosition(0);
    DeviceSettings::State state;
    state.orientationKind = 1;
    state.allowedOrientationKinds = 14;
    state.heightSupported = true;
    state.surroundingKind = 2;
    state.height = 3.25f;
    tab.onSettingsChanged(&state);
    expectTab(tab, c.alignmentGolden);
    tab.viewWillDisappear(nullptr);
    tab.detach();
}

TEST_P(ImageSetupTabsGoldenTest, AlignmentTabOfACameraWithCommissioningMotors) {
    const TabGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    CameraDeviceFixture fixture;
    video::Device* device = fixture.start(c.host + 2, [](camsim::CameraOptions& o) {
        o.imageSetup.lensFeatures = {0, 0, 0, 0x04, 0, 0, 1};
        o.imageSetup.pan = {0, 10000, 2500};
    });
    ASSERT_NE(device, nullptr);
    ViewViewController tab(ImageSetupTabServices{fixture.queue, nullptr}, nullptr);
    (void)tab.getView();
    tab.attach(device);
    tab.viewWillAppear(nullptr, nullptr);
    uint64_t now = 1000;
    ASSERT_TRUE(fixture.pumpUntil([&] {
        now += CommissioningMotors::kTickMs + 1;
        tab.onRunLoopUpdate(CommissioningMotors::kTickMs + 1, now);
        return tab.commissioningVisible() &&
               (tab.motors().state() & ~CommissioningMotors::kBusy) == CommissioningMotors::Idle;
    }));
    tab.onSettingsChanged(nullptr);
    expectTab(tab, c.motorsGolden);
    tab.viewWillDisappear(nullptr);
    tab.detach();
}

INSTANTIATE_TEST_SUITE_P(Languages, ImageSetupTabsGoldenTest,
                         ::testing::Values(TabGoldenCase{"en-US", "focus_tab_en", "alignment_tab_en",
                                                         "alignment_tab_motors_en", 111},
                                           TabGoldenCase{"xx-XX", "focus_tab_xx", "alignment_tab_xx",
                                                         "alignment_tab_motors_xx", 114}));

} // namespace
