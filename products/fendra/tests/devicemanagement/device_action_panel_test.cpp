// The device action panel of the single-device configuration screen over a real project model: the bar and
// the overlay for each status and detail code in a project of several cameras and in a single-camera
// project (as tables), the collapsed overlay opened from the message bar and collapsed again with Cancel,
// the authenticate overlay kept with what was typed, the reconnect countdown, the revert/accept pair and the
// layout for narrow and wide windows; the panel alone drawing values it is given and reporting to its
// delegate.

#include "devicemanagement/configuration/configuration_overlays.h"
#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/device_action_panel.h"
#include "devicemanagement/configuration/device_action_panel_delegate.h"
#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/configuration/device_action_panel_values.h"
#include "devicemanagement/configuration/device_data_view.h"
#include "devicemanagement/configuration/device_status_texts.h"
#include "devicemanagement/configuration/overlay_view_accept_certificate.h"
#include "devicemanagement/configuration/overlay_view_authenticate.h"
#include "devicemanagement/configuration/overlay_view_config_mismatch.h"
#include "devicemanagement/configuration/overlay_view_device_summary.h"

#include "support/project_model_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/activity_indicator.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/event.h"
#include "ui/label.h"
#include "ui/legacy_toggle_button.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace testing_support::fendra;

enum class PanelOverlay { None, Blocker, Certificate, Authenticate, ConnectAP, Waiting, Mismatch };

PanelOverlay panelOverlayKind(const ConfigurationOverlayView* overlay) {
    if (overlay == nullptr) {
        return PanelOverlay::None;
    }
    if (dynamic_cast<const OverlayViewGenericBlocker*>(overlay) != nullptr) {
        return PanelOverlay::Blocker;
    }
    if (dynamic_cast<const OverlayViewAcceptCertificate*>(overlay) != nullptr) {
        return PanelOverlay::Certificate;
    }
    if (dynamic_cast<const OverlayViewAuthenticate*>(overlay) != nullptr) {
        return PanelOverlay::Authenticate;
    }
    if (dynamic_cast<const OverlayViewConnectAP*>(overlay) != nullptr) {
        return PanelOverlay::ConnectAP;
    }
    if (dynamic_cast<const OverlayViewWaiting*>(overlay) != nullptr) {
        return PanelOverlay::Waiting;
    }
    if (dynamic_cast<const OverlayViewConfigMismatch*>(overlay) != nullptr) {
        return PanelOverlay::Mismatch;
    }
    return PanelOverlay::None;
}

void panelTestPress(ui::UIButton& button) {
    ASSERT_FALSE(button.isHidden());
    ASSERT_TRUE(button.isEnabled());
    ASSERT_TRUE(button.onClicked);
    button.onClicked(&button, ui::UIEvent{});
}

// What the panel tells its delegate, one line per call.
class RecordingPanelDelegate final : public IDeviceActionPanelDelegate {
public:
    void actionPanelOverlayShown(bool shown) override { calls.push_back(shown ? "shown" : "folded"); }
    void actionPanelActionChosen(std::uint32_t code) override {
        calls.push_back("action " + std::to_string(code));
    }
    void actionPanelRevertChosen() override { calls.emplace_back("revert"); }
    void actionPanelAcceptChosen() override { calls.emplace_back("accept"); }
    void actionPanelDoneChosen(bool turnOffWlan) override {
        calls.push_back(turnOffWlan ? "done, WLAN off" : "done");
    }
    void actionPanelCancelChosen() override { calls.emplace_back("cancel"); }
    void actionPanelBackToOverviewChosen() override { calls.emplace_back("overview"); }
    const void* actionPanelPasswordSubmitted(const char* password) override {
        calls.push_back(std::string("password ") + password);
        return &token;
    }
    NotificationsManager* actionPanelNotifications() const override { return nullptr; }
    std::shared_ptr<ConfigurationOverlayView> makeConfigMismatchOverlay(UISize size,
                                                                        std::int32_t tag) override {
        calls.push_back("compare " + std::to_string(tag));
        compare = ui::makeSharedView<ConfigurationOverlayView>("dapnlt-3#ConfigurationOverlayView",
                                                               math::vec2{0, 0}, size, tag);
        return compare;
    }
    // The calls since the last look, which forgets them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    std::shared_ptr<ConfigurationOverlayView> compare;
    int token = 0;
};

class DeviceActionPanelTest : public testing_support::ViewManagerFixture {
protected:
    void TearDown() override {
        if (controller) {
            controller->setDevice(nullptr);
            controller->getView()->removeFromParent(true);
        }
        controller.reset();
        projectModel.reset();
        ViewManagerFixture::TearDown();
    }
    // In the window's content when `inContent` (where Enter and Escape look for the buttons they press).
    void open(bool singleCamera, UISize size = {600, 800}, bool inContent = false) {
        auto record = std::make_unique<project::Project>(singleCamera ? project::Project::kAuxiliary
                                                                      : project::Project::kOrdinary);
        model::ProjectModelEnvironment environment;
        environment.settings = &settings;
        projectModel =
            std::make_unique<model::ProjectModel>(record, env.services, &host, nullptr, environment);
        controller = std::make_shared<ConfigureSingleDeviceController>(ConfigurationHostLink(&host),
                                                                       projectModel.get());
        (inContent ? *content : *root).addChild(controller->getView());
        controller->getView()->setSize(size);
        device = projectModel->createDevice(model::ProjectModel::DK_Active, false);
        ASSERT_NE(device, nullptr);
        controller->setDevice(device);
        // The panel's own choices show on the basic setup page; the overview has its own.
        controller->showPage(ConfigureSingleDeviceController::kBasicSetupPage, nullptr, false);
        settleAnimations();
    }
    // The panel's own answer to the codes; the screen's pages may then put "Back to Overview" over it.
    void show(std::uint32_t status, std::uint32_t detail) {
        device->setStatus(status, detail, true);
        controller->setDevice(device);
        settleAnimations();
        controller->showPanelStatus(status, detail);
        settleAnimations();
    }
    DeviceActionPanel& panel() { return *controller->actionPanel(); }
    PanelOverlay overlay() { return panelOverlayKind(panel().currentOverlay().get()); }

