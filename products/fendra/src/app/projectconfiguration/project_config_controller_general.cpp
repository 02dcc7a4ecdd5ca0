#include "projectconfiguration/project_config_controller_general.h"

#include "common/app_root.h"
#include "common/device_parameters.h"
#include "common/input_validators.h"
#include "common/network_settings_validator.h"
#include "helper/conversion_helpers.h"
#include "projectconfiguration/change_password_dialog.h"
#include "projectconfiguration/project_password_change.h"
#include "projectconfiguration/project_settings_parts.h"
#include "projectconfiguration/workspace_popover_options.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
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

ProjectConfigControllerGeneral::ProjectConfigControllerGeneral(project::Project& project,
                                                               const AppServices& services)
    : project_(project), services_(services) {}

ProjectConfigControllerGeneral::~ProjectConfigControllerGeneral() = default;

bool ProjectConfigControllerGeneral::readOnly() const {
    return project_.info_.shareState == kPcSharedWithMe;
}

std::shared_ptr<ui::UIView> ProjectConfigControllerGeneral::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    header_ = pcHeader("projec1-1#UITextBox", readOnly() ? kPcTextGeneralReadOnly : kPcTextGeneralHeader);
    if (readOnly()) {
        header_->setBackgroundColor(kPcAmber);
    }
    root->addChild(header_);
    form_ = ui::makeSharedUIView("projec1-2#UIView", {0, 50}, {root->getSize().width, 400});
    form_->setAutoresizingMask(2);
    root->addChild(form_);
    const float width = root->getSize().width - 2 * kPcMargin;
    float y = kPcGap;
    auto field = [&](const char* identifier, int placeholder, const char16_t* value) {
        auto f =
            ui::makeSharedView<ui::UITextField>(identifier, math::vec2{kPcMargin, y}, UISize{width, kPcRow},
                                                ui::UITextField::Plain, ui::UITextField::kClearButton);
        f->setPlaceholder(pcText(placeholder));
        f->setTitle(pcText(placeholder));
        // Longer texts are accepted as typed and marked: the limit is checked, never cut silently.
        f->setMaxLength(2 * kMaxTextLength);
        f->setText(value, false);
        f->setAutoresizingMask(2);
        f->textDidChange = [this](ui::UITextField&) { validate(); };
        form_->addChild(f);
        y += kPcRow + kPcGap;
        return f;
    };
    nameField = field("projec1-3#UITextField", kPcTextName, project_.info_.label);
    locationField = field("projec1-4#UITextField", kPcTextLocation, project_.info_.location);
    changePasswordButton = pcActionButton("projec1-5#UIButton", kPcTextChangePassword, 1);
    changePasswordButton->setPosition({kPcMargin, y});
    changePasswordButton->setSize({width, kPcButtonHeight});
    changePasswordButton->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { openChangePassword(); };
    form_->addChild(changePasswordButton);
    y += kPcButtonHeight + kPcGap;
    const bool remembered = hasRememberedPassword(project_, services_.keychain);
    forgetPasswordButton =
        pcActionButton("projec1-6#UIButton", remembered ? kPcTextForgetPassword : kPcTextSignInDisabled, 1);
    forgetPasswordButton->setPosition({kPcMargin, y});
    forgetPasswordButton->setSize({width, kPcButtonHeight});
    forgetPasswordButton->setEnabled(remembered);
    forgetPasswordButton->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { forgetPassword(); };
    form_->addChild(forgetPasswordButton);
    nameField->setEnabled(!readOnly());
    locationField->setEnabled(!readOnly());
    changePasswordButton->setEnabled(!readOnly());
    validate();
    return root;
}

void ProjectConfigControllerGeneral::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (!header_) {
        return;
    }
    header_->setPosition({0, 0});
    header_->setSize({size.width, headerHeight_});
    form_->setPosition({0, headerHeight_});
    form_->setSize({size.width, std::max(0.0f, size.height - headerHeight_)});
    const float width = std::max(0.0f, size.width - 2 * kPcMargin);
    float y = kPcGap;
    for (ui::UIView* view :
         {static_cast<ui::UIView*>(nameField.get()), static_cast<ui::UIView*>(locationField.get()),
          static_cast<ui::UIView*>(changePasswordButton.get()),
          static_cast<ui::UIView*>(forgetPasswordButton.get())}) {
        const float height = view->getSize().height;
        view->setPosition({kPcMargin, y});
        view->setSize({width, height});
        y += height + kPcGap;
    }
}

void ProjectConfigControllerGeneral::validate() {
    bool valid = true;
    for (ui::UITextField* field : {nameField.get(), locationField.get()}) {
        const bool fits = pcLength(field->getText()) <= static_cast<std::size_t>(kMaxTextLength);
        field->setTextColor(fits ? UIColor{0, 0, 0, 1} : kPcRed);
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
        if (self.lock() && forgetPasswordButton) {
            const bool remembered = hasRememberedPassword(project_, services_.keychain);
            forgetPasswordButton->setText(pcText(remembered ? kPcTextForgetPassword : kPcTextSignInDisabled));
            forgetPasswordButton->setEnabled(remembered);
        }
    };
    dialog->show(false);
}

void ProjectConfigControllerGeneral::forgetPassword() {
    if (services_.keychain != nullptr) {
        (void)services_.keychain->remove(&project_.info_.id, sizeof project_.info_.id);
    }
    forgetPasswordButton->setText(pcText(kPcTextSignInDisabled));
    forgetPasswordButton->setEnabled(false);
}
