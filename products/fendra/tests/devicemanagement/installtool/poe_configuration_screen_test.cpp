// The installation tool configuration screen on a real tool manager (tools found through a recorded Wi-Fi
// link) and a real project model: what the action panel offers for each state of the tool, the checks
// against a camera, the project's network and typed values, the action panel's layout, the restart cover,
// the alerts of a refused join, the configuration root that shows the screen with its introduction, and the
// screen drawn in English and in the longest language.

#include "common/device_parameters.h"
#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/configuration/device_status_view.h"
#include "devicemanagement/configuration/root_configuration_controller.h"
#include "devicemanagement/installtool/configure_poe_device_controller.h"
#include "devicemanagement/installtool/poe_action_panel.h"
#include "devicemanagement/installtool/poe_configuration_menu.h"
#include "devicemanagement/installtool/poe_device_manager.h"
#include "devicemanagement/installtool/poe_intro_dialog.h"
#include "devicemanagement/installtool/poe_reconnect_waiting_view.h"
#include "devicemanagement/installtool/poe_settings_view.h"
#include "io/io_manager_linux.h"
#include "model/project_model.h"
#include "notificationsmanager/notifications_manager.h"
#include "projects/project.h"
#include "support/managed_view_golden_fixture.h"
#include "support/project_model_fixture.h"
#include "support/temp_folder.h"
#include "support/view_golden_fixture.h"
#include "support/view_search.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "ui/alert_dialog.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/document_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_box.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace devicemanagement;
using testing_support::fendra::ModelServices;
using testing_support::fendra::RecordingHost;