    ModelServices env;
    RecordingHost host;
    MemorySettings settings;
    std::unique_ptr<model::ProjectModel> projectModel;
    std::shared_ptr<ConfigureSingleDeviceController> controller;
    model::DeviceData* device = nullptr;
};

// What the bottom bar and the content area show for one pair of codes.
struct PanelCase {
    bool singleCamera;
    std::uint32_t status;
    std::uint32_t detail;
    // The action button's title is the action text of this code ("" for an empty title).
    std::uint32_t actionTitleCode;
    bool actionEnabled;
    PanelOverlay overlay;
    // The overlay covers the content (expanded) rather than waiting behind the message bar.
    bool overlayShown;
    bool messageBar;
};

constexpr std::uint32_t kPanelTestNoTitle = 0;

TEST_F(DeviceActionPanelTest, TheCodesChooseTheActionTheOverlayAndTheMessage) {
    using O = PanelOverlay;
    const PanelCase cases[] = {
        // Several cameras.
        {false, 0, 0, 30, false, O::None, false, false},
        {false, 9, 0, 24, true, O::None, false, false},
        {false, 10, 10, 10, true, O::None, false, true},
        {false, 29, 29, 24, false, O::Waiting, false, true},
        {false, 30, 7, 30, true, O::Certificate, false, true},
        {false, 30, 8, 30, true, O::Authenticate, false, true},
        {false, 30, 13, 30, true, O::None, false, true},
        {false, 30, 31, 30, true, O::Mismatch, false, true},
        {false, 30, 5, 30, true, O::Blocker, true, false},
        {false, 30, 26, 30, true, O::Waiting, true, false},
        {false, 30, 1, 30, true, O::None, false, false},
        {false, 21, 0, 30, false, O::None, false, false},
        {false, 99, 0, 99, true, O::None, false, false},
        // A single camera.
        {true, 0, 0, 30, false, O::None, false, false},
        {true, 9, 0, 30, false, O::None, false, false},
        {true, 21, 0, 21, true, O::None, false, false},
        {true, 27, 0, kPanelTestNoTitle, false, O::None, false, false},
        {true, 30, 7, 30, true, O::Certificate, true, false},
        {true, 30, 8, 30, true, O::Authenticate, true, false},
        {true, 30, 13, 30, true, O::ConnectAP, true, false},
        {true, 30, 14, 30, true, O::Waiting, true, false},
        {true, 30, 1, 30, true, O::Blocker, true, false},
        {true, 30, 25, 30, true, O::None, false, true},
        {true, 24, 0, 24, true, O::Blocker, true, false},
        {true, 24, 10, 24, true, O::Blocker, true, false},
        {true, 29, 29, 30, false, O::Waiting, true, false},
    };
    for (bool single : {false, true}) {
        open(single);
        for (const PanelCase& c : cases) {
            if (c.singleCamera != single) {
                continue;
            }
            SCOPED_TRACE("single " + std::to_string(single) + " status " + std::to_string(c.status) +
                         " detail " + std::to_string(c.detail));
            show(c.status, c.detail);
            ui::UIButton& action = panel().actionButton();
            EXPECT_FALSE(action.isHidden());
            EXPECT_EQ(std::u16string(action.getText().c_str()), getDeviceStatusActionText(c.actionTitleCode));
            EXPECT_EQ(action.isEnabled(), c.actionEnabled);
            EXPECT_TRUE(panel().revertButton().isHidden());
            EXPECT_TRUE(panel().acceptButton().isHidden());
            EXPECT_EQ(overlay(), c.overlay);
            EXPECT_EQ(panel().isOverlayShown(), c.overlayShown);
            EXPECT_EQ(panel().isMessageBarShown(), c.messageBar);
            if (c.messageBar) {
                EXPECT_EQ(std::u16string(panel().messageLabel().getText().c_str()),
                          getDeviceStatusMessage(c.detail));
            }
            // An expanded overlay cannot be collapsed: no Cancel.
            EXPECT_TRUE(panel().cancelButton().isHidden());
        }
        controller->setDevice(nullptr);
        controller->getView()->removeFromParent(true);
        controller.reset();
        projectModel.reset();
    }
}

