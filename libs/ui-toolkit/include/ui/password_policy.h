#pragma once
// The policy every camera account password must satisfy, the message that explains its first violation,
// and the operations by which a form's password field shows that message under itself.
//
// Passwords are plain ASCII and are tested on at most their first 43 characters: each password field of a
// device record holds 44 bytes with its terminator.
//
// Thread: main thread only (PasswordPolicyCheck); the free functions keep no state.

#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>

namespace ui {

// Violation bits of checkPasswordPolicy; 0 means the password satisfies the policy.
inline constexpr std::uint32_t kPasswordTooShort = 1;
inline constexpr std::uint32_t kPasswordNotAscii = 2;
inline constexpr std::uint32_t kPasswordInvalidCharacter = 4;
inline constexpr std::uint32_t kPasswordNoUpperCase = 8;
inline constexpr std::uint32_t kPasswordNoLowerCase = 16;
inline constexpr std::uint32_t kPasswordNoDigit = 32;
inline constexpr std::uint32_t kPasswordNoSpecial = 64;
// More characters than a device record's password field holds; such a password is refused rather than cut.
inline constexpr std::uint32_t kPasswordTooLong = 128;

// The size of a device record's password field, terminator included.
inline constexpr int kPasswordFieldSize = 44;
inline constexpr int kPasswordMinLength = 8;

// Tests the first `size` units of the password (up to its terminator); callers pass kPasswordFieldSize.
// `out`, when given, holds `size` bytes and receives the ASCII copy when the password satisfies the policy,
// else the empty string. A unit of 128 or more gives kPasswordNotAscii alone. A password of more than
// kPasswordFieldSize - 1 characters sets kPasswordTooLong: it is refused, never stored cut.
std::uint32_t checkPasswordPolicy(const char16_t* password, char* out, int size);

// The localised text of the first violation in the order invalid character, too short, too long, digit,
// lower case, upper case, special character; null for 0.
const char16_t* getPasswordPolicyMessage(std::uint32_t bits);

// A form's password field: the field and the message label under it. The form view fills it.
struct PasswordPolicyCheck {
    std::weak_ptr<UIView> formView;
    std::shared_ptr<UITextField> textField;
    std::shared_ptr<UILabel> messageLabel;

    // Tests the field's text. A violation of a non-empty text shows the generic message ("Password does not
    // fulfill policy") or the first violation's message; a valid or empty text empties the label. With
    // generic set the answer is always true, else whether the password satisfies the policy. A password
    // longer than a device record can hold is refused with its own message instead of being cut.
    bool validate(bool generic);
    void setMessage(const char16_t* text);
    bool isEmpty() const;
};

} // namespace ui
