#include "projectconfiguration/project_config_controller.h"

#include "common/app_root.h"
#include "common/device_parameters.h"
#include "common/input_validators.h"
#include "common/network_settings_validator.h"
#include "helper/conversion_helpers.h"
#include "projectconfiguration/change_password_dialog.h"
#include "projectconfiguration/project_password_change.h"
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
constexpr int kPcTextDefaultsReadOnly = 817;
constexpr int kPcTextDefaultSettings = 1612;
constexpr int kPcTextDefaultsDescription = 1613;
constexpr int kPcTextRelvane = 740;
constexpr int kPcTextCredentialsStored = 819;
constexpr int kPcTextPasswords = 802;
constexpr int kPcTextLevelNames[3] = {1601, 1602, 1603}; // "'service'", "'user'", "'live'"
constexpr int kPcTextDifferentPasswords = 820;
constexpr int kPcTextNetwork = 801;
constexpr int kPcTextDhcpHelp = 915;
constexpr int kPcTextRangeHelp = 821;
constexpr int kPcTextDateTime = 794;
constexpr int kPcTextSyncTime = 797;
constexpr int kPcTextSyncTimeHelp = 933;
constexpr std::uint8_t kPcSharedWithMe = 3;
constexpr UIColor kPcAmber{0xFC / 255.0f, 0xAF / 255.0f, 0x17 / 255.0f, 1};
constexpr int kPcTextGeneralHeader = 823;   // "Change project settings like name or security options."
constexpr int kPcTextGeneralReadOnly = 822; // "Access to most settings on this page is reserved ..."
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

std::u16string pcUtf16(const char* text, std::size_t length) {
    if (length == 0) {
        return {}; // the converter answers U+FFFD for no input
    }
    std::u16string out(length + 1, u'\0');
    out.resize(utils::convertUtf8ToUtf16(text, length, out.data(), out.size() * sizeof(char16_t)) /
               sizeof(char16_t));
    return out;
}

std::uint32_t pcHostOrder(std::uint32_t address) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof(bytes));
    const std::uint32_t host = (static_cast<std::uint32_t>(bytes[0]) << 24) |
                               (static_cast<std::uint32_t>(bytes[1]) << 16) |
                               (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
    return host;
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
    return project_.info_.shareState == kPcSharedWithMe;
}

