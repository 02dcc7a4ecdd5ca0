// A user adds a camera over the camera's own WLAN in a project workspace on a real window under Xvfb,
// driven with the screen driver: the camera's access point is in the scan of a mock NetworkManager on a
// private bus. "Connect via WLAN" in the add-cameras menu opens the flow; "WLAN scan" lists the camera; the
// camera's row asks for its WLAN password; joined, the start step offers "Add camera" and the project holds
// the camera, which a simulated camera at the access point's gateway answers. A network that hands out no
// address ends in "Connection not fully established"; a wrong password in "Could not connect" with
// "Retry". Screens are kept in the journey folder in English and the longest language.

#include "app/platform/application.h"
#include "app/platform/screen_driver.h"
#include "app/platform/ui_window_sdl.h"
#include "camsim/camera.h"
#include "devicemanagement/adding/adding_screens.h"
#include "devicemanagement/wifi/wifi_base_controller.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "model/device_status.h"
#include "projectconfiguration/project_workspace_controller.h"
#include "support/fake_v4l2_device.h"
#include "support/model_fixture.h"
#include "support/nm_mock_bus.h"
#include "support/project_model_fixture.h"
#include "support/webcam_test_frames.h"
#include "support/xvfb_server.h"
#include "sys/task_queue.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"
#include "ui/view_manager_impl.h"
#include "utils/string.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace devicemanagement;

namespace {

testing_support::XvfbServer gWlanJourneyServer;
constexpr int kWlanJourneyWait = 60000;
constexpr std::uint8_t kWlanJourneyCamera[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};
constexpr const char* kWlanJourneySsid = "Varneth 01-02-03";
// The camera's label: its MAC address, serial number and WLAN password.
constexpr const char* kWlanJourneyLabelPassphrase = "31415926535897932384";
constexpr const char* kWlanJourneyLabel = "MAC:00408C010203 SN:123456789012345678 WLAN:31415926535897932384";

std::string wlanJourneyText(ui::TextId id) {
    char text[512] = {};
    utils::utf16ToUtf8(ui::localized(id), text, sizeof text);
    return text;
}

} // namespace

class WlanAddingJourneyTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        ASSERT_TRUE(gWlanJourneyServer.start("1280x800x24"));
    }
    static void TearDownTestSuite() { gWlanJourneyServer.stop(); }

    void SetUp() override {
        char pattern[] = "/tmp/kv-wlanjourney-XXXXXX";
        home_ = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, home_.c_str(), 1);
        }
        ui::chooseUiLanguage(GetParam(), false);
        app::ApplicationDescription description;
        description.fontFolder = KV_FONT_DIR;
        description.shaderFolder = KV_RENDER_SHADER_DIR;
        description.hidden = true;
        std::string error;
        application_ = app::LinuxApp::create(description, &error);
        ASSERT_NE(application_, nullptr) << error;

        ASSERT_TRUE(mock_.start());
        const std::string device = mock_.addWifiAdapter("wifi0", "lo");
        mock_.addAccessPoint(device, "cama", kWlanJourneySsid, "00:40:8C:44:55:66", 80);
        mock_.setPassphrase(kWlanJourneySsid, "the camera's passphrase");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", mock_.address(), 1);

        // The Wi-Fi module on the application's queues, handed to the workspace as the root hands it.
        app::ApplicationServices& services = application_->getServices();
        wifi_ = connectivity::createWifiContext(utils::defaultHeap(), services.mainQueue);
        ASSERT_NE(wifi_, nullptr);
        moduleOwner_ = std::make_unique<ConnectionModule_Wifi>(wifi_, services.mainQueue, services.timedQueue,
                                                               services.appState);
        module_ = moduleOwner_.get();
        env_.services.wifiModule = module_;

        std::unique_ptr<project::Project> project = env_.saveNewProject({});
        ASSERT_NE(project, nullptr);
        workspace_ = std::make_shared<ProjectWorkspaceController>(project, false, env_.services);
        // The program's adding screens, as the root hands them to a workspace.
        auto screens = std::make_shared<AddingScreens>(env_.services, nullptr,
                                                       ImportCsvFileController::LocalFileChooser{});
        // A desk camera that sees the camera's label.
        webcams_ = std::make_shared<testing_support::FakeV4l2Device>();
        testing_support::FakeWebcam webcam;
        webcam.name = "Desk camera";
        webcam.modes.push_back(
            {V4L2_PIX_FMT_YUYV,
             640,
             480,
             {testing_support::webcamTestFrame(V4L2_PIX_FMT_YUYV, 640, 480, {kWlanJourneyLabel})}});
        webcams_->addCamera(webcam);
        screens->setWebcams(webcams_);
        workspace_->setAddingDeviceScreens(screens);
        application_->getWindow()->getViewManager().setRootViewController(workspace_);
        driver_ = std::make_unique<app::ScreenDriver>(*application_->getWindow(), [this] { frame(); });
    }

    void TearDown() override {
        driver_.reset();
        if (application_ && application_->getWindow() != nullptr) {
            application_->getWindow()->getViewManager().setRootViewController(nullptr);
        }
        workspace_.reset();
        // Screens and the window go before the module they follow.
        for (int i = 0; i < 10; ++i) {
            frame();
        }
        env_.services.wifiModule = nullptr;
        module_ = nullptr;
        moduleOwner_.reset();
        if (wifi_ != nullptr) {
            connectivity::destroyWifiContext(wifi_);
        }
        application_.reset();
        mock_.stop();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        ui::chooseUiLanguage("en-US", false);
        std::filesystem::remove_all(home_);
    }

    void frame() {
        const bool once = true;
        application_->run(&once);
        env_.pump();
    }

    void tapWhenShown(const std::string& query) {
        if (!driver_->waitFor(query, true, kWlanJourneyWait)) {
            shot("wlan_missing");
            FAIL() << query;
        }
        // Taps land once the screens stand still.
        ASSERT_TRUE(
            driver_->waitUntil([] { return !ui::UIAnimation::manager().needsUpdate(); }, kWlanJourneyWait));
        if (!driver_->tap(query)) {
            shot("wlan_gone");
            FAIL() << query << " went before the tap";
        }
    }

    // From the add-cameras menu to the camera's connect step.
    void openConnectStep() {
        ASSERT_TRUE(
            driver_->waitUntil([&] { return module_->getCameraDiscoveryCount() == 1; }, kWlanJourneyWait));
        (void)workspace_->showAddCameras();
        tapWhenShown(wlanJourneyText(ui::TextId::ConnectViaWlan)); // "Connect via WLAN"
        tapWhenShown(wlanJourneyText(ui::TextId::WlanScan));       // "WLAN scan"
        tapWhenShown("Varneth 01-02-03");                          // the camera's row
        ASSERT_TRUE(driver_->waitFor(wlanJourneyText(ui::TextId::EnterWlanPassword), true,
                                     kWlanJourneyWait)); // "Enter WLAN password"
    }

    void joinWith(const std::string& passphrase) {
        tapWhenShown("scanwl2-A#UITextField");
        driver_->type(passphrase);
        tapWhenShown(wlanJourneyText(ui::TextId::ConnectWifiConnect)); // "Connect"
    }

    // The back button of the flow's navigation bar (the workspace's own bar has none); then the title of
    // the step below.
    void goBack(const std::string& title) {
        tapWhenShown("navbar9-1#UIButton");
        ASSERT_TRUE(driver_->waitFor(title, true, kWlanJourneyWait)) << title;
    }

    void shot(const std::string& name) {
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        EXPECT_TRUE(
            driver_->screenshot(std::string(KV_JOURNEY_SHOTS) + "/" + name + "_" + GetParam() + ".png"));
    }

    model::ProjectModel& model() { return workspace_->getModel(); }

    // The camera behind its access point: the network hands this computer an address and names the camera
    // as its gateway, where the simulated camera answers.
    void startCameraBehindTheAccessPoint() {
        camsim::CameraOptions options = testing_support::cameraOptions(52);
        std::memcpy(options.mac.data(), kWlanJourneyCamera, sizeof kWlanJourneyCamera);
        // Fresh from the factory: no passwords yet, so the program logs in without asking for one.
        options.servicePassword.clear();
        options.userPassword.clear();
        options.livePassword.clear();
        camera_ = testing_support::voq::startCamera(options);
        ASSERT_NE(camera_, nullptr);
        const std::string computer = testing_support::cameraOptions(53).address;
        mock_.setNetworkAddress(kWlanJourneySsid, computer.c_str(), 8, camera_->address().c_str());
    }

    // The flow's start step, at the bottom of its dialog.
    WifiBaseController* startStep() {
        std::shared_ptr<ModalWorkflowBaseDialog> dialog = workspace_->getAddingDialog();
        if (!dialog || dialog->getNavigationStack().getCount() == 0) {
            return nullptr;
        }
        return dynamic_cast<WifiBaseController*>(
            dialog->getNavigationStack().getViewControllers().front().get());
    }

    model::DeviceData* addedCamera() {
        return model().findDeviceByMac(kWlanJourneyCamera, model::DCV_StoredValue);
    }

    std::string home_;
    testing_support::fendra::ModelServices env_;
    std::unique_ptr<app::LinuxApp> application_;
    testing_support::NmMockBus mock_;
    connectivity::WifiContext* wifi_ = nullptr;
    std::unique_ptr<ConnectionModule_Wifi> moduleOwner_;
    ConnectionModule_Wifi* module_ = nullptr;
    std::shared_ptr<ProjectWorkspaceController> workspace_;
    std::unique_ptr<app::ScreenDriver> driver_;
    std::unique_ptr<camsim::Camera> camera_;
    std::shared_ptr<testing_support::FakeV4l2Device> webcams_;
};

