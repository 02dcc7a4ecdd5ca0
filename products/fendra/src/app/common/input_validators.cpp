#include "common/input_validators.h"

#include "helper/conversion_helpers.h"
#include "ui/form_view.h"
#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"
#include "utils/ip_address.h"
#include "utils/string.h"

#include <cstring>

namespace {

// Time-server names: at most 511 bytes.
constexpr std::size_t kValidatorMaxHostNameBytes = 511;
// E-mail addresses: at most 127 bytes.
constexpr std::size_t kValidatorMaxEMailBytes = 127;
// The warning under a field.
constexpr UIColor kValidatorWarningColor{0.918f, 0, 0.086f, 1};

bool validatorIsEmpty(const char16_t* text) {
    return text == nullptr || text[0] == 0;
}

// 8-bit copy of a text that fits `maxBytes`; false for a longer text (it is not cut, so that what is checked
// is what was typed). Units from 128 up become '?'.
bool validatorToAscii(const char16_t* text, std::string& out, std::size_t maxBytes) {
    const auto length = static_cast<std::size_t>(utils::strlenNullSafe(text));
    if (length > maxBytes) {
        return false;
    }
    out.assign(length + 1, '\0');
    utils::wideToAscii(text, out.data(), static_cast<int>(out.size()));
    out.resize(length);
    return true;
}

ValidatorResult validatorAddress(const char16_t* text, int kind, ui::TextId warning) {
    ValidatorResult result;
    std::uint32_t address = 0;
    if (!validatorIsEmpty(text) && helper::parseIpv4Address(text, address, kind)) {
        result.valid = true;
        result.address = address;
    } else {
        result.warningTextId = warning;
    }
    return result;
}

ValidatorResult validatorInvalid(ui::TextId warning) {
    ValidatorResult result;
    result.warningTextId = warning;
    return result;
}

ValidatorResult validatorValid() {
    ValidatorResult result;
    result.valid = true;
    return result;
}

ValidatorResult validateSubnetText(const char16_t* text) {
    if (validatorIsEmpty(text)) {
        return validatorValid();
    }
    return validatorAddress(text, net::kIPv4SubnetMask, ui::TextId::SubnetMaskIsInvalid);
}

ValidatorResult validateGatewayText(const char16_t* text) {
    return validatorAddress(text, net::kIPv4NotBroadcast, ui::TextId::GatewayIsInvalid);
}

ValidatorResult validateDnsText(const char16_t* text) {
    return validatorAddress(text, net::kIPv4NotBroadcast, ui::TextId::DnsServerIsInvalid);
}

ValidatorResult validateIpAddressText(const char16_t* text) {
    return validatorAddress(text, net::kIPv4HostAddress, ui::TextId::IpAddressIsInvalid);
}

ValidatorResult validateTimeServerText(const char16_t* text) {
    std::uint32_t address = 0;
    if (!validatorIsEmpty(text) && helper::parseIpv4Address(text, address, net::kIPv4HostAddress)) {
        return validatorValid();
    }
    std::string name;
    if (validatorToAscii(text, name, kValidatorMaxHostNameBytes) && isValidTimeServerName(name.c_str())) {
        return validatorValid();
    }
    return validatorInvalid(ui::TextId::TimeServerIsInvalid);
}

ValidatorResult validateEMailText(const char16_t* text) {
    std::string ascii;
    if (!validatorIsEmpty(text) && validatorToAscii(text, ascii, kValidatorMaxEMailBytes) &&
        isValidEMailAddress(ascii.c_str())) {
        return validatorValid();
    }
    return validatorInvalid(ui::TextId::InvalidFormat);
}

ValidatorResult validatePasswordText(const char16_t* text) {
    return validatorIsEmpty(text) ? validatorInvalid(ui::TextId::PasswordNotValid) : validatorValid();
}

ValidatorResult validateMacText(const char16_t* text) {
    std::uint8_t mac[6];
    if (validatorIsEmpty(text)) {
        return validatorInvalid(ui::TextId::MacAddressIsRequired);
    }
    return helper::parseMacAddressText(text, mac) ? validatorValid()
                                                  : validatorInvalid(ui::TextId::InvalidFormat);
}

ValidatorResult validateMacLooseText(const char16_t* text) {
    std::uint8_t mac[6];
    if (validatorIsEmpty(text)) {
        return validatorInvalid(ui::TextId::MacAddressIsRequired);
    }
    return helper::parseMacAddressLoose(text, mac) ? validatorValid()
                                                   : validatorInvalid(ui::TextId::InvalidFormat);
}

constexpr InputValidator kInputValidators[kInputValidatorCount] = {
    &validateSubnetText,     &validateGatewayText, &validateDnsText,
    &validateTimeServerText, &validateEMailText,   &validatePasswordText,
    &validateIpAddressText,  &validateMacText,     &validateMacLooseText,
};

} // namespace

