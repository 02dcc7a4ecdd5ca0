// The overview of the single-device configuration over a real project model, tapped through the view
// manager: the cards open the basic setup and "Back to Overview" returns; the cards' lines follow the
// camera's status, reachability, firmware and window size; the page chosen for each selected camera; a menu
// drawn from values alone hands each tap to its delegate.

#include "devicemanagement/configuration/camera_configuration_head.h"
#include "devicemanagement/configuration/camera_configuration_menu.h"
#include "devicemanagement/configuration/camera_configuration_menu_delegate.h"
#include "devicemanagement/configuration/camera_menu_item.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/device_action_panel.h"
#include "devicemanagement/configuration/device_status_view.h"
#include "devicemanagement/configuration/status_presentation_view.h"
#include "notificationsmanager/notifications_manager.h"

#include "support/event_fixtures.h"
#include "support/project_model_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace testing_support::fendra;

class CameraConfigurationMenuTest : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        auto record = std::make_unique<project::Project>(project::Project::kOrdinary);
        model::ProjectModelEnvironment environment;
        environment.settings = &settings;
        projectModel =
            std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr, environment);
        controller = std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host),
                                                                       projectModel.get());
        root->addChild(controller->getView());
        controller->getView()->setSize({600, 800});
    }
    void TearDown() override {
        controller.reset();
        projectModel.reset();
        ViewManagerFixture::TearDown();
    }
    model::DeviceData* camera(std::uint32_t status, std::uint32_t firmware = model::kFirmwareRecent) {
        model::DeviceData* device = projectModel->createDevice(model::ProjectModel::DK_Active, false);
        if (device != nullptr) {
            device->setFirmwareVersion(firmware);
            device->setReachability(model::RB_Voq, true);
            device->setStatus(status, 0, true);
        }
        return device;
    }
    void select(model::DeviceData* device) {
        controller->setDevice(device);
        settleAnimations();
    }
    // A press and a release at a point of the view (its centre when none), through the view manager.
    void tap(const ui::UIView& view, math::vec2 at = {-1, -1}) {
        const math::vec2 origin = view.convertToWindow({0, 0});
        const float dx = at.x < 0 ? view.getSize().width / 2 : at.x;
        const float dy = at.y < 0 ? view.getSize().height / 2 : at.y;
        const auto x = static_cast<std::int16_t>(origin.x + dx);
        const auto y = static_cast<std::int16_t>(origin.y + dy);
        for (ui::UIPointerPhase phase : {ui::UIPointerPhase::Down, ui::UIPointerPhase::Up}) {
            ui::UIEvent event = testing_support::mouseEvent(phase, x, y, x, y, tapClock_ += 300);
            ui::UIEventDispatch dispatch(&event);
            manager->handleEvent(dispatch);
        }
        settleAnimations();
    }
    CameraConfigurationMenu& menu() { return *controller->menu(); }

    ModelServices env;
    RecordingHost host;
    MemorySettings settings;
    std::unique_ptr<model::ProjectModel> projectModel;
    std::shared_ptr<ConfigureSingleDeviceController> controller;

private:
    std::uint64_t tapClock_ = 0;
};

TEST_F(CameraConfigurationMenuTest, TheBasicSetupCardOpensItsPageAndBackToOverviewReturns) {
    select(camera(10));
    ASSERT_EQ(controller->page(), ConfigureSingleDeviceController::kOverviewPage);
    EXPECT_EQ(controller->topArea()->presented().get(), static_cast<ui::UIView*>(controller->head()));
    // On the overview the panel offers only what finishes the camera.
    ui::UIButton& action = controller->actionPanel()->actionButton();
    EXPECT_EQ(std::u16string(action.getText().c_str()),
              std::u16string(ui::localized(ui::TextId::FinishCameraSetup)));

    tap(*menu().basicSetupItem());
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kBasicSetupPage);
    EXPECT_EQ(controller->topArea()->presented().get(), static_cast<ui::UIView*>(controller->statusView()));
    EXPECT_EQ(std::u16string(action.getText().c_str()),
              std::u16string(ui::localized(ui::TextId::BackToOverview)));
    tap(action);
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kOverviewPage);
    EXPECT_EQ(controller->topArea()->presented().get(), static_cast<ui::UIView*>(controller->head()));

    // A disabled card is not a target: the Relvane card of an old firmware opens nothing.
    model::DeviceData* old = camera(10, model::kFirmwareRecent - 1);
    select(old);
    ASSERT_FALSE(menu().relvaneItem()->isTappable());
    tap(*menu().relvaneItem());
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kOverviewPage);
}