TEST_P(WlanAddingJourneyTest, TheCamerasWlanIsJoinedWithItsPassphraseAndTheCameraIsAdded) {
    ASSERT_NO_FATAL_FAILURE(startCameraBehindTheAccessPoint());
    ASSERT_NO_FATAL_FAILURE(openConnectStep());
    shot("wlan_connect");
    ASSERT_NO_FATAL_FAILURE(joinWith("the camera's passphrase"));
    ASSERT_TRUE(driver_->waitUntil([&] { return module_->isConnectedToCamera(); }, kWlanJourneyWait));
    // Joined with an address: the flow returns to its start step by itself, which offers the camera.
    tapWhenShown(wlanJourneyText(ui::TextId::AddCamera)); // "Add camera"
    ASSERT_TRUE(driver_->waitUntil([&] { return addedCamera() != nullptr; }, kWlanJourneyWait));
    EXPECT_TRUE(driver_->waitFor("scanwl0-3#UIFormView", false, kWlanJourneyWait)) << "the flow closes";
    // The camera is reached at its access point's gateway and answers.
    model::DeviceData* device = addedCamera();
    EXPECT_EQ(device->wlanAccess().kind, 1u);
    EXPECT_EQ(device->wlanAccess().address, testing_support::ipv4(camera_->address()));
    // It answers over its access point with its own certificate, which the user accepts; then it is reached
    // and read.
    ASSERT_TRUE(driver_->waitUntil(
        [&] {
            model::DeviceData* added = addedCamera();
            return added != nullptr && added->hasStateFlags(model::SF_CertificatePending);
        },
        kWlanJourneyWait));
    model().handleAction(addedCamera(), model::kStatusAcceptCertificate);
    EXPECT_TRUE(driver_->waitUntil(
        [&] {
            model::DeviceData* added = addedCamera();
            return added != nullptr && (added->getReachability() & model::RB_Voq) != 0 &&
                   std::memcmp(added->getMacAddress(model::DCV_RetrievedValue), kWlanJourneyCamera, 6) == 0;
        },
        kWlanJourneyWait));
    shot("wlan_camera_added");
    // The passphrase went to the camera's network only.
    testing_support::LastActivation activation;
    ASSERT_TRUE(mock_.lastActivation(activation));
    EXPECT_EQ(std::string(activation.ssid.begin(), activation.ssid.end()), kWlanJourneySsid);
    EXPECT_EQ(activation.psk, "the camera's passphrase");
}

TEST_P(WlanAddingJourneyTest, TheConnectStepReadsThePasswordFromTheCamerasLabel) {
    mock_.setPassphrase(kWlanJourneySsid, kWlanJourneyLabelPassphrase);
    ASSERT_NO_FATAL_FAILURE(startCameraBehindTheAccessPoint());
    ASSERT_NO_FATAL_FAILURE(openConnectStep());
    tapWhenShown(wlanJourneyText(ui::TextId::ScanQrCodeWifiConnect)); // "Scan QR code"
    // The desk camera sees the label: the scan ends by itself and the password is used at once.
    ASSERT_TRUE(driver_->waitUntil([&] { return module_->isConnectedToCamera(); }, kWlanJourneyWait));
    tapWhenShown(wlanJourneyText(ui::TextId::AddCamera)); // "Add camera", back at the start step
    ASSERT_TRUE(driver_->waitUntil([&] { return addedCamera() != nullptr; }, kWlanJourneyWait));
    testing_support::LastActivation activation;
    ASSERT_TRUE(mock_.lastActivation(activation));
    EXPECT_EQ(activation.psk, kWlanJourneyLabelPassphrase);
    EXPECT_EQ(webcams_->openCount(), 0) << "the scan's capture ended with it";
}

