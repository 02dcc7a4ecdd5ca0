// A fresh simulated camera configured from the configuration screens over a real project model: selected
// through the configuration root, its certificate accepted, its initial passwords, name and time server typed
// into the form, applied and written; the camera then answers the new 'service' password and holds the
// name. A wrong entry on the way is refused and never reaches the camera. The action panel's certificate
// overlay is met as the installer meets it, tapped through the view manager: shown from the message bar
// and accepted there.

#include "devicemanagement/configuration/camera_configuration_menu.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/device_action_panel.h"
#include "devicemanagement/configuration/device_data_view.h"
#include "devicemanagement/configuration/device_status_texts.h"
#include "devicemanagement/configuration/device_status_view.h"
#include "devicemanagement/configuration/overlay_view_accept_certificate.h"
#include "devicemanagement/configuration/overlay_view_authenticate.h"
#include "devicemanagement/configuration/relvane_data_view.h"
#include "devicemanagement/configuration/root_configuration_controller.h"

#include "camsim/camera.h"
#include "certificates/certificate_fields.h"
#include "common/certificate_view.h"
#include "model/device_status.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/project_text.h"
#include "support/event_fixtures.h"
#include "support/model_fixture.h"
#include "support/project_model_fixture.h"
#include "support/test_certificates.h"
#include "support/view_manager_fixture.h"
#include "support/voq_test_support.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/document_view.h"
#include "ui/drop_down_list.h"
#include "ui/flyout.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

using namespace testing_support::fendra;

std::string journeyNarrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// An address a project entry does not hold.
constexpr std::uint32_t kJourneyUnsetAddress = 0xFFFFFFFFu;
// Writes wait for the camera's answers, its reboot or the requests' time-outs: a loaded machine takes long.
constexpr std::chrono::milliseconds kJourneyDeadline{300000};

