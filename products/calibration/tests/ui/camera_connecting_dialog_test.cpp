// The camera connecting dialog and its watch on a headless window: when the dialog comes and goes, the
// status it shows, retrying with typed credentials, going offline, and goldens in English and the
// layout-test language.

#include "ui/camera_connecting_dialog.h"

#include "camsim/camera.h"
#include "support/view_golden_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/activity_indicator.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"
#include "ui/view_manager_impl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Status = CaImageSourceConnectionStatus;

// A camera source whose status the test sets; it records the credentials it is sent.
class ScriptedCameraSource final : public CaImageSource {
public:
    ScriptedCameraSource() : CaImageSource(utils::defaultHeap()) {}
    int32_t getFrame(CaFrame*) override { return 0; }
    int32_t getType() const override { return type; }
    void getInfo(CaImageSourceInfo* info) const override {
        *info = {};
        info->kind = type;
        std::strcpy(info->location, "https://192.0.2.10");
    }
    CaImageSourceConnectionStatus getConnectionStatus() const override { return status; }
    bool acceptPendingCertificate() override {
        if (status.detail != Status::DetailUntrustedCertificate) {
            return false;
        }
        ++certificatesAccepted;
        status = {Status::Connecting, Status::DetailNone, 0};
        return true;
    }
    bool getPendingCertificate(DeviceCertificateRecord* record) const override {
        if (status.detail != Status::DetailUntrustedCertificate || certificate.der.empty()) {
            return false;
        }
        *record = certificate;
        return true;
    }
    CaImageSourceTicket executeCommand(const CaImageSourceCommand& command) override {
        if (command.kind == CaImageSourceCommand::SetCredentials) {
            users.emplace_back(static_cast<const char*>(command.pointers.pointerA));
            passwords.emplace_back(static_cast<const char*>(command.pointers.pointerB));
            status = {Status::Connecting, Status::DetailNone, 0};
        }
        return {CaImageSourceTicket::Done, 0, 0};
    }

    int32_t type = TypeCamera;
    CaImageSourceConnectionStatus status{Status::Disconnected, Status::DetailNeverConnected, 0};
    std::vector<std::string> users;
    std::vector<std::string> passwords;
    int certificatesAccepted = 0;
    DeviceCertificateRecord certificate;
};

class ScriptedProject final : public CaConnectionProject {
public:
    bool isProjectOnline() const override { return online; }
    void setProjectOnline(bool value) override { online = value; }
    CaImageSource* getProjectImageSource() const override { return source; }

    bool online = true;
    CaImageSource* source = nullptr;
};

const char16_t* englishText(ui::TextId id) {
    return ui::localized(id, ui::kReferenceLanguage);
}

class CameraConnectingDialogTest : public testing_support::ViewManagerFixture {
protected:
    void SetUp() override {
        ViewManagerFixture::SetUp();
        watch = CameraConnectionWatch::create(utils::defaultHeap());
        ASSERT_NE(watch, nullptr);
        project.source = &camera;
        CameraConnectionWatch::setProject(watch, &project);
    }
    void TearDown() override {
        CameraConnectionWatch::destroy(watch);
        settleAnimations();
        ViewManagerFixture::TearDown();
    }
    // One update of the watch, with the animations run to their end.
    CameraConnectingDialog* updateWatch() {
        CameraConnectionWatch::update(watch);
        settleAnimations();
        return watch->getDialog().get();
    }
    bool okEnabled(CameraConnectingDialog& dialog) {
        return dialog.getButton(ui::UIDialog::DDB_OK)->isEnabled();
    }

    ScriptedCameraSource camera;
    ScriptedProject project;
    CameraConnectionWatch* watch = nullptr;
};

