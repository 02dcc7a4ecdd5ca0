#pragma once

#include "common/app_services.h"
#include "model/project_model_host.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"
#include "utils/alive_flag.h"

#include <cstdint>
#include <functional>

// The alerts, questions and notifications of an open project: the model's messages (a camera or the
// project deleted in the cloud, a project that no longer matches, the update notices, a duplicate camera),
// the login password, the WLAN question, hints and the camera defaults question. What an answer leads to
// outside the alerts (leaving the project, the device list, the cloud error list) goes through the hooks
// the workspace wires.
//
// Thread: main thread only.

class WorkspaceAlerts final {
public:
    struct Hooks {
        // Closes the project (the workspace pops itself).
        std::function<void()> leaveProject;
        std::function<void()> showDeviceList;
        // Lists the cloud errors of the project and of one camera (zero: of every camera).
        std::function<void(const sys::uuid_t& device, model::AnswerCompletion completion)> showCloudErrors;
    };

    // `alive` watches the workspace: answers that arrive once it is going do nothing.
    WorkspaceAlerts(model::ProjectModel& model, const AppServices& services, utils::AliveFlag::Watch alive,
                    Hooks hooks);

    void showMessage(model::HostMessageMode mode, model::HostMessageKind kind, const char16_t* text,
                     std::int32_t value, const project::Device* entry, model::AnswerCompletion completion);
    void askLoginPassword(model::TextCompletion completion);
    void askTurnOffWlan(model::DeviceData* device, model::AnswerCompletion completion);
    void showHint(model::HintKind kind, std::function<void()> doNotShowAgain, std::function<void()> confirm);
    void askToApplyDefaults(std::function<void()> onOk);

    void showAlert(const char16_t* title, const char16_t* message, std::uint32_t buttons, int kind,
                   std::function<void()> onOk, std::function<void()> onCancel = {});
    // A camera already in the project: offers to show it (selected in the device list).
    void showDuplicateAlert(const std::uint8_t* mac);
    void showNotification(const char16_t* text);

    // A dialog's cancel handler that runs `action` while the workspace `alive` watches still lives.
    static std::function<void(ui::UIDialog*, const ui::UIEvent&)> cancelHandler(utils::AliveFlag::Watch alive,
                                                                                std::function<void()> action);

private:
    model::ProjectModel& model_;
    const AppServices& services_;
    utils::AliveFlag::Watch alive_;
    Hooks hooks_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
