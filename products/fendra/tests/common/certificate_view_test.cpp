// The certificate view over a camera certificate of the test data (made once with Python's cryptography
// package: fixed validity 2026-03-01 to 2031-02-28, subject and issuer names): its texts, Accept calling the
// owner, a view without the button, a record without a certificate changing nothing, the fingerprint
// wrapped between its bytes only, and its view tree drawn in English and the layout-test language.

#include "common/certificate_view.h"

#include "support/view_golden_fixture.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/sheet_view.h"
#include "ui/text_context.h"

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

// The rows the fingerprint's label shows, as the glyphs' rows of its drawn layout.
std::vector<std::u16string> certViewFingerprintRows(UITextContext& context, const CertificateView& view) {
    std::vector<std::u16string> rows;
    for (const ui::SheetView::Cell& cell : view.getSheet()->getCells()) {
        auto* label = dynamic_cast<ui::UILabel*>(cell.view.get());
        if (label == nullptr || cell.column != 1 ||
            label->getText().c_str() != view.getFields().fingerprint) {
            continue;
        }
        const std::u16string text = label->getText().c_str();
        float top = -1;
        for (int i = 0; i < static_cast<int>(text.size()); ++i) {
            UIRect glyph;
            if (label->getTextLayout() == nullptr ||
                context.getGlyphPositions(label->getTextLayout(), i, 1, &glyph, 1) != 1) {
                return {};
            }
            if (rows.empty() || glyph.top > top) {
                rows.emplace_back();
                top = glyph.top;
            }
            rows.back() += text[static_cast<std::size_t>(i)];
        }
    }
    return rows;
}

// Wherever the fingerprint wraps, in a narrow and a wide view and in a short and a long language, each row
// holds whole bytes: every row but the last ends with a colon.
TEST_F(CertificateViewTest, TheFingerprintWrapsBetweenItsBytesOnly) {
    for (const char* language : {"en-US", "xx-XX"}) {
        ui::chooseUiLanguage(language, false);
        for (const float width : {360.0f, 600.0f, 1400.0f}) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(width));
            const UISize size{width, 460};
            auto host = ui::makeSharedUIView("certvt-5#UIView", {0, 0}, size);
            auto view =
                ui::makeSharedView<CertificateView>("certvt-6#CertificateView", math::vec2{0, 0}, size, true);
            host->addChild(view);
            view->setCertificate(kCertViewPattern, certViewRecord("192.168.1.40"));
            (void)renderViewTree(*host, size, 1);
            const std::vector<std::u16string> rows = certViewFingerprintRows(textContext(), *view);
            ASSERT_GE(rows.size(), 2u) << "the fingerprint wraps in a sheet of at most 400 units";
            std::u16string whole;
            for (std::size_t row = 0; row < rows.size(); ++row) {
                whole += rows[row];
                if (row + 1 < rows.size()) {
                    EXPECT_EQ(rows[row].back(), u':') << "row " << row << " of " << rows.size();
                }
            }
            EXPECT_EQ(whole, view->getFields().fingerprint);
        }
    }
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