bool isValidTimeServerName(const char* name) {
    // Starts with a letter; no "..", no markup or query characters, no control characters.
    if (name == nullptr || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        return false;
    }
    if (std::strstr(name, "..") != nullptr) {
        return false;
    }
    for (const char* c = name; *c != 0; ++c) {
        if (std::strchr("<>=?#", *c) != nullptr || static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) {
            return false;
        }
    }
    return true;
}

bool isValidEMailAddress(const char* text) {
    if (text == nullptr || text[0] == 0) {
        return false;
    }
    bool quoted = false;
    int atSigns = 0;
    std::size_t atPosition = 0;
    int dotsAfterAt = 0;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        const char c = text[i];
        if (c == '"' && (quoted || atSigns == 0)) {
            quoted = !quoted;
        } else if (c == '@' && !quoted) {
            ++atSigns;
            atPosition = i;
        } else if (c == '.' && atSigns > 0) {
            ++dotsAfterAt;
        }
    }
    if (atSigns != 1 || dotsAfterAt == 0 || atPosition == 0) {
        return false;
    }
    for (std::size_t i = 0; i < atPosition; ++i) {
        if (std::strchr("(),:;<>", text[i]) != nullptr) {
            return false;
        }
    }
    return true;
}

InputValidator getInputValidator(InputValidatorKind kind) {
    const auto index = static_cast<int>(kind);
    return index >= 0 && index < kInputValidatorCount ? kInputValidators[index] : nullptr;
}

ValidatorResult validateInput(InputValidatorKind kind, const char16_t* text) {
    const InputValidator validator = getInputValidator(kind);
    return validator != nullptr ? validator(text) : ValidatorResult{};
}

std::u16string getValidatorWarning(const ValidatorResult& result) {
    if (result.valid || !result.warningTextId) {
        return {};
    }
    return ui::localized(*result.warningTextId);
}

ui::UIFormValidatorResult validateFormEntry(InputValidatorKind kind, const ui::UIFormTextFieldEntry& entry) {
    const ValidatorResult result =
        validateInput(kind, entry.textField ? entry.textField->getText() : nullptr);
    if (entry.messageLabel) {
        entry.messageLabel->setTextColor(kValidatorWarningColor);
        entry.messageLabel->setText(getValidatorWarning(result).c_str());
    }
    if (entry.form) {
        entry.form->setNeedsLayout();
    }
    return ui::UIFormValidatorResult{result.valid, result.address};
}

void attachInputValidator(ui::UIFormTextFieldEntry& entry, InputValidatorKind kind) {
    entry.validator = [kind](const ui::UIFormTextFieldEntry& checked) {
        return validateFormEntry(kind, checked);
    };
    if (!entry.textField) {
        return;
    }
    // The field lives in the form: the callback holds the label and the form weakly.
    std::weak_ptr<ui::UILabel> label = entry.messageLabel;
    std::weak_ptr<ui::UIFormView> form = entry.form;
    entry.textField->textDidChange = [kind, label, form](ui::UITextField& field) {
        ui::UIFormTextFieldEntry current;
        current.messageLabel = label.lock();
        current.form = form.lock();
        current.textField = std::static_pointer_cast<ui::UITextField>(field.shared_from_this());
        validateFormEntry(kind, current);
    };
}
