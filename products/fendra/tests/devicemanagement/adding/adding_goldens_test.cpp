// The add-cameras menu, the address step and the "Camera status" panel as drawn, in English and in the
// longest language.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/adding/add_devices_start_controller.h"
#include "devicemanagement/adding/device_info_controller.h"
#include "devicemanagement/adding/search_ip_address_controller.h"
#include "support/fake_view_manager.h"
#include "support/project_model_fixture.h"
#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_context_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace testing_support::fendra;

struct AddingGoldenCase {
    const char* language;
    const char* suffix;
};

class AddingScreenGoldens : public testing_support::ViewGoldenTest,
                            public ::testing::WithParamInterface<AddingGoldenCase> {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::chooseUiLanguage(GetParam().language, false);
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
        auto record = std::make_unique<project::Project>(project::Project::kOrdinary);
        model = std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr,
                                                      model::ProjectModelEnvironment{});
    }
    void TearDown() override {
        model.reset();
        ui::UIAnimation::manager().stopAllAnimations();
        ui::setUITextContext(nullptr);
        ui::chooseUiLanguage("en-US", false);
        ViewGoldenTest::TearDown();
    }
    std::string golden(const char* name) const { return std::string(name) + "_" + GetParam().suffix; }

    testing_support::FakeViewManager manager;
    ModelServices env;
    RecordingHost host;
    std::unique_ptr<model::ProjectModel> model;
};

TEST_P(AddingScreenGoldens, TheMenuOfARegularProject) {
    auto menu = std::make_shared<devicemanagement::AddDevicesStartController>(
        host, *model, devicemanagement::AddDevicesStartController::Context{});
    std::shared_ptr<ui::UIView> root = menu->getView();
    ASSERT_TRUE(root);
    root->setSize({400, 600});
    expectViewGolden(*root, {400, 600}, 1, golden("adding_start_menu").c_str());
}

// The menu as wide as the camera list beside a workspace (320) or narrower: its title wraps to the width
// and is shown whole, with the entries below it.
TEST_P(AddingScreenGoldens, TheMenuTitleWrapsToTheMenusWidth) {
    auto menu = std::make_shared<devicemanagement::AddDevicesStartController>(
        host, *model, devicemanagement::AddDevicesStartController::Context{});
    std::shared_ptr<ui::UIView> root = menu->getView();
    ASSERT_TRUE(root);
    for (const float width : {320.0f, 260.0f, 400.0f}) {
        SCOPED_TRACE(std::to_string(width));
        root->setSize({width, 600});
        root->updateLayout(false);
        ui::UILabel* title = menu->titleLabel();
        ASSERT_NE(title, nullptr);
        EXPECT_LE(title->getPosition().x + title->getSize().width, width);
        const UIRect needed = title->measureContent(true, title->getSize().width);
        EXPECT_GE(title->getSize().height + 0.5f, needed.height()) << "the title is cut";
        const ui::UIButton* first =
            menu->entryButton(devicemanagement::AddDevicesStartController::Entry::ImportFile);
        ASSERT_NE(first, nullptr);
        EXPECT_GE(root->convertFromView({0, 0}, first).y, title->getPosition().y + title->getSize().height);
    }
}

TEST_P(AddingScreenGoldens, TheAddressStepWithAValidAddress) {
    auto step = std::make_shared<devicemanagement::SearchIPAddressController>(
        *model, devicemanagement::SearchIPAddressController::kOfferSettingsImport, u"192.168.0.10");
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(step, 3, 1);
    std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("addgld-1#UIView", {0, 0}, {800, 600});
    dialog->showInView(*host, nullptr);
    dialog->getView()->setSize({800, 600});
    dialog->getView()->updateLayout(false);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*host, {800, 600}, 1, golden("adding_ip_step").c_str());
    dialog->hideAndUnload();
}

TEST_P(AddingScreenGoldens, TheCameraStatusPanel) {
    model::DeviceData device(nullptr);
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x12, 0xA4, 0x0E};
    device.setCameraName(u"Entrance north", model::DCV_RetrievedValue);
    device.setIpAddress(0x0A01A8C0, model::DCV_RetrievedValue); // 192.168.1.10
    device.setMacAddress(mac, model::DCV_RetrievedValue);
    device.setFirmwareVersion(0x06280050);
    device.setCommercialTypeNumber(u"SIM-5000-HD");
    device.setSerialNumber(u"044012345678901234");
    auto panel = std::make_shared<devicemanagement::DeviceInfoController>(env.services);
    std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("addgld-2#UIView", {0, 0}, {341, 560});
    host->setBackgroundColor({0.9216f, 0.9294f, 0.9412f, 1});
    panel->getView()->setSize({341, 560});
    panel->showInView(*host, nullptr);
    panel->setContentInsets({20, 0, 20, 10});
    panel->setShown(true);
    panel->setDevice(&device);
    host->updateLayout(false);
    expectViewGolden(*host, {341, 560}, 1, golden("device_info_panel").c_str());
    panel->setDevice(nullptr);
    panel->hideAndUnload();
}

INSTANTIATE_TEST_SUITE_P(Languages, AddingScreenGoldens,
                         ::testing::Values(AddingGoldenCase{"en-US", "en"}, AddingGoldenCase{"xx-XX", "xx"}));

} // namespace