TEST_F(CameraConnectingDialogTest, ComesWithAFailedConnectionAndGoesWhenConnected) {
    EXPECT_EQ(updateWatch(), nullptr) << "a camera that has not tried to connect yet";

    camera.status = {Status::None, Status::DetailNone, 0};
    CameraConnectingDialog* dialog = updateWatch();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isShowing());
    // An all-zero status leaves the dialog as it was built.
    EXPECT_EQ(std::u16string(dialog->getStatusLabel()->getText().c_str()), englishText(ui::TextId::Status));
    EXPECT_FALSE(dialog->getStatusSymbol()->isHidden());
    EXPECT_TRUE(dialog->getActivityIndicator()->isHidden());
    EXPECT_FALSE(okEnabled(*dialog));

    camera.status = {Status::Connecting, Status::DetailNone, 0};
    EXPECT_EQ(updateWatch(), dialog) << "one dialog while the camera is not connected";
    EXPECT_FALSE(dialog->getActivityIndicator()->isHidden());
    EXPECT_TRUE(dialog->getStatusSymbol()->isHidden());
    EXPECT_FALSE(okEnabled(*dialog));

    camera.status = {Status::Failed, Status::DetailLoginFailed, 0};
    updateWatch();
    EXPECT_EQ(std::u16string(dialog->getStatusLabel()->getText().c_str()),
              englishText(ui::TextId::LoginFailedCheckUserNamePassword));
    EXPECT_EQ(dialog->getStatusLabel()->getTextColor().r, 0xEA / 255.0f);
    EXPECT_TRUE(dialog->getActivityIndicator()->isHidden());
    EXPECT_FALSE(dialog->getStatusSymbol()->isHidden());
    EXPECT_TRUE(okEnabled(*dialog));

    // Connect retries with the typed credentials: ASCII, the user name cut at 63 and the password at 43.
    dialog->getUserRow().textField->setText(std::u16string(70, u'u').c_str(), false);
    dialog->getPasswordRow().textField->setText(u"p\u00e4ss", false);
    dialog->onConnect();
    ASSERT_EQ(camera.users.size(), 1u);
    EXPECT_EQ(camera.users[0], std::string(63, 'u'));
    EXPECT_EQ(camera.passwords[0], "p?ss");
    EXPECT_TRUE(dialog->isShowing()) << "the dialog follows the new attempt";
    updateWatch();
    EXPECT_FALSE(okEnabled(*dialog));
    EXPECT_FALSE(dialog->getActivityIndicator()->isHidden());

    camera.status = {Status::Connected, Status::DetailNone, 1};
    EXPECT_EQ(updateWatch(), nullptr);
    EXPECT_FALSE(manager->hasModalViewController());
}

// A camera whose certificate is not trusted is offered for trust, as the configuration screens offer it; the
// decision is the user's, and once made the dialog connects again.
TEST_F(CameraConnectingDialogTest, AnUntrustedCertificateIsTrustedFromTheDialog) {
    const camsim::CertificatePair pair = camsim::makeSelfSignedCertificate("cam-192-0-2-10");
    camera.certificate.address = "https://192.0.2.10";
    camera.certificate.der =
        deviceCertificateDer(reinterpret_cast<const std::uint8_t*>(pair.certificatePem.data()),
                             pair.certificatePem.size(), kDeviceCertificateText);
    ASSERT_FALSE(camera.certificate.der.empty());
    camera.status = {Status::Failed, Status::DetailUntrustedCertificate, 0};
    CameraConnectingDialog* dialog = updateWatch();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::u16string(dialog->getStatusLabel()->getText().c_str()),
              englishText(ui::TextId::UntrustedCertificate));
    // What is to be trusted is shown first, in the fields the configuration screens show.
    ASSERT_FALSE(dialog->getCertificateLabel()->isHidden());
    const std::u16string shown = dialog->getCertificateLabel()->getText().c_str();
    const std::u16string fingerprint =
        formatCertificateFingerprint(camera.certificate.der.data(), camera.certificate.der.size());
    EXPECT_NE(shown.find(u"Subject: cam-192-0-2-10\n"), std::u16string::npos);
    EXPECT_NE(shown.find(u"\nValidity: "), std::u16string::npos);
    EXPECT_NE(shown.find(u"\nSHA1 Fingerprint: " + fingerprint), std::u16string::npos);
    ui::UIButton* ok = dialog->getButton(ui::UIDialog::DDB_OK).get();
    EXPECT_EQ(std::u16string(ok->getText().c_str()), englishText(ui::TextId::TrustCertificate))
        << "\"Trust certificate\"";
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(dialog->handleButton(ui::UIDialog::DDB_OK, ui::UIEvent(), false));
    EXPECT_EQ(camera.certificatesAccepted, 1);
    EXPECT_TRUE(camera.users.empty()) << "no credentials were sent for the decision";
    updateWatch();
    EXPECT_FALSE(dialog->getActivityIndicator()->isHidden()) << "connecting again";
    EXPECT_TRUE(dialog->getCertificateLabel()->isHidden()) << "nothing waits to be trusted";

    // A refused log-in is retried with the credentials again.
    camera.status = {Status::Failed, Status::DetailLoginFailed, 0};
    updateWatch();
    EXPECT_EQ(std::u16string(ok->getText().c_str()), englishText(ui::TextId::Connect));
    EXPECT_TRUE(dialog->handleButton(ui::UIDialog::DDB_OK, ui::UIEvent(), false));
    EXPECT_EQ(camera.certificatesAccepted, 1);
    EXPECT_EQ(camera.users.size(), 1u);
}