std::shared_ptr<ui::UIView> ProjectGeneralSettingsTab::onLoadView() {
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

ProjectCameraDefaultsTab::~ProjectCameraDefaultsTab() {
    for (ui::PasswordPolicyCheck& check : passwords_) {
        if (check.textField) {
            check.textField->clearSecurely();
        }
    }
    if (portalPassword_.textField) {
        portalPassword_.textField->clearSecurely();
    }
}

bool ProjectCameraDefaultsTab::isReadOnly() const {
    return project_.info_.shareState == kPcSharedWithMe;
}

std::shared_ptr<ui::UIView> ProjectCameraDefaultsTab::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    const bool readOnly = isReadOnly();
    header_ = pcHeader("projec2-1#UITextBox", readOnly ? kPcTextDefaultsReadOnly : kPcTextDefaultsHeader);
    if (readOnly) {
        header_->setBackgroundColor(kPcAmber);
    }
    root->addChild(header_);
    const UISize size = root->getSize();
    form_ = ui::makeSharedView<ui::UIFormView>("projec4-2#UIFormView", math::vec2{0, 30},
                                               UISize{size.width, std::max(size.height - 30, 1.0f)});
    form_->setAutoresizingMask(15);
    form_->setContentInsets({32, 16, 32, 16});
    root->addChild(form_);

    form_->addSectionTitle(pcText(kPcTextDefaultSettings));
    form_->addDescription(pcText(kPcTextDefaultsDescription), nullptr);
    form_->addSectionTitle(pcText(kPcTextRelvane));
    email_ = form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_RVEmail).c_str(), u"");
    registerField(DP_RVEmail, email_.textField);
    portalPassword_ =
        form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_RVPassword).c_str(), u"");
    portalPassword_.textField->setSecureTextEntry();
    registerField(DP_RVPassword, portalPassword_.textField);
    form_->addLabel(pcText(kPcTextCredentialsStored), 0);
    form_->addSectionTitle(pcText(kPcTextPasswords));
    const std::uint32_t passwordBits[3] = {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live};
    for (int i = 0; i < 3; ++i) {
        passwords_[i] = form_->addPasswordField(pcText(kPcTextLevelNames[i]), u"");
        registerField(passwordBits[i], passwords_[i].textField);
    }
    form_->addLabel(pcText(kPcTextDifferentPasswords), 0);
    form_->addSectionTitle(pcText(kPcTextNetwork));
    dhcp_ = form_->addCheckbox(getDeviceParameterDisplayName(DP_DHCP).c_str());
    form_->addLabel(pcText(kPcTextDhcpHelp), 0);
    // The static settings show while the box is clear.
    dhcp_->changeCallback = [this](ui::UICheckbox*, bool ticked) {
        setPresent(DP_DHCP, ticked);
        form_->setGroupVisible(dhcpGroup_, !ticked, true);
    };
    dhcpGroup_ = form_->pushGroup();
    callout_ = std::make_shared<NetworkIssuesCallout>();
    callout_->setIdentifier("projec4-3#NetworkIssuesCallout");
    form_->addCustomView(
        callout_,
        [](ui::UIView* view, float width) {
            const float height = view->isHidden() ? 0 : view->getContentBounds().height();
            return UIRect{0, 0, height, width};
        },
        nullptr);
    rangeStart_ = form_->addTextField(getDeviceParameterDisplayName(DP_IPRangeLower).c_str(), u"", 0);
    registerField(DP_IPRangeLower, rangeStart_);
    rangeEnd_ = form_->addTextField(getDeviceParameterDisplayName(DP_IPRangeUpper).c_str(), u"", 0);
    registerField(DP_IPRangeUpper, rangeEnd_);
    form_->addLabel(pcText(kPcTextRangeHelp), 0);
    subnet_ = form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_Subnet).c_str(), u"");
    registerField(DP_Subnet, subnet_.textField);
    gateway_ = form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_Gateway).c_str(), u"");
    registerField(DP_Gateway, gateway_.textField);
    dns_ = form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_DNS).c_str(), u"");
    registerField(DP_DNS, dns_.textField);
    form_->popGroup();
    form_->addSectionTitle(pcText(kPcTextDateTime));
    timeServer_ =
        form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_TimeserverURL).c_str(), u"");
    registerField(DP_TimeserverURL, timeServer_.textField);
    syncTime_ = form_->addCheckbox(pcText(kPcTextSyncTime));
    syncTime_->changeCallback = [this](ui::UICheckbox*, bool checked) {
        setPresent(DP_SyncAlongConfigCheckbox, checked);
    };
    form_->addLabel(pcText(kPcTextSyncTimeHelp), 0);

    for (const FieldEntry& entry : fields_) {
        const std::uint32_t bit = entry.bit;
        entry.field->textDidChange = [this, bit](ui::UITextField&) { fieldChanged(bit); };
        entry.field->setEnabled(!readOnly);
    }
    for (const std::uint32_t bit :
         {static_cast<std::uint32_t>(DP_IPRangeUpper), static_cast<std::uint32_t>(DP_Subnet),
          static_cast<std::uint32_t>(DP_Gateway)}) {
        field(bit)->didBeginEditing = [this, bit](ui::UITextField&) { autoFill(bit); };
    }
    form_->setGroupEnabled(dhcpGroup_, !readOnly);
    syncTime_->setEnabled(!readOnly);
    dhcp_->setEnabled(!readOnly);
    loadValues();
    refreshCallout();
    loaded_ = true;
    recomputeValidity();
    return root;
}

