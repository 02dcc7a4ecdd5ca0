#include "projectconfiguration/project_config_controller_basic_setup.h"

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

ProjectConfigControllerBasicSetup::ProjectConfigControllerBasicSetup(project::Project& project)
    : project_(project), defaults_(project.defaults) {}

ProjectConfigControllerBasicSetup::~ProjectConfigControllerBasicSetup() {
    for (ui::PasswordPolicyCheck& check : passwords_) {
        if (check.textField) {
            check.textField->clearSecurely();
        }
    }
    if (portalPassword_.textField) {
        portalPassword_.textField->clearSecurely();
    }
}

bool ProjectConfigControllerBasicSetup::isReadOnly() const {
    return project_.info_.shareState == kPcSharedWithMe;
}

std::shared_ptr<ui::UIView> ProjectConfigControllerBasicSetup::onLoadView() {
    std::shared_ptr<ui::UIView> root = UIViewController::onLoadView();
    root->setBackgroundColor({1, 1, 1, 1});
    const bool readOnly = isReadOnly();
    header_ = pcHeader("projec2-1#UITextBox", readOnly ? ui::TextId::AccessSettingsPageReservedOwner
                                                       : ui::TextId::DefineDefaultSettingsNewlyAdded);
    if (readOnly) {
        header_->setBackgroundColor(kPcAmber);
    }
    root->addChild(header_);
    const UISize size = root->getSize();
    form_ = ui::makeSharedView<ui::UIFormView>("projec4-2#UIFormView", math::vec2{0, 30},
                                               UISize{size.width, std::max(size.height - 30, 1.0f)});
    form_->setAutoresizingMask(ui::kResizeStretch);
    form_->setContentInsets({32, 16, 32, 16});
    root->addChild(form_);

    form_->addSectionTitle(ui::localized(ui::TextId::DefaultSettings));
    form_->addDescription(ui::localized(ui::TextId::DefineCommonSettingsProject), nullptr);
    form_->addSectionTitle(ui::localized(ui::TextId::RelvaneCameraMenu));
    email_ = form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_RVEmail).c_str(), u"");
    registerField(DP_RVEmail, email_.textField);
    portalPassword_ =
        form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_RVPassword).c_str(), u"");
    portalPassword_.textField->setSecureTextEntry();
    registerField(DP_RVPassword, portalPassword_.textField);
    form_->addLabel(ui::localized(ui::TextId::CredentialsEncryptedSecurely), 0);
    form_->addSectionTitle(ui::localized(ui::TextId::Passwords));
    const std::uint32_t passwordBits[3] = {DP_PWD_Serv, DP_PWD_User, DP_PWD_Live};
    for (int i = 0; i < 3; ++i) {
        passwords_[i] = form_->addPasswordField(ui::localized(kPcTextLevelNames[i]), u"");
        registerField(passwordBits[i], passwords_[i].textField);
    }
    form_->addLabel(ui::localized(ui::TextId::DoNotUseSamePasswordServiceUser), 0);
    form_->addSectionTitle(ui::localized(ui::TextId::Network));
    dhcp_ = form_->addCheckbox(getDeviceParameterDisplayName(DP_DHCP).c_str());
    form_->addLabel(ui::localized(ui::TextId::SelectBoxOnlyWhenUseDhcpServer), 0);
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
    form_->addLabel(ui::localized(ui::TextId::SpecifyingValidLowerUpperIp), 0);
    subnet_ = form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_Subnet).c_str(), u"");
    registerField(DP_Subnet, subnet_.textField);
    gateway_ = form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_Gateway).c_str(), u"");
    registerField(DP_Gateway, gateway_.textField);
    dns_ = form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_DNS).c_str(), u"");
    registerField(DP_DNS, dns_.textField);
    form_->popGroup();
    form_->addSectionTitle(ui::localized(ui::TextId::DateTime));
    timeServer_ =
        form_->addTextFieldWithMessage(getDeviceParameterDisplayName(DP_TimeserverURL).c_str(), u"");
    registerField(DP_TimeserverURL, timeServer_.textField);
    syncTime_ = form_->addCheckbox(ui::localized(ui::TextId::SyncToClientTime));
    syncTime_->changeCallback = [this](ui::UICheckbox*, bool checked) {
        setPresent(DP_SyncAlongConfigCheckbox, checked);
    };
    form_->addLabel(ui::localized(ui::TextId::SelectBoxAutomaticallySetCameras), 0);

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