TEST_F(CameraConnectingDialogTest, StatusTexts) {
    struct StatusCase {
        Status status;
        std::optional<ui::TextId> text; // none: empty
        bool failed;
    };
    const StatusCase cases[] = {
        {{Status::Connecting, 3, 0}, ui::TextId::Connecting, false},
        {{Status::Disconnected, 0, 0}, ui::TextId::Disconnected, false},
        {{Status::Failed, Status::DetailLoginFailed, 0}, ui::TextId::LoginFailedCheckUserNamePassword, true},
        {{Status::Failed, Status::DetailFirmwareNotSupported, 0},
         ui::TextId::FirmwareVersionNotSupported,
         true},
        {{Status::Failed, Status::DetailDeviceNotSupported, 0}, ui::TextId::DeviceNotSupported, true},
        {{Status::Failed, Status::DetailUntrustedCertificate, 0}, ui::TextId::UntrustedCertificate, true},
        {{Status::Failed, Status::DetailMacMismatch, 0}, ui::TextId::ConnectionFailed, true},
        {{Status::Failed, Status::DetailNone, 0}, ui::TextId::ConnectionFailed, true},
        {{5, 0, 0}, std::nullopt, false},
        {{Status::Connected, 0, 0}, ui::TextId::ConnectionEstablished, false},
    };
    auto dialog = std::make_shared<CameraConnectingDialog>();
    dialog->setProject(&project);
    dialog->show(false);
    settleAnimations();
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.text ? static_cast<int>(*c.text) : -1);
        camera.status = c.status;
        dialog->update(&project);
        EXPECT_EQ(std::u16string(dialog->getStatusLabel()->getText().c_str()),
                  c.text ? englishText(*c.text) : u"");
        const float red = c.failed ? 0xEA / 255.0f : 0x52 / 255.0f;
        EXPECT_EQ(dialog->getStatusLabel()->getTextColor().r, red);
        EXPECT_EQ(dialog->getStatusSymbol()->getTextColor().r, red);
    }
    // The same status again changes nothing; a new stateKnown does.
    dialog->getStatusLabel()->setText(u"unchanged");
    dialog->update(&project);
    EXPECT_EQ(std::u16string(dialog->getStatusLabel()->getText().c_str()), u"unchanged");
    camera.status.stateKnown = 1;
    dialog->update(&project);
    EXPECT_EQ(std::u16string(dialog->getStatusLabel()->getText().c_str()),
              englishText(ui::TextId::ConnectionEstablished));
    dialog->dismiss();
}

