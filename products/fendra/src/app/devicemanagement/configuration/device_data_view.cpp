#include "devicemanagement/configuration/device_data_view.h"

#include "common/input_validators.h"
#include "common/network_issues_callout.h"
#include "common/network_settings_validator.h"
#include "helper/conversion_helpers.h"
#include "ui/button.h"
#include "ui/callout.h"
#include "ui/checkbox.h"
#include "ui/font_styles.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/style.h"
#include "ui/text_field.h"
#include "utils/ip_address.h"

#include <cstring>

namespace {

constexpr float kDataViewItemWidth = 300;
constexpr float kDataViewMaxContentWidth = 500;
constexpr std::uint32_t kDataViewEdgeShadowBottom = 4;
constexpr std::uint32_t kDataViewSubnetEditedFlag = 0x80;
constexpr std::uint8_t kDataViewFollowSize = 15;
constexpr UIColor kDataViewErrorColour{0.918f, 0.0f, 0.086f, 1.0f};

bool dataViewIsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

ui::UIFormValidatorResult dataViewSubnetValidator(const ui::UIFormTextFieldEntry& entry) {
    ui::UIFormValidatorResult result;
    const char16_t* text = entry.textField->getText();
    if (text == nullptr || text[0] == 0) {
        result.valid = true;
    } else {
        result.valid = helper::parseIpv4Address(text, result.address, net::kIPv4SubnetMask);
    }
    entry.messageLabel->setTextColor(kDataViewErrorColour);
    entry.messageLabel->setText(result.valid ? u"" : ui::localized(ui::TextId::SubnetMaskIsInvalid));
    if (entry.form != nullptr) {
        entry.form->setNeedsLayout();
    }
    return result;
}

ui::UIFormValidatorResult dataViewTimeServerValidator(const ui::UIFormTextFieldEntry& entry) {
    ui::UIFormValidatorResult result;
    result.valid = DeviceDataView::isValidTimeServer(entry.textField->getText());
    return result;
}

void dataViewApplyHighlight(ui::UITextField& field, FieldHighlight highlight) {
    const ui::UITextFieldStyle& style = ui::UITextField::getDefaultStyle();
    switch (highlight) {
    case FieldHighlight::Normal:
        field.setBorder(style.borderColor, style.borderEdges, 1);
        field.setActiveColor(style.activeColor);
        break;
    case FieldHighlight::Attention:
        field.setBorder(ui::UIStyle::getCorporateColor(ui::UICorporateColor::Yellow), 15, 1);
        break;
    case FieldHighlight::Error:
        field.setBorder(ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red), style.borderEdges, 1);
        field.setActiveColor(ui::UIStyle::getCorporateColor(ui::UICorporateColor::Red));
        break;
    }
}

} // namespace

DeviceDataView::DeviceDataView(math::vec2 position, UISize size, const ui::UIFormView::Insets& insets,
                               DeviceParameterSet parameters)
    : ui::UIView(position, size), parameterMask_(parameters) {
    formView_ = ui::makeSharedView<ui::UIFormView>("device0-1#UIFormView", math::vec2{0, 0}, size);
    formView_->setAutoresizingMask(kDataViewFollowSize);
    addChild(formView_);
    formView_->setContentInsets(insets);
    formView_->setItemWidth(kDataViewItemWidth);
    formView_->setMaxContentWidth(kDataViewMaxContentWidth);
    formView_->setEdgeShadows(kDataViewEdgeShadowBottom);
    buildForm();
}

DeviceDataView::~DeviceDataView() {
    // The password fields never keep a password once the form is gone.
    for (ui::PasswordPolicyCheck* entry :
         {&servicePasswordEntry_, &userPasswordEntry_, &livePasswordEntry_}) {
        if (entry->textField != nullptr) {
            entry->textField->textDidChange = nullptr;
            entry->textField->clearSecurely();
        }
    }
}

void DeviceDataView::buildForm() {
    formView_->pushGroup();
    noticeCallout_ = ui::makeSharedView<ui::UICallout>("device0-2#UICallout", 2);
    noticeCallout_->setHidden(true);
    addCalloutItem(noticeCallout_);
    mainGroup_ = formView_->pushGroup();
    buildIdentification();
    buildPasswords();
    buildNetwork();
    buildTime();
    formView_->popGroup();
    formView_->popGroup();
    installFieldCallbacks();
}

