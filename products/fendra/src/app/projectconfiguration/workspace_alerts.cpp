#include "projectconfiguration/workspace_alerts.h"

#include "model/device_data.h"
#include "model/project_model.h"
#include "ui/alert_dialog.h"
#include "ui/authentication_dialog.h"
#include "ui/localized_strings.h"
#include "ui/notification_center.h"
#include "ui/text_field.h"
#include "ui/view_manager.h"
#include "utils/unicode.h"
#include "utils/wformat.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::u16string wsAlertFormat(ui::TextId id, const char16_t* text, std::int32_t value, bool isText) {
    char16_t buffer[544] = {};
    if (isText) {
        utils::formatWideString(buffer, 544, ui::localized(id), text);
    } else {
        utils::formatWideString(buffer, 256, ui::localized(id), value);
    }
    return buffer;
}

} // namespace

std::function<void(ui::UIDialog*, const ui::UIEvent&)>
WorkspaceAlerts::cancelHandler(utils::AliveFlag::Watch alive, std::function<void()> action) {
    return [alive = std::move(alive), action = std::move(action)](ui::UIDialog*, const ui::UIEvent&) {
        if (alive.alive() && action) {
            action();
        }
    };
}

WorkspaceAlerts::WorkspaceAlerts(model::ProjectModel& model, const AppServices& services,
                                 utils::AliveFlag::Watch alive, Hooks hooks)
    : model_(model), services_(services), alive_(std::move(alive)), hooks_(std::move(hooks)) {}

void WorkspaceAlerts::showAlert(const char16_t* title, const char16_t* message, std::uint32_t buttons,
                                int kind, std::function<void()> onOk, std::function<void()> onCancel) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto alert =
        std::make_shared<ui::UIAlertDialog>(title, message, buttons, kind, ui::UIDialog::kCheckboxNone);
    const utils::AliveFlag::Watch alive = alive_;
    alert->okHandler = [alive, onOk](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (alive.alive() && onOk) {
            onOk();
        }
    };
    alert->cancelHandler = cancelHandler(alive, std::move(onCancel));
    alert->show(false);
}

void WorkspaceAlerts::showNotification(const char16_t* text) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (services_.showNotice) {
        services_.showNotice(text, ui::IUINotificationCenter::kDefaultDuration, 2);
        return;
    }
    ui::UIViewManager* manager = ui::getUIViewManager();
    if (ui::IUINotificationCenter* center = manager != nullptr ? manager->getNotificationCenter() : nullptr) {
        center->showNotification(text, 2, -1);
    }
}

void WorkspaceAlerts::showDuplicateAlert(const std::uint8_t* mac) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::uint8_t copy[6];
    std::memcpy(copy, mac, sizeof copy);
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::Attention), ui::localized(ui::TextId::CameraMacAddressAlreadyUsed),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::ShowCameraWs));
    const utils::AliveFlag::Watch alive = alive_;
    alert->okHandler = [this, alive, copy](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (!alive.alive()) {
            return;
        }
        if (model::DeviceData* device = model_.findDeviceByMac(copy, model::DCV_StoredValue)) {
            hooks_.showDeviceList();
            model_.selectDevice(device);
        }
    };
    alert->show(false);
}

