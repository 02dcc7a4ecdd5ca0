// The certificate view over a camera certificate of the test data (made once with Python's cryptography
// package: fixed validity 2026-03-01 to 2031-02-28, subject and issuer names): its texts, Accept calling the
// owner, a view without the button, a record without a certificate changing nothing, and its view tree
// drawn in English and the layout-test language.

#include "common/certificate_view.h"

#include "support/view_golden_fixture.h"
#include "ui/button.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

DeviceCertificateRecord certViewRecord(const char* address) {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/certificates/camera_lobby.der", std::ios::binary);
    DeviceCertificateRecord record;
    record.address = address;
    record.der.assign(std::istreambuf_iterator<char>(in), {});
    return record;
}

constexpr char16_t kCertViewPattern[] = u"dd.MM.yyyy";

class CertificateViewTest : public testing_support::WidgetViewGoldenTest {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

TEST_F(CertificateViewTest, ShowsTheCertificateAndAcceptCallsTheOwner) {
    auto view = ui::makeSharedView<CertificateView>("certvt-1#CertificateView", math::vec2{0, 0},
                                                    UISize{700, 500}, true);
    int accepted = 0;
    view->acceptHandler = [&accepted] { ++accepted; };
    DeviceCertificateRecord record = certViewRecord("https://192.168.1.40:8443/");
    ASSERT_FALSE(record.der.empty());
    view->setCertificate(kCertViewPattern, record);
    const CertificateFields& fields = view->getFields();
    EXPECT_EQ(fields.address, u"192.168.1.40:8443");
    EXPECT_EQ(fields.subject, u"camera-lobby-01.site.example");
    EXPECT_EQ(fields.issuer, u"Example Security Installations");
    EXPECT_EQ(fields.validity, u"01.03.2026 - 28.02.2031");
    EXPECT_EQ(fields.fingerprint, u"BB:A8:2E:BA:B7:BB:47:53:19:BD:B0:16:65:A2:01:AF:1C:0B:FD:32");

    ASSERT_TRUE(view->getAcceptButton());
    view->getAcceptButton()->onClicked(view->getAcceptButton().get(), ui::UIEvent());
    EXPECT_EQ(accepted, 1);

    // A record that has no certificate yet changes nothing.
    DeviceCertificateRecord none;
    none.state = kDeviceCertificateNotReceived;
    none.address = "10.0.0.1";
    view->setCertificate(kCertViewPattern, none);
    EXPECT_EQ(view->getFields().address, u"192.168.1.40:8443");
}

TEST_F(CertificateViewTest, WithoutTheAcceptButtonThereIsNoButtonRow) {
    auto view = ui::makeSharedView<CertificateView>("certvt-2#CertificateView", math::vec2{0, 0},
                                                    UISize{700, 500}, false);
    EXPECT_FALSE(view->getAcceptButton());
}

struct CertViewGoldenCase {
    const char* language;
    const char* golden;
};

class CertificateViewGoldensTest : public CertificateViewTest,
                                   public ::testing::WithParamInterface<CertViewGoldenCase> {};

TEST_P(CertificateViewGoldensTest, CertificateWithAccept) {
    ui::chooseUiLanguage(GetParam().language, false);
    const UISize size{700, 460};
    auto host = ui::makeSharedUIView("certvt-3#UIView", {0, 0}, size);
    host->setBackgroundColor({1, 1, 1, 1});
    auto view = ui::makeSharedView<CertificateView>("certvt-4#CertificateView", math::vec2{0, 0}, size, true);
    host->addChild(view);
    view->setCertificate(kCertViewPattern, certViewRecord("192.168.1.40"));
    expectViewGolden(*host, size, 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, CertificateViewGoldensTest,
                         ::testing::Values(CertViewGoldenCase{"en-US", "certificate_view_en"},
                                           CertViewGoldenCase{"xx-XX", "certificate_view_xx"}));

} // namespace