// Records what the menu hands back: the entry and the tapped line (0 when none is given).
class MenuTestDelegate final : public ICameraConfigurationMenuDelegate {
public:
    void cameraMenuEntryChosen(std::uint32_t entry, const std::int32_t* line) override {
        chosen.emplace_back(entry, line != nullptr ? *line : 0);
    }
    std::vector<std::pair<std::uint32_t, std::int32_t>> chosen;
};

TEST_F(CameraConfigurationMenuTest, AMenuDrawnFromValuesHandsEachTapToItsDelegate) {
    root->setSize({1100, 800});
    MenuTestDelegate delegate;
    auto alone = ui::makeSharedView<CameraConfigurationMenu>("menutest-2#CameraConfigurationMenu",
                                                             math::vec2{0, 0}, UISize{1100, 800}, &delegate,
                                                             CameraConfigurationMenu::kAllEntries);
    root->addChild(alone);
    CameraMenuValues values;
    values.basicSetupTitle = u"Ready";
    values.basicSetupState = MenuItemState::Ok;
    values.reachable = true;
    values.serviceAccess = true;
    values.regularProject = true;
    values.lines = 2;
    values.snapshotTimes = {0, 0};
    values.calibrated = {false, true};
    values.recentFirmware = true;
    alone->update(values);
    root->updateLayout(false);

    tap(*alone->basicSetupItem());
    tap(alone->imageSettingsItem()->line(2));
    tap(*alone->relvaneItem());
    tap(alone->calibrationItem()->line(1));
    // Only the cards that ask for a line are given one.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> expected = {
        {CameraConfigurationMenu::kBasicSetup, 0},
        {CameraConfigurationMenu::kImageSettings, 2},
        {CameraConfigurationMenu::kRelvane, 0},
        {CameraConfigurationMenu::kCalibration, 1}};
    EXPECT_EQ(delegate.chosen, expected);
    alone->removeFromParent(true);
}

TEST_F(CameraConfigurationMenuTest, ACardOfSeveralLinesReportsTheTappedLine) {
    auto card =
        ui::makeSharedView<CameraMenuItem>("menutest-1#CameraMenuItem", math::vec2{0, 0}, UISize{600, 100});
    root->addChild(card);
    card->setTitle(u"Card");
    card->setDescription(u"Description");
    std::vector<int> taps;
    card->onTap = [&taps](int line) { taps.push_back(line); };
    card->formLayout(600);
    root->updateLayout(false);

    // Disabled at first: nothing.
    tap(*card);
    EXPECT_TRUE(taps.empty());
    card->setEnabled(true);
    tap(*card);
    EXPECT_EQ(taps, std::vector<int>{1}) << "one line: the whole card is the target";

    taps.clear();
    card->setLineCount(2);
    card->formLayout(600);
    root->updateLayout(false);
    EXPECT_FALSE(card->lineHeaderLabel().isHidden());
    EXPECT_EQ(std::u16string(card->line(2).numberLabel().getText().c_str()), u"2");
    tap(card->line(2));
    tap(card->line(1));
    tap(*card, {100, 5});
    EXPECT_EQ(taps, (std::vector<int>{2, 1})) << "outside the lines nothing is reported";

    // A line with a second text opens to show it; opening another closes the first.
    EXPECT_TRUE(card->line(1).expandButton().isHidden()) << "no second text, no chevron";
    card->setLineSubtitle(u"Taken on Monday", 1);
    card->setLineSubtitle(u"Taken on Tuesday", 2);
    card->formLayout(600);
    root->updateLayout(false);
    const float closed = card->contentHeight();
    taps.clear();
    tap(card->line(1).expandButton());
    card->formLayout(600);
    root->updateLayout(false);
    EXPECT_TRUE(card->line(1).isExpanded());
    EXPECT_FALSE(card->line(1).subtitleLabel().isHidden());
    EXPECT_EQ(card->line(1).getSize().height, CameraMenuItem::kExpandedLineHeight);
    EXPECT_EQ(card->contentHeight(),
              closed + CameraMenuItem::kExpandedLineHeight - CameraMenuItem::kLineHeight);
    tap(card->line(2).expandButton());
    EXPECT_FALSE(card->line(1).isExpanded());
    EXPECT_TRUE(card->line(2).isExpanded());
    tap(card->line(2).expandButton());
    card->formLayout(600);
    root->updateLayout(false);
    EXPECT_FALSE(card->line(2).isExpanded());
    EXPECT_EQ(card->contentHeight(), closed);
    EXPECT_TRUE(taps.empty()) << "the chevron opens the line, it does not choose it";

    // A message stands in for the lines.
    card->setMessage(u"Not here");
    EXPECT_TRUE(card->showsMessage());
    EXPECT_TRUE(card->line(1).isHidden());
    EXPECT_TRUE(card->lineHeaderLabel().isHidden());
    card->setMessage(nullptr);
    EXPECT_FALSE(card->line(1).isHidden());
}

