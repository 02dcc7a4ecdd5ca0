#pragma once
// The update dialog: the version in its title, the release note's description in the header band, the
// highlights as a document and an "Update" button that starts the download, after which a progress bar
// replaces the document. Cancel cancels the download and closes the dialog. The updater outlives it.
//
// Thread: main thread only.

#include "app/platform/autoupdater.h"
#include "ui/dialog.h"
#include "ui/ui_fwd.h"

#include <memory>

namespace app {

class AutoUpdaterDialog : public ui::UIDialog {
public:
    explicit AutoUpdaterDialog(AutoUpdater& updater);
    ~AutoUpdaterDialog() override;

    void onUnloadView() override {}
    void buildContent(ui::UIView& container) override;
    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    bool showsHelpButton() const override { return false; }

    // Before showing.
    void setUpdateInfo(const AutoUpdateInfo& info);
    // Progress 0 to 1 of the download (-1: unknown length): the document gives way to the progress panel.
    void onProgress(float progress);

    const std::shared_ptr<ui::UITextBox>& getDescription() const { return description_; }
    const std::shared_ptr<ui::UIDocumentView>& getHighlights() const { return highlights_; }
    const std::shared_ptr<ui::UIProgressBar>& getProgressBar() const { return progressBar_; }
    const std::shared_ptr<ui::UIView>& getProgressPanel() const { return progressPanel_; }

private:
    AutoUpdater* updater_;
    std::shared_ptr<ui::UITextBox> description_;
    std::shared_ptr<ui::UIDocumentView> highlights_;
    std::shared_ptr<ui::UIProgressBar> progressBar_;
    std::shared_ptr<ui::UIView> progressPanel_;
};

} // namespace app