void ProjectCameraDefaultsTab::viewWillAppear(ui::UIViewController* replaced, ui::AnyData* transitionData) {
    UIViewController::viewWillAppear(replaced, transitionData);
    for (ui::PasswordPolicyCheck& check : passwords_) {
        if (check.textField) {
            check.textField->setSecureTextEntry();
        }
    }
    if (portalPassword_.textField) {
        portalPassword_.textField->setSecureTextEntry();
    }
}

void ProjectCameraDefaultsTab::registerField(std::uint32_t bit,
                                             const std::shared_ptr<ui::UITextField>& textField) {
    if (FieldEntry* entry = findEntry(bit)) {
        entry->field = textField;
        entry->valid = true;
        return;
    }
    fields_.push_back({bit, textField, true});
}

ProjectCameraDefaultsTab::FieldEntry* ProjectCameraDefaultsTab::findEntry(std::uint32_t bit) {
    for (FieldEntry& entry : fields_) {
        if (entry.bit == bit) {
            return &entry;
        }
    }
    return nullptr;
}

ui::UITextField* ProjectCameraDefaultsTab::field(std::uint32_t bit) const {
    for (const FieldEntry& entry : fields_) {
        if (entry.bit == bit) {
            return entry.field.get();
        }
    }
    return nullptr;
}

bool ProjectCameraDefaultsTab::isFieldValid(std::uint32_t bit) const {
    for (const FieldEntry& entry : fields_) {
        if (entry.bit == bit) {
            return entry.valid;
        }
    }
    return false;
}

bool ProjectCameraDefaultsTab::isNetworkGroupVisible() const {
    return form_ && form_->isGroupVisible(dhcpGroup_);
}

void ProjectCameraDefaultsTab::setPresent(std::uint32_t bit, bool present) {
    if (present) {
        defaults_.parameterFlags |= bit;
    } else {
        defaults_.parameterFlags &= ~bit;
    }
}

void ProjectCameraDefaultsTab::loadValues() {
    const std::uint32_t present = defaults_.parameterFlags;
    const auto text8 = [](const char* value, std::size_t capacity) {
        return pcUtf16(value, strnlen(value, capacity));
    };
    const auto set = [this, present](std::uint32_t bit, const std::u16string& value) {
        field(bit)->setText((present & bit) != 0 ? value.c_str() : u"", false);
    };
    set(DP_RVEmail, text8(defaults_.relvaneEmail, sizeof(defaults_.relvaneEmail)));
    set(DP_RVPassword, text8(defaults_.relvanePassword, sizeof(defaults_.relvanePassword)));
    set(DP_PWD_Serv, text8(defaults_.servicePassword, sizeof(defaults_.servicePassword)));
    set(DP_PWD_User, text8(defaults_.userPassword, sizeof(defaults_.userPassword)));
    set(DP_PWD_Live, text8(defaults_.livePassword, sizeof(defaults_.livePassword)));
    set(DP_IPRangeLower, helper::ipv4AddressToString(defaults_.ipRangeLower));
    set(DP_IPRangeUpper, helper::ipv4AddressToString(defaults_.ipRangeUpper));
    set(DP_Subnet, helper::ipv4AddressToString(defaults_.subnetMask));
    set(DP_Gateway, helper::ipv4AddressToString(defaults_.gateway));
    set(DP_DNS, helper::ipv4AddressToString(defaults_.dnsServer));
    std::u16string server(defaults_.timeServerUrl, std::find(std::begin(defaults_.timeServerUrl),
                                                             std::end(defaults_.timeServerUrl), u'\0'));
    set(DP_TimeserverURL, server);
    form_->setGroupVisible(dhcpGroup_, (present & DP_DHCP) == 0, false);
    dhcp_->setChecked((present & DP_DHCP) != 0, false);
    syncTime_->setChecked((present & DP_SyncAlongConfigCheckbox) != 0, false);
}

