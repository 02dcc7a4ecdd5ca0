#pragma once

#include "fendra_fwd.h"
#include "projectconfiguration/cloud_project_settings_view_controller.h"
#include "projects/project.h"
#include "ui/dialog.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>

// The dialog in which the user of an open project switches its Dropbox synchronisation on or off, watches
// the synchronisation (synchronised files, errors), opens the list of its cloud errors, opens the project's
// Dropbox page to share it and, when the synchronisation is stuck, deletes the local copy to download it
// again. It never talks to Dropbox: it changes the project's requested storage and saves the project
// through the projects manager, posts and observes notifications and reads the account and error lists.
//
// Main thread only.

class CloudProjectSettingsDialog final : public ui::UIDialog {
public:
    // Throws std::invalid_argument without an error list.
    CloudProjectSettingsDialog(project::Project& project, const CloudProjectSettingsContext& context);
    ~CloudProjectSettingsDialog() override;

    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void prepareToShow() override;
    void updateNavigationBar(ui::UIViewController* controller) override;

    const std::shared_ptr<CloudProjectSettingsViewController>& getSettingsPage() const { return page_; }
    const std::shared_ptr<CloudErrorViewController>& getErrorList() const { return errorList_; }

    // A row button of the error list: the entry's index in the error list.
    utils::FixedFunction<void(std::int32_t)> onAction;
    // The user asked to delete the local copy and download the project again; the dialog has closed.
    utils::FixedFunction<void()> onRedownload;

private:
    void onPageEvent(int event);

    project::Project& project_;
    CloudProjectSettingsContext context_;
    std::shared_ptr<CloudProjectSettingsViewController> page_;
    std::shared_ptr<CloudErrorViewController> errorList_;
    std::shared_ptr<ui::UITextBox> header_;
};
