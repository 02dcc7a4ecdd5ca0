#include "app/platform/autoupdater_screens.h"

#include "app/platform/autoupdater_dialog.h"
#include "ui/alert_dialog.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/view_manager.h"
#include "utils/string.h"

#include <string>

namespace app {

namespace {} // namespace

AutoUpdaterScreens::AutoUpdaterScreens() = default;

AutoUpdaterScreens::~AutoUpdaterScreens() {
    // The updater goes with the screens: nothing may call it from a dialog that outlives them.
    for (ui::UIDialog* dialog :
         {static_cast<ui::UIDialog*>(dialog_.get()), static_cast<ui::UIDialog*>(alert_.get())}) {
        if (dialog != nullptr) {
            dialog->okHandler = {};
            dialog->cancelHandler = {};
            dialog->dismiss();
        }
    }
}

void AutoUpdaterScreens::showUpdateDialog(AutoUpdater& updater, const AutoUpdateInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    // A dialog of an earlier offer that was cancelled is gone from the screen by now.
    dialog_ = std::make_shared<AutoUpdaterDialog>(updater);
    dialog_->setUpdateInfo(info);
    dialog_->show(false);
}

void AutoUpdaterScreens::showDownloadProgress(float progress) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (dialog_ && dialog_->isShowing()) {
        dialog_->onProgress(progress);
    }
}

void AutoUpdaterScreens::showAlert(AutoUpdater& updater, UpdateAlert alert) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const UpdateAlertContent content = getUpdateAlertContent(alert);
    auto shown = std::make_shared<ui::UIAlertDialog>(
        ui::localized(content.titleId), ui::localized(content.messageId),
        static_cast<std::uint32_t>(content.buttons), content.alertKind, ui::UIDialog::kCheckboxNone);
    if (content.okTitleId) {
        shown->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(*content.okTitleId));
    }
    AutoUpdater* target = &updater;
    shown->okHandler = [target, alert](ui::UIDialog* dialog, const ui::UIEvent&) {
        target->confirmAlert(alert);
        dialog->dismiss();
    };
    alert_ = shown;
    shown->show(false);
}

void AutoUpdaterScreens::postNotification(const char* text, std::int32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ui::UIViewManager* manager = ui::getUIViewManager();
    ui::IUINotificationCenter* centre = manager != nullptr ? manager->getNotificationCenter() : nullptr;
    if (centre == nullptr || text == nullptr) {
        return;
    }
    std::u16string wide(std::char_traits<char>::length(text) + 1, u'\0');
    utils::utf8ToUtf16(text, wide.data(), static_cast<int>(wide.size()));
    centre->showNotification(wide.c_str(), kind, -1);
}

std::shared_ptr<AutoUpdaterDialog> AutoUpdaterScreens::getDialog() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return dialog_ && dialog_->isShowing() ? dialog_ : nullptr;
}

std::shared_ptr<ui::UIAlertDialog> AutoUpdaterScreens::getAlert() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return alert_ && alert_->isShowing() ? alert_ : nullptr;
}

} // namespace app
