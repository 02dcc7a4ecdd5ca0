// The update dialog shown through the real view manager and driven through its event dispatch: "Update"
// starts the download and stays open, a package that cannot be created enables it again, progress swaps the
// highlights for the progress panel, Cancel cancels the download and closes; and its view tree drawn in
// English and the layout-test language.

#include "app/platform/autoupdater_dialog.h"

#include "support/managed_view_golden_fixture.h"
#include "support/view_golden_fixture.h"
#include "support/view_manager_fixture.h"
#include "ui/animation.h"
#include "ui/button.h"
#include "ui/document_view.h"
#include "ui/localized_strings.h"
#include "ui/progress_bar.h"
#include "ui/text_box.h"
#include "ui/text_context_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Counts the dialog's calls; startUpdate answers `starts`.
class UpdDlgFakeUpdater final : public app::AutoUpdater {
public:
    bool checkNow(app::UpdateCheckMode) override { return true; }
    bool isBusy() override { return false; }
    bool startUpdate() override { return ++startCalls, starts; }
    bool cancelDownload() override { return ++cancelCalls, true; }
    void onCheckUpdateTimer() override {}
    void confirmAlert(app::UpdateAlert) override {}
    bool install() override { return false; }
    app::AutoUpdateInfo getUpdateInfo() const override { return {}; }
    void setUI(app::AutoUpdaterUI*) override {}

    bool starts = true;
    int startCalls = 0;
    int cancelCalls = 0;
};

app::AutoUpdateInfo updDlgInfo(std::vector<std::u16string> highlights) {
    app::AutoUpdateInfo info;
    info.version = u"3.2.0.14";
    info.description = u"Faster discovery and a clearer network check.";
    info.highlights = std::move(highlights);
    return info;
}

class AutoUpdaterDialogTest : public testing_support::ViewManagerFixture {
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
    // As the window sends a key: a second dispatch when no view took the first.
    void pressKey(ui::UIKeyCode code) {
        if (!key(ui::UET_KeyDown, code)) {
            key(ui::UET_KeyDownUnhandled, code);
        }
    }
    UpdDlgFakeUpdater updater;
};

TEST_F(AutoUpdaterDialogTest, UpdateStartsTheDownloadAndCancelStopsItAndCloses) {
    auto dialog = std::make_shared<app::AutoUpdaterDialog>(updater);
    dialog->setUpdateInfo(updDlgInfo({u" Quicker scans", u"Network", u""}));
    dialog->show(false);
    settleAnimations();
    const auto lang = ui::getCurrentLanguage();
    EXPECT_EQ(std::u16string(dialog->getTitle().c_str()),
              std::u16string(ui::localized(ui::TextId::UpdateTitle, lang)) + u" 3.2.0.14");
    const auto ok = dialog->getButton(ui::UIDialog::DDB_OK);
    EXPECT_EQ(std::u16string(ok->getText().c_str()), ui::localized(ui::TextId::UpdateButton, lang));
    EXPECT_FALSE(dialog->getHighlights()->isHidden());
    EXPECT_TRUE(dialog->getProgressPanel()->isHidden());

    click(*ok);
    EXPECT_EQ(updater.startCalls, 1);
    EXPECT_TRUE(dialog->isShowing());
    EXPECT_FALSE(ok->isEnabled());

    dialog->onProgress(0.25f);
    EXPECT_TRUE(dialog->getHighlights()->isHidden());
    EXPECT_FALSE(dialog->getProgressPanel()->isHidden());
    EXPECT_FLOAT_EQ(dialog->getProgressBar()->getProgress(), 0.25f);

    click(*dialog->getButton(ui::UIDialog::DDB_Cancel));
    EXPECT_EQ(updater.cancelCalls, 1);
    EXPECT_FALSE(dialog->isShowing());
}

TEST_F(AutoUpdaterDialogTest, APackageThatCannotBeCreatedEnablesUpdateAgainAtOnce) {
    updater.starts = false;
    auto dialog = std::make_shared<app::AutoUpdaterDialog>(updater);
    dialog->setUpdateInfo(updDlgInfo({}));
    dialog->show(false);
    settleAnimations();
    EXPECT_TRUE(dialog->getHighlights()->isHidden()); // no highlights: only the header band's text
    pressKey(ui::UIKeyCode::Enter);
    settleAnimations();
    EXPECT_EQ(updater.startCalls, 1);
    EXPECT_TRUE(dialog->getButton(ui::UIDialog::DDB_OK)->isEnabled());
    EXPECT_TRUE(dialog->isShowing());
    pressKey(ui::UIKeyCode::Escape);
    settleAnimations();
    EXPECT_EQ(updater.cancelCalls, 1);
    EXPECT_FALSE(dialog->isShowing());
}

struct UpdDlgGoldenCase {
    const char* language;
    const char* golden;
};

class AutoUpdaterDialogGoldensTest : public testing_support::ManagedViewGoldenTest,
                                     public ::testing::WithParamInterface<UpdDlgGoldenCase> {
protected:
    UISize rootSize() const override { return {600, 550}; }
    UpdDlgFakeUpdater updater;
};

TEST_P(AutoUpdaterDialogGoldensTest, ReleaseNotesWithHighlights) {
    ui::chooseUiLanguage(GetParam().language, false);
    auto dialog = std::make_shared<app::AutoUpdaterDialog>(updater);
    dialog->setUpdateInfo(updDlgInfo({u"Discovery", u" Quicker scans of large networks", u" Fewer retries"}));
    dialog->show(false);
    settleAnimations();
    expectViewGolden(*root, rootSize(), 1, GetParam().golden);
    dialog->dismiss();
}

INSTANTIATE_TEST_SUITE_P(Languages, AutoUpdaterDialogGoldensTest,
                         ::testing::Values(UpdDlgGoldenCase{"en-US", "autoupdater_dialog_en"},
                                           UpdDlgGoldenCase{"xx-XX", "autoupdater_dialog_xx"}));

} // namespace
