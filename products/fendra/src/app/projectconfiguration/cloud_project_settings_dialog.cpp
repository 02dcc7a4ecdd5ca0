#include "projectconfiguration/cloud_project_settings_dialog.h"

#include "cloud/cloud_error_manager.h"
#include "cloud/cloud_error_view_controller.h"
#include "notificationsmanager/notifications_manager.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_box.h"
#include "utils/unicode.h"

#include <stdexcept>
#include <string>

CloudProjectSettingsDialog::CloudProjectSettingsDialog(project::Project& project,
                                                       const CloudProjectSettingsContext& context)
    : ui::UIDialog(UISize{500, 800}, kButtonCancel, 4, kCheckboxNone, 1), project_(project),
      context_(context) {
    if (context_.errors == nullptr) {
        throw std::invalid_argument("errorMgr");
    }
    page_ = std::make_shared<CloudProjectSettingsViewController>(project_, context_);
    page_->onPageEvent = [this](int event) { onPageEvent(event); };
    CloudErrorFilter filter;
    filter.projectUUID = project_.info_.id;
    filter.groups = kCloudErrorGroupGlobal | kCloudErrorGroupProject;
    filter.itemMode = true;
    filter.actionsEnabled = true;
    errorList_ = std::make_shared<CloudErrorViewController>(*context_.errors, filter);
    errorList_->onListEmpty = [this] {
        if (getTopViewController() == errorList_.get()) {
            popViewController(1);
        }
    };
    errorList_->onAction = [this](std::int32_t index) {
        if (onAction) {
            onAction(index);
        }
    };
}

CloudProjectSettingsDialog::~CloudProjectSettingsDialog() = default;

std::shared_ptr<ui::UIView> CloudProjectSettingsDialog::createContentView(UISize containerSize) {
    header_ = ui::makeSharedView<ui::UITextBox>("dropbo0-6#UITextBox", math::vec2{0, 0},
                                                UISize{containerSize.width, 50}, "");
    header_->getLabel()->setVerticalAlignment(ui::kTextAlignCenter);
    header_->getLabel()->setTextColor(ui::UIStyle::getColor(38));
    return header_;
}

void CloudProjectSettingsDialog::prepareToShow() {
    popToRootViewController(0);
    pushViewController(page_, 0);
}

void CloudProjectSettingsDialog::updateNavigationBar(ui::UIViewController* controller) {
    UIDialog::updateNavigationBar(controller);
    if (!header_) {
        return;
    }
    const char16_t* text =
        ui::localized(controller == errorList_.get() ? ui::TextId::SynchronizationErrorsWere
                                                     : ui::TextId::SynchronizeProjectDropboxCheck);
    std::string utf8(std::char_traits<char16_t>::length(text) * 3 + 1, '\0');
    utf8.resize(utils::convertUtf16ToUtf8(text, std::char_traits<char16_t>::length(text) * sizeof(char16_t),
                                          utf8.data(), utf8.size()));
    header_->setText(utf8.c_str());
    fitMessageHeight();
}

void CloudProjectSettingsDialog::onPageEvent(int event) {
    switch (event) {
    case CloudProjectSettingsViewController::kShowErrors:
        pushViewController(errorList_, 2);
        break;
    case CloudProjectSettingsViewController::kRedownload: {
        // The page goes with the dialog: the id is kept before.
        sys::uuid_t projectId = project_.info_.id;
        dismiss();
        if (onRedownload) {
            onRedownload();
        }
        if (context_.notifications != nullptr) {
            context_.notifications->postNotification(NID_CloudProjectRemoveLocal, &projectId);
        }
        break;
    }
    case CloudProjectSettingsViewController::kSwitched:
        setButtonTitle(DDB_Cancel, ui::localized(ui::TextId::Done));
        break;
    default:
        break;
    }
}