void WorkspaceAlerts::showMessage(model::HostMessageMode mode, model::HostMessageKind kind,
                                  const char16_t* text, std::int32_t value, const project::Device* entry,
                                  model::AnswerCompletion completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    using model::HostMessageKind;
    if (mode == model::HostMessageMode::Notification) {
        if (kind == HostMessageKind::CameraDeleted && text != nullptr) {
            showNotification(
                wsAlertFormat(ui::TextId::CameraDeletedCloudDeviceRunning, text, 0, true).c_str());
        } else if (kind == HostMessageKind::SnapshotTaken) {
            showNotification(
                wsAlertFormat(ui::TextId::SnapshotOfLineWasCreated, nullptr, value, false).c_str());
        }
        return;
    }
    if (mode != model::HostMessageMode::Dialog) {
        return;
    }
    constexpr std::uint32_t kOk = ui::UIDialog::kButtonOk;
    constexpr std::uint32_t kOkCancel = ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel;
    switch (kind) {
    case HostMessageKind::CameraDeleted:
        showAlert(ui::localized(ui::TextId::Attention),
                  ui::localized(ui::TextId::FileDeletedCloudAboutClosed), kOk, ui::UIAlertDialog::kWarning,
                  [completion] {
                      if (completion) {
                          completion(1);
                      }
                  });
        break;
    case HostMessageKind::ProjectDeleted:
        showAlert(ui::localized(ui::TextId::Attention),
                  ui::localized(ui::TextId::ProjectDeletedCloudAboutClosed), kOk, ui::UIAlertDialog::kWarning,
                  [this, completion] {
                      if (completion) {
                          completion(2);
                      }
                      hooks_.leaveProject();
                  });
        break;
    case HostMessageKind::ProjectNotMatching:
        showAlert(ui::localized(ui::TextId::Attention),
                  ui::localized(ui::TextId::ProjectNotMatchingCorresponding), kOkCancel,
                  ui::UIAlertDialog::kWarning, [this] { hooks_.leaveProject(); });
        break;
    case HostMessageKind::ProjectUpdated:
    case HostMessageKind::AppUpdateRequired: {
        const bool update = kind == HostMessageKind::ProjectUpdated;
        auto alert = std::make_shared<ui::UIAlertDialog>(
            ui::localized(update ? ui::TextId::ProjectUpdate : ui::TextId::AppUpdateRequired),
            ui::localized(update ? ui::TextId::ProjectSettingsWereUpdated
                                 : ui::TextId::ProjectUsesFeaturesOnlyAvailable),
            kOk, ui::UIAlertDialog::kInformation, ui::UIDialog::kCheckboxNone);
        alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::Leave));
        const utils::AliveFlag::Watch alive = alive_;
        alert->okHandler = [this, alive](ui::UIDialog* dialog, const ui::UIEvent&) {
            dialog->dismiss();
            if (alive.alive()) {
                hooks_.leaveProject();
            }
        };
        alert->show(false);
        break;
    }
    case HostMessageKind::CloudSync:
        hooks_.showCloudErrors(entry != nullptr ? entry->id : sys::uuid_t{}, completion);
        break;
    case HostMessageKind::MacAddressInUse:
        if (entry != nullptr) {
            showDuplicateAlert(entry->macAddress);
        }
        break;
    default:
        break;
    }
}

void WorkspaceAlerts::askLoginPassword(model::TextCompletion completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto dialog = std::make_shared<ui::UIAuthenticationDialog>();
    dialog->setUserName(u"service");
    const utils::AliveFlag::Watch alive = alive_;
    dialog->okHandler = [alive, completion](ui::UIDialog* owner, const ui::UIEvent&) {
        auto* auth = static_cast<ui::UIAuthenticationDialog*>(owner);
        if (alive.alive() && completion) {
            const char16_t* entered = auth->passwordField->getText();
            const std::size_t units = std::char_traits<char16_t>::length(entered);
            std::string utf8(units * 3 + 1, '\0');
            const std::size_t bytes =
                utils::convertUtf16ToUtf8(entered, units * 2, utf8.data(), utf8.size() - 1);
            utf8.resize(bytes);
            completion(utf8.c_str());
            std::fill(utf8.begin(), utf8.end(), '\0');
        }
        owner->dismiss();
    };
    dialog->show(false);
}

void WorkspaceAlerts::askTurnOffWlan(model::DeviceData*, model::AnswerCompletion completion) {
    KV_ASSERT_OWNER_THREAD(thread_);
    auto alert = std::make_shared<ui::UIAlertDialog>(
        ui::localized(ui::TextId::DisableWlanWs), ui::localized(ui::TextId::WouldLikeDisableWlanCapability),
        ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kWarning,
        ui::UIDialog::kCheckboxNone);
    alert->setButtonTitle(ui::UIDialog::DDB_OK, ui::localized(ui::TextId::Disable));
    alert->setButtonTitle(ui::UIDialog::DDB_Cancel, ui::localized(ui::TextId::KeepEnabled));
    alert->okHandler = [completion](ui::UIDialog* dialog, const ui::UIEvent&) {
        dialog->dismiss();
        if (completion) {
            completion(1);
        }
    };
    alert->cancelHandler = [completion](ui::UIDialog*, const ui::UIEvent&) {
        if (completion) {
            completion(0);
        }
    };
    alert->show(false);
}

void WorkspaceAlerts::showHint(model::HintKind, std::function<void()> doNotShowAgain,
                               std::function<void()> confirm) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)doNotShowAgain;
    showAlert(ui::localized(ui::TextId::Hint), nullptr, ui::UIDialog::kButtonOk,
              ui::UIAlertDialog::kInformation, std::move(confirm));
}

void WorkspaceAlerts::askToApplyDefaults(std::function<void()> onOk) {
    KV_ASSERT_OWNER_THREAD(thread_);
    showAlert(ui::localized(ui::TextId::ProjectSettings),
              ui::localized(ui::TextId::ApplyNewDefaultSettingsExisting),
              ui::UIDialog::kButtonOk | ui::UIDialog::kButtonCancel, ui::UIAlertDialog::kInformation,
              std::move(onOk));
}