// The comparison of the project's and the camera's settings, opened, stays the same overlay while the
// camera's status is refreshed: it stays open, and its buttons stay where the pointer is.
TEST_F(DeviceActionPanelTest, StatusRefreshesUpdateAnOpenComparisonInPlace) {
    open(false);
    show(30, 31);
    ASSERT_EQ(overlay(), PanelOverlay::Mismatch);
    panelTestPress(panel().messageButton());
    settleAnimations();
    ASSERT_TRUE(panel().isOverlayShown());
    const std::shared_ptr<ConfigurationOverlayView> opened = panel().currentOverlay();
    for (int refresh = 0; refresh < 3; ++refresh) {
        show(30, 31);
        EXPECT_EQ(panel().currentOverlay(), opened);
        EXPECT_TRUE(panel().isOverlayShown());
        EXPECT_EQ(opened->getParent(), &panel().overlayContainer());
    }
}

TEST_F(DeviceActionPanelTest, ACollapsedOverlayOpensFromItsMessageAndCancelFoldsItBack) {
    open(false);
    show(30, 7);
    EXPECT_EQ(std::u16string(panel().messageLabel().getText().c_str()), getDeviceStatusMessage(7));
    EXPECT_EQ(std::u16string(panel().messageButton().getText().c_str()), getDeviceStatusActionText(7));
    EXPECT_FALSE(panel().isOverlayShown());

    panelTestPress(panel().messageButton());
    settleAnimations();
    EXPECT_TRUE(panel().isOverlayShown());
    EXPECT_FALSE(panel().isMessageBarShown());
    EXPECT_FALSE(panel().cancelButton().isHidden());
    // Its title shows on its white fill, and under the pointer and pressed too.
    const auto luma = [](const UIColor& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; };
    for (const std::uint32_t state :
         {ui::kButtonStateNormal, ui::kButtonStateHover, ui::kButtonStatePressed}) {
        const UIColor fill = panel().cancelButton().getBackgroundColorForState(state);
        const UIColor title = panel().cancelButton().getTextAttributes(state).color;
        EXPECT_GT(std::fabs(luma(fill) - luma(title)), 0.4f) << "state " << state;
        if (state == ui::kButtonStateNormal) {
            EXPECT_GT(luma(fill), 0.99f) << "the Cancel button is white";
        }
    }
    EXPECT_TRUE(panel().actionButton().isHidden());
    EXPECT_FLOAT_EQ(panel().overlayContainer().getPosition().y, 0);
    EXPECT_FLOAT_EQ(panel().dimmingView().getAlpha(), 1);

    panelTestPress(panel().cancelButton());
    settleAnimations();
    EXPECT_FALSE(panel().isOverlayShown());
    EXPECT_TRUE(panel().isMessageBarShown());
    EXPECT_TRUE(panel().cancelButton().isHidden());
    EXPECT_FALSE(panel().actionButton().isHidden());
    EXPECT_FLOAT_EQ(panel().dimmingView().getAlpha(), 0);
    // The bar sits at the bottom of the content area, which shrinks by its height.
    DeviceActionPanelParent& content = *controller->contentArea();
    const float barTop = panel().messageBar().getPosition().y;
    EXPECT_FLOAT_EQ(barTop + panel().messageBar().getSize().height, content.getSize().height);

    // Cancel while the layer still slides in: the layer and the bar are back at once.
    panelTestPress(panel().messageButton());
    panelTestPress(panel().cancelButton());
    EXPECT_FALSE(panel().isOverlayShown());
    EXPECT_EQ(panel().overlayContainer().getPosition().y, content.getSize().height);
    EXPECT_TRUE(panel().isMessageBarShown());
    settleAnimations();

    // Searching with several cameras: the bar shows the running indicator instead of a button.
    show(29, 29);
    EXPECT_TRUE(panel().messageButton().isHidden());
    EXPECT_FALSE(panel().messageIndicator().isHidden());
    EXPECT_EQ(std::u16string(panel().messageLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::Searching)));
    // A later code without an overlay takes the overlay and the bar away.
    show(30, 0);
    EXPECT_EQ(overlay(), PanelOverlay::None);
    EXPECT_FALSE(panel().isMessageBarShown());
    EXPECT_EQ(panel().overlayContainer().getViewTag(), 0);
}

// A window made smaller before the certificate's overlay is first opened: the overlay fills the content
// area, its Accept button within reach, rather than taking the change of size twice.
TEST_F(DeviceActionPanelTest, AnOverlayFillsTheContentAreaAfterTheWindowChangedSize) {
    open(false, {600, 800});
    for (const float height : {500.0f, 900.0f}) {
        SCOPED_TRACE(height);
        controller->getView()->setSize({600, height});
        settleAnimations();
        show(30, 7);
        panelTestPress(panel().messageButton());
        settleAnimations();
        ASSERT_TRUE(panel().isOverlayShown());
        const UISize content = controller->contentArea()->getSize();
        const UISize shown = panel().currentOverlay()->getSize();
        EXPECT_FLOAT_EQ(panel().overlayContainer().getSize().height, content.height);
        EXPECT_FLOAT_EQ(shown.height, content.height);
        EXPECT_FLOAT_EQ(shown.width, content.width);
        panelTestPress(panel().cancelButton());
        settleAnimations();
        show(30, 0);
    }
}

