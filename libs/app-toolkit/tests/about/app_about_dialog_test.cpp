// The about dialog shown through the real view manager and driven through its event dispatch: information
// mode with one document, acceptance mode paging from the licence to the data-protection notice and
// accepting only with the toggle on; and its view tree drawn in English and the layout-test language.

#include "app/about/app_about_dialog.h"

#include "io/io_manager_linux.h"
#include "support/managed_view_golden_fixture.h"
#include "support/temp_folder.h"
#include "support/view_golden_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/drop_down_list.h"
#include "ui/legacy_toggle_button.h"
#include "ui/localized_strings.h"
#include "ui/text_context_provider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// A folder of legal documents with the imprint, the licence and the data-protection notice.
class AboutDlgDocuments {
public:
    AboutDlgDocuments()
        : overrides_{folder_.path().c_str(), nullptr},
          io_(utils::defaultHeap(), "kelvaratest", "Kelvara Test", &overrides_) {
        const std::filesystem::path root(folder_.path());
        std::filesystem::create_directories(root / "legal-common");
        write(root / "legal-common/imprint.md", u"# Kelvara\n\nKelvara commissions IP cameras on site.\n");
        write(root / "legal-common/eula.md", u"# Licence\n\n- Use it to commission cameras.\n");
        write(root / "legal-common/data_policy.md", u"# Data protection\n\nNothing leaves the site.\n");
        makeLegalDocumentsConfig(&config_, nullptr);
        config_.location = io::kLocationApplicationData; // the temporary folder
        AboutInfo about;
        const std::u16string title = u"Kelvara";
        title.copy(about.title, title.size());
        about.version[0] = 3;
        about.version[1] = 1;
        about.version[2] = 7; // stored fourth
        about.version[3] = 2;
        documents.init(&io_, &about, config_);
    }
    LegalDocuments documents;

private:
    static void write(const std::filesystem::path& path, const std::u16string& text) {
        std::ofstream out(path, std::ios::binary);
        out.put(static_cast<char>(0xFF));
        out.put(static_cast<char>(0xFE));
        for (char16_t unit : text) {
            out.put(static_cast<char>(unit & 0xFF));
            out.put(static_cast<char>(unit >> 8));
        }
    }
    testing_support::TempFolder folder_;
    io::IOManagerOverrides overrides_;
    io::IOManagerLinux io_;
    LegalDocumentsConfig config_;
};

class AppAboutDialogTest : public testing_support::ViewManagerFixture {
protected:
    void click(ui::UIView& view) {
        root->updateLayout(false);
        const UIRect frame = view.getWindowFrame();
        const auto x = static_cast<int16_t>((frame.left + frame.right) / 2);
        const auto y = static_cast<int16_t>((frame.top + frame.bottom) / 2);
        press(x, y);
        release(x, y);
        settleAnimations();
    }
    std::u16string okTitle(const app::AppAboutDialog& dialog) {
        return dialog.getButton(ui::UIDialog::DDB_OK)->getText().c_str();
    }

    AboutDlgDocuments docs;
};

TEST_F(AppAboutDialogTest, InformationModeWithOneDocumentShowsItDirectlyAndCloses) {
    auto dialog =
        std::make_shared<app::AppAboutDialog>(docs.documents, app::AboutDialogMode::Information, 600);
    dialog->setDocumentEnabled(LDK_Imprint, true);
    dialog->show(false);
    settleAnimations();
    EXPECT_TRUE(dialog->getDocumentList()->getParent()->isHidden());
    EXPECT_EQ(dialog->getFlow().getShownKind(), LDK_Imprint);
    EXPECT_EQ(okTitle(*dialog), ui::localized(ui::TextId::Close));
    EXPECT_EQ(std::u16string(dialog->getVersionLabel()->getText().c_str()),
              std::u16string(u"Kelvara\n") + ui::localized(ui::TextId::Version) + u" 3.1.2.7");
    EXPECT_EQ(dialog->getAcceptanceToggle(), nullptr);
    // The version is a text: Tab goes round the dialog without stopping on it.
    for (int strike = 0; strike < 6; ++strike) {
        key(ui::UET_KeyDown, ui::UIKeyCode::Tab);
        key(ui::UET_KeyUp, ui::UIKeyCode::Tab);
        EXPECT_NE(manager->getFirstResponder(), dialog->getVersionLabel().get()) << "Tab " << strike;
    }

    key(ui::UET_KeyDown, ui::UIKeyCode::Escape); // Escape never closes it
    settleAnimations();
    EXPECT_TRUE(dialog->isShowing());
    click(*dialog->getButton(ui::UIDialog::DDB_OK));
    EXPECT_FALSE(dialog->isShowing());
}

