// The single-device configuration screen and "No camera selected" drawn headless in English and in the
// layout-test language, in a tall narrow window (where the status banner grows by 10) and a wide one, for a
// camera that still needs its MAC address; compared with goldens.

#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/root_configuration_controller.h"

#include "support/project_model_fixture.h"
#include "support/view_golden_fixture.h"
#include "support/view_search.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace testing_support::fendra;

struct ScreenGoldenCase {
    const char* language;
    UISize size;
    const char* golden;
};

class ConfigurationScreenGoldensTest : public testing_support::WidgetViewGoldenTest,
                                       public ::testing::WithParamInterface<ScreenGoldenCase> {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
    std::unique_ptr<model::ProjectModel> openProject() {
        auto record = std::make_unique<project::Project>(project::Project::kOrdinary);
        return std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr);
    }

    ModelServices env;
    RecordingHost host;
};

TEST_P(ConfigurationScreenGoldensTest, ACameraWithoutItsMacAddress) {
    const ScreenGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    std::unique_ptr<model::ProjectModel> projectModel = openProject();
    model::DeviceData* device = projectModel->createDevice(model::ProjectModel::DK_Active, false);
    ASSERT_NE(device, nullptr);
    device->setCameraName(u"Entrance north", model::DCV_WorkingValue | model::DCV_StoredValue);
    in_addr address{};
    inet_pton(AF_INET, "192.168.1.10", &address);
    device->setIpAddress(address.s_addr, model::DCV_WorkingValue | model::DCV_StoredValue);
    device->setStatus(21, 0, true);
    auto screen =
        std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host), projectModel.get());
    std::shared_ptr<ui::UIView> view = screen->getView();
    view->setSize(c.size);
    screen->setDevice(device);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*view, c.size, 1, c.golden);
    screen.reset();
}

TEST_P(ConfigurationScreenGoldensTest, TheOverviewOfAReachableCamera) {
    const ScreenGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    std::unique_ptr<model::ProjectModel> projectModel = openProject();
    model::DeviceData* device = projectModel->createDevice(model::ProjectModel::DK_Active, false);
    ASSERT_NE(device, nullptr);
    device->setCameraName(u"Entrance north", model::DCV_WorkingValue | model::DCV_StoredValue);
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x12, 0x34, 0x56};
    device->setMacAddress(mac, model::DCV_WorkingValue | model::DCV_StoredValue, 1, false);
    device->setLineCount(2, false);
    device->setReachability(model::RB_Voq, true);
    device->setStatus(10, 0, true);
    auto screen =
        std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host), projectModel.get());
    std::shared_ptr<ui::UIView> view = screen->getView();
    view->setSize(c.size);
    screen->setDevice(device);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*view, c.size, 1, (std::string(c.golden) + "_overview").c_str());
    screen.reset();
}

// The Relvane page of a camera registered to the project's account, and of one whose registration the
// portal refused.
TEST_P(ConfigurationScreenGoldensTest, TheRelvanePage) {
    const ScreenGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    std::unique_ptr<model::ProjectModel> projectModel = openProject();
    project::ProjectDefaults& defaults = projectModel->getProject().defaults;
    std::snprintf(defaults.relvaneEmail, sizeof defaults.relvaneEmail, "%s", "installer@example.com");
    std::snprintf(defaults.relvanePassword, sizeof defaults.relvanePassword, "%s", "Portal#Pass1");
    model::DeviceData* device = projectModel->createDevice(model::ProjectModel::DK_Active, false);
    ASSERT_NE(device, nullptr);
    device->setCameraName(u"Entrance north", model::DCV_WorkingValue | model::DCV_StoredValue);
    device->setFirmwareVersion(0x063C0000);
    device->setConfigurationState(model::EDeviceConfigurationState::FoundInLocalNetwork, true);
    device->setStatus(10, 0, true);
    model::RelvaneRegistration record;
    record.connectivityState = 1;
    record.connectivityValues[0] = 2;
    record.registrationStatus = 0;
    record.registrationValue = 0;
    std::memcpy(record.texts[0], u"installer@example.com", sizeof u"installer@example.com");
    record.time = 826'000'000;
    device->setRelvaneRegistration(record, false);
    auto screen =
        std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host), projectModel.get());
    std::shared_ptr<ui::UIView> view = screen->getView();
    view->setSize(c.size);
    screen->setDevice(device);
    screen->showPage(ConfigureSingleDeviceController::kRelvanePage, nullptr, false);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*view, c.size, 1, (std::string(c.golden) + "_relvane").c_str());

    record.registrationStatus = 2;
    record.registrationValue = 229;
    device->setRelvaneRegistration(record, false);
    // The same camera again: the form changes its groups with an animation, which is run to its end.
    view->updateLayout(false);
    ui::UIAnimation::manager().stopAllAnimations();
    view->updateLayout(false);
    expectViewGolden(*view, c.size, 1, (std::string(c.golden) + "_relvane_refused").c_str());
    screen.reset();
}

TEST_P(ConfigurationScreenGoldensTest, NoCameraSelected) {
    const ScreenGoldenCase& c = GetParam();
    ui::chooseUiLanguage(c.language, false);
    auto screen = std::make_shared<NoDeviceSelectedController>();
    std::shared_ptr<ui::UIView> view = screen->getView();
    view->setSize(c.size);
    expectViewGolden(*view, c.size, 1, (std::string(c.golden) + "_none").c_str());
    // The message stands under its icon, the pair centred, also after the area was resized; in an area too
    // low for both the message stays whole and the icon is left out.
    ui::UILabel* text =
        testing_support::fendra::findShownLabel(*view, ui::localized(ui::TextId::NoCameraSelected));
    ASSERT_NE(text, nullptr);
    ui::UILabel* icon =
        testing_support::fendra::findView<ui::UILabel>(*view, testing_support::fendra::HiddenViews::Skipped,
                                                       [text](ui::UILabel& label) { return &label != text; });
    ASSERT_NE(icon, nullptr);
    for (const UISize size : {c.size, UISize{c.size.width + 200, c.size.height - 250}}) {
        view->setSize(size);
        view->updateLayout(false);
        const UIRect iconFrame = icon->getFrame();
        const UIRect textFrame = text->getFrame();
        EXPECT_GE(textFrame.top, iconFrame.bottom) << "the text runs across the icon at " << size.width;
        EXPECT_FLOAT_EQ(iconFrame.left + iconFrame.right, size.width);
        EXPECT_NEAR(iconFrame.top + textFrame.bottom, size.height, 1);
        EXPECT_EQ(icon->getAlpha(), 1.0f);
    }
    const UISize low{c.size.width, 100};
    view->setSize(low);
    view->updateLayout(false);
    EXPECT_EQ(icon->getAlpha(), 0.0f);
    EXPECT_GT(text->getFrame().height(), 0);
    EXPECT_NEAR(text->getFrame().top + text->getFrame().bottom, low.height, 1);
    view->setSize(c.size);
    view->updateLayout(false);
    EXPECT_EQ(icon->getAlpha(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    LanguagesAndWidths, ConfigurationScreenGoldensTest,
    ::testing::Values(ScreenGoldenCase{"en-US", {470, 700}, "configuration_screen_en_narrow"},
                      ScreenGoldenCase{"en-US", {900, 700}, "configuration_screen_en_wide"},
                      ScreenGoldenCase{"xx-XX", {470, 700}, "configuration_screen_xx_narrow"},
                      ScreenGoldenCase{"xx-XX", {900, 700}, "configuration_screen_xx_wide"}));

} // namespace
