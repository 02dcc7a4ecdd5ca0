// The installation tool strip and the saved-tool screens on a real tool manager (tools found through a
// recorded Wi-Fi link), as logic and as drawn in English and in the longest language.

#include "common/modalworkflowbasedialog.h"
#include "devicemanagement/installtool/poe_device_manager.h"
#include "devicemanagement/installtool/poe_device_persistence_settings_controller.h"
#include "devicemanagement/installtool/poe_devices_persistence_list_controller.h"
#include "devicemanagement/installtool/poe_info_view.h"
#include "devicemanagement/installtool/poe_intro_dialog.h"
#include "io/io_manager_linux.h"
#include "model/project_model_host.h"
#include "support/fake_view_manager.h"
#include "support/temp_folder.h"
#include "support/view_golden_fixture.h"
#include "support/widget_fixture.h"
#include "sys/task_queue.h"
#include "sys/timed_task_queue.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/document_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/table_view.h"
#include "ui/text_context_provider.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace devicemanagement;

namespace {

struct PoeScreensTestLink final : IPoeWifiLink {
    int connectToAccessPoint(const std::uint8_t*, const char*) override { return kConnecting; }
    bool disconnect() override { return true; }
    int startScan() override { return 0; }
    bool gatewayAddress(std::uint8_t*) override { return false; }
    void followNetwork(const WifiNetworkId&) override {}
    void unfollowNetwork(const WifiNetworkId&) override {}
};

struct PoeScreensTestDelegate final : IPoeConfigDelegate {
    void setPoeDataSource(IPoeDataSource* source) override { this->source = source; }
    void showPoeDevice(PoeDevice* tool) override { shown.push_back(tool); }
    IPoeDataSource* source = nullptr;
    std::vector<PoeDevice*> shown;
};

WifiNetworkId poeScreensNetwork(const char* ssid) {
    WifiNetworkId network;
    network.length = static_cast<std::uint32_t>(std::strlen(ssid));
    std::memcpy(network.ssid, ssid, network.length);
    return network;
}

// A manager over a temporary saved-tools folder with a recorded link.
class PoeScreensManager {
public:
    PoeScreensManager() {
        main_ = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        timed_ = sys::createTaskQueueTimed(utils::defaultHeap());
        PoeServices services;
        services.heap = utils::defaultHeap();
        services.io = &io_;
        services.mainQueue = main_;
        services.timedQueue = timed_;
        services.savedToolsFolder = folder_.path() + "/" + kPoeSavedToolsFolder;
        manager = std::make_unique<PoeDeviceManager>(&link_, services);
        manager->setConfigDelegate(&delegate);
    }
    ~PoeScreensManager() {
        manager.reset();
        sys::destroyTaskQueueTimed(timed_);
        sys::destroyTaskQueueManaged(main_);
    }
    // A tool's access point in the scan.
    PoeDevice* find(const char* ssid, std::uint8_t last) {
        const std::uint8_t bssid[6] = {0x02, 0x52, 0, 0, 0, last};
        manager->acceptsNetwork(poeScreensNetwork(ssid), bssid);
        for (std::size_t i = 0; i < manager->deviceCount(); ++i) {
            if (manager->deviceAt(i)->hasNetwork(poeScreensNetwork(ssid))) {
                return manager->deviceAt(i);
            }
        }
        return nullptr;
    }

    PoeScreensTestDelegate delegate;
    std::unique_ptr<PoeDeviceManager> manager;

private:
    testing_support::TempFolder folder_;
    io::IOManagerLinux io_{nullptr, "Kelvara", "Kelvara"};
    sys::TaskQueueManaged* main_ = nullptr;
    sys::TaskQueueTimed* timed_ = nullptr;
    PoeScreensTestLink link_;
};

struct PoeScreensTestSettings final : model::IUserSettings {
    bool hasKey(const sys::uuid_t& key) const override {
        for (const sys::uuid_t& stored : keys) {
            if (stored == key) {
                return true;
            }
        }
        return false;
    }
    void storeKey(const sys::uuid_t& key) override { keys.push_back(key); }
    bool syncCameraTimeWithConfiguration() const override { return true; }
    std::vector<sys::uuid_t> keys;
};

} // namespace