namespace {

struct PoeConfigTestLink final : IPoeWifiLink {
    int connectToAccessPoint(const std::uint8_t*, const char*) override { return connectResult; }
    bool disconnect() override { return true; }
    int startScan() override { return 0; }
    bool gatewayAddress(std::uint8_t*) override { return false; }
    void followNetwork(const WifiNetworkId&) override {}
    void unfollowNetwork(const WifiNetworkId&) override {}
    int connectResult = kConnecting;
};

struct PoeConfigTestHost final : RecordingHost {
    void scanNetwork(std::int32_t mode, std::int32_t option, model::ScanCompletion completion) override {
        calls.push_back({"scan", {}, mode * 10 + option});
        scanDone = std::move(completion);
    }
    void showInstallationTools() override { calls.push_back({"tools", {}, 0}); }
    void showCameraDefaults() override { calls.push_back({"defaults", {}, 0}); }
    model::ScanCompletion scanDone;
};

WifiNetworkId poeConfigNetwork(const char* ssid) {
    WifiNetworkId network;
    network.length = static_cast<std::uint32_t>(std::strlen(ssid));
    std::memcpy(network.ssid, ssid, network.length);
    return network;
}

std::uint32_t poeConfigAddress(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

void poeConfigSetBytes(std::uint8_t (&bytes)[4], const char* text) {
    const std::uint32_t word = poeConfigAddress(text);
    std::memcpy(bytes, &word, sizeof word);
}

// What a tap on the button does.
void poeConfigPress(ui::UIButton& button) {
    ASSERT_FALSE(button.isHidden());
    ASSERT_TRUE(button.onClicked);
    button.onClicked(&button, ui::UIEvent{});
}

std::u16string poeConfigWide(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

} // namespace

class PoeConfigurationScreenTest : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1000, 800}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
        PoeServices services;
        services.heap = utils::defaultHeap();
        services.io = &io_;
        services.mainQueue = env.queue;
        services.timedQueue = timed_;
        services.savedToolsFolder = folder_.path() + "/" + kPoeSavedToolsFolder;
        tools = std::make_unique<PoeDeviceManager>(&link, services);
    }
    void TearDown() override {
        // The views go before the text context they were measured with.
        ui::UIAnimation::manager().stopAllAnimations();
        screen.reset();
        if (view) {
            view->removeFromParent(true);
            view.reset();
        }
        root->removeAllChildren(true);
        root->compactChildren(true);
        model.reset();
        tools.reset();
        sys::destroyTaskQueueTimed(timed_);
        ManagedViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }

    // A tool in range at 192.168.0.1/24 handing out 192.168.0.2 .. 192.168.0.12.
    PoeDevice* findTool(const char* ssid = "Varneth_Installation_Tool_A1B2C3", std::uint8_t last = 1) {
        const std::uint8_t bssid[6] = {0x02, 0x52, 0, 0, 0, last};
        tools->acceptsNetwork(poeConfigNetwork(ssid), bssid);
        for (std::size_t i = 0; i < tools->deviceCount(); ++i) {
            PoeDevice* tool = tools->deviceAt(i);
            if (tool->hasNetwork(poeConfigNetwork(ssid))) {
                poeConfigSetBytes(tool->currentSettings.lanAddress, "192.168.0.1");
                poeConfigSetBytes(tool->currentSettings.subnetMask, "255.255.255.0");
                poeConfigSetBytes(tool->currentSettings.gateway, "192.168.0.1");
                poeConfigSetBytes(tool->currentSettings.dhcpRangeStart, "192.168.0.2");
                poeConfigSetBytes(tool->currentSettings.dhcpRangeEnd, "192.168.0.12");
                return tool;
            }
        }
        return nullptr;
    }
    void signIn(PoeDevice& tool) {
        tool.setStatusFlags(PoeDeviceStatus::WlanConnected | PoeDeviceStatus::SignedIn, true);
    }

    void open(std::int32_t type = project::Project::kOrdinary, UISize size = {600, 700}) {
        auto record = std::make_unique<project::Project>(type);
        model = std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr);
        PoeScreenContext context;
        context.host = &host;
        context.model = model.get();
        context.discovery = nullptr;
        context.notifications = &notifications;
        context.mainQueue = env.queue;
        screen = std::make_shared<ConfigurePoeDeviceController>(context);
        view = screen->getView();
        view->setSize(size);
        root->addChild(view);
        view->updateLayout(false);
        screen->setDataSource(tools.get());
    }
    void settle() {
        env.pump();
        view->updateLayout(false);
        settleAnimations();
    }
    PoeSettingsView& settings() { return *screen->settingsView(); }
    PoeActionPanel& panel() { return *screen->actionPanel(); }
    std::u16string field(std::uint32_t key) {
        const char16_t* text = settings().fieldText(key);
        return text != nullptr ? std::u16string(text) : std::u16string();
    }
    std::u16string message() { return settings().messageCallout()->getTextLabel()->getText().c_str(); }
    // The scanned camera chosen in the host's picker.
    void pickCamera(const char* ip, const char* mask, bool dhcp, std::uint8_t last) {
        model::NetworkScanItem item;
        const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x10, 0x20, last};
        std::memcpy(item.mac, mac, sizeof mac);
        item.ipAddress = poeConfigAddress(ip);
        item.subnetMask = poeConfigAddress(mask);
        item.dhcp = dhcp;
        screen->setCamera(item, u"Dock camera");
    }

    ModelServices env;
    PoeConfigTestHost host;
    NotificationsManager notifications;
    PoeConfigTestLink link;
    std::unique_ptr<PoeDeviceManager> tools;
    std::unique_ptr<model::ProjectModel> model;
    std::shared_ptr<ConfigurePoeDeviceController> screen;
    std::shared_ptr<ui::UIView> view;

private:
    testing_support::TempFolder folder_;
    io::IOManagerLinux io_{nullptr, "Kelvara", "Kelvara"};
    sys::TaskQueueTimed* timed_ = nullptr;
};

