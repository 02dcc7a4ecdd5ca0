// The portal dialogs under a view manager on a headless window, against the fake portal over HTTPS: logging
// in fills both tables, the group filter, "Connect" handing the relay address to the result callback, the
// remembered account (stored encrypted in the keychain) signing in at once next time, a refused login and a
// server that stops answering leaving the dialog open; and both dialogs drawn in English and the
// layout-test language.

#include "dialogs/ca_relvane_dialogs.h"

#include "support/ca_portal_server.h"
#include "support/managed_view_golden_fixture.h"
#include "sys/keychain.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/table_view.h"
#include "ui/text_field.h"
#include "utils/wformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kRelDlgTop[] = "6f1c2a10-0000-4000-8000-000000000001";
constexpr char kRelDlgGate[] = "6f1c2a10-0000-4000-8000-000000000002";
constexpr char kRelDlgSouth[] = "6f1c2a10-0000-4000-8000-000000000003";
const std::uint8_t kRelDlgGateMac[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x02};

// What the result callbacks received.
struct RelDlgResult {
    int calls = 0;
    bool withCamera = false;
    std::u16string cameraName;
    std::string url;
    std::uint8_t mac[6] = {};
};

class RelvaneDialogFixture : public testing_support::ManagedViewGoldenTest {
protected:
    UISize rootSize() const override { return {1024, 768}; }

    void SetUp() override {
        ManagedViewGoldenTest::SetUp();
        portal_ = std::make_unique<testing_support::calibration::CaPortalServer>();
        portal_->portal->setGroups(
            {{kRelDlgTop, "Depot North", {{kRelDlgGate, "Gate", {}}}}, {kRelDlgSouth, "Depot South", {}}});
        portal_->portal->setDevices(
            {portalsim::portalCamera("00:07:5f:00:00:01", "Yard", "FIXED 5000i", kRelDlgTop),
             portalsim::portalCamera("00:07:5f:00:00:02", "Gate PTZ", "PTZ 7000i", kRelDlgGate),
             portalsim::portalCamera("00:07:5f:00:00:03", "Office", "", ""),
             portalsim::portalCamera("00:07:5f:00:00:04", "Spare", "", kRelDlgSouth)});
        keychainPath_ = portal_->folder / "user.keychain";
        keychain_ = sys::createKeychain(utils::defaultHeap(),
                                        std::u16string(keychainPath_.begin(), keychainPath_.end()).c_str());
        context_.heap = utils::defaultHeap();
        context_.mainQueue = portal_->queue;
        context_.keychain = keychain_;
        context_.portal.apiHost = portal_->host.c_str();
    }
    void TearDown() override {
        if (dialog_) {
            dialog_->dismiss();
            settleAnimations();
        }
        dialog_.reset();
        device_.reset();
        sys::destroyKeychain(keychain_);
        portal_.reset();
        ManagedViewGoldenTest::TearDown();
    }

    void openBrowser() {
        dialog_ = showConnectRelvaneDialog(
            context_,
            [this](const RelvaneCamera* camera, const net::IPAddress& address, const std::uint8_t* mac) {
                ++result_.calls;
                result_.withCamera = camera != nullptr;
                result_.cameraName = camera != nullptr ? std::u16string(camera->name) : u"";
                char url[512];
                address.toString(url, sizeof url, true);
                result_.url = url;
                std::memcpy(result_.mac, mac, 6);
            });
        settleAnimations();
    }
    void typeAccount(ui::UITextField* email, ui::UITextField* password, const char16_t* emailText,
                     const char16_t* passwordText) {
        email->setText(emailText, true);
        password->setText(passwordText, true);
    }
    bool tablesFilled(std::size_t groups, std::size_t cameras) {
        return portal_->pumpUntil([&] {
            return dialog_->getAPI()->groups().size() == groups &&
                   dialog_->getAPI()->devices().size() == cameras &&
                   dialog_->getCameraTable()->numberOfRows() == static_cast<int>(cameras) &&
                   dialog_->getGroupTable()->numberOfRows() == static_cast<int>(groups);
        });
    }
    void logInAndWait() {
        typeAccount(dialog_->getEmailField(), dialog_->getPasswordField(), u"installer@example.com",
                    u"Portal#Pass1");
        dialog_->login(true);
        ASSERT_TRUE(tablesFilled(3, 4));
        root->updateLayout(false);
    }
    std::vector<std::u16string> shownCameraNames() {
        std::vector<std::u16string> names;
        RelvaneCameraTableDataSource& source = dialog_->getCameraSource();
        for (int row = 0; row < source.numberOfRowsInSection(0); ++row) {
            names.emplace_back(source.cameraAt(row)->name);
        }
        return names;
    }

