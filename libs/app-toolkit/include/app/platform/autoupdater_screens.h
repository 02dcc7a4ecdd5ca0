#pragma once
// The screens of the automatic updater: the update dialog, filled from the update information and shown
// above the current screen, the download progress in it, the alerts with their Retry and Install now
// buttons, and the diagnostic texts in the notification centre. The updater decides when each appears.
//
// Thread: main thread only.

#include "app/app_fwd.h"
#include "app/platform/autoupdater.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"

#include <memory>

namespace app {

class AutoUpdaterScreens final : public AutoUpdaterUI {
public:
    AutoUpdaterScreens();
    ~AutoUpdaterScreens() override;

    void showUpdateDialog(AutoUpdater& updater, const AutoUpdateInfo& info) override;
    void showDownloadProgress(float progress) override;
    void showAlert(AutoUpdater& updater, UpdateAlert alert) override;
    void postNotification(const char* text, std::int32_t kind) override;

    // The update dialog while it is shown; null otherwise.
    std::shared_ptr<AutoUpdaterDialog> getDialog() const;
    // The alert shown last while it is shown; null otherwise.
    std::shared_ptr<ui::UIAlertDialog> getAlert() const;

private:
    std::shared_ptr<AutoUpdaterDialog> dialog_;
    std::shared_ptr<ui::UIAlertDialog> alert_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace app
