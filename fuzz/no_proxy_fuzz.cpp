// The proxy variables come from the environment as anyone set them: "<https_proxy>\n<no_proxy>\n<host>".
// Reading them must leave terminated texts in the proxy record, and its bypass list must be matchable.
#include "net/proxy_bypass.h"
#include "utils/ip_address.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Variables end at their first NUL.
    text = text.substr(0, text.find('\0'));
    std::string fields[3];
    for (std::string& field : fields) {
        const std::size_t end = text.find('\n');
        field = text.substr(0, end);
        text = end == std::string::npos ? std::string() : text.substr(end + 1);
    }
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "NO_PROXY"}) {
        unsetenv(name);
    }
    setenv("https_proxy", fields[0].c_str(), 1);
    setenv("no_proxy", fields[1].c_str(), 1);

    net::ProxySettings settings;
    if (!net::getSystemProxySettings(&settings)) {
        return 0;
    }
    if (::strnlen(settings.host, sizeof settings.host) == sizeof settings.host ||
        ::strnlen(settings.bypass, sizeof settings.bypass) == sizeof settings.bypass) {
        std::abort();
    }
    if (settings.kind == net::ProxySettings::kNamedProxy && settings.host[0] == 0) {
        std::abort();
    }
    net::bypassesProxy(settings.bypass, fields[2], settings.port);
    return 0;
}