TEST_F(PoeConfigurationScreenTest, TheActionPanelOffersWhatTheToolsStateAllows) {
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    screen->setMode(PoeConfigMode::Camera);
    screen->setDevice(tool);
    struct Case {
        std::uint32_t status;
        std::uint32_t activity;
        PoeActionState state;
        bool drawer;
        bool configuration;
        ui::TextId callout; // 0: hidden
    };
    using S = PoeDeviceStatus;
    const Case cases[] = {
        {0, 0, PoeActionState::NotFound, false, false, ui::TextId::Unknown},
        {S::Found, 0, PoeActionState::Connect, false, false, ui::TextId::Unknown},
        {S::Found | S::WlanConnectFailed, 0, PoeActionState::Connect, false, false,
         ui::TextId::ConnectionFailedMakeSureWlan},
        {S::Found, PoeDeviceActivity::ConnectingWlan, PoeActionState::None, false, false,
         ui::TextId::Unknown},
        {S::Found | S::WlanConnected, 0, PoeActionState::SignIn, true, false, ui::TextId::Unknown},
        {S::Found | S::WlanConnected | S::SignInFailed, 0, PoeActionState::SignIn, true, false,
         ui::TextId::AuthenticationFailedMakeSureUser},
        {S::Found | S::WlanConnected, PoeDeviceActivity::SigningIn, PoeActionState::None, false, false,
         ui::TextId::Unknown},
        {S::Found | S::WlanConnected | S::SignedIn, 0, PoeActionState::NoCamera, true, true,
         ui::TextId::Unknown},
    };
    for (const Case& c : cases) {
        tool->activity = c.activity;
        tool->status = c.status;
        screen->updateView();
        ui::UIAnimation::manager().stopAllAnimations();
        EXPECT_EQ(panel().state(), c.state) << c.status << " " << c.activity;
        EXPECT_EQ(panel().drawerShown(), c.drawer) << c.status;
        EXPECT_EQ(settings().showsConfigurationForm(), c.configuration) << c.status;
        EXPECT_EQ(settings().selectionCallout()->isHidden(), c.callout == ui::TextId::Unknown) << c.status;
        if (c.callout != ui::TextId::Unknown) {
            EXPECT_EQ(settings().selectionCallout()->getTextLabel()->getText().c_str(),
                      std::u16string(ui::localized(c.callout)));
        }
        const bool buttonShown = c.state != PoeActionState::None && c.state != PoeActionState::NoCamera;
        EXPECT_EQ(panel().mainButton()->isHidden(), !buttonShown) << c.status;
        if (buttonShown) {
            EXPECT_EQ(panel().mainButton()->getText().c_str(), std::u16string(poeActionTitle(c.state)));
        }
    }
    // What the tool has to tell is told once and cleared.
    tool->setMessage(PoeMessage::UnexpectedAnswer);
    screen->updateView();
    EXPECT_EQ(screen->shownNotice(), PoeMessage::UnexpectedAnswer);
    EXPECT_EQ(tool->message, PoeMessage::None);
    // The drawer's Disconnect leaves the tool's WLAN through the manager; "Show installation tools" asks
    // the host.
    EXPECT_EQ(panel().drawerButton()->getText().c_str(),
              std::u16string(ui::localized(ui::TextId::DisconnectPoeSettings)));
    screen->onShowInstallationTools = [this] { host.showInstallationTools(); };
    poeConfigPress(*settings().showToolsButton());
    tool->status = S::Found;
    screen->updateView();
    poeConfigPress(*settings().showToolsButton());
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().what, "tools");
}