TEST_F(DeviceActionPanelTest, TheButtonsRunTheirDeviceActions) {
    open(false);
    // The message button of detail 23 re-opens the camera, which first asks with its hint.
    show(30, 23);
    panelTestPress(panel().messageButton());
    EXPECT_EQ(host.count("hint"), 1u);
    // The action button of status 8 asks for the login password.
    show(8, 0);
    panelTestPress(panel().actionButton());
    EXPECT_EQ(host.count("login"), 1u);
    // Status 21 with several cameras offers nothing to press.
    show(21, 0);
    EXPECT_FALSE(panel().actionButton().isEnabled());
}

// Several cameras: the password overlay opened from its message takes the keys in its field.
TEST_F(DeviceActionPanelTest, ThePasswordOverlayOpenedFromItsMessageFocusesTheField) {
    open(false);
    show(30, 8);
    auto overlay = std::dynamic_pointer_cast<OverlayViewAuthenticate>(panel().currentOverlay());
    ASSERT_NE(overlay, nullptr);
    panelTestPress(panel().messageButton());
    settleAnimations();
    ASSERT_TRUE(panel().isOverlayShown());
    EXPECT_TRUE(overlay->passwordField().isFirstResponder());
}

TEST_F(DeviceActionPanelTest, TheAuthenticateOverlayKeepsWhatWasTypedAndSendsThePasswordWhole) {
    open(true);
    show(30, 8);
    auto overlay = std::dynamic_pointer_cast<OverlayViewAuthenticate>(panel().currentOverlay());
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->passwordField().isFirstResponder());
    overlay->passwordField().setText(u"typed-so-far", false);
    // The same detail again leaves the overlay as it is.
    show(30, 8);
    EXPECT_EQ(panel().currentOverlay(), overlay);
    EXPECT_EQ(std::u16string(overlay->passwordField().getText()), u"typed-so-far");

    // 43 characters go out whole, and a non-ASCII password stays UTF-8.
    const std::string longest(43, 'k');
    overlay->passwordField().setText(std::u16string(longest.begin(), longest.end()).c_str(), false);
    overlay->submit();
    EXPECT_EQ(std::string(device->getLoginPassword()), longest);
    show(30, 0);
    show(30, 8);
    overlay = std::dynamic_pointer_cast<OverlayViewAuthenticate>(panel().currentOverlay());
    ASSERT_NE(overlay, nullptr);
    overlay->passwordField().setText(u"Pa\u00DF-w\u00F6rt-1", false);
    overlay->submit();
    EXPECT_EQ(std::string(device->getLoginPassword()), "Pa\xC3\x9F-w\xC3\xB6rt-1");
    EXPECT_FALSE(device->hasStateFlags(model::SF_FinalReview));
}

TEST_F(DeviceActionPanelTest, TheReconnectCountdownCountsDownUntilAnotherCodeComes) {
    open(false);
    show(28, 28);
    auto waiting = std::dynamic_pointer_cast<OverlayViewWaiting>(panel().currentOverlay());
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(panel().isOverlayShown());
    EXPECT_EQ(std::u16string(waiting->messageLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::PleaseWait)));
    device->notifyRebootCountdown(5, 6);
    std::u16string five = std::u16string(ui::localized(ui::TextId::ReconnectingInSeconds));
    five.replace(five.find(u"%d"), 2, u"5");
    EXPECT_EQ(std::u16string(waiting->messageLabel().getText().c_str()), five);
    device->notifyRebootCountdown(0, 1);
    EXPECT_EQ(std::u16string(waiting->messageLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::WaitingForCamera)));
    // Another code lets the listener go: the old overlay hears nothing more.
    show(30, 0);
    device->notifyRebootCountdown(7, 8);
    EXPECT_EQ(std::u16string(waiting->messageLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::WaitingForCamera)));
}

TEST_F(DeviceActionPanelTest, EditsAndTheSummaryGetTheRevertAndAcceptPair) {
    open(false);
    device->setCameraName(u"Stored", model::DCV_StoredValue | model::DCV_WorkingValue);
    device->setCameraName(u"Edited", model::DCV_WorkingValue);
    show(6, 0);
    EXPECT_TRUE(panel().actionButton().isHidden());
    EXPECT_FALSE(panel().revertButton().isHidden());
    EXPECT_FALSE(panel().acceptButton().isHidden());
    EXPECT_EQ(overlay(), PanelOverlay::None);
    EXPECT_FALSE(panel().isMessageBarShown());
    // Accept stands left of revert, both inside the panel.
    EXPECT_LT(panel().acceptButton().getPosition().x, panel().revertButton().getPosition().x);
    EXPECT_LE(panel().revertButton().getPosition().x + panel().revertButton().getSize().width,
              panel().getSize().width);
    panelTestPress(panel().revertButton());
    EXPECT_EQ(std::u16string(device->configuration(model::DCV_WorkingValue).cameraName), u"Stored");

    show(16, 0);
    EXPECT_TRUE(panel().acceptButton().isHidden());
    EXPECT_FALSE(panel().revertButton().isHidden());

    // The summary: "Done" and "Cancel" under the summary overlay; Cancel clears the summary state.
    device->setStateFlags(model::SF_FinalReview, true);
    show(12, 12);
    EXPECT_EQ(std::u16string(panel().acceptButton().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::DonePanel)));
    EXPECT_EQ(std::u16string(panel().revertButton().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::Cancel)));
    EXPECT_NE(std::dynamic_pointer_cast<OverlayViewDeviceSummary>(panel().currentOverlay()), nullptr);
    EXPECT_TRUE(panel().isOverlayShown());
    panelTestPress(panel().revertButton());
    EXPECT_FALSE(device->hasStateFlags(model::SF_FinalReview));

    // "Done" with "Disable WLAN" chosen asks to switch the WLAN off first.
    device->setFeature(0, 2);
    device->setFeature(1, 2);
    show(12, 12);
    auto summary = std::dynamic_pointer_cast<OverlayViewDeviceSummary>(panel().currentOverlay());
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(summary->wlanToggle(), nullptr);
    summary->wlanToggle()->setOn(true, true);
    panelTestPress(panel().acceptButton());
    EXPECT_EQ(host.count("wlan"), 1u);

    // A concluded camera of several shows its summary expanded under a disabled "concluded" action.
    show(2, 23);
    EXPECT_NE(std::dynamic_pointer_cast<OverlayViewDeviceSummary>(panel().currentOverlay()), nullptr);
    EXPECT_TRUE(panel().isOverlayShown());
    EXPECT_FALSE(panel().actionButton().isEnabled());
    EXPECT_EQ(std::u16string(panel().actionButton().getText().c_str()), getDeviceStatusActionText(2));
}