TEST(PoeInfoViewTest, FollowsTheToolsInRangeTheSelectionAndTheJoin) {
    testing_support::FakeViewManager viewManager;
    PoeScreensManager tools;
    auto strip =
        ui::makeSharedView<PoeInfoView>("poe_in0-0#PoeInfoView", math::vec2{0, 540}, UISize{300, 60});
    viewManager.root->addChild(strip);
    EXPECT_TRUE(strip->isHidden()) << "out until a tool is there";
    strip->setDataSource(tools.manager.get());
    EXPECT_FALSE(strip->isIn());
    EXPECT_EQ(strip->nameLabel()->getText().c_str(),
              std::u16string(ui::localized(ui::TextId::NoInstallationToolAvailable)));
    ASSERT_FALSE(tools.delegate.shown.empty());
    EXPECT_EQ(tools.delegate.shown.back(), nullptr) << "the configuration area leaves the tool screen";

    // A tool in range is selected; not joined: the grey icon.
    PoeDevice* tool = tools.find("Varneth_Installation_Tool_A1B2C3", 1);
    ASSERT_NE(tool, nullptr);
    ui::UIAnimation::manager().stopAllAnimations();
    EXPECT_TRUE(strip->isIn());
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->nameLabel()->getText().c_str(), tool->getDisplayName());
    EXPECT_EQ(strip->iconLabel()->getText().c_str(), std::u16string(u"\uEB0A"));
    EXPECT_TRUE(testing_support::sameColor(strip->iconLabel()->getTextColor(), {0.808f, 0.820f, 0.843f, 1}));
    // Joined to its WLAN: the green icon.
    tools.manager->onConnected(poeScreensNetwork("Varneth_Installation_Tool_A1B2C3"));
    EXPECT_TRUE(testing_support::sameColor(strip->iconLabel()->getTextColor(), {0.471f, 0.745f, 0.125f, 1}));
    // No selection: says so, without an icon.
    tools.manager->selectDevice(nullptr);
    EXPECT_EQ(strip->nameLabel()->getText().c_str(),
              std::u16string(ui::localized(ui::TextId::NoInstallationToolSelected)));
    EXPECT_TRUE(strip->iconLabel()->isHidden());
    tools.manager->selectDevice(tool);

    // A tap released inside opens the selected tool; one released outside only restores the colours.
    tools.delegate.shown.clear();
    viewManager.root->updateLayout(false);
    const float y = strip->getPosition().y + 30;
    strip->onPointerDown(testing_support::pointerEvent(ui::UET_PointerDown, 100, y));
    strip->onPointerUp(testing_support::pointerEvent(ui::UET_PointerUp, 100, y - 200));
    EXPECT_TRUE(tools.delegate.shown.empty());
    testing_support::clickAt(*strip, 100, y);
    EXPECT_EQ(tools.delegate.shown, std::vector<PoeDevice*>{tool});

    // The tool leaves: the strip slides out and the tool screen is left.
    tools.manager->onDisconnected(poeScreensNetwork("Varneth_Installation_Tool_A1B2C3"));
    tools.manager->onNetworkLost(poeScreensNetwork("Varneth_Installation_Tool_A1B2C3"));
    ui::UIAnimation::manager().stopAllAnimations();
    EXPECT_FALSE(strip->isIn());
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(tools.delegate.shown.back(), nullptr);

    // The same source again changes nothing; none clears the name and stops following.
    strip->setDataSource(tools.manager.get());
    strip->setDataSource(nullptr);
    EXPECT_EQ(strip->nameLabel()->getText().c_str(), std::u16string());
    tools.find("Varneth_Installation_Tool_A1B2C3", 1);
    EXPECT_FALSE(strip->isIn());
}

