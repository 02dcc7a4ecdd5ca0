#include "projectconfiguration/project_config_controller_general.h"

#include "common/device_parameters.h"
#include "common/input_validators.h"
#include "common/network_settings_validator.h"
#include "helper/conversion_helpers.h"
#include "projectconfiguration/change_password_dialog.h"
#include "projectconfiguration/project_password_change.h"
#include "projectconfiguration/project_settings_shared.h"
#include "projectconfiguration/workspace_popover_options.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "sys/keychain.h"
#include "ui/button.h"
#include "ui/form_view.h"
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

ProjectConfigControllerGeneral::ProjectConfigControllerGeneral(project::Project& project,
                                                               const AppServices& services)
    : project_(project), services_(services) {}

ProjectConfigControllerGeneral::~ProjectConfigControllerGeneral() = default;

bool ProjectConfigControllerGeneral::readOnly() const {
    return project_.info_.shareState == kPcSharedWithMe;
}

std::shared_ptr<ui::UIView> ProjectConfigControllerGeneral::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setIdentifier("projec2-1#UIView");
    root->setBackgroundColor({1, 1, 1, 1});
    header_ = pcHeader("projec4-7#UITextBox", readOnly() ? ui::TextId::AccessMostSettingsPageReserved
                                                         : ui::TextId::ChangeProjectSettingsLikeName);
    header_->setPosition({0, kPcHeaderTop});
    header_->setBackgroundColor(readOnly() ? kPcAmber : UIColor{1, 1, 1, 1});
    root->addChild(header_);
    const UISize size = root->getSize();
    form_ = ui::makeSharedView<ui::UIFormView>("projec5-8#UIFormView", math::vec2{0, kPcFormTop},
                                               UISize{size.width, std::max(size.height - kPcFormTop, 1.0f)});
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setContentInsets({kPcMargin, kPcGap, kPcMargin, kPcGap});
    root->addChild(form_);
    form_->addSectionTitle(ui::localized(ui::TextId::General));
    auto field = [this](const char* identifier, ui::TextId placeholder) {
        std::shared_ptr<ui::UITextField> f = form_->addTextField(ui::localized(placeholder), u"", 0);
        f->setIdentifier(identifier);
        // Longer texts are accepted as typed and marked: the limit is checked, never cut silently.
        f->setMaxLength(2 * kMaxTextLength);
        f->setEnabled(!readOnly());
        f->textDidChange = [this](ui::UITextField&) { validate(); };
        return f;
    };
    nameField = field("projec1-3#UITextField", ui::TextId::Name);
    locationField = field("projec1-4#UITextField", ui::TextId::Location);
    form_->addSectionTitle(ui::localized(ui::TextId::Security));
    securityStatus = form_->addLabel(u"", 0);
    forgetPasswordButton = form_->addButton(ui::localized(ui::TextId::AutoSignInIsDisabled));
    ui::UIStyle::applyActionButtonStyle(forgetPasswordButton.get(), 1, nullptr);
    forgetPasswordButton->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { forgetPassword(); };
    changePasswordButton = form_->addButton(ui::localized(ui::TextId::ChangePassword));
    ui::UIStyle::applyActionButtonStyle(changePasswordButton.get(), 1, nullptr);
    changePasswordButton->setEnabled(!readOnly());
    changePasswordButton->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { openChangePassword(); };
    load();
    return root;
}

void ProjectConfigControllerGeneral::load() {
    nameField->setText(project_.info_.label, false);
    locationField->setText(project_.info_.location, false);
    showSignInStatus(hasRememberedPassword(project_, services_.keychain));
    validate();
}

void ProjectConfigControllerGeneral::showSignInStatus(bool remembered) {
    securityStatus->setText(ui::localized(remembered ? ui::TextId::CurrentlyProjectPasswordStored
                                                     : ui::TextId::CurrentlyProjectPasswordNot));
    forgetPasswordButton->setText(
        ui::localized(remembered ? ui::TextId::ForgetPassword : ui::TextId::AutoSignInIsDisabled));
    forgetPasswordButton->setEnabled(remembered);
    form_->setNeedsLayout();
}

void ProjectConfigControllerGeneral::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (!header_) {
        return;
    }
    header_->setPosition({0, kPcHeaderTop});
    header_->setSize({size.width, headerHeight_});
    // The screen's Done and Cancel stand in a band at the bottom of the tab.
    const float band = kPcButtonHeight + 2 * kPcMargin;
    const float top = kPcHeaderTop + headerHeight_;
    form_->setPosition({0, top});
    form_->setSize({size.width, std::max(size.height - top - band, 1.0f)});
}

void ProjectConfigControllerGeneral::validate() {
    const ui::UITextFieldStyle& style = ui::UITextField::getDefaultStyle();
    bool valid = true;
    for (ui::UITextField* field : {nameField.get(), locationField.get()}) {
        const bool fits = pcLength(field->getText()) <= static_cast<std::size_t>(kMaxTextLength);
        field->setBorder(fits ? style.borderColor : kPcRed, style.borderEdges, 1);
        field->setActiveColor(fits ? style.activeColor : kPcRed);
        valid = valid && fits;
    }
    setValid(valid);
}

float ProjectConfigControllerGeneral::getHeaderHeight(float width) {
    return pcHeaderHeight(header_.get(), width);
}

void ProjectConfigControllerGeneral::setHeaderHeight(float height) {
    headerHeight_ = height;
    if (isViewLoaded()) {
        const UISize size = getView()->getSize();
        onViewLayout(size, size);
    }
}

void ProjectConfigControllerGeneral::applyGeneralToProject() {
    if (!isViewLoaded() || !isValid()) {
        return;
    }
    project::copyText(project_.info_.label, nameField->getText());
    project::copyText(project_.info_.location, locationField->getText());
}

void ProjectConfigControllerGeneral::openChangePassword() {
    auto dialog = std::make_shared<UIChangePasswordDialog>(project_, services_.keychain);
    std::weak_ptr<ui::UIViewController> self = weak_from_this();
    dialog->onPasswordChanged = [this, self] {
        if (self.lock() && isViewLoaded()) {
            load();
        }
    };
    dialog->show(false);
}

void ProjectConfigControllerGeneral::forgetPassword() {
    if (services_.keychain != nullptr &&
        services_.keychain->remove(&project_.info_.id, sizeof project_.info_.id)) {
        showSignInStatus(false);
    }
}