// The titles of the bar's visible buttons from left to right; they must not overlap.
std::vector<std::u16string> panelTestVisibleTitles(DeviceActionPanel& panel) {
    std::vector<ui::UIButton*> shown;
    for (ui::UIButton* button :
         {&panel.actionButton(), &panel.cancelButton(), &panel.revertButton(), &panel.acceptButton()}) {
        if (!button->isHidden()) {
            shown.push_back(button);
        }
    }
    std::sort(shown.begin(), shown.end(),
              [](ui::UIButton* a, ui::UIButton* b) { return a->getPosition().x < b->getPosition().x; });
    std::vector<std::u16string> titles;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(shown[i - 1]->getPosition().x + shown[i - 1]->getSize().width,
                      shown[i]->getPosition().x)
                << "buttons overlap";
        }
        titles.emplace_back(shown[i]->getText().c_str());
    }
    return titles;
}

// The camera reports its summary while the basic setup page is shown: the bar offers "Done" and "Cancel"
// and nothing else, whether the content was free or already covered by an expanded overlay.
TEST_F(DeviceActionPanelTest, TheSummaryOnTheBasicSetupPageOffersDoneAndCancelAlone) {
    const struct {
        bool singleCamera;
        // The codes shown before the summary (0, 0: none).
        std::uint32_t beforeStatus;
        std::uint32_t beforeDetail;
    } cases[] = {{false, 0, 0}, {false, 30, 5}, {true, 0, 0}, {true, 30, 1}};
    const std::vector<std::u16string> pair = {ui::localized(ui::TextId::DonePanel),
                                              ui::localized(ui::TextId::Cancel)};
    for (const auto& c : cases) {
        SCOPED_TRACE("single " + std::to_string(c.singleCamera) + " before " +
                     std::to_string(c.beforeStatus) + "/" + std::to_string(c.beforeDetail));
        open(c.singleCamera);
        if (c.beforeStatus != 0) {
            device->setStatus(c.beforeStatus, c.beforeDetail, true);
            settleAnimations();
        }
        device->setStateFlags(model::SF_FinalReview, true);
        device->setStatus(12, 12, true);
        settleAnimations();
        EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kBasicSetupPage);
        EXPECT_EQ(panelTestVisibleTitles(panel()), pair);
        EXPECT_EQ(std::dynamic_pointer_cast<OverlayViewDeviceSummary>(panel().currentOverlay()) != nullptr,
                  !c.singleCamera);
        panelTestPress(panel().revertButton());
        EXPECT_FALSE(device->hasStateFlags(model::SF_FinalReview)) << "Cancel sets the summary aside";
        controller->setDevice(nullptr);
        controller->getView()->removeFromParent(true);
        controller.reset();
        projectModel.reset();
    }
}

// Edits to confirm (6) or incorrect entries to revert (16) while an expanded overlay covers the content: the
// bar keeps the pair that answers the status, with nothing over it, whether the overlay slid in with this
// status or was already shown for the codes before.
TEST_F(DeviceActionPanelTest, EditsUnderAnExpandedOverlayKeepTheirPair) {
    const struct {
        bool singleCamera;
        std::uint32_t status;
        std::uint32_t detail;
        // The codes shown before (0, 0: none).
        std::uint32_t beforeStatus;
        std::uint32_t beforeDetail;
        PanelOverlay overlay;
    } cases[] = {
        {true, 6, 1, 0, 0, PanelOverlay::Blocker},    {true, 6, 1, 30, 1, PanelOverlay::Blocker},
        {true, 16, 1, 30, 0, PanelOverlay::Blocker},  {true, 16, 8, 0, 0, PanelOverlay::Authenticate},
        {false, 6, 5, 30, 0, PanelOverlay::Blocker},  {false, 6, 26, 30, 5, PanelOverlay::Waiting},
        {false, 16, 26, 0, 0, PanelOverlay::Waiting},
    };
    const std::u16string revert = u"\uE0F0";
    const std::u16string accept = u"\uE0E9";
    for (const auto& c : cases) {
        SCOPED_TRACE("single " + std::to_string(c.singleCamera) + " " + std::to_string(c.status) + "/" +
                     std::to_string(c.detail) + " before " + std::to_string(c.beforeStatus) + "/" +
                     std::to_string(c.beforeDetail));
        open(c.singleCamera);
        device->setCameraName(u"Stored", model::DCV_StoredValue | model::DCV_WorkingValue);
        device->setCameraName(u"Edited", model::DCV_WorkingValue);
        if (c.beforeStatus != 0) {
            device->setStatus(c.beforeStatus, c.beforeDetail, true);
            settleAnimations();
        }
        device->setStatus(c.status, c.detail, true);
        settleAnimations();
        EXPECT_EQ(controller->page(), ConfigureSingleDeviceController::kBasicSetupPage);
        EXPECT_EQ(overlay(), c.overlay);
        EXPECT_TRUE(panel().isOverlayShown());
        const std::vector<std::u16string> pair =
            c.status == 6 ? std::vector<std::u16string>{accept, revert} : std::vector<std::u16string>{revert};
        EXPECT_EQ(panelTestVisibleTitles(panel()), pair);
        panelTestPress(panel().revertButton());
        EXPECT_EQ(std::u16string(device->configuration(model::DCV_WorkingValue).cameraName), u"Stored");
        controller->setDevice(nullptr);
        controller->getView()->removeFromParent(true);
        controller.reset();
        projectModel.reset();
    }
}

