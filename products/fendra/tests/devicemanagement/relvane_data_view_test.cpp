// The Relvane page of the single-device configuration over a real project model: which groups the camera's
// portal status shows (mode, connectivity, registration state, result class), the project's portal
// credentials or the way to the project settings, registering again with Cancel, and which cameras may
// keep the page when the selection changes.

#include "devicemanagement/configuration/camera_configuration_menu.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/registration_status_view.h"
#include "devicemanagement/configuration/relvane_data_view.h"
#include "devicemanagement/configuration/relvane_status_view.h"
#include "devicemanagement/configuration/status_presentation_view.h"

#include "model/device_data.h"
#include "support/project_model_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/document_view.h"
#include "ui/drop_down_list.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace testing_support::fendra;

model::RelvaneRegistration relvaneRecord(std::uint8_t mode, std::uint32_t connectivity, std::uint32_t state,
                                         std::uint32_t result) {
    model::RelvaneRegistration record;
    record.connectivityState = mode;
    record.connectivityValues[0] = connectivity;
    record.registrationStatus = state;
    record.registrationValue = result;
    return record;
}

class RelvaneDataViewTest : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        open(project::Project::kOrdinary);
    }
    void TearDown() override {
        controller.reset();
        projectModel.reset();
        ViewManagerFixture::TearDown();
    }
    void open(std::int32_t type) {
        controller.reset();
        auto record = std::make_unique<project::Project>(type);
        projectModel = std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr);
        controller = std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host),
                                                                       projectModel.get());
        controller->getView()->setSize({600, 900});
        device = addCamera(u"Entrance north");
        controller->setDevice(device);
        controller->showPage(ConfigureSingleDeviceController::kRelvanePage, nullptr, false);
        settleAnimations();
    }
    model::DeviceData* addCamera(const char16_t* name) {
        model::DeviceData* camera = projectModel->createDevice(model::ProjectModel::DK_Active, false);
        camera->setCameraName(name, model::DCV_WorkingValue | model::DCV_StoredValue);
        camera->setFirmwareVersion(0x063C0000);
        camera->setConfigurationState(model::EDeviceConfigurationState::FoundInLocalNetwork, true);
        camera->setStatus(10, 0, true);
        return camera;
    }
    void show(const model::RelvaneRegistration& record) {
        device->setRelvaneRegistration(record, true);
        settleAnimations();
    }
    void setPortalAccount(const char* email, const char* password) {
        project::ProjectDefaults& defaults = projectModel->getProject().defaults;
        std::snprintf(defaults.relvaneEmail, sizeof defaults.relvaneEmail, "%s", email);
        std::snprintf(defaults.relvanePassword, sizeof defaults.relvanePassword, "%s", password);
    }
    RelvaneDataView& form() { return *controller->relvaneDataView(); }
    void press(ui::UIButton& button) {
        ASSERT_TRUE(button.onClicked);
        button.onClicked(&button, ui::UIEvent{});
        settleAnimations();
    }

    ModelServices env;
    RecordingHost host;
    std::unique_ptr<model::ProjectModel> projectModel;
    std::shared_ptr<ConfigureSingleDeviceController> controller;
    model::DeviceData* device = nullptr;
};

TEST_F(RelvaneDataViewTest, ThePageShowsTheGreenHeadAndTheForm) {
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kRelvanePage);
    EXPECT_EQ(controller->topArea()->presented().get(), controller->relvaneStatusView());
    ui::UIDocumentView& head = controller->relvaneStatusView()->document();
    ASSERT_GE(head.nodeCount(), 2u);
    EXPECT_EQ(head.nodeText(0), std::u16string(ui::localized(ui::TextId::RelvaneHeading)));
    EXPECT_EQ(head.nodeText(1), std::u16string(ui::localized(ui::TextId::CameraLabel)) + u"Entrance north");
    device->setCameraName(u"", model::DCV_StoredValue);
    controller->relvaneStatusView()->setCameraName(device->getCameraName(model::DCV_StoredValue));
    EXPECT_EQ(head.nodeText(1), std::u16string(ui::localized(ui::TextId::CameraLabel)) +
                                    std::u16string(ui::localized(ui::TextId::NoName)));
}

struct RelvaneShownCase {
    const char* name;
    model::RelvaneRegistration record;
    bool message;
    std::int32_t messageKind;
    ui::TextId messageText;
    bool account;
    bool status;
    ui::TextId connectivityText;
};

