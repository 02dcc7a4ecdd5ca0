#include "url.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>

#include "voqplus/wire.h"

namespace voqplus::detail {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool validHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':';
}

} // namespace

bool isNumericHost(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool parseUrl(const char* text, Endpoint& out) {
    if (text == nullptr) {
        return false;
    }
    const std::string s(text);
    const size_t schemeEnd = s.find("://");
    if (schemeEnd == std::string::npos) {
        return false;
    }
    out = Endpoint{};
    out.scheme = lower(s.substr(0, schemeEnd));
    const bool voqScheme = out.scheme == "voqp" || out.scheme == "voqps";
    if (!voqScheme && out.scheme != "http" && out.scheme != "https") {
        return false;
    }
    std::string rest = s.substr(schemeEnd + 3);
    std::string path;
    if (size_t slash = rest.find('/'); slash != std::string::npos) {
        path = rest.substr(slash);
        rest.resize(slash);
    }
    if (size_t at = rest.rfind('@'); at != std::string::npos) {
        const std::string info = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const size_t colon = info.find(':');
        out.user = percentDecode(info.substr(0, colon));
        if (colon != std::string::npos) {
            out.password = percentDecode(info.substr(colon + 1));
        }
    }
    std::string host;
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                return false;
            }
            portText = rest.substr(close + 2);
        }
    } else {
        const size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
        }
    }
    if (host.empty() || host.size() > 255 || !std::all_of(host.begin(), host.end(), validHostChar)) {
        return false;
    }
    long webPort = 0;
    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit)) {
            return false;
        }
        webPort = std::strtol(portText.c_str(), nullptr, 10);
        if (webPort <= 0 || webPort > 65535) {
            return false;
        }
    }
    out.host = lower(host);
    // Web URLs name the device; its control protocol always listens on the VOQ+ port.
    out.port = voqScheme && webPort ? static_cast<uint16_t>(webPort) : wire::kDefaultPort;
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    out.url = out.scheme + "://" + shownHost + (portText.empty() ? "" : ":" + portText) + path;
    return true;
}

} // namespace voqplus::detail