class ConfigurationJourneyTest : public testing_support::ViewManagerFixture {
protected:
    void TearDown() override {
        configurationRoot.reset();
        projectModel.reset();
        ViewManagerFixture::TearDown();
    }
    void open(std::unique_ptr<project::Project> record) {
        model::ProjectModelEnvironment environment;
        environment.settings = &settings;
        // Failed log-ins reach the password overlay through the notifications, as in the program.
        environment.notifications = &notifications;
        projectModel =
            std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr, environment);
        ConfigurationHostLink link(&host);
        link.notifications = &notifications;
        configurationRoot = std::make_shared<RootConfigurationController>(link, projectModel.get());
        // Inside the fixture's root, so that taps reach the action panel at the bottom.
        configurationRoot->getView()->setSize({600, 780});
        root->addChild(configurationRoot->getView());
        configurationRoot->setAppearanceState(ui::AS_DidAppear, nullptr, nullptr);
        configurationRoot->attach();
    }
    ConfigureSingleDeviceController& screen() { return *configurationRoot->singleDeviceController(); }
    DeviceActionPanel& panel() { return *screen().actionPanel(); }
    template<class Overlay>
    std::shared_ptr<Overlay> panelOverlay() {
        return std::dynamic_pointer_cast<Overlay>(panel().currentOverlay());
    }
    // A press and a release at the centre of the view, through the view manager. As in a frame of the
    // program, the layout runs before the input: a view that was just shown or moved may not be laid out
    // yet while the test pumps the queue.
    void tap(const ui::UIView& view) {
        root->updateLayout(false);
        const math::vec2 origin = view.convertToWindow({0, 0});
        const auto x = static_cast<std::int16_t>(origin.x + view.getSize().width / 2);
        const auto y = static_cast<std::int16_t>(origin.y + view.getSize().height / 2);
        for (ui::UIPointerPhase phase : {ui::UIPointerPhase::Down, ui::UIPointerPhase::Up}) {
            ui::UIEvent event = testing_support::mouseEvent(phase, x, y, x, y, tapClock_ += 300);
            ui::UIEventDispatch dispatch(&event);
            manager->handleEvent(dispatch);
        }
        settleAnimations();
    }
    void type(std::uint32_t parameter, const char16_t* text) {
        screen().dataView()->field(parameter)->setText(text, true);
    }
    // Waits for the camera over the control protocol, accepting the certificate it shows as the installer
    // does on the screen.
    bool waitUntilReached(model::DeviceData* device) {
        return env.pumpUntil(
            [&] {
                if (device->hasStateFlags(model::SF_CertificatePending)) {
                    screen().performAction(model::kStatusAcceptCertificate, nullptr);
                }
                return (device->getReachability() & model::RB_Voq) != 0 &&
                       !device->hasStateFlags(model::SF_Checking);
            },
            kJourneyDeadline);
    }
    static std::u16string cameraName(const camsim::Camera& camera) {
        return testing_support::cameraNameOf(camera);
    }

    // A saved project with one entry for the camera, opened, and the camera selected on the screens.
    model::DeviceData* openWithCamera(const camsim::Camera& camera, int host, const char* password,
                                      const std::function<void(project::Device&)>& change = {}) {
        project::Device entry = makeCameraEntry(scratch, host, false, host);
        std::memcpy(entry.macAddress, camera.mac().data(), 6);
        project::copyText(entry.servicePassword, password);
        project::copyText(entry.loginPassword, password);
        entry.takeSettingsFromCamera = 0;
        if (change) {
            change(entry);
        }
        std::unique_ptr<project::Project> saved = env.saveNewProject({entry});
        if (!saved) {
            return nullptr;
        }
        open(env.reopen(*saved));
        model::DeviceData* device = projectModel->findDeviceById(entry.id);
        if (device != nullptr) {
            projectModel->selectDevice(device);
            settleAnimations();
        }
        return device;
    }

    // A camera with firmware that registers with the portal, reached and read, with the project's portal
    // account set; the Relvane card is tapped.
    model::DeviceData* openRelvanePage(camsim::Camera& camera, int hostNumber, const char* email,
                                       const char* password) {
        model::DeviceData* device =
            openWithCamera(camera, hostNumber, camera.options().servicePassword.c_str());
        if (device == nullptr || !waitUntilReached(device)) {
            return nullptr;
        }
        project::ProjectDefaults& defaults = projectModel->getProject().defaults;
        project::copyText(defaults.relvaneEmail, email);
        project::copyText(defaults.relvanePassword, password);
        const std::uint8_t mode = static_cast<std::uint8_t>(camera.options().relvane.mode);
        const bool read = env.pumpUntil(
            [&] {
                return device->getConfigurationState() ==
                           model::EDeviceConfigurationState::FoundInLocalNetwork &&
                       device->hasRecentFirmware() &&
                       device->getRelvaneRegistration().connectivityState == mode &&
                       screen().menu()->relvaneItem()->isEnabled();
            },
            kJourneyDeadline);
        if (!read) {
            ADD_FAILURE() << "configuration state " << device->getConfigurationState() << " firmware "
                          << device->hasRecentFirmware() << " mode "
                          << int(device->getRelvaneRegistration().connectivityState) << " card "
                          << screen().menu()->relvaneItem()->isEnabled();
            return nullptr;
        }
        settleAnimations();
        tap(*screen().menu()->relvaneItem());
        return device;
    }
    // Pumps with the connection manager's run-loop turns, 100 ms each, which follow a running registration.
    bool pumpRunLoopUntil(const std::function<bool()>& done) {
        return env.pumpUntil(
            [&] {
                projectModel->connectionManager().onRunLoopUpdate(100, 0);
                return done();
            },
            kJourneyDeadline);
    }
    // Opens the operation mode list and taps the item, as the installer does.
    void chooseMode(int index) {
        ui::UIDropDownList& list = screen().relvaneDataView()->modeList();
        tap(list);
        std::shared_ptr<ui::UIView> item = list.getFlyout()->itemAtIndex(index);
        ASSERT_NE(item, nullptr);
        tap(*item);
    }

    // Through the password overlay opened from the message bar: a wrong password, its failure read, then the
    // camera's own.
    void typeWrongThenRightPassword(int hostNumber, const char* stored,
                                    const char* projectDefault = nullptr) {
        camsim::CameraOptions options = testing_support::cameraOptions(hostNumber);
        options.servicePassword = "Cam-Pass-1234";
        std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
        ASSERT_TRUE(camera);
        model::DeviceData* device =
            openWithCamera(*camera, hostNumber, stored != nullptr ? stored : "", [&](project::Device& entry) {
                entry.servicePasswordSet = stored != nullptr ? 1 : 0;
            });
        ASSERT_NE(device, nullptr);
        if (projectDefault != nullptr) {
            project::ProjectDefaults& defaults = projectModel->getProject().defaults;
            defaults.parameterFlags |= project::PF_ServicePassword;
            project::copyText(defaults.servicePassword, projectDefault);
        }
        ASSERT_TRUE(env.pumpUntil(
            [&] {
                if (device->hasStateFlags(model::SF_CertificatePending)) {
                    screen().performAction(model::kStatusAcceptCertificate, nullptr);
                }
                return device->getStatus().second == model::kStatusAuthenticate &&
                       panelOverlay<OverlayViewAuthenticate>() != nullptr && panel().isMessageBarShown();
            },
            kJourneyDeadline))
            << device->getStatus().first << "/" << device->getStatus().second;
        settleAnimations();
        tap(panel().messageButton());
        ASSERT_TRUE(panel().isOverlayShown());
        std::shared_ptr<OverlayViewAuthenticate> overlay = panelOverlay<OverlayViewAuthenticate>();
        ASSERT_NE(overlay, nullptr);

        overlay->passwordField().setText(u"Not-The-Password-1", true);
        tap(overlay->authenticateButton());
        const std::u16string failed = ui::localized(ui::TextId::AuthenticationFailedAuth);
        ASSERT_TRUE(env.pumpUntil(
            [&] {
                return !overlay->isBusy() &&
                       std::u16string(overlay->messageLabel().getText().c_str()) == failed &&
                       device->getWorkflow(model::WF_CheckReachability) == nullptr &&
                       device->getWorkflow(model::WF_AuthenticateService) == nullptr;
            },
            kJourneyDeadline))
            << "busy " << overlay->isBusy() << " overlay "
            << (panelOverlay<OverlayViewAuthenticate>() == overlay) << " status " << device->getStatus().first
            << "/" << device->getStatus().second << " flags 0x" << std::hex << device->getStateFlags()
            << " check " << (device->getWorkflow(model::WF_CheckReachability) != nullptr) << " auth "
            << (device->getWorkflow(model::WF_AuthenticateService) != nullptr) << " logins " << std::dec
            << camera->namedLoginCount();
        settleAnimations();
        ASSERT_EQ(panelOverlay<OverlayViewAuthenticate>(), overlay);
        ASSERT_TRUE(panel().isOverlayShown());

        overlay->passwordField().setText(u"Cam-Pass-1234", true);
        tap(overlay->authenticateButton());
        ASSERT_TRUE(env.pumpUntil(
            [&] {
                return !device->hasStateFlags(model::SF_NoServiceAccess) &&
                       (device->getReachability() & model::RB_Voq) != 0 &&
                       device->getStatus().second != model::kStatusAuthenticate;
            },
            kJourneyDeadline))
            << device->getStatus().first << "/" << device->getStatus().second << " flags 0x" << std::hex
            << device->getStateFlags() << " login " << device->getLoginPassword();
        EXPECT_STREQ(device->getLoginPassword(), "Cam-Pass-1234");
    }

    NotificationsManager notifications;
    ModelServices env;
    RecordingHost host;
    MemorySettings settings;
    project::Project scratch{project::Project::kOrdinary};
    std::unique_ptr<model::ProjectModel> projectModel;
    std::shared_ptr<RootConfigurationController> configurationRoot;