TEST_F(RelvaneDataViewTest, TheStatusRecordDecidesWhatIsShown) {
    setPortalAccount("installer@example.com", "Portal#Pass1");
    const RelvaneShownCase cases[] = {
        {"off", relvaneRecord(0, 2, 2, 229), false, 0, ui::TextId::Unknown, false, false,
         ui::TextId::NotAvailableRelvane},
        {"on, idle", relvaneRecord(1, 0, 2, 229), false, 0, ui::TextId::Unknown, false, false,
         ui::TextId::Idle},
        {"on, trying", relvaneRecord(1, 1, 2, 0), false, 0, ui::TextId::Unknown, false, false,
         ui::TextId::TryingToContact},
        {"authentication failed", relvaneRecord(1, 2, 2, 229), true, ui::UICallout::kError,
         ui::TextId::AuthenticationFailedMakeSure, true, false, ui::TextId::Available},
        {"temporary server error", relvaneRecord(1, 2, 2, 228), true, ui::UICallout::kWarning,
         ui::TextId::TemporaryServerErrorTryAgain, true, false, ui::TextId::Available},
        {"unregistered", relvaneRecord(1, 2, 2, 2), true, ui::UICallout::kSuccess, ui::TextId::Unregistered,
         true, false, ui::TextId::Available},
        {"unknown result", relvaneRecord(1, 2, 2, 77), true, ui::UICallout::kSuccess,
         ui::TextId::StateIsNotDetermined, true, false, ui::TextId::Available},
        {"registered", relvaneRecord(1, 2, 0, 0), false, 0, ui::TextId::Unknown, false, true,
         ui::TextId::ConnectedRelvane},
        {"registration running", relvaneRecord(1, 2, 1, 1), false, 0, ui::TextId::Unknown, false, true,
         ui::TextId::Available},
        {"contact on boot", relvaneRecord(2, 2, 2, 229), false, 0, ui::TextId::Unknown, false, false,
         ui::TextId::Available},
    };
    for (const RelvaneShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.record);
        EXPECT_EQ(form().isMessageShown(), c.message);
        if (c.message) {
            EXPECT_EQ(form().messageCallout().getKind(), c.messageKind);
            EXPECT_EQ(std::u16string(form().messageCallout().getTextLabel()->getText().c_str()),
                      std::u16string(ui::localized(ui::TextId::RecentStatusMessage)) +
                          std::u16string(ui::localized(c.messageText)));
        }
        EXPECT_EQ(form().isAccountShown(), c.account);
        EXPECT_EQ(form().isStatusShown(), c.status);
        EXPECT_EQ(std::u16string(form().connectivityValueLabel().getText().c_str()),
                  std::u16string(ui::localized(c.connectivityText)));
    }
}

TEST_F(RelvaneDataViewTest, TheOperationModeListFollowsTheCameraAndTheDefaultModeAsksForAChoice) {
    show(relvaneRecord(2, 1, 2, 0));
    EXPECT_EQ(form().modeList().getSelectedIndex(), -1);
    EXPECT_FALSE(form().modeCallout().isHidden());
    EXPECT_EQ(form().modeCallout().getKind(), ui::UICallout::kWarning);
    EXPECT_EQ(std::u16string(form().modeHintLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::DefaultOperation)));
    show(relvaneRecord(1, 1, 2, 0));
    EXPECT_EQ(form().modeList().getSelectedIndex(), 0);
    EXPECT_TRUE(form().modeCallout().isHidden());
    EXPECT_TRUE(form().modeHintLabel().getText().empty());
    show(relvaneRecord(0, 0, 2, 0));
    EXPECT_EQ(form().modeList().getSelectedIndex(), 1);
    EXPECT_TRUE(form().modeCallout().isHidden());
}

TEST_F(RelvaneDataViewTest, ARegisteredCameraShowsItsAccountAndDateOnlyWhenBothAreKnown) {
    model::RelvaneRegistration record = relvaneRecord(1, 2, 0, 0);
    std::memcpy(record.texts[0], u"installer@example.com", sizeof u"installer@example.com");
    record.time = 826'000'000; // March 2026
    show(record);
    EXPECT_FALSE(form().registrationStatusView().glyphLabel().isHidden());
    EXPECT_FALSE(form().registrationStatusView().activityIndicator().isAnimating());
    EXPECT_EQ(std::u16string(form().descriptionLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::CameraRegisteredRelvaneService)));
    EXPECT_EQ(std::u16string(form().accountValueLabel().getText().c_str()), u"installer@example.com");
    const std::u16string date = form().dateValueLabel().getText().c_str();
    EXPECT_EQ(date.substr(0, 2), u"\uE0C8 ");
    EXPECT_NE(date.find(u" \uE0EF "), std::u16string::npos);
    EXPECT_NE(date.find(u"2026"), std::u16string::npos);
    EXPECT_TRUE(form().isSheetShown());
    EXPECT_TRUE(form().isReregisterShown());

    record.time = 0;
    show(record);
    EXPECT_TRUE(form().dateValueLabel().getText().empty());
    EXPECT_FALSE(form().isSheetShown());
    EXPECT_TRUE(form().isReregisterShown());

    show(relvaneRecord(1, 2, 1, 1));
    EXPECT_TRUE(form().registrationStatusView().glyphLabel().isHidden());
    EXPECT_TRUE(form().registrationStatusView().activityIndicator().isAnimating());
    EXPECT_EQ(std::u16string(form().descriptionLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::RegistrationProcessOngoingEllipsis)));
    EXPECT_FALSE(form().isSheetShown());
    EXPECT_FALSE(form().isReregisterShown());
}