// The highlight under the pointer and the height of an opened line move over the toolkit's animation steps:
// 0.25 s for a highlight, 0.3 s for the height.
TEST_F(CameraConfigurationMenuTest, HighlightsFollowThePointerAndAnOpenedLineGrowsTheCard) {
    constexpr float kWhite = 1.0f;
    constexpr float kHighlight = 0xDF / 255.0f;
    auto card =
        ui::makeSharedView<CameraMenuItem>("menutest-2#CameraMenuItem", math::vec2{0, 0}, UISize{600, 100});
    root->addChild(card);
    card->setTitle(u"Card");
    card->setDescription(u"Description");
    card->formLayout(600);
    root->updateLayout(false);
    const auto hoverOver = [this](const ui::UIView& view) {
        const math::vec2 origin = view.convertToWindow({0, 0});
        hover(static_cast<std::int16_t>(origin.x + view.getSize().width / 2),
              static_cast<std::int16_t>(origin.y + view.getSize().height / 2));
    };
    const auto red = [](const ui::UIView& view) { return view.getPresentationBackgroundColor().r; };

    hoverOver(*card);
    EXPECT_FALSE(card->isHighlighted()) << "a disabled card does not highlight";
    card->setEnabled(true);
    hoverOver(*card);
    ASSERT_TRUE(card->isHighlighted());
    ui::UIAnimation::manager().advance(0.125f);
    EXPECT_GT(red(*card), kHighlight);
    EXPECT_LT(red(*card), kWhite);
    settleAnimations();
    EXPECT_FLOAT_EQ(red(*card), kHighlight);
    hover(700, 700);
    EXPECT_FALSE(card->isHighlighted());
    settleAnimations();
    EXPECT_FLOAT_EQ(red(*card), kWhite);
    // A tap ends the highlight; so does disabling, at once.
    hoverOver(*card);
    tap(*card);
    EXPECT_FALSE(card->isHighlighted());
    hoverOver(*card);
    settleAnimations();
    card->setEnabled(false);
    EXPECT_FALSE(card->isHighlighted());
    EXPECT_FLOAT_EQ(red(*card), kHighlight) << "the grey of a disabled card";
    EXPECT_FALSE(ui::UIAnimation::manager().needsUpdate());

    // With several lines each line highlights right of its mark, one at a time, and the card does not.
    card->setEnabled(true);
    card->setLineCount(2);
    card->setLineSubtitle(u"Taken on Monday", 1);
    card->formLayout(600);
    root->updateLayout(false);
    hoverOver(card->line(1));
    EXPECT_FALSE(card->isHighlighted());
    EXPECT_TRUE(card->line(1).isHighlighted());
    hoverOver(card->line(2));
    EXPECT_FALSE(card->line(1).isHighlighted());
    EXPECT_TRUE(card->line(2).isHighlighted());
    settleAnimations();
    EXPECT_FLOAT_EQ(red(card->line(2).highlightView()), kHighlight);
    EXPECT_FLOAT_EQ(card->line(2).highlightView().getPosition().x, 28);
    EXPECT_FLOAT_EQ(card->line(2).getPresentationBackgroundColor().a, 0) << "the mark's column stays clear";

    // Opening the first line: the card and the line grow over 0.3 s.
    const float closed = card->getSize().height;
    const math::vec2 chevron = card->line(1).expandButton().convertToWindow({0, 0});
    const auto x = static_cast<std::int16_t>(chevron.x + 10);
    const auto y = static_cast<std::int16_t>(chevron.y + 10);
    press(x, y);
    release(x, y);
    card->formLayout(600);
    ASSERT_TRUE(card->line(1).isExpanded());
    const float open = closed + CameraMenuItem::kExpandedLineHeight - CameraMenuItem::kLineHeight;
    EXPECT_FLOAT_EQ(card->getSize().height, open);
    EXPECT_FLOAT_EQ(card->getPresentationSize().height, closed);
    ui::UIAnimation::manager().advance(0.15f);
    EXPECT_GT(card->getPresentationSize().height, closed);
    EXPECT_LT(card->getPresentationSize().height, open);
    EXPECT_GT(card->line(1).getPresentationSize().height, CameraMenuItem::kLineHeight);
    EXPECT_LT(card->line(1).getPresentationSize().height, CameraMenuItem::kExpandedLineHeight);
    settleAnimations();
    EXPECT_FLOAT_EQ(card->getPresentationSize().height, open);
    EXPECT_FLOAT_EQ(card->line(2).getPresentationPosition().y,
                    card->line(1).getPosition().y + CameraMenuItem::kExpandedLineHeight);
    // A layout with nothing opened or closed sets the height at once.
    card->setLineSubtitle(nullptr, 1);
    card->formLayout(600);
    EXPECT_FLOAT_EQ(card->getPresentationSize().height, closed);
}