private:
    std::uint64_t tapClock_ = 0;
};

TEST_F(ConfigurationJourneyTest, AFreshCameraGetsItsFirstConfigurationFromTheScreens) {
    camsim::CameraOptions options = testing_support::cameraOptions(151);
    options.servicePassword.clear();
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->waitsForInitialPassword());
    project::Device entry = makeCameraEntry(scratch, 0, false, 151);
    std::memcpy(entry.macAddress, camera->mac().data(), 6);
    project::copyText(entry.servicePassword, "");
    project::copyText(entry.loginPassword, "");
    entry.servicePasswordSet = 0;
    entry.takeSettingsFromCamera = 0;
    std::unique_ptr<project::Project> saved = env.saveNewProject({entry});
    ASSERT_TRUE(saved);
    open(env.reopen(*saved));
    model::DeviceData* device = projectModel->findDeviceById(entry.id);
    ASSERT_NE(device, nullptr);

    projectModel->selectDevice(device);
    settleAnimations();
    ASSERT_EQ(configurationRoot->getTopViewController(), configurationRoot->singleDeviceController().get());
    ASSERT_TRUE(waitUntilReached(device));
    ASSERT_TRUE(env.pumpUntil([&] { return device->hasStateFlags(model::SF_InitialPasswordPending); }));

    // A password the policy refuses stays in the field and is not taken.
    type(DP_PWD_Serv, u"service");
    EXPECT_EQ(screen().dataView()->fieldHighlight(DP_PWD_Serv), FieldHighlight::Error);
    EXPECT_EQ(device->getPassword(model::DCV_WorkingValue, 0), nullptr);

    type(DP_Name, u"Gate n\u00F6rth");
    type(DP_PWD_Serv, u"Service-Pass1");
    type(DP_PWD_User, u"User-Pass-22");
    type(DP_PWD_Live, u"Live-Pass-333");
    type(DP_TimeserverURL, u"pool.ntp.example");
    EXPECT_EQ(device->getEditedParameters(), 0u);
    screen().applyEditedConfiguration();
    EXPECT_EQ(screen().pendingQuestion(), nullptr);
    EXPECT_STREQ(device->getPassword(model::DCV_StoredValue, 0), "Service-Pass1");
    screen().performAction(model::kStatusWriteConfiguration, nullptr);

    ASSERT_TRUE(env.pumpUntil(
        [&] {
            return !camera->waitsForInitialPassword() && cameraName(*camera) == u"Gate n\u00F6rth" &&
                   !device->hasStateFlags(model::SF_WriteInProgress);
        },
        kJourneyDeadline))
        << "camera name now: " << cameraName(*camera).size() << " units";
    EXPECT_STREQ(device->getLoginPassword(), "Service-Pass1");
    // The screen shows what the camera holds now; no password is shown as text outside its masked field.
    screen().setDevice(device);
    EXPECT_TRUE(screen().dataView()->field(DP_PWD_Serv)->isSecure());
    EXPECT_EQ(std::u16string(screen().dataView()->field(DP_Name)->getText()), u"Gate n\u00F6rth");

    // Leaving the camera empties the password fields.
    projectModel->deselectDeviceAt(projectModel->indexPathOfDevice(device));
    settleAnimations();
    EXPECT_EQ(configurationRoot->getTopViewController(), configurationRoot->noDeviceController().get());
    EXPECT_TRUE(screen().dataView()->field(DP_PWD_Serv)->isEmpty());
}