TEST_F(AppAboutDialogTest, AcceptancePagesToTheLastDocumentAndAcceptsOnlyWithTheToggleOn) {
    auto dialog =
        std::make_shared<app::AppAboutDialog>(docs.documents, app::AboutDialogMode::Acceptance, 600);
    dialog->setDocumentEnabled(LDK_Eula, true);
    dialog->setDocumentEnabled(LDK_DataPolicy, true);
    int accepted = 0;
    dialog->okHandler = [&accepted](ui::UIDialog*, const ui::UIEvent&) { ++accepted; };
    dialog->show(false);
    settleAnimations();
    EXPECT_FALSE(dialog->getDocumentList()->getParent()->isHidden());
    EXPECT_EQ(dialog->getDocumentList()->getItemCount(), 2);
    EXPECT_EQ(dialog->getFlow().getShownKind(), LDK_Eula);
    EXPECT_EQ(okTitle(*dialog), ui::localized(ui::TextId::Next));
    EXPECT_TRUE(dialog->getAcceptanceRow()->isHidden());

    click(*dialog->getButton(ui::UIDialog::DDB_OK)); // "Next"
    EXPECT_EQ(dialog->getFlow().getShownKind(), LDK_DataPolicy);
    EXPECT_EQ(dialog->getDocumentList()->getSelectedItem()->getViewTag(), LDK_DataPolicy);
    EXPECT_EQ(okTitle(*dialog), ui::localized(ui::TextId::Accept));
    EXPECT_FALSE(dialog->getAcceptanceRow()->isHidden());
    EXPECT_EQ(accepted, 0);

    click(*dialog->getButton(ui::UIDialog::DDB_OK)); // "Accept" with the toggle off: the hint, no accept
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(dialog->isShowing());

    click(*dialog->getAcceptanceToggle());
    ASSERT_TRUE(dialog->isCheckboxChecked());
    click(*dialog->getButton(ui::UIDialog::DDB_OK));
    EXPECT_EQ(accepted, 1);
    dialog->dismiss();
    settleAnimations();
}

// The sentence stands right beside its toggle, and a click on the sentence ticks the toggle as a click on
// the toggle does, in acceptance mode and with a custom text.
TEST_F(AppAboutDialogTest, TheAcceptanceSentenceSitsBesideItsToggleAndTicksIt) {
    for (const bool acceptance : {true, false}) {
        SCOPED_TRACE(acceptance);
        auto dialog = std::make_shared<app::AppAboutDialog>(
            docs.documents, acceptance ? app::AboutDialogMode::Acceptance : app::AboutDialogMode::Information,
            600);
        dialog->setDocumentEnabled(LDK_Eula, true);
        dialog->setDocumentEnabled(LDK_DataPolicy, true);
        if (!acceptance) {
            dialog->setCheckboxText(u"Do not show again");
        }
        dialog->show(false);
        dialog->showDocument(LDK_DataPolicy);
        settleAnimations();
        ASSERT_FALSE(dialog->getAcceptanceRow()->isHidden());
        ui::UIView* sentence = nullptr;
        for (const ui::UIView::ChildEntry& entry : dialog->getAcceptanceRow()->getChildren()) {
            if (entry.view != nullptr && std::string(entry.view->getIdentifier()) == "appabo0-5#UILabel") {
                sentence = entry.view.get();
            }
        }
        ASSERT_NE(sentence, nullptr);
        root->updateLayout(false);
        const UIRect toggle = dialog->getAcceptanceToggle()->getWindowFrame();
        const UIRect text = sentence->getWindowFrame();
        EXPECT_NEAR(text.left - toggle.right, 10.0f, 0.5f) << "the layouter's spacing, no more";
        EXPECT_NEAR(text.right, dialog->getAcceptanceRow()->getWindowFrame().right, 0.5f)
            << "it takes the rest";

        const bool before = dialog->isCheckboxChecked();
        click(*sentence);
        EXPECT_NE(dialog->isCheckboxChecked(), before);
        click(*sentence);
        EXPECT_EQ(dialog->isCheckboxChecked(), before);
        dialog->dismiss();
        settleAnimations();
    }
}

TEST_F(AppAboutDialogTest, ACustomToggleTextShowsTheRowInInformationModeWithoutBlockingClose) {
    auto dialog =
        std::make_shared<app::AppAboutDialog>(docs.documents, app::AboutDialogMode::Information, 500);
    dialog->setDocumentEnabled(LDK_WhatsNew, true); // no file: nothing listed, OK keeps its first title
    dialog->setDocumentEnabled(LDK_Imprint, true);
    dialog->setCheckboxText(u"Do not show again");
    dialog->setCheckboxChecked(true);
    dialog->show(false);
    settleAnimations();
    EXPECT_EQ(dialog->getDocumentList()->getItemCount(), 1);
    EXPECT_FALSE(dialog->getAcceptanceRow()->isHidden());
    EXPECT_TRUE(dialog->isCheckboxChecked());
    EXPECT_DEATH(dialog->setCheckboxText(u"late"), "isViewLoaded");
    click(*dialog->getAcceptanceToggle());
    EXPECT_FALSE(dialog->isCheckboxChecked());
    click(*dialog->getButton(ui::UIDialog::DDB_OK));
    EXPECT_FALSE(dialog->isShowing());
}

struct AboutDlgGoldenCase {
    const char* language;
    const char* golden;
};

class AppAboutDialogGoldensTest : public testing_support::ManagedViewGoldenTest,
                                  public ::testing::WithParamInterface<AboutDlgGoldenCase> {
protected:
    UISize rootSize() const override { return {600, 700}; }
};

TEST_P(AppAboutDialogGoldensTest, AcceptanceOnTheLastDocument) {
    ui::chooseUiLanguage(GetParam().language, false);
    AboutDlgDocuments docs;
    auto dialog =
        std::make_shared<app::AppAboutDialog>(docs.documents, app::AboutDialogMode::Acceptance, 600);
    dialog->setDocumentEnabled(LDK_Eula, true);
    dialog->setDocumentEnabled(LDK_DataPolicy, true);
    dialog->show(false);
    dialog->showDocument(LDK_DataPolicy);
    settleAnimations();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
    dialog->dismiss();
}

INSTANTIATE_TEST_SUITE_P(Languages, AppAboutDialogGoldensTest,
                         ::testing::Values(AboutDlgGoldenCase{"en-US", "app_about_dialog_en"},
                                           AboutDlgGoldenCase{"xx-XX", "app_about_dialog_xx"}));

} // namespace