void DeviceDataView::addCalloutItem(const std::shared_ptr<ui::UICallout>& callout) {
    ui::UIFormView::RowMetrics metrics;
    metrics.minimumHeight = 0;
    formView_->addCustomView(callout, &DeviceDataView::calloutLayout, &metrics);
}

UIRect DeviceDataView::calloutLayout(ui::UIView* view, float width) {
    auto* item = static_cast<ui::UICallout*>(view);
    if (item->isHidden()) {
        return UIRect{0, 0, 0, width};
    }
    const UIRect preferred = item->getPreferredSize(width);
    return UIRect{0, 0, preferred.bottom - preferred.top, width};
}

std::shared_ptr<ui::UITextField> DeviceDataView::addMappedField(std::uint32_t parameter, ui::TextId titleId) {
    auto field = formView_->addTextField(ui::localized(titleId), u"", 0);
    fields_.setView(static_cast<std::int32_t>(parameter), field);
    return field;
}

void DeviceDataView::buildIdentification() {
    if ((parameterMask_ & (DP_Name | DP_ID | DP_Comment)) == 0) {
        return;
    }
    formView_->addSectionTitle(ui::localized(ui::TextId::CameraIdentification));
    if ((parameterMask_ & DP_Name) != 0) {
        addMappedField(DP_Name, ui::TextId::Name);
    }
    if ((parameterMask_ & DP_ID) != 0) {
        const bool withDiscover = (parameterMask_ & DP_DiscoverButton) != 0;
        if (withDiscover) {
            formView_->beginRowComposition(2);
        }
        addMappedField(DP_ID, ui::TextId::MacAddressInput);
        if (withDiscover) {
            discoverButton_ = formView_->addButton(ui::localized(ui::TextId::Discover));
            discoverButton_->onClicked = [this](ui::UIButton* button, const ui::UIEvent&) {
                if (onDiscoverPressed) {
                    onDiscoverPressed(button);
                }
            };
            formView_->endRowComposition();
        }
    }
    if ((parameterMask_ & DP_Comment) != 0) {
        addMappedField(DP_Comment, ui::TextId::Comment)
            ->setPlaceholder(ui::localized(ui::TextId::EGRoomNumber));
    }
}

void DeviceDataView::buildPasswords() {
    formView_->addSectionTitle(ui::localized(ui::TextId::Passwords));
    const std::pair<std::uint32_t, const char16_t*> rows[] = {
        {DP_PWD_Serv, u"'service'"}, {DP_PWD_User, u"'user'"}, {DP_PWD_Live, u"'live'"}};
    for (const auto& [parameter, title] : rows) {
        ui::PasswordPolicyCheck& entry = *passwordEntry(parameter);
        entry = formView_->addPasswordField(title, u"");
        entry.textField->setPasswordRevealHidden(false);
        fields_.setView(static_cast<std::int32_t>(parameter), entry.textField);
    }
}

void DeviceDataView::buildNetwork() {
    formView_->addSectionTitle(ui::localized(ui::TextId::Network));
    staticAddressGroup_ =
        formView_->addCheckboxGroup(ui::localized(ui::TextId::DhcpDataView),
                                    ui::localized(ui::TextId::SelectBoxOnlyWhenUseDhcpServer), 1);
    formView_->onCheckboxGroupToggled = [this](int group, bool visible) {
        if (group == staticAddressGroup_.data && onDhcpToggled) {
            onDhcpToggled(visible);
        }
    };
    networkIssuesCallout_ = ui::makeSharedView<NetworkIssuesCallout>("device0-3#NetworkIssuesCallout");
    networkIssuesCallout_->setHidden(true);
    addCalloutItem(networkIssuesCallout_);
    addMappedField(DP_IPAddress, ui::TextId::IpAddressInput);
    subnetEntry_ = formView_->addTextFieldWithMessage(ui::localized(ui::TextId::Subnet), u"");
    subnetEntry_.validator = &dataViewSubnetValidator;
    fields_.setView(DP_Subnet, subnetEntry_.textField);
    gatewayEntry_ = formView_->addTextFieldWithMessage(ui::localized(ui::TextId::GatewayDataView), u"");
    fields_.setView(DP_Gateway, gatewayEntry_.textField);
    dnsEntry_ = formView_->addTextFieldWithMessage(ui::localized(ui::TextId::DnsServerDataView), u"");
    dnsEntry_.textField->setPlaceholder(u"0.0.0.0");
    fields_.setView(DP_DNS, dnsEntry_.textField);
    formView_->popGroup();
}

