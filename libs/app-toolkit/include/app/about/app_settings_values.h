#pragma once
// The values behind the application settings dialog's controls: the proxy modes with the fields each shows,
// the conversion of the proxy text fields into the proxy record's 8-bit fields, and the support link.
// The dialog fills its drop-downs and groups from these. Main thread only.

#include "ui/text_id.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace app {

// Which group of proxy fields a mode shows.
enum class ProxyFieldGroup : std::int32_t { None, Manual, AutoConfigURL, Unchanged };

struct ProxyModeItem {
    ui::TextId textId;
    std::uint32_t code; // four-character code, the item's tag
    ProxyFieldGroup shows;
};

inline constexpr int kProxyModeCount = 5;
// "Off", "Use system settings", "Auto-detect", "Manual", "PAC", in this order.
const ProxyModeItem* getProxyModeItems();
// The group of the mode code; Unchanged for a code that is no mode.
ProxyFieldGroup getProxyFieldGroup(std::uint32_t code);

// Field lengths of the proxy record.
inline constexpr std::size_t kProxyHostChars = 511;
inline constexpr std::size_t kProxyExceptionChars = 1023;
inline constexpr std::size_t kProxyAutoConfigURLChars = 511;
inline constexpr std::size_t kProxyPortChars = 5;

// The text as 8-bit characters, units from 128 up as '?', cut to maxChars.
std::string proxyFieldText(const char16_t* text, std::size_t maxChars);
// The number at the start of the first five characters ("80a" gives 80, no digits 0).
std::int32_t proxyFieldPort(const char16_t* text);

// The date-format locale of the system's environment (LC_ALL, LC_TIME, LANG; en-US without one) and
// whether its convention is the 24-hour clock.
int systemDateLocale();
bool systemUses24Hour();

// "https://<host>/support/redirect.php?id=<id>&version=<version>&locale=<language code>", cut to 511
// characters; the host is the support site's of the service hosts. The application's dialog asks with id
// "kv" and version "2.0", the toolkit's with "default" and "0".
std::string makeSupportLink(const char* host, const char* id, const char* version, const char* languageCode);

} // namespace app