// An overlay announced in the message bar and opened over the content (from its message, or at once for the
// password of a camera whose settings are taken from it): the bar offers Cancel alone while the camera
// reports its codes again or the screen shows the camera anew, and Cancel brings back the status's own
// buttons.
TEST_F(DeviceActionPanelTest, AnOpenOverlayKeepsCancelAloneUntilItFolds) {
    const std::u16string revert = u"\uE0F0";
    const std::u16string accept = u"\uE0E9";
    const struct {
        std::uint32_t status;
        std::uint32_t detail;
        // Opened at once rather than from the message bar.
        bool atOnce;
        std::vector<std::u16string> folded;
    } cases[] = {
        {30, 7, false, {getDeviceStatusActionText(30)}},
        {22, 31, false, {ui::localized(ui::TextId::BackToOverview)}},
        {6, 7, false, {accept, revert}},
        {16, 8, false, {revert}},
        {6, 8, true, {accept, revert}},
        {16, 8, true, {revert}},
    };
    const std::vector<std::u16string> cancel = {ui::localized(ui::TextId::Cancel)};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.detail) + " at once " +
                     std::to_string(c.atOnce));
        open(false);
        device->setCameraName(u"Stored", model::DCV_StoredValue | model::DCV_WorkingValue);
        device->setCameraName(u"Edited", model::DCV_WorkingValue);
        device->setStateFlags(model::SF_TakeSettingsFromCamera, c.atOnce);
        device->setStatus(c.status, c.detail, true);
        settleAnimations();
        if (!c.atOnce) {
            panelTestPress(panel().messageButton());
            settleAnimations();
        }
        ASSERT_TRUE(panel().isOverlayShown());
        EXPECT_EQ(panelTestVisibleTitles(panel()), cancel);
        device->setStatus(c.status, c.detail, true);
        settleAnimations();
        EXPECT_EQ(panelTestVisibleTitles(panel()), cancel) << "the codes again";
        controller->setDevice(device);
        settleAnimations();
        EXPECT_EQ(panelTestVisibleTitles(panel()), cancel) << "the camera shown anew";
        panelTestPress(panel().cancelButton());
        settleAnimations();
        EXPECT_FALSE(panel().isOverlayShown());
        EXPECT_EQ(panelTestVisibleTitles(panel()), c.folded);
        controller->setDevice(nullptr);
        controller->getView()->removeFromParent(true);
        controller.reset();
        projectModel.reset();
    }
}

// A person at a keyboard: Enter in a field of the form saves what was typed (accept), Escape only ends the
// typing and keeps every edit; in the summary Escape is "Cancel".
TEST_F(DeviceActionPanelTest, EnterInTheFormSavesTheEditsAndEscapeKeepsThem) {
    open(false, {600, 800}, true);
    device->setCameraName(u"Stored", model::DCV_StoredValue | model::DCV_WorkingValue);
    const auto strike = [this](ui::UIKeyCode code) {
        if (!key(ui::UET_KeyDown, code)) {
            key(ui::UET_KeyDownUnhandled, code);
        }
        settleAnimations();
    };
    const auto stored = [this] {
        return std::u16string(device->configuration(model::DCV_StoredValue).cameraName);
    };
    ui::UITextField* name = controller->dataView()->field(DP_Name);
    ASSERT_NE(name, nullptr);
    const auto typeName = [&](const char16_t* text) {
        ASSERT_TRUE(manager->setFirstResponder(name->shared_from_this()));
        name->setText(text, true);
        show(6, 0);
        ASSERT_FALSE(panel().acceptButton().isHidden());
        ASSERT_TRUE(name->isFirstResponder());
    };
    ASSERT_NO_FATAL_FAILURE(typeName(u"Quay North"));
    strike(ui::UIKeyCode::Escape);
    EXPECT_FALSE(name->isFirstResponder()) << "Escape ends the typing";
    EXPECT_EQ(std::u16string(device->configuration(model::DCV_WorkingValue).cameraName), u"Quay North");
    EXPECT_EQ(stored(), u"Stored");
    EXPECT_FALSE(panel().acceptButton().isHidden()) << "the edit still waits to be saved or reverted";

    ASSERT_NO_FATAL_FAILURE(typeName(u"Quay South"));
    strike(ui::UIKeyCode::Enter);
    EXPECT_EQ(stored(), u"Quay South") << "Enter pressed accept";

    device->setStateFlags(model::SF_FinalReview, true);
    show(12, 12);
    strike(ui::UIKeyCode::Escape);
    EXPECT_FALSE(device->hasStateFlags(model::SF_FinalReview)) << "Escape pressed the summary's Cancel";
}