TEST_F(PoeConfigurationScreenTest, ACameraIsComparedWithTheToolsNetwork) {
    struct Case {
        const char* ip;
        const char* mask;
        PoeActionState state;
        ui::TextId text;
        const char* fields[4];
    };
    const Case cases[] = {
        // A foreign /16 camera: the recommendation works on its /24, the subnet field keeps its mask.
        {"10.1.2.50",
         "255.255.0.0",
         PoeActionState::Apply,
         ui::TextId::ApplyTheseRecommendedSettings,
         {"10.1.2.1", "255.255.0.0", "10.1.2.2", "10.1.2.12"}},
        // A camera in the tool's network: the tool's own values, and the camera can be added.
        {"192.168.0.77",
         "255.255.255.0",
         PoeActionState::AddCamera,
         ui::TextId::CurrentSettingsAllow,
         {"192.168.0.1", "255.255.255.0", "192.168.0.2", "192.168.0.12"}},
        // Eight addresses are still enough for a recommendation.
        {"172.16.5.10",
         "255.255.255.248",
         PoeActionState::Apply,
         ui::TextId::ApplyTheseRecommendedSettings,
         {"172.16.5.9", "255.255.255.248", "172.16.5.10", "172.16.5.14"}},
    };
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    signIn(*tool);
    screen->setMode(PoeConfigMode::Camera);
    screen->setDevice(tool);
    EXPECT_EQ(panel().state(), PoeActionState::NoCamera);
    EXPECT_TRUE(settings().detailsButton()->isHidden());
    // "Select camera" opens the host's single-camera scan; a pick the discovery does not know (here there
    // is none) or more than one camera chooses nothing.
    ui::UIButton* select = testing_support::fendra::findShownButton(
        *view, std::u16string(ui::localized(ui::TextId::SelectCamera)));
    ASSERT_NE(select, nullptr);
    poeConfigPress(*select);
    ASSERT_EQ(host.calls.back().what, "scan");
    EXPECT_EQ(host.calls.back().value, 0);
    ASSERT_TRUE(host.scanDone);
    host.scanDone({u"00-07-5F-10-20-01"});
    host.scanDone({u"00-07-5F-10-20-01", u"00-07-5F-10-20-02"});
    EXPECT_EQ(panel().state(), PoeActionState::NoCamera);
    for (const Case& c : cases) {
        pickCamera(c.ip, c.mask, false, 1);
        EXPECT_EQ(panel().state(), c.state) << c.ip;
        EXPECT_EQ(message(), std::u16string(ui::localized(c.text))) << c.ip;
        const std::uint32_t keys[4] = {kPoeFieldAddress, kPoeFieldSubnet, kPoeFieldRangeStart,
                                       kPoeFieldRangeEnd};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(field(keys[i]), poeConfigWide(c.fields[i])) << c.ip << " field " << keys[i];
        }
        EXPECT_FALSE(settings().detailsButton()->isHidden());
        EXPECT_EQ(settings().cameraLabel()->getText().c_str(), std::u16string(u"Dock camera"));
    }
    // "Add camera to project" hands the camera's address to the add-cameras menu.
    struct Observer {
        static void onAddress(void* self, void* data) {
            std::memcpy(static_cast<Observer*>(self)->address, data, 4);
        }
        std::uint8_t address[4] = {};
    } observer;
    notifications.addObserver(&observer, NID_AddCameraByAddress, &Observer::onAddress);
    pickCamera("192.168.0.77", "255.255.255.0", false, 1);
    ASSERT_EQ(panel().state(), PoeActionState::AddCamera);
    poeConfigPress(*panel().mainButton());
    EXPECT_EQ(observer.address[0], 192);
    EXPECT_EQ(observer.address[3], 77);
    notifications.removeObserver(&observer);

    // Applying the recommendation hands the shown values to the tool, gateway = tool address.
    pickCamera("10.1.2.50", "255.255.0.0", false, 1);
    ASSERT_EQ(panel().state(), PoeActionState::Apply);
    poeConfigPress(*panel().mainButton());
    const PoeNetworkSettings& sent = tool->requestedSettings;
    EXPECT_EQ(std::memcmp(sent.lanAddress, sent.gateway, 4), 0) << "the gateway is the tool's own address";
    EXPECT_EQ(sent.lanAddress[0], 10);
    EXPECT_EQ(sent.lanAddress[3], 1);
    EXPECT_EQ(sent.subnetMask[1], 255);
    EXPECT_EQ(sent.subnetMask[2], 0);
    EXPECT_EQ(sent.dhcpRangeEnd[3], 12);
}

TEST_F(PoeConfigurationScreenTest, ASingleCameraProjectHasNoProjectEntryAndOtherCameraActions) {
    open(project::Project::kAuxiliary);
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    signIn(*tool);
    screen->setMode(PoeConfigMode::Camera);
    screen->setDevice(tool);
    EXPECT_EQ(settings().menu()->entryCount(), 2);
    EXPECT_EQ(settings().menu()->entry(1)->getTag(), static_cast<std::int32_t>(PoeConfigMode::Custom));
    view->updateLayout(false);
    settings().menu()->updateLayout(false);
    EXPECT_FLOAT_EQ(settings().menu()->entry(0)->getSize().width,
                    settings().menu()->entry(1)->getSize().width);
    pickCamera("192.168.0.77", "255.255.255.0", false, 1);
    EXPECT_EQ(panel().state(), PoeActionState::ConnectToCamera);
}