void DeviceDataView::buildTime() {
    formView_->addSectionTitle(ui::localized(ui::TextId::DateTime));
    timeServerCallout_ = ui::makeSharedView<ui::UICallout>("device0-4#UICallout", 2);
    timeServerCallout_->setHidden(true);
    addCalloutItem(timeServerCallout_);
    timeGroup_ = formView_->pushGroup();
    timeServerEntry_ = formView_->addTextFieldWithMessage(ui::localized(ui::TextId::TimeServer), u"");
    timeServerEntry_.validator = &dataViewTimeServerValidator;
    fields_.setView(DP_TimeserverURL, timeServerEntry_.textField);
    syncCheckbox_ = formView_->addCheckbox(ui::localized(ui::TextId::SyncToClientTime));
    syncCheckbox_->changeCallback = [this](ui::UICheckbox*, bool checked) {
        if (onSyncToClientTimeToggled) {
            onSyncToClientTimeToggled(checked);
        }
    };
    syncDescriptionLabel_ =
        formView_->addLabel(ui::localized(ui::TextId::SelectBoxAutomaticallySetCameras), 0);
    syncDescriptionLabel_->setFont(ui::kFontLight, 0);
    syncNowButton_ = formView_->addButton(ui::localized(ui::TextId::SyncNow));
    ui::UIStyle::applyActionButtonStyle(syncNowButton_.get(), 1, nullptr);
    syncNowButton_->onClicked = [this](ui::UIButton*, const ui::UIEvent&) {
        if (onButtonPressed) {
            onButtonPressed(DP_SyncNowButton);
        }
    };
    formView_->popGroup();
}

void DeviceDataView::installFieldCallbacks() {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto parameter = static_cast<std::uint32_t>(fields_.idAt(i));
        auto* field = static_cast<ui::UITextField*>(fields_.viewAt(i));
        field->textDidChange = [this, parameter](ui::UITextField& f) { onFieldTextChanged(parameter, f); };
    }
    if (ui::UITextField* mac = field(DP_ID)) {
        mac->didEndEditing = [this](ui::UITextField& f) { onMacEditingEnded(f); };
    }
    subnetEntry_.textField->didBeginEditing = [this](ui::UITextField& f) { onSubnetFocused(f); };
    subnetEntry_.textField->didEndEditing = [this](ui::UITextField&) {
        stateFlags_ &= ~kDataViewSubnetEditedFlag;
    };
}

ui::PasswordPolicyCheck* DeviceDataView::passwordEntry(std::uint32_t parameter) {
    switch (parameter) {
    case DP_PWD_Serv:
        return &servicePasswordEntry_;
    case DP_PWD_User:
        return &userPasswordEntry_;
    case DP_PWD_Live:
        return &livePasswordEntry_;
    default:
        return nullptr;
    }
}

void DeviceDataView::onFieldTextChanged(std::uint32_t parameter, ui::UITextField& changed) {
    if (ui::PasswordPolicyCheck* entry = passwordEntry(parameter)) {
        entry->validate(updatingFromModel_);
    } else if (parameter == DP_Subnet) {
        stateFlags_ |= kDataViewSubnetEditedFlag;
        validateSubnet();
    }
    if (parameter == DP_IPAddress || parameter == DP_Subnet || parameter == DP_Gateway) {
        checkStaticNetwork();
    }
    if (updatingFromModel_) {
        setFieldHighlight(parameter, FieldHighlight::Normal);
        return;
    }
    if (onValueEdited) {
        const bool accepted = onValueEdited(parameter, changed);
        setFieldHighlight(parameter, accepted ? FieldHighlight::Normal : FieldHighlight::Error);
    }
}