// Tab meets only what the person sees: the message bar while it is in, never the bar slid away under the
// panel, nor an overlay waiting folded behind its message.
TEST_F(DeviceActionPanelTest, WhatSlidOutOfSightTakesNoKeyboardFocus) {
    open(false, {600, 800}, true);
    const auto tabRound = [this] {
        std::vector<const ui::UIView*> met;
        for (int strikes = 0; strikes < 100; ++strikes) {
            if (!key(ui::UET_KeyDown, ui::UIKeyCode::Tab)) {
                key(ui::UET_KeyDownUnhandled, ui::UIKeyCode::Tab);
            }
            settleAnimations();
            const ui::UIView* focus = manager->getFirstResponder();
            if (focus == nullptr || (!met.empty() && focus == met.front())) {
                break;
            }
            met.push_back(focus);
        }
        return met;
    };
    const auto inside = [](const ui::UIView* view, const ui::UIView& container) {
        for (; view != nullptr; view = view->getParent()) {
            if (view == &container) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        std::uint32_t status;
        std::uint32_t detail;
        bool barIn;
    } cases[] = {
        {6, 0, false}, // the revert and accept pair, no message
        {30, 7, true}, // the message of an overlay folded behind it
    };
    for (const Case& c : cases) {
        manager->resignFirstResponder(nullptr);
        show(c.status, c.detail);
        ASSERT_EQ(panel().isMessageBarShown(), c.barIn) << c.status << "/" << c.detail;
        const std::vector<const ui::UIView*> met = tabRound();
        ASSERT_FALSE(met.empty());
        const bool button = std::find(met.begin(), met.end(), &panel().messageButton()) != met.end();
        EXPECT_EQ(button, c.barIn) << c.status << "/" << c.detail << ": the message's button";
        for (const ui::UIView* view : met) {
            EXPECT_FALSE(inside(view, panel().overlayContainer()))
                << c.status << "/" << c.detail << ": " << view->getIdentifier() << " of the folded overlay";
        }
    }
}

// The panel alone, with no screen and no camera behind it: it shows the texts of the values it is given and
// names its overlay by their code, whatever the number; a reboot's countdown reaches the waiting overlay only
// while a reboot is shown.
TEST_F(DeviceActionPanelTest, ThePanelDrawsTheValuesItIsGivenWithoutACamera) {
    auto area = ui::makeSharedView<DeviceActionPanelParent>("dapnlt-1#DeviceActionPanelParent",
                                                            math::vec2{0, 0}, UISize{600, 700});
    root->addChild(area);
    auto bar = ui::makeSharedView<DeviceActionPanel>("dapnlt-2#DeviceActionPanel", math::vec2{0, 700},
                                                     UISize{600, DeviceActionPanel::kPanelHeight}, nullptr,
                                                     area.get());
    root->addChild(bar);
    DeviceActionPanelValues values;
    values.status = {901, u"Status message", u"Run the status"};
    values.detail = {902, u"Detail message", u"Run the detail"};
    values.statusStep = PanelStatusStep::DisableAction;
    values.stepAction = {903, u"", u"Nothing to run"};
    values.detailStep = PanelDetailStep::Message;
    bar->setValues(values);
    settleAnimations();
    EXPECT_EQ(std::u16string(bar->actionButton().getText().c_str()), u"Nothing to run");
    EXPECT_FALSE(bar->actionButton().isEnabled());
    EXPECT_TRUE(bar->isMessageBarShown());
    EXPECT_EQ(std::u16string(bar->messageLabel().getText().c_str()), u"Detail message");
    EXPECT_EQ(std::u16string(bar->messageButton().getText().c_str()), u"Run the detail");

    values.detailStep = PanelDetailStep::Rebooting;
    values.waitingText = ui::TextId::PleaseWait;
    bar->setValues(values);
    settleAnimations();
    auto waiting = std::dynamic_pointer_cast<OverlayViewWaiting>(bar->currentOverlay());
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(bar->isOverlayShown());
    EXPECT_EQ(bar->overlayContainer().getViewTag(), 902);
    bar->showRebootCountdown(0);
    EXPECT_EQ(std::u16string(waiting->messageLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::WaitingForCamera)));
    values.detailStep = PanelDetailStep::Fallback;
    bar->setValues(values);
    bar->showRebootCountdown(5);
    EXPECT_EQ(std::u16string(waiting->messageLabel().getText().c_str()),
              std::u16string(ui::localized(ui::TextId::WaitingForCamera)));
    settleAnimations();
    EXPECT_EQ(bar->currentOverlay(), nullptr);
    bar->detach();
    bar->removeFromParent(true);
    area->removeFromParent(true);
}

