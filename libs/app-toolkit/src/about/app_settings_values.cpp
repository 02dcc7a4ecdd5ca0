#include "app/about/app_settings_values.h"

#include "ui/date_format.h"
#include "utils/four_cc.h"
#include "utils/string.h"

#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

// The maker's support site.
constexpr std::size_t kSupportLinkBytes = 512;

constexpr ProxyModeItem kProxyModeItems[kProxyModeCount] = {
    {ui::TextId::OffAppSettings, utils::fourCC("poff"), ProxyFieldGroup::None},
    {ui::TextId::UseSystemSettings, utils::fourCC("psys"), ProxyFieldGroup::None},
    {ui::TextId::AutoDetect, utils::fourCC("auto"), ProxyFieldGroup::None},
    {ui::TextId::Manual, utils::fourCC("pman"), ProxyFieldGroup::Manual},
    {ui::TextId::Pac, utils::fourCC("ppac"), ProxyFieldGroup::AutoConfigURL},
};

} // namespace

const ProxyModeItem* getProxyModeItems() {
    return kProxyModeItems;
}

ProxyFieldGroup getProxyFieldGroup(std::uint32_t code) {
    for (const ProxyModeItem& item : kProxyModeItems) {
        if (item.code == code) {
            return item.shows;
        }
    }
    return ProxyFieldGroup::Unchanged;
}

std::string proxyFieldText(const char16_t* text, std::size_t maxChars) {
    std::string out(maxChars + 1, '\0');
    utils::wideToAscii(text != nullptr ? text : u"", out.data(), static_cast<int>(out.size()));
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::int32_t proxyFieldPort(const char16_t* text) {
    const std::string digits = proxyFieldText(text, kProxyPortChars);
    return static_cast<std::int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

int systemDateLocale() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            name = value;
            break;
        }
    }
    // "de_AT.UTF-8@euro" is matched as "de-AT".
    std::string code = name != nullptr ? name : "en-US";
    code = code.substr(0, code.find_first_of(".@"));
    for (char& c : code) {
        if (c == '_') {
            c = '-';
        }
    }
    return ui::matchDateLocale(code.c_str());
}

bool systemUses24Hour() {
    return ui::getDateLocaleHourStyle(systemDateLocale()) == ui::HourStyle::TwentyFourHour;
}

std::string makeSupportLink(const char* host, const char* id, const char* version, const char* languageCode) {
    char link[kSupportLinkBytes];
    std::snprintf(link, sizeof link, "https://%s/support/redirect.php?id=%s&version=%s&locale=%s",
                  host != nullptr ? host : "", id, version, languageCode != nullptr ? languageCode : "");
    return link;
}

} // namespace app