TEST_F(RelvaneDataViewTest, ReregisteringShowsTheProjectAccountWithCancelAndCancelGoesBack) {
    setPortalAccount("inst\xC3\xA4ller@example.com", "Portal#Pass1");
    show(relvaneRecord(1, 2, 0, 0));
    ASSERT_TRUE(form().isStatusShown());
    press(form().reregisterButton());
    EXPECT_TRUE(form().isReregistering());
    EXPECT_TRUE(form().isAccountShown());
    EXPECT_FALSE(form().isStatusShown());
    EXPECT_TRUE(form().areCredentialsShown());
    EXPECT_FALSE(form().cancelButton().isHidden());
    // The project's account, shown but not editable, and the password masked.
    EXPECT_EQ(std::u16string(form().emailField().getText()), u"inst\u00E4ller@example.com");
    EXPECT_FALSE(form().emailField().isEnabled());
    EXPECT_TRUE(form().passwordField().isSecure());
    EXPECT_EQ(std::u16string(form().registerButton().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::Register)));
    press(form().cancelButton());
    EXPECT_FALSE(form().isReregistering());
    EXPECT_TRUE(form().isStatusShown());
    EXPECT_FALSE(form().isAccountShown());

    // Another camera starts without the re-registration and leaves no credentials behind on the way.
    press(form().reregisterButton());
    model::DeviceData* other = addCamera(u"Yard");
    other->setRelvaneRegistration(relvaneRecord(1, 2, 0, 0), false);
    controller->setDevice(other);
    settleAnimations();
    EXPECT_FALSE(form().isReregistering());
    EXPECT_TRUE(form().isStatusShown());
}

TEST_F(RelvaneDataViewTest, WithoutPortalCredentialsTheButtonLeadsToTheProjectSettings) {
    show(relvaneRecord(1, 2, 2, 0));
    EXPECT_TRUE(form().isCredentialsHintShown());
    EXPECT_FALSE(form().areCredentialsShown());
    EXPECT_EQ(std::u16string(form().registerButton().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::ProvideLoginCredentials)));
    EXPECT_TRUE(form().cancelButton().isHidden());
    press(form().registerButton());
    EXPECT_EQ(host.count("cameraDefaults"), 1u);
}

TEST_F(RelvaneDataViewTest, OutsideARegularProjectTheFieldsStayEditableAndRegisterWithWhatIsTyped) {
    open(project::Project::kAuxiliary);
    show(relvaneRecord(1, 2, 2, 0));
    ASSERT_TRUE(form().isAccountShown());
    EXPECT_TRUE(form().emailField().isEnabled());
    std::string email;
    std::string password;
    form().onRegister = [&](const char* e, const char* p) {
        email = e;
        password = p;
    };
    form().emailField().setText(u"j\u00F6rg@example.com", true);
    form().passwordField().setText(std::u16string(130, u'p').c_str(), true);
    press(form().registerButton());
    // Typed text reaches the camera as UTF-8, cut to 127 characters, never with '?' in place of a letter.
    EXPECT_EQ(email, "j\xC3\xB6rg@example.com");
    EXPECT_EQ(password, std::string(127, 'p'));
}

TEST_F(RelvaneDataViewTest, TheRelvanePageIsKeptOnlyForCamerasThatCanBeRegistered) {
    ASSERT_EQ(controller->page(), ConfigureSingleDeviceController::kRelvanePage);
    model::DeviceData* old = addCamera(u"Old firmware");
    old->setFirmwareVersion(0x060A0000);
    model::DeviceData* offline = addCamera(u"Offline");
    offline->setConfigurationState(model::EDeviceConfigurationState::NotFound, true);
    model::DeviceData* ready = addCamera(u"Ready");
    struct {
        model::DeviceData* camera;
        std::uint32_t page;
    } steps[] = {{ready, ConfigureSingleDeviceController::kRelvanePage},
                 {old, ConfigureSingleDeviceController::kOverviewPage},
                 {ready, ConfigureSingleDeviceController::kOverviewPage}};
    for (const auto& step : steps) {
        controller->setDevice(step.camera);
        settleAnimations();
        EXPECT_EQ(controller->page(), step.page);
    }
    controller->showPage(ConfigureSingleDeviceController::kRelvanePage, nullptr, false);
    controller->setDevice(offline);
    settleAnimations();
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kOverviewPage);
}

} // namespace