TEST(PoeSavedToolsTest, AddEditAndDeleteThroughTheForm) {
    testing_support::FakeViewManager viewManager;
    PoeScreensManager tools;
    auto list = std::make_shared<PoeDevicesPersistenceListController>(tools.manager.get());
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(list, 3, 1);
    int closed = 0;
    dialog->cancelHandler = [&closed] { ++closed; };
    std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("poesvt-1#UIView", {0, 0}, {800, 600});
    dialog->showInView(*host, nullptr);
    ui::UIAnimation::manager().stopAllAnimations();
    ASSERT_NE(list->table(), nullptr);
    // Empty: only the big Add button.
    EXPECT_FALSE(list->emptyAddButton()->isHidden());
    EXPECT_TRUE(list->table()->isHidden());

    // A new tool: the name starts with the tools' prefix, the button says Save; an empty name disables it.
    list->showAddTool();
    ui::UIAnimation::manager().stopAllAnimations();
    PoeDevicePersistenceSettingsController* form = list->form();
    ASSERT_NE(form, nullptr);
    ui::UIButton* action = dialog->getBarButton(2);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(std::u16string(form->field(PoeDevicePersistenceSettingsController::kSsidField)->getText()),
              u"Varneth_Installation_Tool_");
    EXPECT_EQ(action->getText().c_str(), std::u16string(ui::localized(ui::TextId::Save)));
    EXPECT_TRUE(action->isEnabled());
    form->field(PoeDevicePersistenceSettingsController::kSsidField)->setText(u"", true);
    EXPECT_FALSE(action->isEnabled());
    form->field(PoeDevicePersistenceSettingsController::kSsidField)->setText(u"Site tool", true);
    form->field(PoeDevicePersistenceSettingsController::kWlanKeyField)->setText(u"site-key-1", true);
    EXPECT_TRUE(action->isEnabled());
    // Never the defaults in the fields: the empty sign-in fields mean "use the default".
    EXPECT_TRUE(form->field(PoeDevicePersistenceSettingsController::kUserNameField)->isEmpty());
    form->save();
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(tools.manager->deviceCount(), 1u);
    EXPECT_EQ(tools.manager->deviceAt(0)->wlanKey, "site-key-1");
    EXPECT_EQ(tools.manager->deviceAt(0)->getDisplayName(), u"Site tool");
    EXPECT_TRUE(list->emptyAddButton()->isHidden());
    EXPECT_FALSE(list->table()->isHidden());

    // Editing shows the stored texts and says Update.
    list->showEditTool(0);
    ui::UIAnimation::manager().stopAllAnimations();
    form = list->form();
    EXPECT_EQ(form->settings().mode, 1);
    EXPECT_EQ(std::u16string(form->field(PoeDevicePersistenceSettingsController::kWlanKeyField)->getText()),
              u"site-key-1");
    EXPECT_EQ(action->getText().c_str(), std::u16string(ui::localized(ui::TextId::Update)));
    form->field(PoeDevicePersistenceSettingsController::kPasswordField)->setText(u"s3cret", true);
    form->save();
    EXPECT_EQ(tools.manager->deviceAt(0)->password, "s3cret");

    // Deleting the row removes the tool; the list is empty again.
    list->commitEditingStyle(ui::kTableEditingStyleDelete, 0);
    EXPECT_EQ(tools.manager->deviceCount(), 0u);
    EXPECT_FALSE(list->emptyAddButton()->isHidden());
    dialog->hideAndUnload();
}

TEST(PoeSavedToolsTest, TheMessageBarExplainsTheToolInTheHelpOverlay) {
    testing_support::FakeViewManager viewManager;
    PoeScreensManager tools;
    auto list = std::make_shared<PoeDevicesPersistenceListController>(tools.manager.get());
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(list, 3, 1);
    std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("poesvt-2#UIView", {0, 0}, {800, 600});
    dialog->showInView(*host, nullptr);
    ui::UIAnimation::manager().stopAllAnimations();
    ui::UIView* bar = dialog->getMessageArea();
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar->getIdentifier(), "modalw0-4#UIView");
    const auto expectToolHelp = [&] {
        ui::UIHelpAnnotation help;
        ASSERT_EQ(bar->getHelpAnnotations(&help, 1), 1);
        ASSERT_NE(help.title, nullptr);
        ASSERT_NE(help.body, nullptr);
        EXPECT_EQ(std::u16string(help.title),
                  std::u16string(ui::localized(ui::TextId::PortableInstallationTool)));
        // Both paragraphs and the support link.
        const std::u16string body = help.body;
        EXPECT_NE(body.find(std::u16string(ui::localized(ui::TextId::PortableInstallationToolVarneth))),
                  std::u16string::npos);
        EXPECT_NE(body.find(std::u16string(
                      ui::localized(ui::TextId::UseSupportCommunityLinkFindPortableInstallation))),
                  std::u16string::npos);
        EXPECT_NE(body.find(u"https://"), std::u16string::npos);
    };
    expectToolHelp();
    // The form pushed over the list and a message shown there leave the bar's help in place.
    list->showAddTool();
    ui::UIAnimation::manager().stopAllAnimations();
    ASSERT_NE(list->form(), nullptr);
    expectToolHelp();
    dialog->hideAndUnload();
}

