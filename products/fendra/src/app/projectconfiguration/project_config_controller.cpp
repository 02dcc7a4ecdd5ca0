#include "projectconfiguration/project_config_controller.h"

#include "common/app_root.h"
#include "projectconfiguration/change_password_dialog.h"
#include "projectconfiguration/project_password_change.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "sys/keychain.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/popover_controller.h"
#include "ui/popover_options.h"
#include "ui/style.h"
#include "ui/text_box.h"
#include "ui/text_field.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kPcTextSetup = 1140;         // "Setup"
constexpr int kPcTextCancel = 604;         // "Cancel"
constexpr int kPcTextDone = 607;           // "Done"
constexpr int kPcTextNext = 816;           // "Next"
constexpr int kPcTextGeneralTab = 791;     // "Project settings"
constexpr int kPcTextDefaultsTab = 1502;   // "Camera defaults"
constexpr int kPcTextName = 612;           // "Name"
constexpr int kPcTextLocation = 1194;      // "Location"
constexpr int kPcTextChangePassword = 806; // "Change password"
constexpr int kPcTextForgetPassword = 827; // "Forget password"
constexpr int kPcTextSignInDisabled = 828; // "Auto-sign-in is disabled"
constexpr int kPcTextDefaultsHeader = 818; // "Define default settings for newly added project cameras."
constexpr int kPcTextGeneralHeader = 791;
constexpr float kPcButtonHeight = 48;
constexpr float kPcMargin = 32;
constexpr float kPcRow = 32;
constexpr float kPcGap = 16;
constexpr UISize kPcPopoverSize{500, 800};
constexpr UIColor kPcRed{0.9176f, 0, 0.0863f, 1};

const char16_t* pcText(int id) {
    return ui::getLocalizedString(ui::getCurrentLanguage(), id);
}

std::shared_ptr<ui::UITextBox> pcHeader(const char* identifier, int text) {
    auto header = ui::makeSharedView<ui::UITextBox>(identifier, math::vec2{0, 0}, UISize{500, 50}, nullptr);
    header->getLabel()->setText(pcText(text));
    header->getLabel()->setTextAlignment(2);
    header->getLabel()->setVerticalAlignment(2);
    header->getLabel()->setMultiline(true);
    header->setAutoresizingMask(2);
    return header;
}

float pcHeaderHeight(const ui::UITextBox* header, float width) {
    if (header == nullptr) {
        return 50;
    }
    const UIRect bounds = header->getLabel()->measureContent(true, std::max(1.0f, width - 2 * kPcGap));
    return bounds.bottom - bounds.top + 10;
}

std::shared_ptr<ui::UIButton> pcActionButton(const char* identifier, int text, int kind) {
    auto button = ui::makeSharedView<ui::UIButton>(identifier, math::vec2{0, 0}, UISize{100, kPcButtonHeight},
                                                   pcText(text));
    ui::UIStyle::applyActionButtonStyle(button.get(), kind, nullptr);
    return button;
}

// As wide as the text needs with 16 on each side, at least 100.
float pcButtonWidth(const ui::UIButton& button) {
    const UIRect text = button.measureText(false, 0);
    return std::max(100.0f, text.right - text.left + 32);
}

std::size_t pcLength(const char16_t* text) {
    return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

} // namespace

// ---- tabs

void ProjectSettingsTab::setValid(bool valid) {
    if (valid == valid_) {
        return;
    }
    valid_ = valid;
    if (validityChanged) {
        validityChanged(valid);
    }
}

ProjectGeneralSettingsTab::ProjectGeneralSettingsTab(project::Project& project, const AppServices& services)
    : project_(project), services_(services) {}

ProjectGeneralSettingsTab::~ProjectGeneralSettingsTab() = default;

bool ProjectGeneralSettingsTab::readOnly() const {
    return false;
}

std::shared_ptr<ui::UIView> ProjectGeneralSettingsTab::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    header_ = pcHeader("projec1-1#UITextBox", kPcTextGeneralHeader);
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