TEST_F(CameraConfigurationMenuTest, TheBasicSetupLineFollowsTheStatus) {
    struct Case {
        std::uint32_t status;
        ui::TextId text;
        MenuItemState state;
    } cases[] = {
        {24, ui::TextId::CameraIsCurrentlyNotAvailable, MenuItemState::Warning}, // not the status's own title
        {30, ui::TextId::ConfigurationDoesNotMatchCurrentShort,
         MenuItemState::Warning}, // no title: the short description
        {6, ui::TextId::YouChangedTheSettings,
         MenuItemState::Neutral}, // "You changed the settings." instead of its title
        {10, ui::TextId::CameraConfigurationIsComplete, MenuItemState::Ok},
        {16, ui::TextId::OneMoreFieldsIncorrectEntries, MenuItemState::Error},
    };
    model::DeviceData* device = camera(10);
    select(device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        device->setStatus(c.status, 0, true);
        controller->refreshMenu();
        const CameraMenuItem& card = *menu().basicSetupItem();
        EXPECT_EQ(std::u16string(card.line(1).titleLabel().getText().c_str()),
                  std::u16string(ui::localized(c.text)));
        EXPECT_EQ(card.kind(), c.state);
        EXPECT_EQ(card.line(1).markLabel().isHidden(), c.state == MenuItemState::Neutral);
    }
}