TEST(PoeIntroductionTest, ComesUntilTheUserTicksDoNotShowAgain) {
    testing_support::FakeViewManager viewManager;
    PoeScreensTestSettings settings;
    struct Case {
        bool ticked;
        int button;
        bool comesAgain;
    };
    const Case cases[] = {{false, ui::UIDialog::DDB_OK, true}, {true, ui::UIDialog::DDB_OK, false}};
    for (const Case& c : cases) {
        std::shared_ptr<UIInstallToolDialog> dialog = makeInstallToolIntroduction(settings);
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->getView(), nullptr);
        ASSERT_NE(dialog->getCheckbox(), nullptr);
        ASSERT_NE(dialog->document(), nullptr);
        EXPECT_EQ(dialog->document()->linkCount(), 1u);
        dialog->getCheckbox()->setChecked(c.ticked, true);
        ui::UIEvent event{};
        dialog->handleButton(c.button, event, true);
        EXPECT_EQ(makeInstallToolIntroduction(settings) != nullptr, c.comesAgain) << c.ticked;
    }
    ASSERT_EQ(settings.keys.size(), 1u);
    EXPECT_EQ(settings.keys[0], installToolIntroductionKey());
}

namespace {

struct PoeGoldenCase {
    const char* language;
    const char* suffix;
};

class PoeScreenGoldens : public testing_support::ViewGoldenTest,
                         public ::testing::WithParamInterface<PoeGoldenCase> {
protected:
    void SetUp() override {
        ViewGoldenTest::SetUp();
        ui::chooseUiLanguage(GetParam().language, false);
        ui::setUITextContext(&textContext());
        ui::UIAnimation::manager().stopAllAnimations();
    }
    void TearDown() override {
        ui::UIAnimation::manager().stopAllAnimations();
        ui::setUITextContext(nullptr);
        ui::chooseUiLanguage("en-US", false);
        ViewGoldenTest::TearDown();
    }
    std::string golden(const char* name) const { return std::string(name) + "_" + GetParam().suffix; }

    testing_support::FakeViewManager viewManager;
};

} // namespace

TEST_P(PoeScreenGoldens, TheStripWithAJoinedTool) {
    PoeScreensManager tools;
    tools.find("Varneth_Installation_Tool_A1B2C3", 1);
    tools.manager->onConnected(poeScreensNetwork("Varneth_Installation_Tool_A1B2C3"));
    std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("poegld-1#UIView", {0, 0}, {320, 60});
    host->setBackgroundColor({1, 1, 1, 1});
    auto strip = ui::makeSharedView<PoeInfoView>("poe_in0-0#PoeInfoView", math::vec2{0, 0}, UISize{320, 60});
    host->addChild(strip);
    strip->setDataSource(tools.manager.get());
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*host, {320, 60}, 1, golden("poe_info_strip").c_str());
    strip->setDataSource(nullptr);
}

TEST_P(PoeScreenGoldens, TheSavedToolsListAndTheForm) {
    PoeScreensManager tools;
    tools.find("Varneth_Installation_Tool_A1B2C3", 1);
    PoeDeviceSettings saved;
    saved.ssid = u"Site tool";
    tools.manager->addSavedDevice(saved);
    auto list = std::make_shared<PoeDevicesPersistenceListController>(tools.manager.get());
    auto dialog = std::make_shared<ModalWorkflowBaseDialog>(list, 3, 1);
    std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("poegld-2#UIView", {0, 0}, {800, 600});
    dialog->showInView(*host, nullptr);
    dialog->getView()->setSize({800, 600});
    dialog->getView()->updateLayout(false);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*host, {800, 600}, 1, golden("poe_saved_tools").c_str());

    list->showEditTool(0);
    ui::UIAnimation::manager().stopAllAnimations();
    dialog->getView()->updateLayout(false);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*host, {800, 600}, 1, golden("poe_saved_tool_form").c_str());
    dialog->hideAndUnload();
}

TEST_P(PoeScreenGoldens, TheIntroduction) {
    PoeScreensTestSettings settings;
    std::shared_ptr<UIInstallToolDialog> dialog = makeInstallToolIntroduction(settings);
    ASSERT_NE(dialog, nullptr);
    std::shared_ptr<ui::UIView> host = ui::makeSharedUIView("poegld-3#UIView", {0, 0}, {500, 600});
    host->setBackgroundColor({1, 1, 1, 1});
    dialog->showInView(*host, nullptr);
    dialog->getView()->setSize({500, 600});
    dialog->getView()->updateLayout(false);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*host, {500, 600}, 1, golden("poe_introduction").c_str());
    dialog->hideAndUnload();
}

INSTANTIATE_TEST_SUITE_P(Languages, PoeScreenGoldens,
                         ::testing::Values(PoeGoldenCase{"en-US", "en"}, PoeGoldenCase{"xx-XX", "xx"}));
