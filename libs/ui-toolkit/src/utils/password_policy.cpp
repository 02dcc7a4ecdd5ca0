#include "ui/password_policy.h"

#include "ui/label.h"
#include "ui/localized_strings.h"
#include "ui/text_field.h"
#include "ui/view.h"
#include "utils/string.h"

namespace ui {

namespace {

constexpr char kPasswordSpecials[] = {33, 63, 34, 35, 36, 37, 40, 41, 123, 125, 91, 93,
                                      42, 43, 45, 61, 46, 44, 59, 94, 95,  124, 92, 126};

bool isPasswordSpecial(char c) {
    for (char special : kPasswordSpecials) {
        if (c == special) {
            return true;
        }
    }
    return false;
}

void clearPasswordOut(char* out, int size) {
    if (out != nullptr && size > 0) {
        out[0] = '\0';
    }
}

// The units up to the terminator, at most `limit`.
int passwordUnitCount(const char16_t* password, int limit) {
    int n = 0;
    while (n < limit && password[n] != 0) {
        ++n;
    }
    return n;
}

std::uint32_t classifyPassword(const char* ascii) {
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool special = false;
    std::uint32_t bits = 0;
    for (const char* c = ascii; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'z') {
            lower = true;
        } else if (*c >= 'A' && *c <= 'Z') {
            upper = true;
        } else if (*c >= '0' && *c <= '9') {
            digit = true;
        } else if (isPasswordSpecial(*c)) {
            special = true;
        } else {
            bits |= kPasswordInvalidCharacter;
        }
    }
    bits |= upper ? 0 : kPasswordNoUpperCase;
    bits |= lower ? 0 : kPasswordNoLowerCase;
    bits |= digit ? 0 : kPasswordNoDigit;
    bits |= special ? 0 : kPasswordNoSpecial;
    return bits;
}

} // namespace

std::uint32_t checkPasswordPolicy(const char16_t* password, char* out, int size) {
    const int units = password != nullptr ? passwordUnitCount(password, size) : 0;
    for (int i = 0; i < units; ++i) {
        if (password[i] >= 128) {
            clearPasswordOut(out, size);
            return kPasswordNotAscii;
        }
    }
    char ascii[kPasswordFieldSize] = {};
    if (units == 0 || !utils::wideToAscii(password, ascii, kPasswordFieldSize)) {
        clearPasswordOut(out, size);
        return kPasswordTooShort;
    }
    const int copied = static_cast<int>(std::char_traits<char>::length(ascii));
    std::uint32_t bits = classifyPassword(ascii);
    if (copied < kPasswordMinLength) {
        bits |= kPasswordTooShort;
    }
    if (units > kPasswordFieldSize - 1) {
        bits |= kPasswordTooLong;
    }
    if (bits != 0) {
        clearPasswordOut(out, size);
        return bits;
    }
    if (out != nullptr && size > 0) {
        if (size >= kPasswordFieldSize) {
            utils::copyString(out, size, ascii);
        } else {
            out[0] = '\0';
        }
    }
    return 0;
}

const char16_t* getPasswordPolicyMessage(std::uint32_t bits) {
    struct Rule {
        std::uint32_t mask;
        TextId id;
    };
    static constexpr Rule kPasswordRules[] = {
        {kPasswordNotAscii | kPasswordInvalidCharacter, TextId::PasswordContainsLeastOneInvalid},
        {kPasswordTooShort, TextId::PasswordIsTooShort},
        {kPasswordTooLong, TextId::Text8To43CharactersLong},
        {kPasswordNoDigit, TextId::DigitMissing},
        {kPasswordNoLowerCase, TextId::LowerCaseLetterMissing},
        {kPasswordNoUpperCase, TextId::UpperCaseLetterMissing},
        {kPasswordNoSpecial, TextId::SpecialCharacterMissing},
    };
    for (const Rule& rule : kPasswordRules) {
        if ((bits & rule.mask) != 0) {
            return localized(rule.id);
        }
    }
    return nullptr;
}

bool PasswordPolicyCheck::validate(bool generic) {
    const char16_t* text = textField ? textField->getText() : u"";
    const std::uint32_t bits = checkPasswordPolicy(text, nullptr, kPasswordFieldSize);
    if (bits != 0 && text[0] != 0) {
        const bool tooLong = (bits & kPasswordTooLong) != 0;
        setMessage(generic && !tooLong ? localized(TextId::PasswordDoesNotFulfillPolicy)
                                       : getPasswordPolicyMessage(bits));
    } else {
        setMessage(u"");
    }
    return (generic && (bits & kPasswordTooLong) == 0) || bits == 0;
}

void PasswordPolicyCheck::setMessage(const char16_t* text) {
    if (messageLabel) {
        messageLabel->setText(text != nullptr ? text : u"");
    }
    if (const std::shared_ptr<UIView> form = formView.lock()) {
        form->setNeedsLayout(true);
    }
}

bool PasswordPolicyCheck::isEmpty() const {
    return !textField || textField->isEmpty();
}

} // namespace ui