void ProjectCameraDefaultsTab::fieldChanged(std::uint32_t bit) {
    FieldEntry* entry = findEntry(bit);
    if (entry == nullptr) {
        return;
    }
    const std::u16string text = entry->field->getText();
    bool valid = true;
    switch (bit) {
    case DP_PWD_Serv:
    case DP_PWD_User:
    case DP_PWD_Live: {
        ui::PasswordPolicyCheck& check = passwords_[bit == DP_PWD_Serv ? 0 : bit == DP_PWD_User ? 1 : 2];
        const bool meets = check.validate(false) && !text.empty();
        setPresent(bit, meets);
        valid = meets || text.empty();
        break;
    }
    case DP_RVEmail:
    case DP_RVPassword:
    case DP_TimeserverURL: {
        const InputValidatorKind kind = bit == DP_RVEmail      ? InputValidatorKind::EMail
                                        : bit == DP_RVPassword ? InputValidatorKind::Password
                                                               : InputValidatorKind::TimeServer;
        ui::UIFormTextFieldEntry& form = bit == DP_RVEmail      ? email_
                                         : bit == DP_RVPassword ? portalPassword_
                                                                : timeServer_;
        const bool accepted = !text.empty() && validateFormEntry(kind, form).valid;
        if (text.empty() && form.messageLabel) {
            form.messageLabel->setText(u"");
        }
        setPresent(bit, accepted);
        valid = accepted || text.empty();
        break;
    }
    case DP_Subnet:
    case DP_Gateway:
    case DP_DNS: {
        const InputValidatorKind kind = bit == DP_Subnet    ? InputValidatorKind::Subnet
                                        : bit == DP_Gateway ? InputValidatorKind::Gateway
                                                            : InputValidatorKind::DnsServer;
        ui::UIFormTextFieldEntry& form = bit == DP_Subnet ? subnet_ : bit == DP_Gateway ? gateway_ : dns_;
        const ui::UIFormValidatorResult result =
            text.empty() ? ui::UIFormValidatorResult{true, 0} : validateFormEntry(kind, form);
        if (text.empty() && form.messageLabel) {
            form.messageLabel->setText(u"");
        }
        valid = result.valid;
        setPresent(bit, result.valid && !text.empty());
        const std::uint32_t address = result.valid && !text.empty() ? result.address : 0;
        (bit == DP_Subnet    ? defaults_.subnetMask
         : bit == DP_Gateway ? defaults_.gateway
                             : defaults_.dnsServer) = address;
        break;
    }
    case DP_IPRangeLower:
    case DP_IPRangeUpper:
        rangeChanged(bit);
        refreshCallout();
        recomputeValidity();
        return;
    default:
        break;
    }
    if (bit == DP_Subnet || bit == DP_Gateway) {
        refreshCallout();
    }
    entry->valid = valid;
    markField(bit, valid);
    recomputeValidity();
}

void ProjectCameraDefaultsTab::rangeChanged(std::uint32_t bit) {
    const bool isStart = bit == DP_IPRangeLower;
    ui::UITextField* changed = field(bit);
    std::uint32_t& value = isStart ? defaults_.ipRangeLower : defaults_.ipRangeUpper;
    const std::uint32_t otherBit = isStart ? DP_IPRangeUpper : DP_IPRangeLower;
    const bool empty = changed->getText()[0] == 0;
    std::uint32_t address = 0;
    const bool parsed = !empty && helper::parseIpv4Address(changed->getText(), address, 0);
    value = parsed ? address : 0;
    setPresent(bit, parsed);
    bool rangeValid = false;
    if (empty) {
        rangeValid = field(otherBit)->getText()[0] == 0;
    } else if (parsed && (defaults_.parameterFlags & otherBit) != 0) {
        const std::uint32_t start = pcHostOrder(defaults_.ipRangeLower);
        const std::uint32_t end = pcHostOrder(defaults_.ipRangeUpper);
        rangeValid = start < end && end - start + 1 <= kMaxRangeSize;
    }
    rangeValid_ = rangeValid;
    for (const std::uint32_t rangeBit :
         {static_cast<std::uint32_t>(DP_IPRangeLower), static_cast<std::uint32_t>(DP_IPRangeUpper)}) {
        findEntry(rangeBit)->valid = rangeValid;
        markField(rangeBit, rangeValid);
    }
}

