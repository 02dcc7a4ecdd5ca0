// The single-device configuration and the configuration root over a real project model: edits parsed into
// the working layer with rejected entries kept as typed, the DHCP switch, the subnet proposal, applying with
// the MAC and IP checks and their questions, refreshes from the camera's record, and the root's screens as
// the selection changes.

#include "devicemanagement/configuration/configure_single_device_controller.h"
#include "devicemanagement/configuration/device_action_panel.h"
#include "devicemanagement/configuration/device_action_panel_parent.h"
#include "devicemanagement/configuration/device_data_view.h"
#include "devicemanagement/configuration/device_status_view.h"
#include "devicemanagement/configuration/discover_options_controller.h"
#include "devicemanagement/configuration/root_configuration_controller.h"

#include "support/project_model_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/dialog.h"
#include "ui/document_view.h"
#include "ui/event.h"
#include "ui/icon_glyphs.h"
#include "ui/label.h"
#include "ui/style.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace {

using namespace testing_support::fendra;

std::uint32_t configTestAddress(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

class ConfigureSingleDeviceTest : public testing_support::ViewManagerFixture {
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
        controller->getView()->setSize({600, 900});
        device = projectModel->createDevice(model::ProjectModel::DK_Active, false);
        ASSERT_NE(device, nullptr);
        controller->setDevice(device);
        controller->showPage(ConfigureSingleDeviceController::kBasicSetupPage, nullptr, false);
        form = controller->dataView();
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override {
        controller.reset();
        projectModel.reset();
        ViewManagerFixture::TearDown();
    }
    // What the user's typing does: the field's text changes with notification.
    bool edit(std::uint32_t parameter, const std::u16string& text) {
        form->field(parameter)->setText(text.c_str(), true);
        return form->fieldHighlight(parameter) != FieldHighlight::Error;
    }
    const model::DeviceConfiguration& working() const {
        return device->configuration(model::DCV_WorkingValue);
    }
    void pressOk(ui::UIDialog& dialog) {
        const ui::UIEvent event = ui::UIEvent::makeKey(ui::UET_KeyDown, ui::UIKeyCode{}, 0);
        dialog.okHandler(&dialog, event);
        settleAnimations();
    }

    ModelServices env;
    RecordingHost host;
    MemorySettings settings;
    std::unique_ptr<model::ProjectModel> projectModel;
    std::shared_ptr<ConfigureSingleDeviceController> controller;
    model::DeviceData* device = nullptr;
    DeviceDataView* form = nullptr;
};

TEST_F(ConfigureSingleDeviceTest, EditsAreParsedIntoTheWorkingLayerOrKeptAsTypedWhenRejected) {
    const std::u16string name31(31, u'n');
    const std::string password43 = "Aa1!" + std::string(39, 'x');
    const std::u16string password43Wide(password43.begin(), password43.end());
    struct Case {
        std::uint32_t parameter;
        std::u16string text;
        bool accepted;
        std::uint32_t invalidBit;
    };
    const Case cases[] = {
        {DP_Name, name31, true, model::CameraName},
        {DP_Name, name31 + u"n", false, model::CameraName},
        {DP_ID, u"00:07:5f:12:34:56", true, model::ID},
        {DP_ID, u"00-07-5F-12-34-56", true, model::ID},
        {DP_ID, u"00075F123456", false, model::ID},
        {DP_ID, u"00:07-5F:12:34:56", false, model::ID},
        {DP_PWD_Serv, u"Short1!", false, model::PWD_Serv},
        {DP_PWD_Serv, password43Wide, true, model::PWD_Serv},
        {DP_PWD_User, password43Wide + u"y", false, model::PWD_User},
        {DP_PWD_Live, u"Gr\u00FCn-Pass1!", false, model::PWD_Live},
        {DP_IPAddress, u"192.168.1.20", true, model::IP4},
        {DP_IPAddress, u"192.168.1.300", false, model::IP4},
        {DP_Subnet, u"255.255.0.1", false, model::Subnet},
        {DP_Subnet, u"255.255.255.0", true, model::Subnet},
        {DP_Gateway, u"255.255.255.255", false, model::Gateway},
        {DP_Gateway, u"192.168.1.1", true, model::Gateway},
        {DP_TimeserverURL, u"pool..ntp.org", false, model::NTP_URL},
        {DP_TimeserverURL, u"t" + std::u16string(127, u'x'), false, model::NTP_URL}, // longer than the record
        {DP_TimeserverURL, u"pool.ntp.org", true, model::NTP_URL},
        {DP_DNS, u"8.8.8.8", true, model::DNS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(edit(c.parameter, c.text), c.accepted);
        EXPECT_EQ((device->getEditedParameters() & c.invalidBit) == 0, c.accepted);
        // Whatever was typed stays in the field.
        EXPECT_EQ(std::u16string(form->field(c.parameter)->getText()), c.text);
    }
    EXPECT_EQ(std::u16string(working().cameraName), name31);
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x12, 0x34, 0x56};
    EXPECT_EQ(std::memcmp(working().macAddress, mac, 6), 0);
    // 43 characters are taken whole.
    EXPECT_STREQ(device->getPassword(model::DCV_WorkingValue, 0), password43.c_str());
    EXPECT_EQ(device->getPassword(model::DCV_WorkingValue, 1), nullptr);
    EXPECT_EQ(working().ipAddress, configTestAddress("192.168.1.20"));
    EXPECT_EQ(std::u16string(working().ntpServer), u"pool.ntp.org");
    EXPECT_EQ(working().ntpMode, 1);
    EXPECT_EQ(working().dnsServer, configTestAddress("8.8.8.8"));

    // Emptied fields clear their values and their invalid marks.
    EXPECT_TRUE(edit(DP_PWD_Serv, u""));
    EXPECT_EQ(device->getPassword(model::DCV_WorkingValue, 0), nullptr);
    EXPECT_TRUE(edit(DP_TimeserverURL, u""));
    EXPECT_EQ(working().ntpMode, 2);
    EXPECT_TRUE(edit(DP_DNS, u""));
    EXPECT_EQ(working().dnsServer, 0u);
}

TEST_F(ConfigureSingleDeviceTest, ARefreshKeepsRejectedEntriesAsTyped) {
    device->setCameraName(u"Entrance", model::DCV_WorkingValue);
    EXPECT_FALSE(edit(DP_ID, u"00075F123456x"));
    EXPECT_FALSE(edit(DP_IPAddress, u"10.0.0.999"));
    controller->setDevice(device);
    EXPECT_EQ(std::u16string(form->field(DP_Name)->getText()), u"Entrance");
    EXPECT_EQ(std::u16string(form->field(DP_ID)->getText()), u"00075F123456x");
    EXPECT_EQ(form->fieldHighlight(DP_ID), FieldHighlight::Error);
    EXPECT_EQ(std::u16string(form->field(DP_IPAddress)->getText()), u"10.0.0.999");
    EXPECT_EQ(form->fieldHighlight(DP_IPAddress), FieldHighlight::Error);
    // Unset values show empty with the Attention highlight.
    EXPECT_EQ(form->fieldHighlight(DP_Subnet), FieldHighlight::Attention);
    EXPECT_EQ(form->fieldHighlight(DP_PWD_Serv), FieldHighlight::Attention);
    // Leaving the MAC field with a loose address takes it and clears the mark.
    form->field(DP_ID)->setText(u"0007.5f12.3456", true);
    form->field(DP_ID)->didEndEditing(*form->field(DP_ID));
    EXPECT_EQ(device->getEditedParameters() & model::ID, 0u);
    controller->setDevice(device);
    EXPECT_EQ(std::u16string(form->field(DP_ID)->getText()), u"00-07-5F-12-34-56");
}

TEST_F(ConfigureSingleDeviceTest, DhcpOffMarksOnlyUsableAddressesAndTheSubnetIsProposedByClass) {
    device->setIpAddress(0, model::DCV_WorkingValue);
    device->setSubnetMask(configTestAddress("255.0.255.0"), model::DCV_WorkingValue);
    device->setGateway(0xFFFFFFFF, model::DCV_WorkingValue);
    controller->onDhcpToggled(false);
    EXPECT_EQ(working().dhcp, 1);
    EXPECT_FALSE(working().isSet(model::IP4) || working().isSet(model::Subnet) ||
                 working().isSet(model::Gateway));
    controller->onDhcpToggled(true);
    EXPECT_EQ(working().dhcp, 0);
    EXPECT_FALSE(working().isSet(model::IP4) || working().isSet(model::Subnet) ||
                 working().isSet(model::Gateway));

    struct Case {
        const char* ip;
        const char* mask;
    };
    for (const Case& c : {Case{"10.1.2.3", "255.0.0.0"}, Case{"172.16.0.9", "255.255.0.0"},
                          Case{"192.168.0.5", "255.255.255.0"}}) {
        SCOPED_TRACE(c.ip);
        device->clearParametersSet(model::Subnet, model::DCV_WorkingValue);
        device->setIpAddress(configTestAddress(c.ip), model::DCV_WorkingValue);
        controller->proposeSubnetMask(DP_Subnet);
        EXPECT_EQ(working().subnetMask, configTestAddress(c.mask));
    }
    // A set mask is never overwritten by the proposal.
    device->setSubnetMask(configTestAddress("255.255.255.128"), model::DCV_WorkingValue);
    controller->proposeSubnetMask(DP_Subnet);
    EXPECT_EQ(working().subnetMask, configTestAddress("255.255.255.128"));
}

TEST_F(ConfigureSingleDeviceTest, ApplyingChecksTheMacAndTheAddressAgainstTheOtherCameras) {
    model::DeviceData* other = projectModel->createDevice(model::ProjectModel::DK_Active, false);
    ASSERT_NE(other, nullptr);
    const std::uint8_t otherMac[6] = {0x00, 0x07, 0x5F, 0, 0, 1};
    other->setMacAddress(otherMac, model::DCV_StoredValue | model::DCV_WorkingValue);
    other->setIpAddress(configTestAddress("192.168.1.50"), model::DCV_StoredValue | model::DCV_WorkingValue);

    // A MAC that another camera has: the workspace's alert, nothing committed.
    ASSERT_TRUE(edit(DP_ID, u"00-07-5F-00-00-01"));
    controller->applyEditedConfiguration();
    EXPECT_EQ(host.count(RecordingHost::messageCall(model::HostMessageMode::Dialog,
                                                    model::HostMessageKind::MacAddressInUse)),
              1u);
    EXPECT_FALSE(device->configuration(model::DCV_StoredValue).isSet(model::ID));

    // A first MAC commits without a question.
    ASSERT_TRUE(edit(DP_ID, u"00-07-5F-00-00-02"));
    controller->applyEditedConfiguration();
    EXPECT_EQ(controller->pendingQuestion(), nullptr);
    EXPECT_TRUE(device->configuration(model::DCV_StoredValue).isSet(model::ID));

    // Changing it asks; Cancel (the dialog closed without OK) leaves the edit in the working layer.
    ASSERT_TRUE(edit(DP_ID, u"00-07-5F-00-00-03"));
    controller->applyEditedConfiguration();
    std::shared_ptr<ui::UIDialog> question = controller->pendingQuestion();
    ASSERT_NE(question, nullptr);
    question->dismiss();
    settleAnimations();
    EXPECT_EQ(device->configuration(model::DCV_StoredValue).macAddress[5], 2);
    EXPECT_EQ(working().macAddress[5], 3);
    controller->applyEditedConfiguration();
    question = controller->pendingQuestion();
    ASSERT_NE(question, nullptr);
    pressOk(*question);
    EXPECT_EQ(device->configuration(model::DCV_StoredValue).macAddress[5], 3);

    // An address another camera uses asks before it is set; with DHCP on it never asks.
    ASSERT_TRUE(edit(DP_IPAddress, u"192.168.1.50"));
    controller->onDhcpToggled(false);
    controller->applyEditedConfiguration();
    EXPECT_EQ(controller->pendingQuestion(), nullptr);
    controller->onDhcpToggled(true);
    ASSERT_TRUE(edit(DP_IPAddress, u"192.168.1.50"));
    controller->applyEditedConfiguration();
    question = controller->pendingQuestion();
    ASSERT_NE(question, nullptr);
    // Another camera shown meanwhile: the answer commits nothing.
    controller->setDevice(other);
    pressOk(*question);
    // Still the DHCP setting applied before.
    EXPECT_EQ(device->configuration(model::DCV_StoredValue).dhcp, 1);
    EXPECT_FALSE(device->configuration(model::DCV_StoredValue).isSet(model::IP4));
    controller->setDevice(device);
    controller->applyEditedConfiguration();
    question = controller->pendingQuestion();
    ASSERT_NE(question, nullptr);
    pressOk(*question);
    EXPECT_EQ(device->configuration(model::DCV_StoredValue).dhcp, 0);
    EXPECT_TRUE(device->configuration(model::DCV_StoredValue).isSet(model::IP4));
    EXPECT_EQ(device->configuration(model::DCV_StoredValue).ipAddress, configTestAddress("192.168.1.50"));
}

TEST_F(ConfigureSingleDeviceTest, PasswordsAndCallbacksDoNotOutliveTheirCamera) {
    ASSERT_TRUE(edit(DP_PWD_Serv, u"Secret-Pass1"));
    model::DeviceData* other = projectModel->createDevice(model::ProjectModel::DK_Active, false);
    controller->setDevice(other);
    EXPECT_TRUE(form->field(DP_PWD_Serv)->isEmpty());
    // The first camera's record no longer calls this screen.
    device->setStatus(3, 0, true);
    device->setConfigurationState(model::EDeviceConfigurationState::FoundOverWlan, true);
    other->setCameraName(u"Other", model::DCV_WorkingValue);
    controller->setDevice(other);
    EXPECT_EQ(std::u16string(form->field(DP_Name)->getText()), u"Other");
    // A controller that is gone leaves the record's weak callbacks empty.
    controller.reset();
    other->setStatus(4, 0, true);
    other->setConfigurationState(model::EDeviceConfigurationState::FoundInLocalNetwork, true);
    env.pump();
}

// A workspace that closes unloads the screen, and a selection arriving meanwhile loads it again; the views
// of the first load stay in the window's tree a little longer than the controller.
TEST_F(ConfigureSingleDeviceTest, APanelOfAnEarlierLoadOutlivingTheControllerCallsNothing) {
    std::shared_ptr<ui::UIView> firstView = controller->getView();
    controller->unloadView();
    controller->setDevice(device);
    ASSERT_NE(controller->getView(), firstView);
    controller.reset();
    firstView.reset();
    env.pump();
}

TEST_F(ConfigureSingleDeviceTest, TheTimeServerNoticeComparesWithTheProjectDefault) {
    project::Project& record = projectModel->getProject();
    struct Case {
        const char16_t* project;
        const char16_t* camera;
        bool shown;
        const char16_t* contains;
    };
    const Case cases[] = {
        {u"", u"", false, nullptr},
        {u"", u"ntp.example.org", true, u"individually"},
        {u"ntp.example.org", u"ntp.example.org", false, nullptr},
        {u"ntp.example.org", u"NTP.example.org", true, u"ntp.example.org"},
        {u"ntp.example.org", u"", true, u"project default but not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.camera, c.camera + std::char_traits<char16_t>::length(c.camera)));
        std::memset(record.defaults.timeServerUrl, 0, sizeof(record.defaults.timeServerUrl));
        std::char_traits<char16_t>::copy(record.defaults.timeServerUrl, c.project,
                                         std::char_traits<char16_t>::length(c.project));
        record.defaults.timeServerMode = c.project[0] != 0 ? 1 : 2;
        ASSERT_TRUE(edit(DP_TimeserverURL, c.camera));
        controller->setDevice(device);
        ui::UICallout& notice = form->timeServerNotice();
        EXPECT_EQ(!notice.isHidden(), c.shown);
        if (c.contains != nullptr) {
            const std::u16string text = notice.getTextLabel()->getText().c_str();
            EXPECT_NE(text.find(c.contains), std::u16string::npos) << std::string(text.begin(), text.end());
        }
        // A camera time server fixes the sync checkbox.
        EXPECT_EQ(form->syncCheckbox().isEnabled(), c.camera[0] == 0);
    }
}

// "Sync to client time" shows the flag the camera's write reads: ticked on a new camera of a project whose
// defaults ask for it, and a change by the user is what the next write does.
TEST_F(ConfigureSingleDeviceTest, SyncToClientTimeShowsAndSetsWhatTheWriteDoes) {
    for (const bool byDefault : {true, false}) {
        SCOPED_TRACE(byDefault);
        project::ProjectDefaults& defaults = projectModel->getProject().defaults;
        if (byDefault) {
            defaults.parameterFlags |= project::PF_SyncAlongConfig;
        } else {
            defaults.parameterFlags &= ~project::PF_SyncAlongConfig;
        }
        const std::uint8_t mac[6] = {0x00, 0x07, 0x5F,
                                     0x31, 0x42, byDefault ? std::uint8_t{1} : std::uint8_t{2}};
        model::DeviceData* added =
            projectModel->addDeviceWithMac(mac, model::DCV_RetrievedValue | model::DCV_StoredValue, true);
        ASSERT_NE(added, nullptr);
        controller->setDevice(added);
        form = controller->dataView();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->syncCheckbox().isChecked(), byDefault);
        EXPECT_EQ(added->isConfigurationPending(), byDefault);

        form->syncCheckbox().setChecked(!byDefault, true); // the user's click
        EXPECT_EQ(added->isConfigurationPending(), !byDefault) << "the write syncs the clock as shown";
        controller->setDevice(device);
        controller->setDevice(added);
        EXPECT_EQ(controller->dataView()->syncCheckbox().isChecked(), !byDefault);
    }
}

TEST_F(ConfigureSingleDeviceTest, TheStatusBannerShowsTheStatusOrItsDetail) {
    using namespace ui::UICorporateColor;
    struct Case {
        std::uint32_t status;
        std::uint32_t detail;
        bool preferDetail;
        std::uint32_t mismatch;
        const char16_t* title;
        const char16_t* description;
        std::uint32_t colour;
        std::uint32_t icon;
    };
    const Case cases[] = {
        {21, 7, false, 0, u"MAC address is required", u"To identify your camera", Yellow, 103},
        {0, 7, false, 0, u"Current configuration state:", u"accept the pending certificate", LightBlue, 103},
        {10, 7, true, 0, u"Current configuration state:", u"accept the pending certificate", LightBlue, 103},
        {10, 0, false, 0, u"Camera configuration is complete", u"finish the setup", LightGreen, 4},
        {16, 0, false, 0, u"One or more fields have incorrect entries", u"Correct the highlighted", Red, 47},
        {30, 0, false, model::CameraName, u"Current configuration state: Name mismatch",
         u"Write configuration to camera", Yellow, 103},
        {30, 0, false, model::CameraName | model::IP4, u"Current configuration state:",
         u"Write configuration to camera", Yellow, 103},
        {5, 0, false, 0, u"Firmware version not supported", u"version is 6.0.0", Red, 103},
        {99, 0, false, 0, u"Current configuration state:", u"Camera action unknown.", Yellow, 103},
    };
    DeviceStatusView& banner = *controller->statusView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        device->setMismatch(c.mismatch);
        device->setStatus(c.status, c.detail, true);
        controller->updateStatusView(c.preferDetail);
        ui::UIDocumentView& document = banner.document();
        ASSERT_EQ(document.nodeCount(), 2u);
        EXPECT_EQ(document.nodeText(0), c.title);
        EXPECT_NE(document.nodeText(1).find(c.description), std::u16string::npos);
        const UIColor shown = banner.getBackgroundColor(false);
        const UIColor expected = ui::UIStyle::getCorporateColor(c.colour);
        EXPECT_TRUE(shown.r == expected.r && shown.g == expected.g && shown.b == expected.b);
        EXPECT_EQ(std::u16string(banner.iconLabel().getText().c_str()), ui::getIconGlyph(c.icon));
    }
    // A message of its own; an empty icon clears the icon.
    DeviceStatusMessage message;
    message.colour = {0, 0, 1, 1};
    message.heading = u"Tool";
    banner.setMessage(message);
    EXPECT_EQ(banner.document().nodeCount(), 1u);
    EXPECT_TRUE(banner.iconLabel().getText().empty());

    // A tall, narrow window gives the banner 10 more; the form starts below it and ends on the action
    // panel at the bottom.
    for (const auto& [size, head] :
         {std::pair{UISize{470, 600}, 90.0f}, std::pair{UISize{800, 600}, 80.0f}}) {
        controller->getView()->setSize(size);
        controller->getView()->updateLayout(false);
        const float panel = DeviceActionPanel::kPanelHeight;
        EXPECT_EQ(banner.getSize().height, head);
        EXPECT_EQ(controller->contentArea()->getPosition().y, head);
        EXPECT_EQ(controller->contentArea()->getSize().height, size.height - head - panel);
        EXPECT_EQ(form->getSize().height, size.height - head - panel);
        EXPECT_EQ(controller->actionPanel()->getPosition().y, size.height - panel);
        EXPECT_EQ(controller->actionPanel()->getSize().width, size.width);
    }
}

