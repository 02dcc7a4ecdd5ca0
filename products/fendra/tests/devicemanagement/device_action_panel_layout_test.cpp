// The configuration screen's message bar and status banner as the window is made narrower and wider again,
// with their text measured in the program's fonts: the message stays whole inside the bar and the banner's
// text centred at every width.

#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/device_action_panel.h"
#include "devicemanagement/configuration/device_status_view.h"
#include "support/managed_view_golden_fixture.h"
#include "support/project_model_fixture.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/label.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace testing_support::fendra;

class DeviceActionPanelLayoutTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1024, 600}; }

    void TearDown() override {
        if (controller) {
            controller->setDevice(nullptr);
            controller->getView()->removeFromParent(true);
        }
        controller.reset();
        projectModel.reset();
        ManagedViewGoldenTest::TearDown();
    }

    // The configuration screen of a new project at the given size, and a camera of it (null if none was
    // made).
    model::DeviceData* makeScreenWithCamera(UISize size) {
        auto record = std::make_unique<project::Project>(project::Project::kOrdinary);
        model::ProjectModelEnvironment environment;
        environment.settings = &settings;
        projectModel =
            std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr, environment);
        controller = std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host),
                                                                       projectModel.get());
        root->addChild(controller->getView());
        controller->getView()->setSize(size);
        return projectModel->createDevice(model::ProjectModel::DK_Active, false);
    }

    ModelServices env;
    RecordingHost host;
    MemorySettings settings;
    std::unique_ptr<model::ProjectModel> projectModel;
    std::shared_ptr<ConfigureSingleDeviceController> controller;
};

// "Secure connection available" with its action, on one screen laid out at the widths a configuration
// pane takes from a wide window down to a narrow one and back.
TEST_F(DeviceActionPanelLayoutTest, TheMessageStaysWholeInItsBarAsTheWidthChanges) {
    model::DeviceData* device = makeScreenWithCamera({900, 520});
    ASSERT_NE(device, nullptr);
    controller->setDevice(device);
    controller->showPage(ConfigureSingleDeviceController::kBasicSetupPage, nullptr, false);
    device->setStatus(10, 7, true);
    controller->setDevice(device);
    controller->showPanelStatus(10, 7);
    settleAnimations();
    DeviceActionPanel& panel = *controller->actionPanel();
    ui::UILabel& label = panel.messageLabel();
    ASSERT_EQ(std::u16string(label.getText().c_str()), u"Secure connection available");
    for (const float width : {900.0f, 374.0f, 300.0f, 374.0f, 700.0f, 900.0f}) {
        SCOPED_TRACE(std::to_string(width));
        controller->getView()->setSize({width, 520});
        settleAnimations();
        const UISize bar = panel.messageBar().getSize();
        const math::vec2 at = label.getPosition();
        const UISize size = label.getSize();
        EXPECT_GE(at.x, 0);
        EXPECT_GE(at.y, 0) << "the first line is cut";
        EXPECT_LE(at.x + size.width, bar.width);
        EXPECT_LE(at.y + size.height, bar.height + 0.5f);
        const UIRect needed = label.measureContent(true, size.width);
        EXPECT_GE(size.width + 0.5f, needed.width()) << "the message is cut";
        EXPECT_GE(size.height + 0.5f, needed.height()) << "the message is cut";
        // The status banner above the form keeps its text centred, and so whole, at the new width.
        DeviceStatusView& banner = *controller->statusView();
        ui::UIDocumentView& document = banner.document();
        const float text = document.getContentHeight(false);
        if (text + 10 < banner.getSize().height) {
            EXPECT_NEAR(document.getContentHeight(true), banner.getSize().height, 0.5f)
                << "the banner's text is not centred for its width";
        }
    }
}

// The screen drawn for a few typical codes of a camera among several: the certificate's message over its
// folded overlay, the revert and accept pair, a blocker covering the content and the summary with "Done"
// and "Cancel".
TEST_F(DeviceActionPanelLayoutTest, TheScreenDrawsTheSameForEachTypicalCode) {
    model::DeviceData* device = makeScreenWithCamera(rootSize());
    ASSERT_NE(device, nullptr);
    controller->setDevice(device);
    controller->showPage(ConfigureSingleDeviceController::kBasicSetupPage, nullptr, false);
    settleAnimations();
    const struct {
        std::uint32_t status;
        std::uint32_t detail;
        const char* golden;
    } cases[] = {
        {30, 7, "device_action_panel_certificate_message"},
        {6, 0, "device_action_panel_revert_accept"},
        {30, 5, "device_action_panel_blocker"},
        {12, 12, "device_action_panel_summary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        device->setStatus(c.status, c.detail, true);
        controller->setDevice(device);
        settleAnimations();
        controller->showPanelStatus(c.status, c.detail);
        settleAnimations();
        root->updateLayout(false);
        expectViewGolden(*root, rootSize(), 1, c.golden);
    }
}

} // namespace