void ProjectCameraDefaultsTab::refreshCallout() {
    NetworkSettingsValidator validator;
    for (const std::uint32_t bit :
         {static_cast<std::uint32_t>(DP_IPRangeLower), static_cast<std::uint32_t>(DP_IPRangeUpper),
          static_cast<std::uint32_t>(DP_Subnet), static_cast<std::uint32_t>(DP_Gateway)}) {
        if ((defaults_.parameterFlags & bit) == 0) {
            continue;
        }
        const std::uint32_t value = bit == DP_IPRangeLower   ? defaults_.ipRangeLower
                                    : bit == DP_IPRangeUpper ? defaults_.ipRangeUpper
                                    : bit == DP_Subnet       ? defaults_.subnetMask
                                                             : defaults_.gateway;
        validator.setValue(bit, value);
    }
    callout_->setIssues(validator.validate());
    if (form_) {
        form_->setNeedsLayout();
    }
}

void ProjectCameraDefaultsTab::autoFill(std::uint32_t bit) {
    ui::UITextField* target = field(bit);
    if (target == nullptr || target->getText()[0] != 0) {
        return;
    }
    const std::uint32_t present = defaults_.parameterFlags;
    if (bit == DP_Subnet) {
        std::uint32_t source = 0;
        bool found = false;
        for (const auto& [flag, value] :
             {std::pair<std::uint32_t, std::uint32_t>{DP_IPRangeLower, defaults_.ipRangeLower},
              {DP_IPRangeUpper, defaults_.ipRangeUpper},
              {DP_Gateway, defaults_.gateway}}) {
            if ((present & flag) != 0) {
                source = value;
                found = true;
                break;
            }
        }
        const std::uint32_t mask = found ? getClassfulDefaultSubnetMask(source) : 0;
        if (mask != 0) {
            target->setText(helper::ipv4AddressToString(mask).c_str(), true);
            target->moveCaretToEnd();
        }
    } else if (bit == DP_Gateway) {
        if ((present & DP_IPRangeLower) != 0 && (present & DP_Subnet) != 0) {
            const std::uint32_t network =
                pcHostOrder(defaults_.ipRangeLower) & pcHostOrder(defaults_.subnetMask);
            const std::uint32_t gateway = network + 1;
            if (gateway != 0 && gateway != 0xFFFFFFFFu) {
                target->setText(helper::ipv4AddressToString(pcHostOrder(gateway)).c_str(), true);
                target->moveCaretToEnd();
            }
        }
    } else if (bit == DP_IPRangeUpper && (present & DP_IPRangeLower) != 0) {
        std::u16string start = helper::ipv4AddressToString(defaults_.ipRangeLower);
        start.resize(start.rfind(u'.') + 1);
        target->setText(start.c_str(), false);
        target->moveCaretToEnd();
    }
}

void ProjectCameraDefaultsTab::markField(std::uint32_t bit, bool valid) {
    ui::UITextField* target = field(bit);
    if (target == nullptr) {
        return;
    }
    const ui::UITextFieldStyle& style = ui::UITextField::getDefaultStyle();
    const UIColor red = ui::UIStyle::getCorporateColor(0);
    target->setBorder(valid ? style.borderColor : red, 15, 1);
    target->setActiveColor(valid ? style.activeColor : red);
}

