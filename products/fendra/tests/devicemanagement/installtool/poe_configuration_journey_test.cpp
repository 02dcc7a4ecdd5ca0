// A user's way through the installation tools in a project workspace on a real window under Xvfb, driven
// with the screen driver: the tool's access point is in the scan of a mock NetworkManager on a private bus,
// its web interface is the simulated tool on loopback. The header button lists the tools; the strip below
// the device list opens the tool's screen; "Connect" joins the tool's WLAN through the Wi-Fi module, the
// sign-in and the read follow by themselves; a typed tool address is applied and the tool restarts. The
// tool's WLAN hands this computer an address with the simulated tool as its gateway.

#include "app/platform/application.h"
#include "app/platform/screen_driver.h"
#include "app/platform/ui_window_sdl.h"
#include "devicemanagement/device_management_controller.h"
#include "devicemanagement/installtool/poe_device_manager.h"
#include "devicemanagement/installtool/poe_wifi_link.h"
#include "devicemanagement/wifi/wifi_connection_module.h"
#include "installtoolsim/install_tool_sim.h"
#include "projectconfiguration/project_workspace_controller.h"
#include "support/nm_mock_bus.h"
#include "support/project_model_fixture.h"
#include "support/xvfb_server.h"
#include "sys/task_queue.h"
#include "ui/animation.h"
#include "ui/localized_strings.h"
#include "ui/view_manager_impl.h"
#include "utils/string.h"

#include <httplib.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace devicemanagement;

namespace {

testing_support::XvfbServer gPoeJourneyServer;
constexpr int kPoeJourneyWait = 60000;

std::string poeJourneyText(ui::TextId id) {
    char text[512] = {};
    utils::utf16ToUtf8(ui::localized(id), text, sizeof text);
    return text;
}

} // namespace

class PoeConfigurationJourneyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("KV_ASSERT_DIALOG", "0", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        ASSERT_TRUE(gPoeJourneyServer.start("1280x800x24"));
    }
    static void TearDownTestSuite() { gPoeJourneyServer.stop(); }

    void SetUp() override {
        char pattern[] = "/tmp/kv-poejourney-XXXXXX";
        home_ = mkdtemp(pattern);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, home_.c_str(), 1);
        }
        app::ApplicationDescription description;
        description.fontFolder = KV_FONT_DIR;
        description.shaderFolder = KV_RENDER_SHADER_DIR;
        description.hidden = true;
        std::string error;
        application_ = app::LinuxApp::create(description, &error);
        ASSERT_NE(application_, nullptr) << error;

        sim_.install(server_);
        server_.set_keep_alive_timeout(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        sim_.setOrigin("http://127.0.0.1:" + std::to_string(port_));
        serverThread_ = std::thread([this] { server_.listen_after_bind(); });

        ASSERT_TRUE(mock_.start());
        const std::string device = mock_.addWifiAdapter("wifi0", "lo");
        mock_.addAccessPoint(device, "tool", "Varneth_Installation_Tool_0042", "02:52:00:00:00:01", 70);
        mock_.setPassphrase("Varneth_Installation_Tool_0042", "58213674");
        mock_.setNetworkAddress("Varneth_Installation_Tool_0042", "127.0.0.2", 8, "127.0.0.1");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", mock_.address(), 1);
    }

    void TearDown() override {
        if (workspace_) {
            workspace_->setInstallationTools(nullptr);
        }
        if (application_ && application_->getWindow() != nullptr) {
            application_->getWindow()->getViewManager().setRootViewController(nullptr);
        }
        workspace_.reset();
        if (link_) {
            link_->attach(nullptr);
        }
        tools_.reset();
        link_.reset();
        module_.reset();
        if (wifi_ != nullptr) {
            connectivity::destroyWifiContext(wifi_);
        }
        application_.reset();
        mock_.stop();
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        server_.stop();
        if (serverThread_.joinable()) {
            serverThread_.join();
        }
        std::filesystem::remove_all(home_);
    }

    void frame() {
        const bool once = true;
        application_->run(&once);
        env_.pump();
    }

    // The Wi-Fi module and the tool manager on the application's queues, as the root makes them.
    void startTools() {
        app::ApplicationServices& services = application_->getServices();
        wifi_ = connectivity::createWifiContext(utils::defaultHeap(), services.mainQueue);
        ASSERT_NE(wifi_, nullptr);
        module_ = std::make_unique<ConnectionModule_Wifi>(wifi_, services.mainQueue, services.timedQueue,
                                                          services.appState);
        link_ = std::make_unique<PoeWifiLink>(module_.get());
        PoeServices record;
        record.heap = services.heap;
        record.io = services.io;
        record.mainQueue = services.mainQueue;
        record.timedQueue = services.timedQueue;
        record.savedToolsFolder = home_ + "/" + kPoeSavedToolsFolder;
        record.webInterfacePort = static_cast<std::uint16_t>(port_);
        record.runLoop = application_->getWindow()->getViewManager().getRunLoop();
        tools_ = std::make_unique<PoeDeviceManager>(link_.get(), record);
        link_->attach(tools_.get());
    }

    void openWorkspace() {
        std::unique_ptr<project::Project> project = env_.saveNewProject({});
        ASSERT_NE(project, nullptr);
        workspace_ = std::make_shared<ProjectWorkspaceController>(project, false, env_.services);
        workspace_->setInstallationTools(tools_.get());
        application_->getWindow()->getViewManager().setRootViewController(workspace_);
    }

    void shot(app::ScreenDriver& driver, const char* name) {
        std::filesystem::create_directories(KV_JOURNEY_SHOTS);
        EXPECT_TRUE(driver.screenshot(std::string(KV_JOURNEY_SHOTS) + "/" + name + ".png"));
    }

    std::string home_;
    testing_support::fendra::ModelServices env_;
    std::unique_ptr<app::LinuxApp> application_;
    installtoolsim::InstallToolSim sim_{"zarvu", "zarvu"};
    httplib::Server server_;
    std::thread serverThread_;
    int port_ = 0;
    testing_support::NmMockBus mock_;
    connectivity::WifiContext* wifi_ = nullptr;
    std::unique_ptr<ConnectionModule_Wifi> module_;
    std::unique_ptr<PoeWifiLink> link_;
    std::unique_ptr<PoeDeviceManager> tools_;
    std::shared_ptr<ProjectWorkspaceController> workspace_;
};

