// The blocker, the waiting view (authenticating, busy) and the Connect prompt side by side, drawn headless
// in English and in the layout-test language, compared with goldens.

#include "devicemanagement/configuration/configuration_overlays.h"

#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

namespace {

struct OverlayGoldenCase {
    const char* language;
    const char* golden;
};

class ConfigurationOverlaysGoldensTest : public testing_support::WidgetViewGoldenTest,
                                         public ::testing::WithParamInterface<OverlayGoldenCase> {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

TEST_P(ConfigurationOverlaysGoldensTest, BlockerWaitingAndConnect) {
    const OverlayGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    constexpr UISize kOverlay{360, 480};
    constexpr UISize kSize{3 * kOverlay.width + 20, kOverlay.height};
    auto host = ui::makeSharedUIView("ovlgt-1#UIView", {0, 0}, kSize);
    // A grey page under the translucent blocker.
    host->setBackgroundColor({0.75f, 0.75f, 0.76f, 1});
    host->addChild(ui::makeSharedView<OverlayViewGenericBlocker>("ovlgt-2#OverlayViewGenericBlocker",
                                                                 math::vec2{0, 0}, kOverlay));
    auto waiting = ui::makeSharedView<OverlayViewWaiting>("ovlgt-3#OverlayViewWaiting",
                                                          math::vec2{kOverlay.width + 10, 0}, kOverlay, 26);
    waiting->setMessage(ui::localized(ui::TextId::AuthenticatingPleaseWait));
    host->addChild(waiting);
    host->addChild(ui::makeSharedView<OverlayViewConnectAP>(
        "ovlgt-4#OverlayViewConnectAP", math::vec2{2 * kOverlay.width + 20, 0}, kOverlay, 13));
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*host, kSize, 1, c.golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, ConfigurationOverlaysGoldensTest,
                         ::testing::Values(OverlayGoldenCase{"en-US", "configuration_overlays_en"},
                                           OverlayGoldenCase{"xx-XX", "configuration_overlays_xx"}));

} // namespace