void ProjectCameraDefaultsTab::recomputeValidity() {
    if (!loaded_) {
        return;
    }
    bool valid = true;
    for (const FieldEntry& entry : fields_) {
        valid = valid && entry.valid;
    }
    setValid(valid);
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
    if (form_) {
        // The screen's Done and Cancel stand in a band at the bottom of the tab.
        const float band = kPcButtonHeight + 2 * kPcMargin;
        form_->setPosition({0, headerHeight_});
        form_->setSize({size.width, std::max(size.height - headerHeight_ - band, 1.0f)});
        form_->setClipsToBounds(true);
    }
}

std::uint32_t ProjectCameraDefaultsTab::applyToProject() {
    const auto store8 = [](ui::UITextField* source, char* target, std::size_t capacity, bool present) {
        if (!present) {
            std::fill(target, target + capacity, '\0');
            return;
        }
        const std::u16string text = source->getText();
        std::string utf8(text.size() * 3 + 1, '\0');
        utf8.resize(text.empty() ? 0
                                 : utils::convertUtf16ToUtf8(text.data(), text.size() * sizeof(char16_t),
                                                             utf8.data(), utf8.size()));
        if (utf8.size() > capacity - 1) {
            return; // does not fit: the stored value stays
        }
        std::fill(target, target + capacity, '\0');
        std::copy(utf8.begin(), utf8.end(), target);
    };
    const std::uint32_t present = defaults_.parameterFlags;
    store8(field(DP_RVEmail), defaults_.relvaneEmail, sizeof(defaults_.relvaneEmail),
           (present & DP_RVEmail) != 0);
    store8(field(DP_RVPassword), defaults_.relvanePassword, sizeof(defaults_.relvanePassword),
           (present & DP_RVPassword) != 0);
    store8(field(DP_PWD_Serv), defaults_.servicePassword, sizeof(defaults_.servicePassword),
           (present & DP_PWD_Serv) != 0);
    store8(field(DP_PWD_User), defaults_.userPassword, sizeof(defaults_.userPassword),
           (present & DP_PWD_User) != 0);
    store8(field(DP_PWD_Live), defaults_.livePassword, sizeof(defaults_.livePassword),
           (present & DP_PWD_Live) != 0);
    std::fill(std::begin(defaults_.timeServerUrl), std::end(defaults_.timeServerUrl), u'\0');
    if ((present & DP_TimeserverURL) != 0) {
        const std::u16string server = field(DP_TimeserverURL)->getText();
        std::copy_n(server.begin(), std::min<std::size_t>(server.size(), 127), defaults_.timeServerUrl);
        defaults_.timeServerMode = 1;
        defaults_.parameterFlags |= DP_TimeserverMode;
    } else {
        defaults_.timeServerMode = 2;
    }
    const project::ProjectDefaults& stored = project_.defaults;
    std::uint32_t changed = 0;
    const auto compare = [&](std::uint32_t bit, bool differs) {
        const bool a = (stored.parameterFlags & bit) != 0;
        const bool b = (defaults_.parameterFlags & bit) != 0;
        if (a != b || (a && b && differs)) {
            changed |= bit;
        }
    };
    compare(DP_IPRangeLower, stored.ipRangeLower != defaults_.ipRangeLower);
    compare(DP_IPRangeUpper, stored.ipRangeUpper != defaults_.ipRangeUpper);
    compare(DP_Subnet, stored.subnetMask != defaults_.subnetMask);
    compare(DP_Gateway, stored.gateway != defaults_.gateway);
    compare(DP_DNS, stored.dnsServer != defaults_.dnsServer);
    compare(DP_TimeserverURL, !std::equal(std::begin(stored.timeServerUrl), std::end(stored.timeServerUrl),
                                          std::begin(defaults_.timeServerUrl)));
    compare(DP_TimeserverMode, stored.timeServerMode != defaults_.timeServerMode);
    project_.defaults = defaults_;
    return changed;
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