TEST_F(ConfigurationJourneyTest, AWrongPasswordIsAskedForAgainAndTheRightOneOpensTheCamera) {
    camsim::CameraOptions options = testing_support::cameraOptions(152);
    options.servicePassword = "Right-Pass-152";
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openWithCamera(*camera, 152, "Wrong-Pass-152");
    ASSERT_NE(device, nullptr);
    // The camera refuses the stored password: it is not reached with access.
    ASSERT_TRUE(env.pumpUntil([&] {
        if (device->hasStateFlags(model::SF_CertificatePending)) {
            screen().performAction(model::kStatusAcceptCertificate, nullptr);
        }
        return camera->namedLoginCount() >= 1 && device->getWorkflow(model::WF_CheckReachability) == nullptr;
    }));
    EXPECT_NE(device->getConnectionState(), model::EDeviceConnectionState::InfoTextEdited);
    EXPECT_EQ(device->getReachability() & model::RB_Voq, 0u);
    // The camera answered but refused the password: the installer is asked to authenticate, it is not
    // reported as missing from the network.
    ASSERT_TRUE(device->hasStateFlags(model::SF_NoServiceAccess));
    EXPECT_EQ(device->getStatus().second, model::kStatusAuthenticate);
    EXPECT_NE(device->getStatus().first, model::kStatusNotFoundInLan);
    // The question opens the basic setup with the password prompt, without "Back to Overview".
    settleAnimations();
    EXPECT_EQ(screen().page(), ConfigureSingleDeviceController::kBasicSetupPage);
    EXPECT_NE(panelOverlay<OverlayViewAuthenticate>(), nullptr);
    screen().performAction(model::kStatusAuthenticate, nullptr);
    ASSERT_TRUE(host.loginCompletion);
    host.loginCompletion("Right-Pass-152");
    ASSERT_TRUE(env.pumpUntil([&] {
        return !device->hasStateFlags(model::SF_NoServiceAccess) &&
               (device->getReachability() & model::RB_Voq) != 0;
    }));
    EXPECT_STREQ(device->getLoginPassword(), "Right-Pass-152");
}

// The installer types a wrong password into the overlay, reads that it failed, and types the right one: the
// camera opens with it, whether the project held a 'service' password the camera refuses or none.
TEST_F(ConfigurationJourneyTest, TheRightPasswordTypedAfterAWrongOneOpensTheCamera) {
    typeWrongThenRightPassword(162, "Stored-Wrong-162");
}

TEST_F(ConfigurationJourneyTest, TheRightPasswordTypedAfterAWrongOneOpensACameraWithoutStoredPassword) {
    typeWrongThenRightPassword(163, nullptr);
}

TEST_F(ConfigurationJourneyTest, TheRightPasswordTypedAfterAWrongOneOpensTheCameraDespiteTheProjectDefault) {
    typeWrongThenRightPassword(164, nullptr, "Default-Pass-164");
}

TEST_F(ConfigurationJourneyTest, ACameraLostDuringTheWriteKeepsTheEditsInTheProject) {
    camsim::CameraOptions options = testing_support::cameraOptions(153);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openWithCamera(*camera, 153, options.servicePassword.c_str());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitUntilReached(device));

    type(DP_Name, u"Loading bay");
    screen().applyEditedConfiguration();
    camera->stop();
    screen().performAction(model::kStatusWriteConfiguration, nullptr);
    ASSERT_TRUE(env.pumpUntil(
        [&] {
            return !device->hasStateFlags(model::SF_WriteInProgress) &&
                   device->getWorkflow(model::WF_WriteConfigurationPart1) == nullptr &&
                   device->getWorkflow(model::WF_WriteConfigurationPart2) == nullptr;
        },
        kJourneyDeadline));
    // The project keeps what was typed, and the screen still shows it.
    EXPECT_EQ(std::u16string(device->getCameraName(model::DCV_StoredValue)), u"Loading bay");
    screen().setDevice(device);
    EXPECT_EQ(std::u16string(screen().dataView()->field(DP_Name)->getText()), u"Loading bay");
    EXPECT_NE(cameraName(*camera), u"Loading bay");
}

// "Sync now" hands the computer's time to a camera that answers over the control protocol: not offered while
// the camera is not found, offered once it is found, and still offered when its configuration agrees with
// the project's.
TEST_F(ConfigurationJourneyTest, SyncNowIsOfferedWhileTheCameraAnswers) {
    camsim::CameraOptions options = testing_support::cameraOptions(158);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    camera->stop();
    model::DeviceData* device = openWithCamera(*camera, 158, options.servicePassword.c_str());
    ASSERT_NE(device, nullptr);
    ui::UIButton& syncNow = screen().dataView()->syncNowButton();
    EXPECT_NE(device->getConfigurationState(), model::EDeviceConfigurationState::FoundInLocalNetwork);
    EXPECT_FALSE(syncNow.isEnabled()) << "not found";

    ASSERT_TRUE(camera->start());
    screen().performAction(model::kStatusNotFoundInLan, nullptr);
    ASSERT_TRUE(waitUntilReached(device));
    ASSERT_TRUE(env.pumpUntil([&] {
        const model::EDeviceConnectionState state = device->getConnectionState();
        return (state == model::EDeviceConnectionState::CameraDiffers ||
                state == model::EDeviceConnectionState::CameraAgrees) &&
               device->getWorkflow(model::WF_GetConfiguration) == nullptr;
    })) << device->getConnectionState();
    // The project takes the camera's settings and leaves the 'user' and 'live' passwords to it: the two
    // agree.
    device->copyConfiguration(model::DCV_RetrievedValue, model::DCV_StoredValue | model::DCV_WorkingValue, 0,
                              1);
    device->clearParametersSet(model::PWD_User | model::PWD_Live,
                               model::DCV_StoredValue | model::DCV_WorkingValue);
    ASSERT_TRUE(env.pumpUntil([&] {
        return device->getConnectionState() == model::EDeviceConnectionState::CameraAgrees;
    })) << device->getConnectionState()
        << " mismatch " << device->getMismatch();
    ASSERT_EQ(device->getConfigurationState(), model::EDeviceConfigurationState::FoundInLocalNetwork);
    EXPECT_TRUE(env.pumpUntil([&] { return syncNow.isEnabled(); })) << "found and configured";
}