    std::unique_ptr<testing_support::calibration::CaPortalServer> portal_;
    std::string keychainPath_;
    sys::Keychain* keychain_ = nullptr;
    CaDialogContext context_;
    std::shared_ptr<ConnectRelvaneDialog> dialog_;
    std::shared_ptr<ConnectRelvaneDeviceDialog> device_;
    RelDlgResult result_;
};

using RelvaneDialogTest = RelvaneDialogFixture;

TEST_F(RelvaneDialogTest, LogInFilterByGroupAndConnectToACamera) {
    openBrowser();
    ASSERT_TRUE(dialog_->getEmailField());
    EXPECT_EQ(dialog_->getCameraTable()->numberOfRows(), 0);
    logInAndWait();

    // A top-level group lists its own cameras and those of the groups below it; pressing it again lists all.
    dialog_->showGroup(0);
    EXPECT_EQ(shownCameraNames(), (std::vector<std::u16string>{u"Yard", u"Gate PTZ"}));
    dialog_->showGroup(1);
    EXPECT_EQ(shownCameraNames(), (std::vector<std::u16string>{u"Gate PTZ"}));
    dialog_->showGroup(7); // no such row: nothing changes
    EXPECT_EQ(shownCameraNames(), (std::vector<std::u16string>{u"Gate PTZ"}));
    dialog_->didPressSelectedRow(1);
    EXPECT_EQ(shownCameraNames().size(), 4u);

    // A new device list while filtering: the filter follows it and never points past its end.
    dialog_->showGroup(0);
    portal_->portal->setDevices(
        {portalsim::portalCamera("00:07:5f:00:00:02", "Gate PTZ", "PTZ 7000i", kRelDlgGate)});
    dialog_->getAPI()->requestDevices();
    ASSERT_TRUE(portal_->pumpUntil([&] { return dialog_->getAPI()->devices().size() == 1; }));
    EXPECT_EQ(shownCameraNames(), (std::vector<std::u16string>{u"Gate PTZ"}));

    // "Connect" in the visible row: the dialog closes and hands over the camera and its relay address.
    root->updateLayout(false);
    auto* cell = dynamic_cast<RelvaneCameraCell*>(dialog_->getCameraTable()->visibleCellForRow(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(std::u16string(cell->getMacLabel()->getText().c_str()), u"00-07-5F-00-00-02");
    EXPECT_EQ(std::u16string(cell->getIconLabel()->getText().c_str()),
              relvaneCameraGlyph(u"PTZ 7000i", context_.portal));
    ASSERT_TRUE(cell->getConnectButton()->onClicked);
    cell->getConnectButton()->onClicked(cell->getConnectButton(), ui::UIEvent());
    ASSERT_TRUE(portal_->pumpUntil([&] { return result_.calls == 1; }, [&] { settleAnimations(); }));
    EXPECT_TRUE(result_.withCamera);
    EXPECT_EQ(result_.cameraName, u"Gate PTZ");
    EXPECT_EQ(std::memcmp(result_.mac, kRelDlgGateMac, 6), 0);
    EXPECT_EQ(result_.url,
              "https://cookie:" + portalsim::relayToken("00-07-5F-00-00-02") + "@relay.relvane.invalid");
    settleAnimations();
    EXPECT_FALSE(dialog_->isShowing());
}

TEST_F(RelvaneDialogTest, TwoConnectPressesHoldTwoSlotsAndTheFirstAnswerWins) {
    openBrowser();
    logInAndWait();
    // Both requests are on their way before either answers.
    portal_->portal->setHanging(true);
    const int before = portal_->portal->requestCount();
    RelvaneCameraTableDataSource& source = dialog_->getCameraSource();
    ASSERT_TRUE(source.onConnect);
    source.onConnect(*source.cameraAt(1));
    source.onConnect(*source.cameraAt(0));
    EXPECT_EQ(dialog_->getAPI()->freeRelaySlotCount(), RelvaneAPI::kRelaySlotCount - 2);
    ASSERT_TRUE(portal_->pumpUntil([&] { return portal_->portal->requestCount() >= before + 2; }));
    portal_->portal->setHanging(false);
    ASSERT_TRUE(
        portal_->pumpUntil([&] { return !dialog_->getAPI()->hasPendingRequests() && result_.calls >= 1; },
                           [&] { settleAnimations(); }));
    sys::executeTaskQueue(portal_->queue, -1);
    EXPECT_EQ(result_.calls, 1);
    EXPECT_TRUE(result_.withCamera);
    EXPECT_EQ(dialog_->getAPI()->freeRelaySlotCount(), RelvaneAPI::kRelaySlotCount);
}

TEST_F(RelvaneDialogTest, TheRememberedAccountSignsInAtOnceAndIsNotStoredInClear) {
    openBrowser();
    logInAndWait();
    dialog_->dismiss();
    settleAnimations();
    dialog_.reset();

    // The keychain file holds neither the password nor the e-mail address's password in clear.
    std::ifstream file(keychainPath_, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("Portal#Pass1"), std::string::npos);

    // Opened again: both fields filled and both tables loaded without any user action.
    openBrowser();
    EXPECT_EQ(std::u16string(dialog_->getEmailField()->getText()), u"installer@example.com");
    EXPECT_EQ(std::u16string(dialog_->getPasswordField()->getText()), u"Portal#Pass1");
    EXPECT_TRUE(tablesFilled(3, 4));

    // An entry whose password cannot be read whole fills nothing and signs nothing in.
    dialog_->dismiss();
    settleAnimations();
    dialog_.reset();
    const std::string tooLong(200, 'p');
    ASSERT_TRUE(storeRelvaneAccount(keychain_, "installer@example.com", tooLong));
    const RelvaneAccount account = loadRelvaneAccount(keychain_);
    EXPECT_TRUE(account.found);
    EXPECT_TRUE(account.email.empty());
    const int before = portal_->portal->requestCount();
    openBrowser();
    EXPECT_TRUE(dialog_->getEmailField()->isEmpty())
        << testing::PrintToString(std::u16string(dialog_->getEmailField()->getText()));
    EXPECT_FALSE(dialog_->getAPI()->hasAccount());
    EXPECT_EQ(portal_->portal->requestCount(), before);
}

TEST_F(RelvaneDialogTest, NonAsciiCredentialsStayUtf8) {
    ASSERT_TRUE(storeRelvaneAccount(keychain_, "m\xC3\xBCller@example.com", "P\xC3\xA4ss\xE2\x82\xAC"));
    const RelvaneAccount account = loadRelvaneAccount(keychain_);
    EXPECT_EQ(account.email, "m\xC3\xBCller@example.com");
    EXPECT_EQ(account.password, "P\xC3\xA4ss\xE2\x82\xAC");
    openBrowser();
    EXPECT_EQ(std::u16string(dialog_->getPasswordField()->getText()), u"P\u00E4ss\u20AC");
    EXPECT_EQ(relvaneFieldText(*dialog_->getPasswordField(), 43), "P\xC3\xA4ss\xE2\x82\xAC");
    // Cut at whole characters.
    EXPECT_EQ(relvaneFieldText(*dialog_->getPasswordField(), 2), "P\xC3\xA4");
}

TEST_F(RelvaneDialogTest, ARefusedLoginOrASilentServerLeavesTheDialogOpenAndEmptyWithItsReason) {
    openBrowser();
    typeAccount(dialog_->getEmailField(), dialog_->getPasswordField(), u"installer@example.com", u"wrong");
    dialog_->login(false);
    ASSERT_TRUE(portal_->pumpUntil(
        [&] { return portal_->portal->requestCount() >= 2 && !dialog_->getAPI()->hasPendingRequests(); }));
    sys::executeTaskQueue(portal_->queue, -1);
    EXPECT_EQ(dialog_->getCameraTable()->numberOfRows(), 0);
    EXPECT_EQ(dialog_->getGroupTable()->numberOfRows(), 0);
    EXPECT_EQ(std::u16string(dialog_->getStatusLabel()->getText().c_str()),
              ui::localized(ui::TextId::RelvanePortalSignInRefused));
    // What was typed stays for another try.
    EXPECT_EQ(std::u16string(dialog_->getPasswordField()->getText()), u"wrong");
    // Not stored: login(false) is the automatic sign-in.
    EXPECT_FALSE(loadRelvaneAccount(keychain_).found);

    // A relay request to a server that stops answering: the dialog stays open, nothing is handed over.
    portal_->portal->setHanging(true);
    EXPECT_TRUE(dialog_->getAPI()->requestRelayConnection(kRelDlgGateMac));
    ASSERT_TRUE(portal_->pumpUntil([&] { return !dialog_->getAPI()->hasPendingRequests(); }));
    sys::executeTaskQueue(portal_->queue, -1);
    settleAnimations();
    EXPECT_EQ(result_.calls, 0);
    EXPECT_TRUE(dialog_->isShowing());
    EXPECT_EQ(std::u16string(dialog_->getStatusLabel()->getText().c_str()),
              ui::localized(ui::TextId::RelvanePortalTooSlow));
    portal_->portal->setHanging(false);

    // The right account: the lists arrive and the reason goes.
    typeAccount(dialog_->getEmailField(), dialog_->getPasswordField(), u"installer@example.com",
                u"Portal#Pass1");
    dialog_->login(false);
    ASSERT_TRUE(tablesFilled(3, 4));
    EXPECT_EQ(std::u16string(dialog_->getStatusLabel()->getText().c_str()), u"");
}

TEST_F(RelvaneDialogTest, TheDeviceDialogShowsWhyTheRelayFailedAndKeepsTheAccount) {
    portal_->portal->setFailureStatus(429, "20");
    device_ = showConnectRelvaneDeviceDialog(
        context_, kRelDlgGateMac, [](const net::IPAddress&) { FAIL() << "no relay was given"; }, [] {});
    settleAnimations();
    typeAccount(device_->getEmailField(), device_->getPasswordField(), u"installer@example.com",
                u"Portal#Pass1");
    device_->connect();
    ASSERT_TRUE(portal_->pumpUntil(
        [&] {
            return std::u16string(device_->getMessageLabel()->getText().c_str()) !=
                   ui::localized(ui::TextId::EnterVarnethRelvaneCredentials);
        },
        [&] { settleAnimations(); }));
    char16_t expected[256];
    utils::formatWideString(expected, 256, ui::localized(ui::TextId::RelvanePortalBusyFor), 20);
    EXPECT_EQ(std::u16string(device_->getMessageLabel()->getText().c_str()), std::u16string(expected));
    EXPECT_TRUE(device_->isShowing());
    EXPECT_EQ(std::u16string(device_->getPasswordField()->getText()), u"Portal#Pass1");
    device_->dismiss();
    settleAnimations();
}

TEST_F(RelvaneDialogTest, TheDeviceDialogAsksForTheAccountAndConnectsToItsCamera) {
    int cancelled = 0;
    std::string url;
    device_ = showConnectRelvaneDeviceDialog(
        context_, kRelDlgGateMac,
        [&](const net::IPAddress& address) {
            char text[512];
            address.toString(text, sizeof text, true);
            url = text;
        },
        [&] { ++cancelled; });
    settleAnimations();
    ASSERT_TRUE(device_->getEmailField());
    typeAccount(device_->getEmailField(), device_->getPasswordField(), u"installer@example.com",
                u"Portal#Pass1");
    device_->connect();
    EXPECT_TRUE(device_->isShowing());
    ASSERT_TRUE(portal_->pumpUntil([&] { return !url.empty(); }, [&] { settleAnimations(); }));
    EXPECT_EQ(url, "https://cookie:" + portalsim::relayToken("00-07-5F-00-00-02") + "@relay.relvane.invalid");
    EXPECT_EQ(cancelled, 0);
    // OK stored the account: the next dialog shows it.
    EXPECT_EQ(loadRelvaneAccount(keychain_).email, "installer@example.com");
    settleAnimations();
    device_.reset();

    device_ = showConnectRelvaneDeviceDialog(
        context_, kRelDlgGateMac, [](const net::IPAddress&) {}, [&] { ++cancelled; });
    settleAnimations();
    EXPECT_EQ(std::u16string(device_->getEmailField()->getText()), u"installer@example.com");
    EXPECT_TRUE(device_->handleButton(ui::UIDialog::DDB_Cancel, ui::UIEvent(), true));
    settleAnimations();
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(device_->isShowing());
}

struct RelDlgGoldenCase {
    const char* language;
    const char* browser;
    const char* device;
};

class RelvaneDialogGoldenTest : public RelvaneDialogFixture,
                                public ::testing::WithParamInterface<RelDlgGoldenCase> {};

TEST_P(RelvaneDialogGoldenTest, BrowserWithTheAccountsListsAndTheDeviceDialog) {
    ui::chooseUiLanguage(GetParam().language, false);
    openBrowser();
    logInAndWait();
    dialog_->showGroup(0);
    settleAnimations();
    expectViewGolden(*root, rootSize(), 1, GetParam().browser);
    dialog_->dismiss();
    settleAnimations();
    dialog_.reset();

    device_ = showConnectRelvaneDeviceDialog(
        context_, kRelDlgGateMac, [](const net::IPAddress&) {}, [] {});
    settleAnimations();
    expectViewGolden(*root, rootSize(), 1, GetParam().device);
    device_->dismiss();
    settleAnimations();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, RelvaneDialogGoldenTest,
    ::testing::Values(RelDlgGoldenCase{"en-US", "ca_relvane_browser_en", "ca_relvane_device_en"},
                      RelDlgGoldenCase{"xx-XX", "ca_relvane_browser_xx", "ca_relvane_device_xx"}));

} // namespace
