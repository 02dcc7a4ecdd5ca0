#include "utils/ip_address.h"

#include "utils/string.h"

#include <cstdlib>
#include <initializer_list>

namespace net {

namespace {

// The first non-empty variable of the list, or null.
const char* firstVariable(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0) {
            return value;
        }
    }
    return nullptr;
}

} // namespace

bool getSystemProxySettings(ProxySettings* out) {
    ProxySettings settings;
    // Most of the program's traffic is HTTPS, so its proxy wins when both are set.
    const char* proxy = firstVariable({"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"});
    if (proxy != nullptr) {
        char text[512];
        utils::copyString(text, sizeof(text), proxy);
        std::uint16_t port = 0;
        // Credentials in the variable are skipped: the proxy record has no room for them.
        parseURL(text, settings.host, &port, nullptr, 0, nullptr, 0, nullptr);
        if (settings.host[0] != 0) {
            settings.kind = ProxySettings::kNamedProxy;
            settings.port = port != 0 ? port : 80;
            if (const char* bypass = firstVariable({"no_proxy", "NO_PROXY"})) {
                utils::copyString(settings.bypass, sizeof(settings.bypass), bypass);
            }
        } else {
            settings.host[0] = 0;
        }
    }
    *out = settings;
    return true;
}

} // namespace net