TEST_F(CameraConnectingDialogTest, CancelTakesTheProjectOffline) {
    camera.status = {Status::Failed, Status::DetailLoginFailed, 0};
    CameraConnectingDialog* dialog = updateWatch();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->handleButton(ui::UIDialog::DDB_Cancel, ui::UIEvent(), false));
    settleAnimations();
    EXPECT_FALSE(project.online);
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_EQ(updateWatch(), nullptr) << "released once the project is offline";
    EXPECT_TRUE(camera.users.empty());
}

TEST_F(CameraConnectingDialogTest, AStillImageOrAClearedProjectLeavesTheDialogAlone) {
    camera.status = {Status::Failed, Status::DetailLoginFailed, 0};
    CameraConnectingDialog* dialog = updateWatch();
    ASSERT_NE(dialog, nullptr);

    // The camera replaced by a still image: the dialog stays as it is until Cancel.
    camera.type = CaImageSource::TypeStill;
    camera.status = {Status::Connected, Status::DetailNone, 0};
    EXPECT_EQ(updateWatch(), dialog);
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_EQ(std::u16string(dialog->getStatusLabel()->getText().c_str()),
              englishText(ui::TextId::LoginFailedCheckUserNamePassword));

    // Cleared from the watch: Cancel only dismisses.
    CameraConnectionWatch::clearProject(watch);
    EXPECT_EQ(dialog->getProject(), nullptr);
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_TRUE(dialog->handleButton(ui::UIDialog::DDB_Cancel, ui::UIEvent(), false));
    settleAnimations();
    EXPECT_FALSE(dialog->isShowing());
    EXPECT_TRUE(project.online);
}

struct ConnectingGoldenCase {
    const char* language;
    const char* golden;
};

// The dialog under a view manager on a headless window, drawn with the application's text context.
class CameraConnectingDialogGoldensTest : public testing_support::WidgetViewGoldenTest,
                                          public ::testing::WithParamInterface<ConnectingGoldenCase> {
protected:
    UISize rootSize() const { return {800, 700}; }
    void SetUp() override {
        WidgetViewGoldenTest::SetUp();
        root = ui::makeSharedUIView("cacodg9-1#UIView", {0, 0}, rootSize());
        manager = std::make_unique<ui::UIViewManagerImpl>(root, UIRect{0, 0, 0, 0});
        manager->attach(nullptr, nullptr, &window);
    }
    void TearDown() override {
        manager.reset();
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
    void settleAnimations() {
        for (int i = 0; i < 200 && ui::UIAnimation::manager().needsUpdate(); ++i) {
            ui::UIAnimation::manager().advance(0.05f);
            root->updateLayout(false);
        }
    }

    testing_support::HeadlessWindow window;
    std::shared_ptr<ui::UIView> root;
    std::unique_ptr<ui::UIViewManagerImpl> manager;
};

TEST_P(CameraConnectingDialogGoldensTest, LoginFailed) {
    ui::chooseUiLanguage(GetParam().language, false);
    ScriptedCameraSource camera;
    camera.status = {Status::Failed, Status::DetailLoginFailed, 0};
    ScriptedProject project;
    project.source = &camera;
    CameraConnectionWatch* watch = CameraConnectionWatch::create(utils::defaultHeap());
    ASSERT_NE(watch, nullptr);
    CameraConnectionWatch::setProject(watch, &project);
    CameraConnectionWatch::update(watch);
    settleAnimations();
    ASSERT_NE(watch->getDialog(), nullptr);
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
    CameraConnectionWatch::destroy(watch);
    settleAnimations();
}

INSTANTIATE_TEST_SUITE_P(Languages, CameraConnectingDialogGoldensTest,
                         ::testing::Values(ConnectingGoldenCase{"en-US", "camera_connecting_dialog_en"},
                                           ConnectingGoldenCase{"xx-XX", "camera_connecting_dialog_xx"}));

} // namespace