TEST(DiscoverOptions, TheMaskChoosesTheButtonsInTheirOrder) {
    struct Case {
        std::uint32_t mask;
        float height;
        std::vector<std::u16string> buttons;
    };
    const Case cases[] = {
        {0x1B, 250, {u"Scan QR code", u"Scan network", u"Enter IP", u"Scan WLAN"}},
        {0x1F, 310, {u"Scan QR code", u"Scan network", u"Enter IP", u"Scan WLAN", u"Bluetooth"}},
        {0, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        auto options = std::make_shared<DiscoverOptionsController>(c.mask);
        std::shared_ptr<ui::UIView> view = options->getView();
        EXPECT_EQ(view->getSize().width, 300);
        EXPECT_EQ(view->getSize().height, c.height);
        std::vector<std::u16string> titles;
        for (const auto& child : view->getChildren()) {
            titles.emplace_back(static_cast<ui::UIButton&>(*child.view).getText().c_str());
        }
        EXPECT_EQ(titles, c.buttons);
    }
}

TEST_F(ConfigureSingleDeviceTest, DiscoveryResultsGiveTheCameraItsHardwareId) {
    model::DeviceData* other = projectModel->createDevice(model::ProjectModel::DK_Active, false);
    const std::uint8_t known[6] = {0x00, 0x07, 0x5F, 0, 0, 9};
    other->setMacAddress(known, model::DCV_StoredValue | model::DCV_WorkingValue);

    // QR codes: no MAC changes nothing; a MAC of the project is reported; a new one is taken with the
    // label's WLAN passphrase.
    EXPECT_FALSE(controller->qrCodeResult({"SN:123456789012345678"}));
    EXPECT_FALSE(working().isSet(model::ID));
    EXPECT_TRUE(controller->qrCodeResult({"MAC:00-07-5F-00-00-09"}));
    EXPECT_FALSE(working().isSet(model::ID));
    EXPECT_FALSE(controller->qrCodeResult({"MAC:00-07-5F-AA-BB-CC WP:12345678901234567890"}));
    EXPECT_EQ(working().macAddress[5], 0xCC);
    EXPECT_STREQ(device->getWlanPassphrase(), "12345678901234567890");
    // Not exactly one result: nothing happens, whatever the screen handed over.
    EXPECT_FALSE(controller->qrCodeResult({}));
    EXPECT_FALSE(controller->qrCodeResult({"MAC:00-07-5F-00-00-01", "MAC:00-07-5F-00-00-02"}));
    EXPECT_EQ(working().macAddress[5], 0xCC);

    model::NetworkScanItem item;
    std::memcpy(item.mac, known, 6);
    EXPECT_TRUE(controller->networkScanResult({item}, 1));
    EXPECT_FALSE(device->hasStateFlags(model::SF_TakeSettingsFromCamera));
    item.mac[5] = 0x10;
    EXPECT_FALSE(controller->networkScanResult({item, item}, 1));
    EXPECT_EQ(working().macAddress[5], 0xCC);
    EXPECT_FALSE(controller->networkScanResult({item}, 1));
    EXPECT_EQ(working().macAddress[5], 0x10);
    EXPECT_TRUE(device->hasStateFlags(model::SF_TakeSettingsFromCamera));

    const std::uint8_t zero[6] = {};
    EXPECT_FALSE(controller->wlanScanResult(zero));
    EXPECT_TRUE(controller->wlanScanResult(known));
    const std::uint8_t fresh[6] = {0x00, 0x07, 0x5F, 0, 0, 0x11};
    EXPECT_FALSE(controller->wlanScanResult(fresh));
    EXPECT_EQ(working().macAddress[5], 0x11);

    // The IP search's temporary record goes in every case.
    model::DeviceData* found = projectModel->createDevice(model::ProjectModel::DK_Standalone, false);
    const std::uint8_t foundMac[6] = {0x00, 0x07, 0x5F, 0, 0, 0x12};
    found->setMacAddress(foundMac, model::DCV_RetrievedValue);
    EXPECT_FALSE(controller->ipSearchResult(found));
    EXPECT_EQ(working().macAddress[5], 0x12);
    EXPECT_EQ(projectModel->standaloneDevice(), nullptr);
}

TEST_F(ConfigureSingleDeviceTest, ADiscoveryAnsweredAfterTheScreenWentChangesNothing) {
    ConfigurationHostLink link(&host);
    std::function<bool(const std::vector<std::string>&)> pending;
    link.onScanQrCode = [&pending](const std::function<bool(const std::vector<std::string>&)>& done) {
        pending = done;
    };
    auto screen = std::make_shared<ConfigureSingleDeviceController>(link, projectModel.get());
    screen->getView()->setSize({600, 900});
    screen->setDevice(device);
    screen->onDiscoverOptionChosen(DiscoverOptionsController::DO_ScanQrCode);
    ASSERT_TRUE(pending);
    screen.reset();
    controller->setDevice(nullptr);
    EXPECT_FALSE(pending({"MAC:00-07-5F-AA-BB-CC"}));
    EXPECT_FALSE(working().isSet(model::ID));
}

TEST_F(ConfigureSingleDeviceTest, TheRootShowsTheSelectedCameraOrNone) {
    int reveals = 0;
    ConfigurationHostLink link(&host);
    link.onRevealConfiguration = [&reveals](bool) { ++reveals; };
    auto configurationRoot = std::make_shared<RootConfigurationController>(link, projectModel.get());
    configurationRoot->getView()->setSize({600, 800});
    root->addChild(configurationRoot->getView());
    configurationRoot->setAppearanceState(ui::AS_DidAppear, nullptr, nullptr);
    configurationRoot->attach();
    settleAnimations();
    EXPECT_EQ(configurationRoot->getTopViewController(), configurationRoot->noDeviceController().get());

    projectModel->selectDevice(device);
    settleAnimations();
    EXPECT_EQ(configurationRoot->getTopViewController(), configurationRoot->singleDeviceController().get());
    EXPECT_EQ(configurationRoot->singleDeviceController()->getDevice(), device);
    EXPECT_EQ(reveals, 1);
    // The same camera again refreshes but does not reveal again.
    configurationRoot->selectedDeviceDidUpdate(device);
    EXPECT_EQ(reveals, 1);

    projectModel->deselectDeviceAt(projectModel->indexPathOfDevice(device));
    settleAnimations();
    EXPECT_EQ(configurationRoot->getTopViewController(), configurationRoot->noDeviceController().get());
    EXPECT_EQ(configurationRoot->singleDeviceController()->getDevice(), nullptr);
    EXPECT_EQ(configurationRoot->selectedDevice(), device);
    configurationRoot.reset();
}

} // namespace
