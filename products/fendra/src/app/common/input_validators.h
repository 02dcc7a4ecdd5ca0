#pragma once
// The checks that screens attach to their text fields for device parameters, each answering whether the
// text is valid, the address it holds (subnet, gateway, DNS and IP address checks) and the warning to show
// under the field when it is not. Addresses are IPv4 values with the first octet in the lowest-addressed
// byte. Any thread (warnings read the string table of the current language).

#include "ui/text_id.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <optional>
#include <string>

enum class InputValidatorKind : std::int32_t {
    Subnet = 0,     // empty (no mask) or a mask whose one bits are contiguous from the top
    Gateway = 1,    // any dotted address but 255.255.255.255
    DnsServer = 2,  // as Gateway
    TimeServer = 3, // a host address, or a host name
    EMail = 4,
    Password = 5,        // at least one character
    IPAddress = 6,       // a host address
    MacAddress = 7,      // six hexadecimal pairs separated by ':' or '-'
    MacAddressLoose = 8, // the first twelve hexadecimal digits, whatever stands between them
};
inline constexpr int kInputValidatorCount = 9;

struct ValidatorResult {
    bool valid = false;
    // The parsed address (subnet, gateway, DNS server, IP address), else 0.
    std::uint32_t address = 0;
    // The text of the warning for an invalid text; none when valid.
    std::optional<ui::TextId> warningTextId;
};

using InputValidator = ValidatorResult (*)(const char16_t* text);

// Null text counts as empty.
InputValidator getInputValidator(InputValidatorKind kind);
ValidatorResult validateInput(InputValidatorKind kind, const char16_t* text);
// The warning of a result in the current language; empty for a valid result.
std::u16string getValidatorWarning(const ValidatorResult& result);

// The rules behind the time-server and e-mail checks, on 8-bit text.
bool isValidTimeServerName(const char* name);
bool isValidEMailAddress(const char* text);

// Checks a form entry's text with the kind's rule: the entry's message label shows the warning in red, or
// nothing when the text is valid, and the form lays out again for the label's new height.
ui::UIFormValidatorResult validateFormEntry(InputValidatorKind kind, const ui::UIFormTextFieldEntry& entry);
// Makes the kind's check the entry's validator, also run whenever the field's text changes.
void attachInputValidator(ui::UIFormTextFieldEntry& entry, InputValidatorKind kind);