void DeviceDataView::validateSubnet() {
    subnetEntry_.validate();
}

void DeviceDataView::checkStaticNetwork() {
    NetworkSettingsValidator validator;
    std::uint32_t address = 0;
    if (ui::UITextField* ip = field(DP_IPAddress);
        ip != nullptr && helper::parseIpv4Address(ip->getText(), address, net::kIPv4HostAddress)) {
        validator.setValue(DP_IPAddress, address);
    }
    if (helper::parseIpv4Address(subnetEntry_.textField->getText(), address, net::kIPv4SubnetMask)) {
        validator.setValue(DP_Subnet, address);
    }
    if (helper::parseIpv4Address(gatewayEntry_.textField->getText(), address, net::kIPv4NotBroadcast) &&
        address != 0) {
        validator.setValue(DP_Gateway, address);
    }
    networkIssuesCallout_->setIssues(validator.validate());
    formView_->setNeedsLayout();
}

void DeviceDataView::onMacEditingEnded(ui::UITextField& macField) {
    if (!onMacAddressEntered) {
        return;
    }
    std::uint8_t mac[6];
    if (parseEnteredMacAddress(macField.getText(), mac)) {
        onMacAddressEntered(mac);
    }
}

void DeviceDataView::onSubnetFocused(ui::UITextField& subnet) {
    if ((stateFlags_ & kDataViewSubnetEditedFlag) == 0 && subnet.isEmpty() && onEmptyFieldFocused) {
        onEmptyFieldFocused(DP_Subnet, subnet);
    }
    stateFlags_ &= ~kDataViewSubnetEditedFlag;
}

bool DeviceDataView::parseEnteredMacAddress(const char16_t* text, std::uint8_t (&mac)[6]) {
    if (text == nullptr) {
        return false;
    }
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    if (length < 12) {
        return false;
    }
    // The first twelve hexadecimal digits, joined in pairs with "-".
    char16_t joined[18] = {};
    int digits = 0;
    int out = 0;
    for (std::size_t i = 0; i < length && digits < 12; ++i) {
        if (!dataViewIsHexDigit(text[i])) {
            continue;
        }
        if (digits > 0 && digits % 2 == 0) {
            joined[out++] = u'-';
        }
        joined[out++] = text[i];
        ++digits;
    }
    return digits == 12 && helper::parseMacAddressLoose(joined, mac);
}

bool DeviceDataView::isValidTimeServer(const char16_t* text) {
    // A host address, or a name the camera can take: it holds its time server as 8-bit text, so a name it
    // cannot take is refused here, where the installer sees it, rather than sent with "?" for its letters.
    return text != nullptr && text[0] != 0 && validateInput(InputValidatorKind::TimeServer, text).valid;
}

// ---- Set operations.

ui::UITextField* DeviceDataView::field(std::uint32_t parameter) const {
    return static_cast<ui::UITextField*>(fields_.find(static_cast<std::int32_t>(parameter)));
}

void DeviceDataView::setFieldText(std::uint32_t parameter, const char16_t* text) {
    ui::UITextField* target = field(parameter);
    if (target == nullptr) {
        return;
    }
    updatingFromModel_ = true;
    target->setText(text != nullptr ? text : u"", true);
    updatingFromModel_ = false;
}

void DeviceDataView::setFieldPlaceholder(std::uint32_t parameter, const char16_t* text) {
    if (ui::UITextField* target = field(parameter)) {
        target->setPlaceholder(text != nullptr ? text : u"");
    }
}

void DeviceDataView::setFieldHighlight(std::uint32_t parameter, FieldHighlight highlight) {
    ui::UITextField* target = field(parameter);
    if (target == nullptr || static_cast<std::int32_t>(highlight) < 0 ||
        static_cast<std::int32_t>(highlight) > 2) {
        return;
    }
    dataViewApplyHighlight(*target, highlight);
    for (auto& entry : highlights_) {
        if (entry.first == parameter) {
            entry.second = highlight;
            return;
        }
    }
    highlights_.emplace_back(parameter, highlight);
}