// Every button of the bar and every answer of its overlays reaches the delegate as its own call, and the
// comparison overlay is the one the delegate makes; after detach nothing reaches it.
TEST_F(DeviceActionPanelTest, ThePanelReportsToItsDelegate) {
    using Calls = std::vector<std::string>;
    auto area = ui::makeSharedView<DeviceActionPanelParent>("dapnlt-4#DeviceActionPanelParent",
                                                            math::vec2{0, 0}, UISize{600, 700});
    root->addChild(area);
    RecordingPanelDelegate delegate;
    auto bar = ui::makeSharedView<DeviceActionPanel>("dapnlt-5#DeviceActionPanel", math::vec2{0, 700},
                                                     UISize{600, DeviceActionPanel::kPanelHeight}, &delegate,
                                                     area.get());
    root->addChild(bar);
    settleAnimations();
    delegate.take();

    DeviceActionPanelValues values;
    values.status = {901, u"Status message", u"Run the status"};
    values.detail = {931, u"Detail message", u"Compare"};
    values.statusStep = PanelStatusStep::OfferAction;
    values.stepAction = {903, u"", u"Run the step"};
    bar->setValues(values);
    settleAnimations();
    panelTestPress(bar->actionButton());
    EXPECT_EQ(delegate.take(), Calls{"action 903"});

    // The comparison is announced in the message bar and opens from it; Cancel folds it again.
    values.detailStep = PanelDetailStep::Compare;
    bar->setValues(values);
    settleAnimations();
    EXPECT_EQ(delegate.take(), Calls{"compare 931"});
    EXPECT_EQ(bar->currentOverlay(), delegate.compare);
    panelTestPress(bar->messageButton());
    settleAnimations();
    EXPECT_EQ(delegate.take(), Calls{"shown"});
    panelTestPress(bar->cancelButton());
    settleAnimations();
    EXPECT_EQ(delegate.take(), Calls{"folded"});

    values.detailStep = PanelDetailStep::Fallback;
    values.buttons = PanelButtons::EditPair;
    bar->setValues(values);
    settleAnimations();
    delegate.take();
    panelTestPress(bar->revertButton());
    panelTestPress(bar->acceptButton());
    EXPECT_EQ(delegate.take(), (Calls{"revert", "accept"}));

    values.buttons = PanelButtons::SummaryPair;
    bar->setValues(values);
    settleAnimations();
    delegate.take();
    panelTestPress(bar->acceptButton());
    panelTestPress(bar->revertButton());
    EXPECT_EQ(delegate.take(), (Calls{"done", "cancel"}));

    values.buttons = PanelButtons::Action;
    values.detail = {908, u"", u""};
    values.detailStep = PanelDetailStep::Authenticate;
    values.authenticateExpanded = true;
    bar->setValues(values);
    settleAnimations();
    auto login = std::dynamic_pointer_cast<OverlayViewAuthenticate>(bar->currentOverlay());
    ASSERT_NE(login, nullptr);
    delegate.take();
    EXPECT_EQ(login->onSubmit(u"s\u00e9cret"), &delegate.token);
    EXPECT_EQ(delegate.take(), Calls{"password s\u00e9cret"});

    values.detailStep = PanelDetailStep::Fallback;
    bar->setValues(values);
    settleAnimations();
    bar->showBackToOverview();
    settleAnimations();
    delegate.take();
    panelTestPress(bar->actionButton());
    EXPECT_EQ(delegate.take(), Calls{"overview"});

    bar->detach();
    bar->actionButton().onClicked(&bar->actionButton(), ui::UIEvent{});
    EXPECT_EQ(delegate.take(), Calls{});
    bar->removeFromParent(true);
    area->removeFromParent(true);
}

TEST_F(DeviceActionPanelTest, NarrowAndWideWindowsSetTheInsetsAndTheMessageFitsItsBar) {
    struct WidthCase {
        float width;
        float inset;
        float margin;
    };
    for (const WidthCase& c :
         {WidthCase{320, 5, 10}, WidthCase{340, 10, 20}, WidthCase{366, 10, 33}, WidthCase{900, 10, 33}}) {
        SCOPED_TRACE(c.width);
        open(false, {c.width, 700});
        show(30, 10);
        EXPECT_FLOAT_EQ(panel().messageBar().getPosition().x, c.inset);
        EXPECT_FLOAT_EQ(panel().messageBar().getSize().width, c.width - 2 * c.inset);
        EXPECT_FLOAT_EQ(panel().buttonMargins()[0], c.margin);
        EXPECT_FLOAT_EQ(panel().actionButton().getPosition().x, c.margin);
        EXPECT_FLOAT_EQ(panel().actionButton().getSize().width, c.width - 2 * c.margin);
        // The button always stays inside the bar.
        const float buttonRight =
            panel().messageButton().getPosition().x + panel().messageButton().getSize().width;
        EXPECT_LE(buttonRight, panel().messageBar().getSize().width);
        // Two rows put the button under the text; one row puts it beside.
        const ui::UIView& label = panel().messageLabel();
        if (label.getPosition().y == 2) {
            EXPECT_GE(panel().messageButton().getPosition().y,
                      label.getPosition().y + label.getSize().height);
        } else {
            EXPECT_LE(label.getPosition().x + label.getSize().width, panel().messageButton().getPosition().x);
        }
        controller->setDevice(nullptr);
        controller->getView()->removeFromParent(true);
        controller.reset();
        projectModel.reset();
    }
}

} // namespace