TEST_F(CameraConfigurationMenuTest, RelvaneImageAndCalibrationCardsFollowTheCamera) {
    model::DeviceData* device = camera(10, model::kFirmwareRecent - 1);
    select(device);
    const CameraMenuItem& relvane = *menu().relvaneItem();
    EXPECT_EQ(std::u16string(relvane.line(1).titleLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::CameraFirmwareDoesNotSupport)));
    EXPECT_FALSE(relvane.isTappable());
    device->setReachability(model::RB_Voq, false);
    controller->refreshMenu();
    EXPECT_EQ(std::u16string(relvane.line(1).titleLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::CameraIsCurrentlyNotAvailable)));

    model::DeviceData* recent = camera(10);
    model::RelvaneRegistration record;
    record.connectivityState = 1;
    record.connectivityValues[0] = 2;
    record.registrationStatus = 0;
    recent->setRelvaneRegistration(record, false);
    recent->setLineCount(2, false);
    select(recent);
    EXPECT_EQ(std::u16string(relvane.line(1).titleLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::CameraIsRegistered)));
    EXPECT_TRUE(relvane.isTappable());
    // Two video lines: two snapshot lines, none taken yet.
    const CameraMenuItem& image = *menu().imageSettingsItem();
    ASSERT_EQ(image.lineCount(), 2u);
    EXPECT_EQ(std::u16string(image.line(2).titleLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::NoSnapshotCreatedYet)));
    EXPECT_EQ(image.kind(), MenuItemState::Warning);

    // The window is narrower than the calibration needs; a wider one brings the lines back.
    const CameraMenuItem& calibration = *menu().calibrationItem();
    EXPECT_TRUE(calibration.showsMessage());
    EXPECT_EQ(std::u16string(calibration.messageLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::CalibrationNotAvailableCurrent)));
    EXPECT_FALSE(calibration.isTappable());
    root->setSize({1100, 800});
    menu().setNeedsLayout(true);
    root->updateLayout(false);
    EXPECT_FALSE(calibration.showsMessage());
    EXPECT_EQ(std::u16string(calibration.line(1).titleLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::NoCalibrationStartedYet)));
}

TEST_F(CameraConfigurationMenuTest, ACameraWithoutItsMacOpensTheBasicSetupAndTheNextReturns) {
    model::DeviceData* plain = camera(10);
    model::DeviceData* noMac = camera(21);
    model::DeviceData* other = camera(0);
    select(plain);
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kOverviewPage);
    select(noMac);
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kBasicSetupPage);
    select(other);
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kOverviewPage) << "the page shown before";
    // A page the installer chose stays for the next camera.
    tap(*menu().basicSetupItem());
    select(plain);
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kBasicSetupPage);
}

// The page to return to is one for the program: a screen made afterwards for the next camera returns to
// the page the installer was on before a camera without its MAC address forced the basic setup.
TEST_F(CameraConfigurationMenuTest, TheRememberedPageOutlivesTheScreen) {
    model::DeviceData* plain = camera(10);
    model::DeviceData* noMac = camera(21);
    select(plain);
    tap(*menu().basicSetupItem());
    ASSERT_EQ(controller->page(), ConfigureSingleDeviceController::kBasicSetupPage);
    select(noMac);
    ASSERT_EQ(controller->page(), ConfigureSingleDeviceController::kBasicSetupPage);
    controller->getView()->removeFromParent(true);
    controller =
        std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host), projectModel.get());
    root->addChild(controller->getView());
    controller->getView()->setSize({600, 800});
    select(plain);
    EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kBasicSetupPage);
}

// Saved project settings rebuild the shown camera's screen while it is shown, and only then.
TEST_F(CameraConfigurationMenuTest, SavedProjectSettingsRefreshTheShownCamera) {
    NotificationsManager notifications;
    ConfigurationHostLink link(&host);
    link.notifications = &notifications;
    controller->getView()->removeFromParent(true);
    controller = std::make_shared<ConfigureSingleDeviceController>(link, projectModel.get());
    root->addChild(controller->getView());
    controller->getView()->setSize({600, 800});
    model::DeviceData* plain = camera(10);
    select(plain);
    EXPECT_EQ(notifications.observerCount(NID_ProjectSettingsSaved), 0u);
    controller->viewDidAppear();
    EXPECT_EQ(notifications.observerCount(NID_ProjectSettingsSaved), 1u);
    // The card shows a title the settings change would rebuild.
    menu().basicSetupItem()->setLineTitle(u"stale", 1);
    notifications.postNotification(NID_ProjectSettingsSaved, nullptr);
    EXPECT_NE(std::u16string(menu().basicSetupItem()->line(1).titleLabel().getText().c_str()), u"stale");
    controller->viewDidDisappear();
    EXPECT_EQ(notifications.observerCount(NID_ProjectSettingsSaved), 0u);
    controller->getView()->removeFromParent(true);
    controller.reset();
}

} // namespace