FieldHighlight DeviceDataView::fieldHighlight(std::uint32_t parameter) const {
    for (const auto& entry : highlights_) {
        if (entry.first == parameter) {
            return entry.second;
        }
    }
    return FieldHighlight::Normal;
}

void DeviceDataView::setFieldEnabled(std::uint32_t parameter, bool enabled) {
    if (ui::UITextField* target = field(parameter)) {
        target->setEnabled(enabled);
    }
}

void DeviceDataView::setParameterEnabled(std::uint32_t parameter, bool enabled) {
    switch (parameter) {
    case DP_DiscoverButton:
    case DP_SerialNumber:
    case 0x3FFF:
        return;
    case DP_SyncNowButton:
        syncNowButton_->setEnabled(enabled);
        return;
    case DP_SyncAlongConfigCheckbox:
        syncCheckbox_->setChecked(enabled, false);
        return;
    default:
        setFieldEnabled(parameter, enabled);
    }
}

void DeviceDataView::setToggleEnabled(std::uint32_t parameter, bool enabled) {
    if (parameter == DP_SyncAlongConfigCheckbox) {
        syncCheckbox_->setEnabled(enabled);
    }
}

void DeviceDataView::setToggleState(std::uint32_t parameter, bool on) {
    if (parameter == DP_SyncAlongConfigCheckbox) {
        syncCheckbox_->setChecked(on, false);
    } else if (parameter == DP_DHCP) {
        formView_->setGroupVisible(staticAddressGroup_, !on, false);
    }
}

bool DeviceDataView::isStaticAddressShown() const {
    return formView_->isGroupVisible(staticAddressGroup_);
}

void DeviceDataView::setParameterMessage(std::uint32_t parameter, const char16_t* text) {
    if (parameter == DP_PWD_Serv) {
        servicePasswordEntry_.setMessage(text != nullptr ? text : u"");
    } else if (parameter == DP_SyncAlongConfigCheckbox) {
        syncDescriptionLabel_->setText(text != nullptr ? text : u"");
    } else {
        return;
    }
    formView_->setNeedsLayout();
}

const ui::UILabel& DeviceDataView::messageLabel(std::uint32_t parameter) const {
    switch (parameter) {
    case DP_PWD_Serv:
        return *servicePasswordEntry_.messageLabel;
    case DP_PWD_User:
        return *userPasswordEntry_.messageLabel;
    case DP_PWD_Live:
        return *livePasswordEntry_.messageLabel;
    case DP_Subnet:
        return *subnetEntry_.messageLabel;
    default:
        return *timeServerEntry_.messageLabel;
    }
}

void DeviceDataView::showCallout(ui::UICallout& callout, const char16_t* text, std::int32_t kind) {
    if (text == nullptr) {
        callout.setHidden(true);
    } else {
        callout.setKind(kind);
        callout.setText(text);
        callout.setHidden(false);
    }
    formView_->setNeedsLayout();
}

void DeviceDataView::setNotice(const char16_t* text, std::int32_t kind) {
    showCallout(*noticeCallout_, text, kind);
}

void DeviceDataView::setTimeServerNotice(std::int32_t kind, const char16_t* text) {
    showCallout(*timeServerCallout_, text, kind);
}

void DeviceDataView::setMainGroupEnabled(bool enabled) {
    formView_->setGroupEnabled(mainGroup_, enabled);
}

void DeviceDataView::setTimeGroupEnabled(bool enabled) {
    formView_->setGroupEnabled(timeGroup_, enabled);
}

void DeviceDataView::maskPasswords() {
    for (ui::PasswordPolicyCheck* entry :
         {&servicePasswordEntry_, &userPasswordEntry_, &livePasswordEntry_}) {
        entry->textField->setSecureTextEntry();
    }
}

void DeviceDataView::scrollToTop(bool animated) {
    formView_->setContentOffset({0, 0}, animated, true);
}

ui::UIFormValidatorResult DeviceDataView::validateField(std::uint32_t parameter, ui::UITextField&) {
    if (parameter != DP_TimeserverURL) {
        return {};
    }
    return timeServerEntry_.validate();
}