TEST_F(PoeConfigurationScreenTest, TypedValuesAreCheckedMarkedAndReverted) {
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    signIn(*tool);
    screen->setDevice(tool);
    settings().menu()->selectMode(PoeConfigMode::Custom, true);
    EXPECT_EQ(screen->mode(), std::optional{PoeConfigMode::Custom});
    EXPECT_EQ(message(), std::u16string(ui::localized(ui::TextId::TheseSettingsActiveInstallation)));
    EXPECT_EQ(field(kPoeFieldAddress), u"192.168.0.1");
    EXPECT_TRUE(settings().field(kPoeFieldAddress)->isEnabled());
    EXPECT_EQ(panel().drawerButton()->getText().c_str(),
              std::u16string(ui::localized(ui::TextId::DisconnectPoeSettings)))
        << "Disconnect while unchanged";
    EXPECT_TRUE(settings().detailsButton()->isHidden());

    struct Case {
        std::uint32_t key;
        const char* text;
        PoeActionState state;
        ui::TextId message;
        bool marked;
        ui::TextId drawer;
    };
    const Case cases[] = {
        {kPoeFieldSubnet, "255.255.0.x", PoeActionState::None, ui::TextId::TheseSettingsCannotAppliedReview,
         true, ui::TextId::Revert}, // does not parse
        {kPoeFieldSubnet, "255.255.255.0", PoeActionState::None, ui::TextId::TheseSettingsActiveInstallation,
         false, ui::TextId::DisconnectPoeSettings}, // the tool's own values again
        {kPoeFieldAddress, "192.168.0.20", PoeActionState::Apply, ui::TextId::ApplyTheseCustomSettings, false,
         ui::TextId::Revert}, // a new tool address
        {kPoeFieldRangeStart, "10.0.0.2", PoeActionState::None, ui::TextId::OnlyLastThreeDigitsIpAddressDhcp,
         false, ui::TextId::Revert}, // outside the /24
    };
    for (const Case& c : cases) {
        settings().field(c.key)->setText(poeConfigWide(c.text).c_str(), true);
        EXPECT_EQ(screen->record(PoeConfigMode::Custom).present & c.key, c.marked ? 0u : c.key) << c.text;
        settle();
        EXPECT_EQ(panel().state(), c.state) << c.text;
        EXPECT_EQ(message(), std::u16string(ui::localized(c.message))) << c.text;
        EXPECT_TRUE(panel().drawerShown()) << c.text;
        EXPECT_EQ(panel().drawerButton()->getText().c_str(), std::u16string(ui::localized(c.drawer)))
            << c.text;
        EXPECT_EQ(settings().field(c.key)->getBorderColor().g < 0.5f, c.marked) << "red border: " << c.text;
    }
    // "Revert" restores the tool's values; writing them back reports no edit.
    poeConfigPress(*panel().drawerButton());
    settle();
    EXPECT_EQ(screen->record(PoeConfigMode::Custom).present, kPoeAllFields);
    EXPECT_EQ(field(kPoeFieldRangeStart), u"192.168.0.2");
    EXPECT_EQ(message(), std::u16string(ui::localized(ui::TextId::TheseSettingsActiveInstallation)));
    EXPECT_EQ(panel().drawerButton()->getText().c_str(),
              std::u16string(ui::localized(ui::TextId::DisconnectPoeSettings)));
}

TEST_F(PoeConfigurationScreenTest, EachModeExplainsItselfInTheHelpOverlay) {
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    signIn(*tool);
    screen->setDevice(tool);
    ASSERT_EQ(settings().menu()->entryCount(), 3);
    // Title and body of each mode's topic; every body ends in the support link.
    const struct {
        ui::TextId title;
        ui::TextId body;
    } modes[] = {{ui::TextId::ApplyCameraSettings, ui::TextId::ConfigureInstallationToolMatch},
                 {ui::TextId::ApplyProjectDefaults, ui::TextId::ConfigureInstallationToolMatchDefaultNetwork},
                 {ui::TextId::ApplyCustomSettings, ui::TextId::ConfigureInstallationToolMatchCustomNetwork}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ui::UIHelpAnnotation help;
        ASSERT_EQ(settings().menu()->entry(i)->getHelpAnnotations(&help, 1), 1);
        ASSERT_NE(help.title, nullptr);
        ASSERT_NE(help.body, nullptr);
        EXPECT_EQ(std::u16string(help.title), std::u16string(ui::localized(modes[i].title)));
        const std::u16string body = help.body;
        EXPECT_NE(body.find(std::u16string(ui::localized(modes[i].body))), std::u16string::npos);
        EXPECT_NE(body.find(std::u16string(
                      ui::localized(ui::TextId::UseSupportCommunityLinkFindPortableInstallation))),
                  std::u16string::npos);
        EXPECT_NE(body.find(u"https://"), std::u16string::npos);
    }
}

