// The accept-certificate overlay over a camera certificate of the test data: its texts with the validity in
// the locale's pattern for day, month and four-digit year, Accept calling the installed action (and nothing
// without one), the shared date pattern given back when the overlay goes, and goldens in English and the
// layout-test language.

#include "devicemanagement/configuration/overlay_view_accept_certificate.h"

#include "certificates/certificate_fields.h"
#include "common/certificate_view.h"
#include "support/view_golden_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/date_format.h"
#include "ui/localized_strings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

DeviceCertificateRecord acceptCertRecord() {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/certificates/camera_lobby.der", std::ios::binary);
    DeviceCertificateRecord record;
    record.address = "https://192.168.1.40:443/";
    record.der.assign(std::istreambuf_iterator<char>(in), {});
    return record;
}

struct AcceptCertCase {
    const char* language;
    const char* golden;
};

class OverlayViewAcceptCertificateTest : public testing_support::WidgetViewGoldenTest,
                                         public ::testing::WithParamInterface<AcceptCertCase> {
protected:
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        ui::chooseUiLanguage("en-US", false);
    }
};

TEST_F(OverlayViewAcceptCertificateTest, ShowsTheCertificateInTheLocalesDatesAndAcceptRunsTheAction) {
    const size_t patternsBefore = ui::localizedDatePatternCount();
    {
        auto overlay = ui::makeSharedView<OverlayViewAcceptCertificate>(
            "ovlcet-1#OverlayViewAcceptCertificate", math::vec2{0, 0}, UISize{600, 500},
            OverlayViewAcceptCertificate::kDetailCode);
        EXPECT_EQ(overlay->getDetailCode(), 7);
        const DeviceCertificateRecord record = acceptCertRecord();
        ASSERT_FALSE(record.der.empty());
        overlay->setCertificate(record);
        const CertificateFields& fields = overlay->certificateView().getFields();
        EXPECT_EQ(fields.address, u"192.168.1.40");
        EXPECT_EQ(fields.subject, u"camera-lobby-01.site.example");
        // The locale's own order of day, month and four-digit year.
        char16_t pattern[64];
        size_t capacity = 64;
        ASSERT_TRUE(ui::buildLocalizedDatePattern(u"dd.MM.yyyy", pattern, capacity));
        CertificateFields expected;
        ASSERT_TRUE(fillCertificateFields(expected, record, std::u16string_view(pattern, capacity)));
        EXPECT_EQ(fields.validity, expected.validity);
        EXPECT_NE(fields.validity.find(u"2031"), std::u16string::npos);

        // Without an installed action the button does nothing; with one, each press runs it once.
        ui::UIButton* accept = overlay->certificateView().getAcceptButton().get();
        ASSERT_NE(accept, nullptr);
        accept->onClicked(accept, ui::UIEvent());
        int accepted = 0;
        overlay->onAction = [&accepted] { ++accepted; };
        accept->onClicked(accept, ui::UIEvent());
        EXPECT_EQ(accepted, 1);
    }
    EXPECT_EQ(ui::localizedDatePatternCount(), patternsBefore);
}

TEST_P(OverlayViewAcceptCertificateTest, Golden) {
    ui::chooseUiLanguage(GetParam().language, false);
    constexpr UISize kSize{560, 480};
    auto overlay = ui::makeSharedView<OverlayViewAcceptCertificate>(
        "ovlcet-2#OverlayViewAcceptCertificate", math::vec2{0, 0}, kSize,
        OverlayViewAcceptCertificate::kDetailCode);
    overlay->setBackgroundColor({1, 1, 1, 1});
    DeviceCertificateRecord record = acceptCertRecord();
    record.address = "https://192.168.1.40:8443/";
    overlay->setCertificate(record);
    ui::UIAnimation::manager().stopAllAnimations();
    expectViewGolden(*overlay, kSize, 1, GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Languages, OverlayViewAcceptCertificateTest,
                         ::testing::Values(AcceptCertCase{"en-US", "overlay_accept_certificate_en"},
                                           AcceptCertCase{"xx-XX", "overlay_accept_certificate_xx"}));

} // namespace