void ProjectConfigControllerBasicSetup::viewWillAppear(ui::UIViewController* replaced,
                                                       ui::AnyData* transitionData) {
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

void ProjectConfigControllerBasicSetup::registerField(std::uint32_t bit,
                                                      const std::shared_ptr<ui::UITextField>& textField) {
    if (FieldEntry* entry = findEntry(bit)) {
        entry->field = textField;
        entry->valid = true;
        return;
    }
    fields_.push_back({bit, textField, true});
}

ProjectConfigControllerBasicSetup::FieldEntry*
ProjectConfigControllerBasicSetup::findEntry(std::uint32_t bit) {
    for (FieldEntry& entry : fields_) {
        if (entry.bit == bit) {
            return &entry;
        }
    }
    return nullptr;
}

ui::UITextField* ProjectConfigControllerBasicSetup::field(std::uint32_t bit) const {
    for (const FieldEntry& entry : fields_) {
        if (entry.bit == bit) {
            return entry.field.get();
        }
    }
    return nullptr;
}

bool ProjectConfigControllerBasicSetup::isFieldValid(std::uint32_t bit) const {
    for (const FieldEntry& entry : fields_) {
        if (entry.bit == bit) {
            return entry.valid;
        }
    }
    return false;
}

bool ProjectConfigControllerBasicSetup::isNetworkGroupVisible() const {
    return form_ && form_->isGroupVisible(dhcpGroup_);
}

void ProjectConfigControllerBasicSetup::setPresent(std::uint32_t bit, bool present) {
    if (present) {
        defaults_.parameterFlags |= bit;
    } else {
        defaults_.parameterFlags &= ~bit;
    }
}

void ProjectConfigControllerBasicSetup::loadValues() {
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

void ProjectConfigControllerBasicSetup::fieldChanged(std::uint32_t bit) {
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

void ProjectConfigControllerBasicSetup::rangeChanged(std::uint32_t bit) {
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
        const std::uint32_t start = helper::ipv4HostOrder(defaults_.ipRangeLower);
        const std::uint32_t end = helper::ipv4HostOrder(defaults_.ipRangeUpper);
        rangeValid = start < end && end - start + 1 <= kMaxRangeSize;
    }
    rangeValid_ = rangeValid;
    for (const std::uint32_t rangeBit :
         {static_cast<std::uint32_t>(DP_IPRangeLower), static_cast<std::uint32_t>(DP_IPRangeUpper)}) {
        findEntry(rangeBit)->valid = rangeValid;
        markField(rangeBit, rangeValid);
    }
}

void ProjectConfigControllerBasicSetup::refreshCallout() {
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

void ProjectConfigControllerBasicSetup::autoFill(std::uint32_t bit) {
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
                helper::ipv4HostOrder(defaults_.ipRangeLower) & helper::ipv4HostOrder(defaults_.subnetMask);
            const std::uint32_t gateway = network + 1;
            if (gateway != 0 && gateway != 0xFFFFFFFFu) {
                target->setText(helper::ipv4AddressToString(helper::ipv4HostOrder(gateway)).c_str(), true);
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

void ProjectConfigControllerBasicSetup::markField(std::uint32_t bit, bool valid) {
    ui::UITextField* target = field(bit);
    if (target == nullptr) {
        return;
    }
    const ui::UITextFieldStyle& style = ui::UITextField::getDefaultStyle();
    const UIColor red = ui::UIStyle::getCorporateColor(0);
    target->setBorder(valid ? style.borderColor : red, 15, 1);
    target->setActiveColor(valid ? style.activeColor : red);
}

void ProjectConfigControllerBasicSetup::recomputeValidity() {
    if (!loaded_) {
        return;
    }
    bool valid = true;
    for (const FieldEntry& entry : fields_) {
        valid = valid && entry.valid;
    }
    setValid(valid);
}

float ProjectConfigControllerBasicSetup::getHeaderHeight(float width) {
    return pcHeaderHeight(header_.get(), width);
}

void ProjectConfigControllerBasicSetup::setHeaderHeight(float height) {
    headerHeight_ = height;
    if (isViewLoaded()) {
        const UISize size = getView()->getSize();
        onViewLayout(size, size);
    }
}

void ProjectConfigControllerBasicSetup::onViewLayout(UISize size, UISize previousSize) {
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

std::uint32_t ProjectConfigControllerBasicSetup::applyToProject() {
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