TEST_F(PoeConfigurationScreenTest, TheProjectsNetworkIsTheReference) {
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    signIn(*tool);
    screen->setDevice(tool);
    settings().menu()->selectMode(PoeConfigMode::Project, true);
    // No defaults: nothing to compare with; the action leads to the project settings.
    EXPECT_EQ(message(), std::u16string(ui::localized(ui::TextId::DefaultProjectSettingsNotValid)));
    EXPECT_EQ(panel().state(), PoeActionState::ShowProjectSettings);
    poeConfigPress(*panel().mainButton());
    EXPECT_EQ(host.calls.back().what, "defaults");

    project::ProjectDefaults& defaults = model->getProject().defaults;
    defaults.parameterFlags = DP_Subnet | DP_Gateway;
    defaults.subnetMask = poeConfigAddress("255.255.255.0");
    defaults.gateway = poeConfigAddress("10.20.30.1");
    notifications.postNotification(NID_ProjectSettingsSaved, nullptr); // not observed before it appears
    screen->viewDidAppear();
    notifications.postNotification(NID_ProjectSettingsSaved, nullptr);
    EXPECT_EQ(message(), std::u16string(ui::localized(ui::TextId::ApplyTheseProjectSettings)));
    EXPECT_EQ(panel().state(), PoeActionState::Apply);
    EXPECT_EQ(field(kPoeFieldAddress), u"10.20.30.1");
    EXPECT_EQ(field(kPoeFieldRangeEnd), u"10.20.30.12");
    defaults.gateway = poeConfigAddress("192.168.0.254");
    screen->updateView();
    EXPECT_EQ(message(), std::u16string(ui::localized(ui::TextId::InstallationToolSetupMatches)));
    EXPECT_EQ(panel().state(), PoeActionState::None);
    screen->viewDidDisappear();
}

TEST_F(PoeConfigurationScreenTest, TheActionPanelFitsItsWidth) {
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    tool->setStatusFlags(PoeDeviceStatus::WlanConnected, true);
    screen->setDevice(tool);
    ASSERT_TRUE(panel().drawerShown());
    struct Case {
        float width;
        float inset;
    };
    for (const Case c : {Case{320, 10}, Case{340, 20}, Case{386, 33}, Case{600, 33}}) {
        panel().setSize({c.width, PoeActionPanel::kPanelHeight});
        panel().layoutContent(c.width);
        EXPECT_FLOAT_EQ(panel().buttonInset(), c.inset) << c.width;
        EXPECT_FLOAT_EQ(panel().mainButton()->getSize().width, c.width - 2 * c.inset) << c.width;
        EXPECT_FLOAT_EQ(panel().drawer()->getPosition().x, c.width <= 320 ? 5 : 10) << c.width;
    }
    // Too narrow for the text beside the button: stacked, and taller.
    panel().layoutContent(600);
    const float sideBySide = panel().drawer()->getSize().height;
    panel().layoutContent(250);
    EXPECT_GT(panel().drawer()->getSize().height, sideBySide);
}