TEST_F(PoeConfigurationJourneyTest, ATypedToolAddressIsAppliedAfterJoiningAndSigningIn) {
    startTools();
    openWorkspace();
    app::ScreenDriver driver(*application_->getWindow(), [this] { frame(); });
    const auto settled = [] { return !ui::UIAnimation::manager().needsUpdate(); };
    const auto tap = [&](const std::string& query) {
        ASSERT_TRUE(driver.waitFor(query, true, kPoeJourneyWait)) << query;
        ASSERT_TRUE(driver.waitUntil(settled, kPoeJourneyWait));
        ASSERT_TRUE(driver.tap(query)) << query;
    };
    // The tool's access point is found: the strip under the device list names it.
    ASSERT_TRUE(driver.waitUntil([&] { return tools_->deviceCount() == 1; }, kPoeJourneyWait));
    PoeDevice* tool = tools_->deviceAt(0);
    std::string name(128, '\0');
    name.resize(static_cast<std::size_t>(
        utils::utf16ToUtf8(tool->getDisplayName().c_str(), name.data(), static_cast<int>(name.size()))));
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(driver.waitFor(name, true, kPoeJourneyWait));

    // The header menu's "Installation tools" lists it.
    tap("moreco0-2#UIBatchedIconButton");
    tap(poeJourneyText(ui::TextId::InstallationTools)); // "Installation tools"
    ASSERT_TRUE(driver.waitFor(poeJourneyText(ui::TextId::PortableInstallationTools), true,
                               kPoeJourneyWait)); // "Portable installation tools"
    ASSERT_TRUE(workspace_->getInstallationToolsDialog());
    shot(driver, "poe_saved_tools_list");
    tap("mwfdlg-1#UIButton");
    ASSERT_TRUE(
        driver.waitFor(poeJourneyText(ui::TextId::PortableInstallationTools), false, kPoeJourneyWait));

    // The strip opens the tool's screen; Connect joins its WLAN and the sign-in follows.
    tap("devmgm0-6#PoeInfoView");
    tap(poeJourneyText(ui::TextId::ConnectPoeSettings)); // "Connect"
    testing_support::LastActivation activation;
    ASSERT_TRUE(driver.waitUntil([&] { return mock_.lastActivation(activation); }, kPoeJourneyWait));
    EXPECT_EQ(activation.psk, "58213674");
    ASSERT_TRUE(driver.waitFor(poeJourneyText(ui::TextId::CameraPoeSettings), true,
                               kPoeJourneyWait)) // the "Camera" entry
        << "status " << tool->status << " activity " << tool->activity;
    EXPECT_TRUE(tool->hasStatus(PoeDeviceStatus::SignedIn));
    // The warning that the tool's web interface is plain HTTP is told once, in the notification centre.
    ASSERT_TRUE(
        driver.waitFor(poeJourneyText(ui::TextId::InstallationToolsWebInterface), true, kPoeJourneyWait));
    EXPECT_EQ(tool->message, PoeMessage::None);
    shot(driver, "poe_configuration_signed_in");

    // Custom: the tool's own values, editable; a new tool address is offered for applying.
    tap(poeJourneyText(ui::TextId::Custom)); // "Custom"
    ASSERT_TRUE(
        driver.waitFor(poeJourneyText(ui::TextId::TheseSettingsActiveInstallation), true, kPoeJourneyWait));
    tap("192.168.0.1");
    for (int i = 0; i < 16; ++i) {
        driver.key("backspace");
    }
    driver.type("192.168.0.20");
    ASSERT_TRUE(driver.waitFor(poeJourneyText(ui::TextId::ApplyTheseCustomSettings), true, kPoeJourneyWait));
    shot(driver, "poe_configuration_custom");
    tap(poeJourneyText(ui::TextId::ApplySettings)); // "Apply settings"
    ASSERT_TRUE(driver.waitUntil([&] { return sim_.lan().lanAddress == "192.168.0.20"; }, kPoeJourneyWait));
    // The tool restarts its network: the cover counts down.
    ASSERT_TRUE(driver.waitUntil([&] { return driver.find("poe_co0-6#PoeReconnectWaitingView") != nullptr; },
                                 kPoeJourneyWait));
    shot(driver, "poe_configuration_restarting");
}
