#include "projectconfiguration/cloud_file_conflict_dialog.h"

#include "common/app_colours.h"
#include "projectconfiguration/conflict_solution_options_controller.h"
#include "projectconfiguration/file_conflict_view_controller.h"
#include "ui/alert_dialog.h"
#include "ui/icon_button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/popover_controller.h"
#include "ui/popover_options.h"
#include "ui/style.h"
#include "ui/style_targets.h"
#include "ui/text_box.h"
#include "utils/assert.h"
#include "utils/unicode.h"

namespace {

const CloudFileConflictDialog::DeviceFileConflict&
deviceFileConflict(const CloudFileConflictDialog::FileConflict& conflict) {
    const auto* device = dynamic_cast<const CloudFileConflictDialog::DeviceFileConflict*>(&conflict);
    KV_CHECK_MSG(device != nullptr && conflict.kind == CloudFileConflictDialog::FileConflict::kDeviceFile,
                 "conflict.kind == kDeviceFile");
    return *device;
}

} // namespace

CloudFileConflictDialog::CloudFileConflictDialog(UISize size, const FileConflict& conflict)
    : ui::UIDialog(size, kButtonOk | kButtonCancel, 2, kCheckboxNone, 1),
      local_(deviceFileConflict(conflict).local), cloud_(deviceFileConflict(conflict).cloud),
      message_(ui::localized(ui::TextId::LocalCameraDataConflictsCamera)) {
    comparison_ = std::make_shared<FileConflictViewController>(local_, cloud_);
    okHandler = [this](ui::UIDialog*, const ui::UIEvent&) { showOptions(); };
}

CloudFileConflictDialog::~CloudFileConflictDialog() {
    if (optionsPopover_ && optionsPopover_->isPresented()) {
        optionsPopover_->dismiss(0);
    }
}

std::shared_ptr<ui::UIView> CloudFileConflictDialog::createContentView(UISize containerSize) {
    header_ =
        ui::makeSharedView<ui::UITextBox>("cloudf0-1C#UITextBox", math::vec2{0, 0},
                                          UISize{containerSize.width, 50}, utils::toUtf8(message_).c_str());
    header_->getLabel()->setVerticalAlignment(ui::kTextAlignCenter);
    header_->getLabel()->setTextColor(ui::UIStyle::getColor(38));
    return header_;
}

void CloudFileConflictDialog::prepareToShow() {
    setButtonTitle(DDB_OK, ui::localized(ui::TextId::ResolveConflict));
    popToRootViewController(0);
    pushViewController(comparison_, 0);
}

void CloudFileConflictDialog::showOptions() {
    if (resolved_ || (optionsPopover_ && optionsPopover_->isPresented())) {
        return;
    }
    options_ = std::make_shared<ConflictSolutionOptionsController>(FileConflictViewController::kLocalIcon,
                                                                   FileConflictViewController::kCloudIcon);
    options_->onSelection = [this](int choice) { choose(choice); };
    ui::UIPopoverOptions options;
    options.backgroundColor = appRgb(0, 154, 237);
    options.anchorView = getButton(DDB_OK);
    options.modal = true;
    options.dismissOnDeactivation = true;
    options.arrowOverlap = 0;
    optionsPopover_ = std::make_shared<ui::UIPopoverController_Deprecated>();
    optionsPopover_->setContentViewController(options_, &options);
    optionsPopover_->present(false);
}

void CloudFileConflictDialog::choose(int choice) {
    if (optionsPopover_) {
        optionsPopover_->dismiss(0);
    }
    int code = kResolutionNone;
    if (choice == kChoiceLocal) {
        code = kResolutionKeepLocal;
    } else if (choice == kChoiceCloud) {
        code = kResolutionKeepCloud;
    }
    if (code == kResolutionNone || resolved_) {
        return;
    }
    const bool localFinished = local_.commissioningState == 1;
    const bool cloudFinished = cloud_.commissioningState == 1;
    if (!localFinished && !cloudFinished) {
        resolve(code);
        return;
    }
    ui::TextId message = ui::TextId::ConflictShowsTwoFinishedCameras;
    if (localFinished != cloudFinished) {
        const bool choseFinished = (code == kResolutionKeepLocal) == localFinished;
        message = choseFinished ? ui::TextId::PreferredConfigurationWhere
                                : ui::TextId::PreferredConfigurationWhereProgressMake;
    }
    auto warning = std::make_shared<ui::UIAlertDialog>(ui::localized(ui::TextId::CriticalConflict),
                                                       ui::localized(message), kButtonOk | kButtonCancel,
                                                       ui::UIAlertDialog::kWarning, kCheckboxNone);
    warning->setButtonTitle(DDB_OK, ui::localized(ui::TextId::ResolveConflict));
    std::weak_ptr<ui::UIViewController> self = weak_from_this();
    warning->okHandler = [self, code](ui::UIDialog* alert, const ui::UIEvent&) {
        alert->dismiss();
        if (auto dialog = std::static_pointer_cast<CloudFileConflictDialog>(self.lock())) {
            dialog->resolve(code);
        }
    };
    warning_ = warning;
    warning->show(false);
}

void CloudFileConflictDialog::resolve(int code) {
    if (resolved_) {
        return;
    }
    resolved_ = true;
    warning_.reset();
    if (onResolved) {
        onResolved(code);
    }
    dismiss();
}