TEST_F(PoeConfigurationScreenTest, TheDrawerSlidesInAndOutInAThirdOfASecond) {
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    ui::UIAnimationManager& animations = ui::UIAnimation::manager();
    // A slide that has run its time ends (and runs its completion) on the next frame.
    const auto endSlide = [&](float seconds) {
        animations.advance(seconds);
        animations.advance(0.01f);
    };
    tool->setStatusFlags(PoeDeviceStatus::WlanConnected, true);
    screen->setDevice(tool);
    ASSERT_TRUE(panel().drawerShown());
    ui::UIView* drawer = panel().drawer();
    auto* parent = dynamic_cast<DeviceActionPanelParent*>(drawer->getParent());
    ASSERT_NE(parent, nullptr);
    const std::shared_ptr<ui::UIView> content = parent->getContentView();
    ASSERT_NE(content, nullptr);
    const float bottom = parent->getSize().height;
    const float height = drawer->getSize().height;
    const float below = bottom + 5;
    const float shown = bottom - height;
    // The content keeps its height until the drawer is in.
    const float fullContent = content->getSize().height;
    EXPECT_FALSE(drawer->isHidden());
    EXPECT_FLOAT_EQ(drawer->getPresentationPosition().y, below);
    animations.advance(0.15f);
    EXPECT_GT(drawer->getPresentationPosition().y, shown);
    EXPECT_LT(drawer->getPresentationPosition().y, below);
    EXPECT_FLOAT_EQ(content->getSize().height, fullContent);
    endSlide(0.16f);
    EXPECT_FLOAT_EQ(drawer->getPresentationPosition().y, shown);
    EXPECT_FLOAT_EQ(content->getSize().height, fullContent - height);
    // An unchanged drawer code does not slide again.
    screen->updateView();
    animations.advance(0.1f);
    EXPECT_FLOAT_EQ(drawer->getPresentationPosition().y, shown);

    // Out again: below the parent and hidden once there, the content back to its full height.
    tool->setStatusFlags(PoeDeviceStatus::WlanConnected, false);
    screen->updateView();
    ASSERT_FALSE(panel().drawerShown());
    EXPECT_FALSE(drawer->isHidden());
    animations.advance(0.15f);
    EXPECT_GT(drawer->getPresentationPosition().y, shown);
    EXPECT_LT(drawer->getPresentationPosition().y, below);
    endSlide(0.16f);
    EXPECT_FLOAT_EQ(drawer->getPresentationPosition().y, below);
    EXPECT_TRUE(drawer->isHidden());
    EXPECT_FLOAT_EQ(content->getSize().height, fullContent);

    // In and out again before the first slide ends: the drawer ends out, nothing of the first slide left.
    tool->setStatusFlags(PoeDeviceStatus::WlanConnected, true);
    screen->updateView();
    animations.advance(0.1f);
    tool->setStatusFlags(PoeDeviceStatus::WlanConnected, false);
    screen->updateView();
    endSlide(0.31f);
    EXPECT_FLOAT_EQ(drawer->getPresentationPosition().y, below);
    EXPECT_TRUE(drawer->isHidden());
    EXPECT_FLOAT_EQ(content->getSize().height, fullContent);
}

TEST_F(PoeConfigurationScreenTest, TheRestartCoverComesAndGoesWithTheCountdown) {
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    screen->setDevice(tool);
    ASSERT_TRUE(tool->countdownCallback);
    tool->countdownCallback(12, 0);
    ASSERT_NE(screen->waitingView(), nullptr);
    EXPECT_EQ(screen->waitingView()->messageLabel()->getText().c_str(),
              std::u16string(u"Reconnecting in 12 seconds"));
    tool->countdownCallback(3, 0);
    EXPECT_EQ(screen->waitingView()->messageLabel()->getText().c_str(),
              std::u16string(u"Reconnecting in 3 seconds"));
    tool->countdownCallback(0, 0);
    EXPECT_EQ(screen->waitingView(), nullptr);
    // A second tool takes the callbacks; the first is left alone.
    PoeDevice* other = findTool("Varneth_Installation_Tool_D4E5F6", 2);
    screen->setDevice(other);
    EXPECT_FALSE(tool->countdownCallback);
    EXPECT_TRUE(other->statusChangedCallback);
    screen.reset();
    EXPECT_FALSE(other->statusChangedCallback);
}

TEST_F(PoeConfigurationScreenTest, ARefusedJoinAndAnotherAccessPointAreExplained) {
    open();
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    screen->setDevice(tool);
    ASSERT_EQ(panel().state(), PoeActionState::Connect);
    // The Wi-Fi module refuses while another join runs.
    link.connectResult = IPoeWifiLink::kConnectAlreadyRunning;
    poeConfigPress(*panel().mainButton());
    settleAnimations();
    // The alert says so, with its OK retitled "Close".
    ui::UIButton* close = testing_support::fendra::findShownButton(
        *root, std::u16string(ui::localized(ui::TextId::CloseWifiConnect)));
    ASSERT_NE(close, nullptr);
    poeConfigPress(*close);
    ui::UIAnimation::manager().stopAllAnimations();

    // A saved key bound to another access point: asked first, sent once the user agrees.
    link.connectResult = IPoeWifiLink::kConnecting;
    tool->wlanKey = "site-key";
    tool->credentialBssid[5] = 9;
    screen->performAction(PoeActionState::Connect);
    ui::UIAnimation::manager().stopAllAnimations();
    EXPECT_FALSE(tool->hasActivity(PoeDeviceActivity::ConnectingWlan));
    ui::UIButton* connect = testing_support::fendra::findShownButton(
        *root, std::u16string(ui::localized(ui::TextId::ConnectPoeSettings)));
    ASSERT_NE(connect, nullptr);
    poeConfigPress(*connect);
    EXPECT_TRUE(tool->hasActivity(PoeDeviceActivity::ConnectingWlan));
}

