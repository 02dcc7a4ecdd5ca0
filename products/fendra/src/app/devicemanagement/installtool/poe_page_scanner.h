#pragma once
// Reads the installation tool's pages and answers with plain bounded searches: every search looks at the
// given text once, from left to right, and never further than its end, so a page of any size is read in
// time and stack proportional to its length.

#include "devicemanagement/installtool/poe_types.h"

#include <string>
#include <string_view>

namespace devicemanagement {

inline constexpr std::size_t kPoeRedirectCapacity = 255;
inline constexpr std::size_t kPoeFieldValueCapacity = 18;

bool poeContains(std::string_view text, std::string_view needle);

// The TCP/IP form ("<form action=/boafrm/formTcpipSetup" up to and with its "</form>"); empty when the page
// has none.
std::string_view poeFindTcpIpForm(std::string_view page);

// The address value of the input named `name` in the form: digits and dots right after "value=" (an
// opening quote skipped) inside the same tag, at most 18 characters. Empty when the form has no such
// input.
std::string poeFieldValue(std::string_view form, std::string_view name);

// Four dotted numbers, each below 256; `out` is left alone otherwise.
bool poeParseDotted(std::string_view text, std::uint8_t out[4]);

// The five LAN fields of the form; fields that are missing or unreadable stay 0.0.0.0.
PoeNetworkSettings poeReadTcpIpForm(std::string_view form);

// Where a redirect leads: the "Location:" header's value (name in any case), or else the first quoted
// "http://" URL; at most 255 bytes. Empty when neither is there.
std::string poeRedirectTarget(std::string_view headers);

// The text percent-encoded for a form body: letters, digits and "-._~" stay, everything else is %XX.
std::string poeFormEncode(std::string_view text);

} // namespace devicemanagement