TEST_P(WlanAddingJourneyTest, ALabelHandedToTheStartStepJoinsTheNearbyCameraItNames) {
    mock_.setPassphrase(kWlanJourneySsid, kWlanJourneyLabelPassphrase);
    ASSERT_TRUE(
        driver_->waitUntil([&] { return module_->getCameraDiscoveryCount() == 1; }, kWlanJourneyWait));
    (void)workspace_->showAddCameras();
    tapWhenShown(wlanJourneyText(ui::TextId::ConnectViaWlan)); // "Connect via WLAN"
    ASSERT_TRUE(driver_->waitFor(wlanJourneyText(ui::TextId::WlanScan), true, kWlanJourneyWait));
    WifiBaseController* start = startStep();
    ASSERT_NE(start, nullptr);

    // A label of a camera that is not nearby, and one without MAC address.
    start->handleQrScanResult({u"MAC:00408C0A0B0C WLAN:11111111111111111111"});
    ASSERT_TRUE(driver_->waitFor(wlanJourneyText(ui::TextId::CameraNotFound), true,
                                 kWlanJourneyWait)); // "Camera not found"
    EXPECT_NE(driver_->find(wlanJourneyText(ui::TextId::CameraCurrentlyNotReachableVia)), nullptr);
    shot("wlan_camera_not_found");
    tapWhenShown("dialog9-2#UIButton");
    start->handleQrScanResult({u"no label here"});
    EXPECT_EQ(workspace_->getAddingDialog()->getNavigationStack().getCount(), 1u);

    // The nearby camera's label: its connect step joins with the label's password at once.
    start->handleQrScanResult(
        {std::u16string(kWlanJourneyLabel, kWlanJourneyLabel + std::strlen(kWlanJourneyLabel))});
    ASSERT_TRUE(driver_->waitUntil([&] { return module_->isConnectedToCamera(); }, kWlanJourneyWait));
    testing_support::LastActivation activation;
    ASSERT_TRUE(mock_.lastActivation(activation));
    EXPECT_EQ(std::string(activation.ssid.begin(), activation.ssid.end()), kWlanJourneySsid);
    EXPECT_EQ(activation.psk, kWlanJourneyLabelPassphrase);
    EXPECT_EQ(driver_->find(wlanJourneyText(ui::TextId::ScanQrCodeWifiConnect)), nullptr)
        << "no second scan from a scanned label";
}

TEST_P(WlanAddingJourneyTest, ANetworkWithoutAddressIsNotFullyEstablishedAndTheCameraIsAddedUnstarted) {
    ASSERT_NO_FATAL_FAILURE(openConnectStep());
    ASSERT_NO_FATAL_FAILURE(joinWith("the camera's passphrase"));
    ASSERT_TRUE(driver_->waitUntil([&] { return module_->isConnectedToCamera(); }, kWlanJourneyWait));
    // The mock's adapter gets no address on the camera's network: the step says so and offers to retry.
    ASSERT_TRUE(driver_->waitFor(wlanJourneyText(ui::TextId::ConnectionNotFullyEstablished), true,
                                 kWlanJourneyWait)); // "Connection not fully..."
    // Back at the start step, which offers to add the connected camera.
    goBack(wlanJourneyText(ui::TextId::WlanScanResults)); // the list, "WLAN scan results"
    goBack(wlanJourneyText(ui::TextId::ConnectViaWlan));  // the start step, "Connect via WLAN"
    tapWhenShown(wlanJourneyText(ui::TextId::AddCamera)); // "Add camera"
    ASSERT_TRUE(driver_->waitUntil([&] { return addedCamera() != nullptr; }, kWlanJourneyWait));
    EXPECT_TRUE(driver_->waitFor("scanwl0-3#UIFormView", false, kWlanJourneyWait)) << "the flow closes";
    EXPECT_EQ(addedCamera()->wlanAccess().address, 0u);
}

TEST_P(WlanAddingJourneyTest, AWrongPassphraseSaysTheConnectionFailedAndOffersRetry) {
    ASSERT_NO_FATAL_FAILURE(openConnectStep());
    ASSERT_NO_FATAL_FAILURE(joinWith("not the passphrase"));
    ASSERT_TRUE(driver_->waitFor(wlanJourneyText(ui::TextId::CouldNotConnect), true,
                                 kWlanJourneyWait));                                  // "Could not connect"
    EXPECT_NE(driver_->find(wlanJourneyText(ui::TextId::RetryWifiConnect)), nullptr); // "Retry"
    EXPECT_FALSE(module_->isConnectedToCamera());
    EXPECT_FALSE(model().hasDeviceWithMac(kWlanJourneyCamera));
    shot("wlan_connect_failed");
}

INSTANTIATE_TEST_SUITE_P(Languages, WlanAddingJourneyTest, ::testing::Values("en-US", "xx-XX"));