TEST_F(PoeConfigurationScreenTest, TheRootShowsTheToolScreenWithItsIntroductionOnce) {
    auto record = std::make_unique<project::Project>(project::Project::kOrdinary);
    model = std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr);
    testing_support::fendra::MemorySettings keys;
    auto configuration =
        std::make_shared<RootConfigurationController>(ConfigurationHostLink(&host), model.get());
    configuration->getView()->setSize({600, 700});
    root->addChild(configuration->getView());
    configuration->setAppearanceState(ui::AS_DidAppear, nullptr, nullptr);
    configuration->attach();
    configuration->setPoeServices(nullptr, env.queue, &keys);
    tools->setConfigDelegate(configuration.get());
    PoeDevice* first = findTool();
    PoeDevice* second = findTool("Varneth_Installation_Tool_D4E5F6", 2);
    ASSERT_NE(second, nullptr);
    const auto introductions = [this] {
        int count = 0;
        testing_support::fendra::findView<ui::UIDocumentView>(
            *root, testing_support::fendra::HiddenViews::Searched, [&count](ui::UIDocumentView& document) {
                count += document.getIdentifier() == std::string("poe_co1-19#UIDocumentView");
                return false;
            });
        return count;
    };
    tools->showDeviceConfiguration(first);
    ui::UIAnimation::manager().stopAllAnimations();
    ASSERT_NE(configuration->poeController(), nullptr);
    EXPECT_EQ(configuration->getTopViewController(), configuration->poeController().get());
    EXPECT_EQ(configuration->poeController()->device(), first);
    EXPECT_EQ(introductions(), 1);
    configuration->poeController()->onShowInstallationTools();
    EXPECT_EQ(host.calls.back().what, "tools");
    // Another tool: the same screen, no second introduction.
    tools->showDeviceConfiguration(second);
    ui::UIAnimation::manager().stopAllAnimations();
    EXPECT_EQ(configuration->poeController()->device(), second);
    EXPECT_EQ(introductions(), 1);
    // None: back to "No camera selected".
    configuration->poeController()->setAppearanceState(ui::AS_DidAppear, nullptr, nullptr);
    tools->showDeviceConfiguration(nullptr);
    EXPECT_EQ(configuration->getTopViewController(), configuration->noDeviceController().get());
    tools->setConfigDelegate(nullptr);
    configuration->getView()->removeFromParent(true);
    configuration.reset();
    EXPECT_FALSE(second->statusChangedCallback);
}

namespace {

struct PoeConfigGoldenCase {
    const char* language;
    const char* suffix;
};

class PoeConfigurationGoldens : public PoeConfigurationScreenTest,
                                public ::testing::WithParamInterface<PoeConfigGoldenCase> {};

} // namespace

TEST_P(PoeConfigurationGoldens, TheSelectionAndTheCameraCheck) {
    ui::chooseUiLanguage(GetParam().language, false);
    open(project::Project::kOrdinary, {600, 720});
    PoeDevice* tool = findTool();
    ASSERT_NE(tool, nullptr);
    tools->selectDevice(tool);
    screen->setMode(PoeConfigMode::Camera);
    settings().menu()->selectMode(PoeConfigMode::Camera, false);
    screen->setDevice(tool);
    settle();
    expectViewGolden(*view, {600, 720}, 1,
                     (std::string("poe_configuration_select_") + GetParam().suffix).c_str());

    signIn(*tool);
    pickCamera("10.1.2.50", "255.255.0.0", false, 1);
    poeConfigPress(*settings().detailsButton());
    settle();
    EXPECT_FALSE(settings().messageCallout()->isHidden());
    EXPECT_TRUE(settings().fieldsExpanded());
    expectViewGolden(*view, {600, 720}, 1,
                     (std::string("poe_configuration_camera_") + GetParam().suffix).c_str());
}

INSTANTIATE_TEST_SUITE_P(Languages, PoeConfigurationGoldens,
                         ::testing::Values(PoeConfigGoldenCase{"en-US", "en"},
                                           PoeConfigGoldenCase{"xx-XX", "xx"}));
