#include "projectconfiguration/project_config_controller.h"

#include "common/device_parameters.h"
#include "common/input_validators.h"
#include "common/network_settings_validator.h"
#include "helper/conversion_helpers.h"
#include "notificationsmanager/notifications_manager.h"
#include "projectconfiguration/change_password_dialog.h"
#include "projectconfiguration/project_config_controller_basic_setup.h"
#include "projectconfiguration/project_config_controller_general.h"
#include "projectconfiguration/project_password_change.h"
#include "projectconfiguration/project_settings_shared.h"
#include "projectconfiguration/workspace_popover_options.h"
#include "projects/project_text.h"
#include "sys/keychain.h"
#include "ui/button.h"
#include "ui/checkbox.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/popover_controller.h"
#include "ui/popover_options.h"
#include "ui/style.h"
#include "ui/text_box.h"
#include "ui/text_field.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

using namespace project_settings;

ProjectConfigController::ProjectConfigController(project::Project& project, const AppServices& services,
                                                 std::int32_t mode)
    : UITabController(0x2 | 0x8), project_(project), mode_(mode), notifications_(services.notifications) {
    setNavigationBarHeight(48);
    general_ = std::make_shared<ProjectConfigControllerGeneral>(project, services);
    defaults_ = std::make_shared<ProjectConfigControllerBasicSetup>(project);
    general_->validityChanged = [this](bool valid) {
        if (done_) {
            done_->setEnabled(valid && defaults_->isValid());
        }
    };
    defaults_->validityChanged = [this](bool valid) {
        if (done_) {
            done_->setEnabled(valid && general_->isValid());
        }
    };
    (void)getView();
    (void)general_->getView();
    (void)defaults_->getView();
    done_->setEnabled(general_->isValid() && defaults_->isValid());
    addTab({ui::localized(ui::TextId::ProjectSettings), general_, 1, true});
    addTab({ui::localized(ui::TextId::CameraDefaults), defaults_, 1, true});
    onTabChanged = [this](int) { updateDoneTitle(); };
    if (mode_ == kCameraDefaults) {
        selectTab(1, false);
    } else if (getSelectedIndex() < 0) {
        selectTab(0, false);
    }
    updateDoneTitle();
}

ProjectConfigController::~ProjectConfigController() {
    onTabChanged = nullptr;
    general_->validityChanged = nullptr;
    defaults_->validityChanged = nullptr;
}

void ProjectConfigController::onTabViewLoaded(ui::UIView& root) {
    setTitle(ui::localized(ui::TextId::Setup));
    setContentInsets({0, 0, 0, kPcButtonHeight + 2 * kPcMargin});
    const UISize size = root.getSize();
    cancel_ = pcActionButton("projec1-3#UIButton", ui::TextId::Cancel, 1);
    cancel_->setSize({pcButtonWidth(*cancel_), kPcButtonHeight});
    cancel_->setPosition(
        {size.width - kPcMargin - cancel_->getSize().width, size.height - kPcMargin - kPcButtonHeight});
    cancel_->setAutoresizingMask(ui::kResizeKeepLeft | ui::kResizeKeepBottom);
    cancel_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { pressCancel(); };
    cancel_->setKeyRole(ui::UIView::KeyRole::Cancel);
    root.addChild(cancel_);
    done_ = pcActionButton("projec0-1#UIButton",
                           mode_ == kGuided ? ui::TextId::NextCsvImport : ui::TextId::DoneWsCalibration, 0);
    done_->setSize({pcButtonWidth(*done_), kPcButtonHeight});
    done_->setPosition(
        {cancel_->getPosition().x - kPcGap - done_->getSize().width, cancel_->getPosition().y});
    done_->setAutoresizingMask(ui::kResizeKeepLeft | ui::kResizeKeepBottom);
    done_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { pressDone(); };
    done_->setKeyRole(ui::UIView::KeyRole::Default);
    done_->setNextFirstResponder(cancel_);
    root.addChild(done_);
}

void ProjectConfigController::onViewLayout(UISize size, UISize previousSize) {
    UITabController::onViewLayout(size, previousSize);
    if (!done_) {
        return;
    }
    const float y = size.height - kPcMargin - kPcButtonHeight;
    cancel_->setPosition({size.width - kPcMargin - cancel_->getSize().width, y});
    done_->setPosition({cancel_->getPosition().x - kPcGap - done_->getSize().width, y});
}

void ProjectConfigController::updateDoneTitle() {
    if (done_) {
        const bool next = mode_ == kGuided && getSelectedIndex() == 0;
        done_->setText(ui::localized(next ? ui::TextId::NextCsvImport : ui::TextId::DoneWsCalibration));
        done_->setSize({pcButtonWidth(*done_), kPcButtonHeight});
        if (isViewLoaded()) {
            const UISize size = getView()->getSize();
            onViewLayout(size, size);
        }
    }
}

void ProjectConfigController::present() {
    ui::UIPopoverOptions options = workspace::workspacePopoverOptions(kPcPopoverSize);
    auto popover = std::make_shared<ui::UIPopoverController_Deprecated>();
    popover->setContentViewController(shared_from_this(), &options);
    popover_ = popover;
    popover->present(false);
}

void ProjectConfigController::close() {
    if (std::shared_ptr<ui::UIPopoverController_Deprecated> popover = popover_.lock()) {
        if (popover->isPresented()) {
            popover->dismiss(1);
        }
    }
}

void ProjectConfigController::pressCancel() {
    close();
}

void ProjectConfigController::pressDone() {
    if (mode_ == kGuided && getSelectedIndex() == 0) {
        selectTab(1, true);
        return;
    }
    if (!general_->isValid() || !defaults_->isValid()) {
        return;
    }
    close();
    general_->applyGeneralToProject();
    const std::uint32_t changed = defaults_->applyToProject();
    if (onApplied) {
        onApplied();
    }
    if (onCameraDefaultsApplied) {
        onCameraDefaultsApplied(changed);
    }
    (void)project_.saveThroughManager();
    if (notifications_ != nullptr) {
        notifications_->postNotification(NID_ProjectSettingsSaved, nullptr);
    }
}