// A view is usable when it and every view above it are enabled.
bool journeyEnabled(const ui::UIView& view) {
    for (const ui::UIView* at = &view; at != nullptr; at = at->getParent()) {
        if (!at->isEnabled()) {
            return false;
        }
    }
    return true;
}

TEST_F(ConfigurationJourneyTest, ACameraManagedByARecorderIsNotConfiguredAndNamesTheRecorder) {
    camsim::CameraOptions options = testing_support::cameraOptions(159);
    options.managingRecorder = "192.0.2.47";
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openWithCamera(*camera, 159, options.servicePassword.c_str());
    ASSERT_NE(device, nullptr);
    // The project knows the camera's passwords; its name is its own.
    device->setPassword(1, options.userPassword.c_str(), model::DCV_StoredValue | model::DCV_WorkingValue);
    device->setPassword(2, options.livePassword.c_str(), model::DCV_StoredValue | model::DCV_WorkingValue);
    ASSERT_TRUE(waitUntilReached(device));
    ASSERT_TRUE(env.pumpUntil([&] {
        return device->hasStateFlags(model::SF_ManagedByRecorder) &&
               device->getWorkflow(model::WF_GetConfiguration) == nullptr;
    })) << "state "
        << device->getStateFlags();
    DeviceDataView& form = *screen().dataView();

    // The project differs from the camera: the installer reads that the configuration is not allowed, and
    // the basic setup form takes no entry (its time settings lie inside the closed section too).
    ASSERT_TRUE(env.pumpUntil([&] { return device->getStatus().first == model::kStatusManagedByRecorder; }))
        << device->getStatus().first << " / " << device->getStatus().second;
    screen().showPage(ConfigureSingleDeviceController::kBasicSetupPage, nullptr, false);
    settleAnimations();
    root->updateLayout(false);
    const ui::UIDocumentView& banner = screen().statusView()->document();
    ASSERT_EQ(banner.nodeCount(), 2u);
    EXPECT_EQ(banner.nodeText(1), u"Camera is managed by QTN application, configuration is not allowed.");
    EXPECT_TRUE(form.notice().isHidden());
    for (std::uint32_t parameter : {DP_Name, DP_PWD_Serv, DP_IPAddress, DP_TimeserverURL}) {
        EXPECT_FALSE(journeyEnabled(*form.field(parameter))) << parameter;
    }

    // Once the project holds the camera's settings the image settings are open, and the notice names the
    // recorder by its address; the form stays closed.
    device->copyConfiguration(model::DCV_RetrievedValue, model::DCV_StoredValue | model::DCV_WorkingValue, 0,
                              1);
    device->clearParametersSet(model::PWD_User | model::PWD_Live,
                               model::DCV_StoredValue | model::DCV_WorkingValue);
    ASSERT_TRUE(env.pumpUntil([&] { return device->getStatus().first == model::kStatusOpenImageSettings; }))
        << device->getStatus().first << " / " << device->getStatus().second << " connection "
        << device->getConnectionState();
    screen().showPage(ConfigureSingleDeviceController::kBasicSetupPage, nullptr, false);
    settleAnimations();
    root->updateLayout(false);
    EXPECT_FALSE(form.notice().isHidden());
    EXPECT_EQ(std::u16string(form.notice().getTextLabel()->getText().c_str()),
              u"Camera is managed by the QTN application with IP address 192.0.2.47. You can still open the "
              u"image settings.");
    EXPECT_EQ(form.notice().getKind(), ui::UICallout::kWarning);
    EXPECT_TRUE(journeyEnabled(form.notice()));
    EXPECT_FALSE(journeyEnabled(*form.field(DP_Name)));
}

TEST_F(ConfigurationJourneyTest, AChangedCertificateIsAskedForBeforeTheCameraIsUsedAgain) {
    camsim::CameraOptions options = testing_support::cameraOptions(154);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openWithCamera(*camera, 154, options.servicePassword.c_str());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitUntilReached(device));
    // Another certificate at the same address: the next connection stops at the decision. Reads started
    // before the change may still log in over connections that took the old certificate, so only log-ins
    // over the new one count.
    ASSERT_TRUE(camera->replaceCertificate(camsim::makeSelfSignedCertificate(camera->address())));
    device->closeConnection();
    screen().performAction(model::kStatusNotFoundInLan, nullptr);
    ASSERT_TRUE(
        env.pumpUntil([&] { return device->hasStateFlags(model::SF_CertificatePending); }, kJourneyDeadline));
    EXPECT_EQ(camera->namedLoginCountOverCurrentCertificate(), 0) << "no account logs in before the decision";
    ASSERT_TRUE(waitUntilReached(device));
    EXPECT_FALSE(device->hasStateFlags(model::SF_CertificatePending));
    EXPECT_GE(camera->namedLoginCountOverCurrentCertificate(), 1);
}