void ProjectGeneralSettingsTab::onViewLayout(UISize size, UISize previousSize) {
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

void ProjectGeneralSettingsTab::validate() {
    bool valid = true;
    for (ui::UITextField* field : {nameField.get(), locationField.get()}) {
        const bool fits = pcLength(field->getText()) <= static_cast<std::size_t>(kMaxTextLength);
        field->setTextColor(fits ? UIColor{0, 0, 0, 1} : kPcRed);
        valid = valid && fits;
    }
    setValid(valid);
}

float ProjectGeneralSettingsTab::getHeaderHeight(float width) {
    return pcHeaderHeight(header_.get(), width);
}

void ProjectGeneralSettingsTab::setHeaderHeight(float height) {
    headerHeight_ = height;
    if (isViewLoaded()) {
        const UISize size = getView()->getSize();
        onViewLayout(size, size);
    }
}

void ProjectGeneralSettingsTab::applyToProject() {
    if (!isViewLoaded() || !isValid()) {
        return;
    }
    project::copyText(project_.info_.label, nameField->getText());
    project::copyText(project_.info_.location, locationField->getText());
}

void ProjectGeneralSettingsTab::openChangePassword() {
    auto dialog = std::make_shared<ChangePasswordDialog>(project_, services_.keychain);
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

void ProjectGeneralSettingsTab::forgetPassword() {
    if (services_.keychain != nullptr) {
        (void)services_.keychain->remove(&project_.info_.id, sizeof project_.info_.id);
    }
    forgetPasswordButton->setText(pcText(kPcTextSignInDisabled));
    forgetPasswordButton->setEnabled(false);
}

ProjectCameraDefaultsTab::ProjectCameraDefaultsTab(project::Project& project)
    : project_(project), defaults_(project.defaults) {}

ProjectCameraDefaultsTab::~ProjectCameraDefaultsTab() = default;

std::shared_ptr<ui::UIView> ProjectCameraDefaultsTab::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    header_ = pcHeader("projec2-1#UITextBox", kPcTextDefaultsHeader);
    root->addChild(header_);
    setValid(true);
    return root;
}

float ProjectCameraDefaultsTab::getHeaderHeight(float width) {
    return pcHeaderHeight(header_.get(), width);
}

void ProjectCameraDefaultsTab::setHeaderHeight(float height) {
    headerHeight_ = height;
    if (isViewLoaded()) {
        const UISize size = getView()->getSize();
        onViewLayout(size, size);
    }
}

void ProjectCameraDefaultsTab::onViewLayout(UISize size, UISize previousSize) {
    UIViewController::onViewLayout(size, previousSize);
    if (header_) {
        header_->setPosition({0, 0});
        header_->setSize({size.width, headerHeight_});
    }
}

std::uint32_t ProjectCameraDefaultsTab::applyToProject() {
    project_.defaults = defaults_;
    return 0;
}

// ---- the screen

ProjectConfigController::ProjectConfigController(project::Project& project, const AppServices& services,
                                                 std::int32_t mode)
    : UITabController(0x2 | 0x8), project_(project), mode_(mode) {
    setNavigationBarHeight(48);
    general_ = std::make_shared<ProjectGeneralSettingsTab>(project, services);
    defaults_ = std::make_shared<ProjectCameraDefaultsTab>(project);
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
    addTab({pcText(kPcTextGeneralTab), general_, 1, true});
    addTab({pcText(kPcTextDefaultsTab), defaults_, 1, true});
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
    setTitle(pcText(kPcTextSetup));
    setContentInsets({0, 0, 0, kPcButtonHeight + 2 * kPcMargin});
    const UISize size = root.getSize();
    cancel_ = pcActionButton("projec1-3#UIButton", kPcTextCancel, 1);
    cancel_->setSize({pcButtonWidth(*cancel_), kPcButtonHeight});
    cancel_->setPosition(
        {size.width - kPcMargin - cancel_->getSize().width, size.height - kPcMargin - kPcButtonHeight});
    cancel_->setAutoresizingMask(1 | 8);
    cancel_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { pressCancel(); };
    root.addChild(cancel_);
    done_ = pcActionButton("projec0-1#UIButton", mode_ == kGuided ? kPcTextNext : kPcTextDone, 0);
    done_->setSize({pcButtonWidth(*done_), kPcButtonHeight});
    done_->setPosition(
        {cancel_->getPosition().x - kPcGap - done_->getSize().width, cancel_->getPosition().y});
    done_->setAutoresizingMask(1 | 8);
    done_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) { pressDone(); };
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
        done_->setText(pcText(next ? kPcTextNext : kPcTextDone));
        done_->setSize({pcButtonWidth(*done_), kPcButtonHeight});
        if (isViewLoaded()) {
            const UISize size = getView()->getSize();
            onViewLayout(size, size);
        }
    }
}

void ProjectConfigController::present() {
    ui::UIPopoverOptions options;
    options.contentSize = kPcPopoverSize;
    options.modal = true;
    options.permittedArrows = ui::Arrow::None;
    options.shadowRadius = 6;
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
    general_->applyToProject();
    const std::uint32_t changed = defaults_->applyToProject();
    if (onApplied) {
        onApplied();
    }
    if (onCameraDefaultsApplied) {
        onCameraDefaultsApplied(changed);
    }
    (void)saveProject(project_);
    if (NotificationsManager* notifications = getAppRoot().notificationsManager.get()) {
        notifications->postNotification(NID_ProjectSettingsSaved, nullptr);
    }
}
