// A user adds a camera over the camera's own WLAN in a project workspace on a real window under Xvfb,
// driven with the screen driver: the camera's access point is in the scan of a mock NetworkManager on a
// private bus. "Connect via WLAN" in the add-cameras menu opens the flow; "WLAN scan" lists the camera; the
// camera's row asks for its WLAN password; joined, the start step offers "Add camera" and the project holds
// the camera. A wrong password ends in "Could not connect" with "Retry". Screens of both are kept in the
// journey folder in English and the longest language.

#include "common/app_root.h"
#include "common/app_root_wifi.h"
#include "devicemanagement/adding/adding_screens.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "platform/application.h"
#include "platform/screen_driver.h"
#include "platform/ui_window_sdl.h"
#include "projectconfiguration/project_workspace_controller.h"
#include "support/nm_mock_bus.h"
#include "support/project_model_fixture.h"
#include "support/xvfb_server.h"
#include "sys/task_queue.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"
#include "ui/view_manager_impl.h"
#include "utils/string.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace devicemanagement;

namespace {

testing_support::XvfbServer gWlanJourneyServer;
constexpr int kWlanJourneyWait = 60000;
constexpr std::uint8_t kWlanJourneyCamera[6] = {0x00, 0x40, 0x8C, 0x01, 0x02, 0x03};

std::string wlanJourneyText(int id) {
    char text[512] = {};
    utils::utf16ToUtf8(ui::getLocalizedString(ui::getCurrentLanguage(), id), text, sizeof text);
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
        mock_.addAccessPoint(device, "cama", "Varneth 01-02-03", "00:40:8C:44:55:66", 80);
        mock_.setPassphrase("Varneth 01-02-03", "the camera's passphrase");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", mock_.address(), 1);

        // The Wi-Fi module on the application's queues, where the root keeps it.
        app::ApplicationServices& services = application_->getServices();
        wifi_ = connectivity::createWifiContext(utils::defaultHeap(), services.mainQueue);
        ASSERT_NE(wifi_, nullptr);
        getAppRoot().wifi = std::make_unique<AppRootWifi>();
        getAppRoot().wifi->module = std::make_unique<ConnectionModule_Wifi>(
            wifi_, services.mainQueue, services.timedQueue, services.appState);
        module_ = getAppRoot().wifi->module.get();

        std::unique_ptr<project::Project> project = env_.saveNewProject({});
        ASSERT_NE(project, nullptr);
        workspace_ = std::make_shared<ProjectWorkspaceController>(project, false, env_.services);
        // The program's adding screens, as the root hands them to a workspace.
        workspace_->setAddingDeviceScreens(std::make_shared<AddingScreens>(
            env_.services, nullptr, ImportCsvFileController::LocalFileChooser{}));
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
        if (getAppRoot().wifi) {
            getAppRoot().wifi->module.reset();
            getAppRoot().wifi.reset();
        }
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
        ASSERT_TRUE(driver_->tap(query)) << query;
    }

    // From the add-cameras menu to the camera's connect step.
    void openConnectStep() {
        ASSERT_TRUE(
            driver_->waitUntil([&] { return module_->getCameraDiscoveryCount() == 1; }, kWlanJourneyWait));
        (void)workspace_->showAddCameras();
        tapWhenShown(wlanJourneyText(1349));                                         // "Connect via WLAN"
        tapWhenShown(wlanJourneyText(1322));                                         // "WLAN scan"
        tapWhenShown("Varneth 01-02-03");                                            // the camera's row
        ASSERT_TRUE(driver_->waitFor(wlanJourneyText(427), true, kWlanJourneyWait)); // "Enter WLAN password"
    }

    void joinWith(const std::string& passphrase) {
        tapWhenShown("scanwl2-A#UITextField");
        driver_->type(passphrase);
        tapWhenShown(wlanJourneyText(420)); // "Connect"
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

    std::string home_;
    testing_support::fendra::ModelServices env_;
    std::unique_ptr<app::LinuxApp> application_;
    testing_support::NmMockBus mock_;
    connectivity::WifiContext* wifi_ = nullptr;
    ConnectionModule_Wifi* module_ = nullptr;
    std::shared_ptr<ProjectWorkspaceController> workspace_;
    std::unique_ptr<app::ScreenDriver> driver_;
};

TEST_P(WlanAddingJourneyTest, TheCamerasWlanIsJoinedWithItsPassphraseAndTheCameraIsAdded) {
    ASSERT_NO_FATAL_FAILURE(openConnectStep());
    shot("wlan_connect");
    ASSERT_NO_FATAL_FAILURE(joinWith("the camera's passphrase"));
    ASSERT_TRUE(driver_->waitUntil([&] { return module_->isConnectedToCamera(); }, kWlanJourneyWait));
    // The mock's adapter gets no address on the camera's network: the step says so and offers to retry.
    ASSERT_TRUE(driver_->waitFor(wlanJourneyText(425), true, kWlanJourneyWait)); // "Connection not fully..."
    // Back at the start step, which offers to add the connected camera.
    goBack(wlanJourneyText(1313));       // the list, "WLAN scan results"
    goBack(wlanJourneyText(1349));       // the start step, "Connect via WLAN"
    tapWhenShown(wlanJourneyText(1314)); // "Add camera"
    ASSERT_TRUE(
        driver_->waitUntil([&] { return model().hasDeviceWithMac(kWlanJourneyCamera); }, kWlanJourneyWait));
    EXPECT_TRUE(driver_->waitFor("scanwl0-3#UIFormView", false, kWlanJourneyWait)) << "the flow closes";
    // The passphrase went to the camera's network only.
    testing_support::LastActivation activation;
    ASSERT_TRUE(mock_.lastActivation(activation));
    EXPECT_EQ(std::string(activation.ssid.begin(), activation.ssid.end()), "Varneth 01-02-03");
    EXPECT_EQ(activation.psk, "the camera's passphrase");
}

TEST_P(WlanAddingJourneyTest, AWrongPassphraseSaysTheConnectionFailedAndOffersRetry) {
    ASSERT_NO_FATAL_FAILURE(openConnectStep());
    ASSERT_NO_FATAL_FAILURE(joinWith("not the passphrase"));
    ASSERT_TRUE(driver_->waitFor(wlanJourneyText(424), true, kWlanJourneyWait)); // "Could not connect"
    EXPECT_NE(driver_->find(wlanJourneyText(422)), nullptr);                     // "Retry"
    EXPECT_FALSE(module_->isConnectedToCamera());
    EXPECT_FALSE(model().hasDeviceWithMac(kWlanJourneyCamera));
    shot("wlan_connect_failed");
}

INSTANTIATE_TEST_SUITE_P(Languages, WlanAddingJourneyTest, ::testing::Values("en-US", "xx-XX"));