TEST_F(ConfigurationJourneyTest, ANewCertificateIsShownFromTheActionPanelAndAcceptedThere) {
    camsim::CameraOptions options = testing_support::cameraOptions(155);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openWithCamera(*camera, 155, options.servicePassword.c_str());
    ASSERT_NE(device, nullptr);
    // The overview tells that the camera needs attention; the basic setup shows what.
    ASSERT_EQ(screen().page(), ConfigureSingleDeviceController::kOverviewPage);
    ASSERT_TRUE(
        env.pumpUntil([&] { return device->hasStateFlags(model::SF_CertificatePending); }, kJourneyDeadline));
    tap(*screen().menu()->basicSetupItem());
    EXPECT_EQ(screen().page(), ConfigureSingleDeviceController::kBasicSetupPage);
    // Several cameras: the certificate waits behind the message bar until the installer opens it.
    ASSERT_TRUE(env.pumpUntil(
        [&] {
            return panelOverlay<OverlayViewAcceptCertificate>() != nullptr && panel().isMessageBarShown();
        },
        kJourneyDeadline));
    settleAnimations();
    EXPECT_EQ(std::u16string(panel().messageLabel().getText().c_str()), getDeviceStatusMessage(7));
    EXPECT_FALSE(panel().isOverlayShown());
    tap(panel().messageButton());
    ASSERT_TRUE(panel().isOverlayShown());
    EXPECT_FALSE(panel().cancelButton().isHidden());

    // The certificate view shows what the camera presented.
    std::shared_ptr<OverlayViewAcceptCertificate> overlay = panelOverlay<OverlayViewAcceptCertificate>();
    ASSERT_NE(overlay, nullptr);
    const CertificateFields& fields = overlay->certificateView().getFields();
    const std::string address = camera->address();
    EXPECT_EQ(fields.address.substr(0, address.size()), std::u16string(address.begin(), address.end()));
    // Subject, issuer and fingerprint as openssl shows them for the camera's certificate.
    const std::string shown =
        testing_support::opensslX509Text(camera->certificatePem(), "-fingerprint -sha1 -subject -issuer");
    EXPECT_NE(shown.find(" Fingerprint=" + journeyNarrow(fields.fingerprint) + "\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("CN = " + journeyNarrow(fields.subject) + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("O = " + journeyNarrow(fields.issuer)), std::string::npos) << shown;
    EXPECT_FALSE(fields.validity.empty());
    EXPECT_FALSE(device->getReachability() & model::RB_Voq);

    tap(*overlay->certificateView().getAcceptButton());
    ASSERT_TRUE(env.pumpUntil(
        [&] {
            return !device->hasStateFlags(model::SF_CertificatePending) &&
                   (device->getReachability() & model::RB_Voq) != 0;
        },
        kJourneyDeadline));
    // The decision made, the overlay goes and the bar shows the camera's next action again.
    ASSERT_TRUE(env.pumpUntil([&] { return panelOverlay<OverlayViewAcceptCertificate>() == nullptr; }));
    settleAnimations();
    EXPECT_FALSE(panel().isOverlayShown());
    EXPECT_FALSE(panel().actionButton().isHidden());

    // Leaving the camera and coming back shows the page the installer was on.
    ASSERT_EQ(screen().page(), ConfigureSingleDeviceController::kBasicSetupPage);
    projectModel->deselectDeviceAt(projectModel->indexPathOfDevice(device));
    settleAnimations();
    projectModel->selectDevice(device);
    settleAnimations();
    EXPECT_EQ(screen().page(), ConfigureSingleDeviceController::kBasicSetupPage);
}

// The full-width button under the form, titled "Accept certificate" as the bar's is, opens the certificate
// first; nothing is trusted until "Accept" is tapped under it.
TEST_F(ConfigurationJourneyTest, TheFullWidthAcceptCertificateShowsTheCertificateBeforeTrustingIt) {
    camsim::CameraOptions options = testing_support::cameraOptions(158);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openWithCamera(*camera, 158, options.servicePassword.c_str());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(
        env.pumpUntil([&] { return device->hasStateFlags(model::SF_CertificatePending); }, kJourneyDeadline));
    tap(*screen().menu()->basicSetupItem());
    ASSERT_TRUE(env.pumpUntil([&] { return panelOverlay<OverlayViewAcceptCertificate>() != nullptr; },
                              kJourneyDeadline));
    settleAnimations();
    ASSERT_FALSE(panel().actionButton().isHidden());
    ASSERT_EQ(std::u16string(panel().actionButton().getText().c_str()), getDeviceStatusActionText(7));
    tap(panel().actionButton());
    EXPECT_TRUE(panel().isOverlayShown()) << "the certificate is shown";
    // Pumped a while: no connection takes the certificate behind the installer's back.
    (void)env.pumpUntil([] { return false; }, std::chrono::milliseconds(2000));
    EXPECT_TRUE(device->hasStateFlags(model::SF_CertificatePending));
    EXPECT_EQ(camera->namedLoginCount(), 0);
    std::shared_ptr<OverlayViewAcceptCertificate> overlay = panelOverlay<OverlayViewAcceptCertificate>();
    ASSERT_NE(overlay, nullptr);
    tap(*overlay->certificateView().getAcceptButton());
    EXPECT_TRUE(env.pumpUntil([&] { return camera->namedLoginCount() > 0; }, kJourneyDeadline));
}

// "Import from camera" takes what the camera holds into the project: the project and the camera agree at
// once, without a write, and nothing is written to the camera.
TEST_F(ConfigurationJourneyTest, ImportFromCameraMakesTheProjectAgreeWithoutAWrite) {
    camsim::CameraOptions options = testing_support::cameraOptions(159);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openWithCamera(*camera, 159, options.servicePassword.c_str());
    ASSERT_NE(device, nullptr);
    // The project knows the camera's passwords; its name is its own.
    device->setPassword(1, options.userPassword.c_str(), model::DCV_StoredValue | model::DCV_WorkingValue);
    device->setPassword(2, options.livePassword.c_str(), model::DCV_StoredValue | model::DCV_WorkingValue);
    ASSERT_TRUE(waitUntilReached(device));
    ASSERT_TRUE(env.pumpUntil([&] { return device->getStatus().second == model::kStatusCompareSettings; },
                              kJourneyDeadline))
        << device->getStatus().first << "/" << device->getStatus().second;
    camera->clearWrites();
    projectModel->selectDevice(device);
    screen().importCameraValuesToSelected();
    EXPECT_TRUE(env.pumpUntil(
        [&] {
            return device->getStatus().first != model::kStatusWriteConfiguration &&
                   device->getStatus().second != model::kStatusCompareSettings;
        },
        kJourneyDeadline))
        << "status " << device->getStatus().first << "/" << device->getStatus().second << ", mismatch 0x"
        << std::hex << device->getMismatch() << ", connection state " << std::dec
        << device->getConnectionState();
    EXPECT_TRUE(camera->writes().empty());
}

// A camera configured before it was added (its passwords set, its address fixed), added without the
// project knowing its passwords: once the installer has authenticated, its settings are complete and the
// screen leads back to its overview.
TEST_F(ConfigurationJourneyTest, AConfiguredCameraAuthenticatedReachesItsOverview) {
    camsim::CameraOptions options = testing_support::cameraOptions(160);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    project::Device entry = makeCameraEntry(scratch, 160, false, 160);
    std::memcpy(entry.macAddress, camera->mac().data(), 6);
    project::copyText(entry.servicePassword, "");
    project::copyText(entry.loginPassword, "");
    entry.servicePasswordSet = 0;
    entry.takeSettingsFromCamera = 0;
    std::unique_ptr<project::Project> saved = env.saveNewProject({entry});
    ASSERT_TRUE(saved);
    open(env.reopen(*saved));
    model::DeviceData* device = projectModel->findDeviceById(entry.id);
    ASSERT_NE(device, nullptr);
    projectModel->selectDevice(device);
    settleAnimations();
    ASSERT_TRUE(env.pumpUntil(
        [&] {
            if (device->hasStateFlags(model::SF_CertificatePending)) {
                screen().performAction(model::kStatusAcceptCertificate, nullptr);
            }
            return device->getStatus().second == model::kStatusAuthenticate;
        },
        kJourneyDeadline))
        << device->getStatus().first << "/" << device->getStatus().second;
    settleAnimations();
    EXPECT_EQ(screen().page(), ConfigureSingleDeviceController::kBasicSetupPage) << "the question is asked";
    device->setLoginPassword(options.servicePassword.c_str(), false);
    ASSERT_TRUE(env.pumpUntil(
        [&] {
            return (device->getReachability() & model::RB_Voq) != 0 &&
                   device->getConfigurationState() == model::EDeviceConfigurationState::FoundInLocalNetwork &&
                   !device->hasStateFlags(model::SF_Checking) &&
                   device->getStatus().second != model::kStatusAuthenticate;
        },
        kJourneyDeadline));
    settleAnimations();
    // The question answered, the screen is back on the overview the installer came from.
    EXPECT_TRUE(env.pumpUntil(
        [&] {
            settleAnimations();
            return screen().page() == ConfigureSingleDeviceController::kOverviewPage;
        },
        kJourneyDeadline))
        << "status " << device->getStatus().first << "/" << device->getStatus().second << " page "
        << screen().page();
}

// A camera whose project entry has no gateway while DHCP is off counts as incomplete. The installer who opens
// its basic setup reads what is missing, still has the comparison offered in the bar, and the action button
// leads back to the overview.
TEST_F(ConfigurationJourneyTest, AnIncompleteCameraSaysWhatIsMissingAndLeadsBackToItsOverview) {
    camsim::CameraOptions options = testing_support::cameraOptions(161);
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device =
        openWithCamera(*camera, 161, options.servicePassword.c_str(), [](project::Device& entry) {
            entry.dhcp = 0;
            entry.gateway = kJourneyUnsetAddress;
        });
    ASSERT_NE(device, nullptr);
    ASSERT_FALSE(device->isSet(model::DCV_StoredValue, model::Gateway));
    const bool incomplete = env.pumpUntil(
        [&] {
            if (device->hasStateFlags(model::SF_CertificatePending)) {
                screen().performAction(model::kStatusAcceptCertificate, nullptr);
            }
            return device->getStatus() == std::pair{model::kStatusIncomplete, model::kStatusCompareSettings};
        },
        kJourneyDeadline);
    ASSERT_TRUE(incomplete) << device->getStatus().first << "/" << device->getStatus().second << " reach "
                            << device->getReachability() << " flags 0x" << std::hex
                            << device->getStateFlags();
    settleAnimations();
    ASSERT_EQ(screen().page(), ConfigureSingleDeviceController::kOverviewPage);

    // The installer opens the basic setup card.
    screen().showPage(ConfigureSingleDeviceController::kBasicSetupPage, nullptr, true);
    settleAnimations();
    root->updateLayout(false);
    const ui::UIDocumentView& banner = screen().statusView()->document();
    ASSERT_EQ(banner.nodeCount(), 3u);
    EXPECT_EQ(banner.nodeText(0), u"Configuration is incomplete");
    EXPECT_EQ(banner.nodeText(2), u"No gateway is set and DHCP is off.");
    EXPECT_TRUE(panel().isMessageBarShown()) << "the comparison stays offered";
    EXPECT_EQ(std::u16string(panel().messageButton().getText().c_str()), u"Compare settings");
    ui::UIButton& back = panel().actionButton();
    EXPECT_FALSE(back.isHidden());
    EXPECT_TRUE(back.isEnabled());
    ASSERT_EQ(std::u16string(back.getText().c_str()), u"Back to Overview");
    tap(back);
    EXPECT_EQ(screen().page(), ConfigureSingleDeviceController::kOverviewPage);
}

TEST_F(ConfigurationJourneyTest, TheCameraIsSwitchedOnAndRegisteredWithTheProjectsPortalAccount) {
    camsim::CameraOptions options = testing_support::cameraOptions(156);
    options.firmwareVersion = 0x063C0000;
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openRelvanePage(*camera, 156, "installer@example.com", "Portal#Pass1");
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(screen().page(), ConfigureSingleDeviceController::kRelvanePage);
    RelvaneDataView& form = *screen().relvaneDataView();
    // The camera's default mode asks for a choice and offers no registration yet.
    EXPECT_EQ(form.modeList().getSelectedIndex(), -1);
    EXPECT_FALSE(form.modeCallout().isHidden());
    EXPECT_FALSE(form.isAccountShown());

    chooseMode(0);
    ASSERT_TRUE(env.pumpUntil(
        [&] { return device->getRelvaneRegistration().connectivityState == 1 && form.isAccountShown(); },
        kJourneyDeadline));
    settleAnimations();
    EXPECT_TRUE(form.modeCallout().isHidden());
    EXPECT_TRUE(form.areCredentialsShown());
    EXPECT_FALSE(form.emailField().isEnabled());
    tap(form.registerButton());
    ASSERT_TRUE(env.pumpUntil([&] { return camera->relvaneRequestedAccount() == "installer@example.com"; },
                              kJourneyDeadline))
        << "button at " << form.registerButton().convertToWindow({0, 0}).y;
    // The registration is followed until the camera reports it done.
    ASSERT_TRUE(pumpRunLoopUntil(
        [&] { return device->getRelvaneRegistration().registrationStatus == 0 && form.isStatusShown(); }));
    EXPECT_EQ(camera->relvaneAccount(), "installer@example.com");
    settleAnimations();
    EXPECT_FALSE(form.isAccountShown());
    EXPECT_FALSE(form.isMessageShown());
    EXPECT_EQ(std::u16string(form.accountValueLabel().getText().c_str()), u"installer@example.com");
    EXPECT_TRUE(form.isSheetShown());

    // Back to the overview: the card tells that the camera is registered.
    tap(panel().actionButton());
    EXPECT_EQ(screen().page(), ConfigureSingleDeviceController::kOverviewPage);
}

TEST_F(ConfigurationJourneyTest, ARefusedRegistrationIsShownAndTheAccountSentUnchanged) {
    camsim::CameraOptions options = testing_support::cameraOptions(157);
    options.firmwareVersion = 0x063C0000;
    options.relvane.mode = 1;
    std::unique_ptr<camsim::Camera> camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);
    model::DeviceData* device = openRelvanePage(*camera, 157, "inst\xC3\xA4ller@example.com", "Portal#Pass1");
    ASSERT_NE(device, nullptr);
    RelvaneDataView& form = *screen().relvaneDataView();
    ASSERT_TRUE(env.pumpUntil([&] { return form.isAccountShown(); }, kJourneyDeadline));
    tap(form.registerButton());
    ASSERT_TRUE(env.pumpUntil([&] { return !camera->relvaneRequestedAccount().empty(); }, kJourneyDeadline))
        << "button at " << form.registerButton().convertToWindow({0, 0}).y;
    ASSERT_TRUE(pumpRunLoopUntil(
        [&] { return device->getRelvaneRegistration().registrationValue == 229 && form.isMessageShown(); }));
    settleAnimations();
    EXPECT_EQ(camera->relvaneRequestedAccount(), "inst\xC3\xA4ller@example.com");
    EXPECT_EQ(camera->relvaneAccount(), "");
    EXPECT_EQ(form.messageCallout().getKind(), ui::UICallout::kError);
    EXPECT_TRUE(form.isAccountShown());
    EXPECT_FALSE(form.isStatusShown());
}

} // namespace
