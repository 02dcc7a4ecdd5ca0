// Dialogs, the side navigation and the lightbox drawn headless in English and in the layout-test language at
// scale 1 and 2, compared with goldens: an information alert with OK, a warning alert with OK and Cancel,
// an error alert with Cancel only, the sign-in dialog, the side navigation slid in over its host, and a
// lightbox on its second page of three.

#include "support/fake_view_manager.h"
#include "support/view_golden_fixture.h"
#include "ui/alert_dialog.h"
#include "ui/animation.h"
#include "ui/authentication_dialog.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/icon_glyphs.h"
#include "ui/image_view.h"
#include "ui/label.h"
#include "ui/lightbox.h"
#include "ui/localized_strings.h"
#include "ui/side_navigation.h"
#include "ui/text_box.h"
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ui {
namespace {

struct DialogGoldenCase {
    int language;
    float scale;
    const char* suffix;
};

class DialogGoldensTest : public testing_support::WidgetViewGoldenTest,
                          public ::testing::WithParamInterface<DialogGoldenCase> {
protected:
    void SetUp() override {
        WidgetViewGoldenTest::SetUp();
        // The dialogs' own texts in the language of the case.
        chooseUiLanguage(getLanguageCode(GetParam().language), false);
    }
    void TearDown() override {
        WidgetViewGoldenTest::TearDown();
        chooseUiLanguage(getLanguageCode(kReferenceLanguage), false);
    }
    const char16_t* text(TextId id) const { return localized(id, GetParam().language); }
    std::string golden(const char* name) const { return std::string(name) + "_" + GetParam().suffix; }
    // The dialog's view as it is built for showing, alone on a host of its size.
    testing_support::Pixels drawDialog(UIDialog& dialog, const char* name) {
        dialog.prepareToShow();
        const UISize size = dialog.getDialogSize();
        auto host = makeSharedUIView("dialgo9-1#UIView", {0, 0}, size);
        host->addChild(dialog.getView());
        return expectViewGolden(*host, size, GetParam().scale, golden(name).c_str());
    }
    static void settle(UIView& root) {
        for (int i = 0; i < 100 && UIAnimation::manager().needsUpdate(); ++i) {
            UIAnimation::manager().advance(0.05f);
            root.updateLayout(false);
        }
    }
};

TEST_P(DialogGoldensTest, InformationAlertWithOk) {
    testing_support::FakeViewManager manager;
    UIAlertDialog alert(text(TextId::Information), text(TextId::DeleteAllCalibrationElements),
                        UIDialog::kButtonOk, UIAlertDialog::kInformation, UIDialog::kCheckboxNone);
    drawDialog(alert, "alert_info_ok");
    EXPECT_EQ(alert.getHeaderBand()->getParent(), alert.getView().get());
    const auto ok = alert.getButton(UIDialog::DDB_OK);
    EXPECT_LE(ok->getPosition().x + ok->getSize().width, alert.getDialogSize().width);
    EXPECT_GE(alert.getDialogSize().height, 281);
}

TEST_P(DialogGoldensTest, WarningAlertWithOkAndCancel) {
    testing_support::FakeViewManager manager;
    UIAlertDialog alert(text(TextId::Warning), text(TextId::ProjectFileShallImportedDoWantLeaveProject),
                        UIDialog::kButtonOk | UIDialog::kButtonCancel, UIAlertDialog::kWarning,
                        UIDialog::kCheckboxNone);
    drawDialog(alert, "alert_warning_okcancel");
    const auto ok = alert.getButton(UIDialog::DDB_OK);
    const auto cancel = alert.getButton(UIDialog::DDB_Cancel);
    EXPECT_LT(ok->getPosition().x + ok->getSize().width, cancel->getPosition().x);
    EXPECT_GE(ok->getPosition().x, 0);
}

TEST_P(DialogGoldensTest, ErrorAlertWithCancelOnly) {
    testing_support::FakeViewManager manager;
    UIAlertDialog alert(nullptr, text(TextId::DeleteAllCalibrationElements), UIDialog::kButtonCancel,
                        UIAlertDialog::kError, UIDialog::kCheckboxNone);
    drawDialog(alert, "alert_error_cancel");
    EXPECT_EQ(alert.getButton(UIDialog::DDB_OK), nullptr);
}

TEST_P(DialogGoldensTest, SignInDialog) {
    testing_support::FakeViewManager manager;
    auto dialog = std::make_shared<UIAuthenticationDialog>();
    dialog->setUserName(text(TextId::UserName));
    dialog->passwordField->setText(u"secret", false);
    drawDialog(*dialog, "authentication");
    EXPECT_GT(dialog->passwordField->getSize().width, 100);
}

TEST_P(DialogGoldensTest, SideNavigationSlidIn) {
    testing_support::FakeViewManager manager;
    constexpr UISize kSize{480, 600};
    auto host = makeSharedUIView("dialgo9-2#UIView", {0, 0}, kSize);
    host->setBackgroundColor({0.2f, 0.5f, 0.3f, 1});
    SideNavigationPresenter presenter;
    auto make = [this](TextId title, std::uint32_t icon, int id) {
        SideNavigationItem item;
        item.title = text(title);
        item.glyph = getIconGlyph(icon);
        item.id = id;
        return item;
    };
    presenter.setPrimaryItems({make(TextId::Projects, 120, 1), make(TextId::Settings, 121, 2)});
    presenter.setSecondaryItems({make(TextId::Help, 60, 3)});
    presenter.setItemEnabled(2, false);
    presenter.setHostView(host);
    presenter.show(true, true);
    settle(*host);
    ASSERT_TRUE(presenter.isShown());
    expectViewGolden(*host, kSize, GetParam().scale, golden("side_navigation").c_str());
}

TEST_P(DialogGoldensTest, LightboxOnItsSecondPage) {
    testing_support::FakeViewManager manager;
    constexpr UISize kSize{600, 400};
    auto host = makeSharedUIView("dialgo9-3#UIView", {0, 0}, kSize);
    auto lightbox = std::make_shared<Lightbox>();
    lightbox->setTitle(text(TextId::Projects));
    const UIColor colours[] = {{0.8f, 0.3f, 0.2f, 1}, {0.2f, 0.4f, 0.8f, 1}, {0.3f, 0.7f, 0.3f, 1}};
    for (const UIColor& colour : colours) {
        auto page = makeSharedUIView("dialgo9-4#UIView", {0, 0}, {100, 100});
        page->setBackgroundColor(colour);
        lightbox->addPage(page);
    }
    lightbox->showInView(*host, nullptr);
    settle(*host);
    lightbox->showNext();
    settle(*host);
    ASSERT_EQ(lightbox->getCurrentPage(), 1);
    expectViewGolden(*host, kSize, GetParam().scale, golden("lightbox").c_str());
    EXPECT_FALSE(lightbox->getPreviousButton()->isHidden());
    EXPECT_FALSE(lightbox->getNextButton()->isHidden());
    lightbox->hideAndUnload();
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogGoldensTest,
                         ::testing::Values(DialogGoldenCase{kReferenceLanguage, 1, "en_1x"},
                                           DialogGoldenCase{kReferenceLanguage, 2, "en_2x"},
                                           DialogGoldenCase{kLayoutTestLanguage, 1, "long_1x"},
                                           DialogGoldenCase{kLayoutTestLanguage, 2, "long_2x"}));

} // namespace
} // namespace ui
