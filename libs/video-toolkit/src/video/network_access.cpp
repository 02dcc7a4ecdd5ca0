#include "video/network_access.h"

#include "utils/assert.h"
#include "utils/ip_address.h"

#include <cstdio>
#include <cstring>

namespace video {

namespace {

// Copies at most size - 1 characters and terminates.
void accessCopyText(char* out, size_t size, const char* text) {
    const size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
    if (length != 0) {
        std::memcpy(out, text, length);
    }
    out[length] = 0;
}

bool isHostAddress(const uint8_t ip[net::kIPv4AddressSize]) {
    const bool zero = ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0;
    const bool broadcast = ip[0] == 255 && ip[1] == 255 && ip[2] == 255 && ip[3] == 255;
    return !zero && !broadcast;
}

} // namespace

void NetworkAccess::init() {
    *this = NetworkAccess{};
}

bool NetworkAccess::setFromAddress(const net::IPAddress& address, uint32_t mode) {
    bool result = true;
    if (mode == kAccessLocal) {
        (address.isHttps() ? httpsPort : httpPort) = address.port;
        result = net::parseIPv4Address(address.hostname, ipv4, net::kIPv4HostAddress);
    } else if (mode == kAccessRemote) {
        (address.isHttps() ? remoteHttpsPort : remoteHttpPort) = address.port;
        accessCopyText(remoteHost, sizeof remoteHost, address.hostname);
    }
    if (address.user[0] != 0) {
        accessCopyText(user, sizeof user, address.user);
        accessCopyText(password, sizeof password, address.password);
    }
    return result;
}

bool buildDeviceAddress(const NetworkAccess& access, net::IPAddress& out, uint32_t mode, uint32_t secure) {
    char host[net::MAX_HOSTNAME_STRING_LENGTH + 1] = {};
    uint16_t port = 0;
    if (mode == kAccessLocal) {
        if (isHostAddress(access.ipv4)) {
            net::ipv4ToString(access.ipv4, host, sizeof host);
        }
        port = secure == 1 ? access.httpsPort : access.httpPort;
    } else if (mode == kAccessRemote) {
        accessCopyText(host, sizeof host, access.remoteHost);
        port = secure == 1 ? access.remoteHttpsPort : access.remoteHttpPort;
    }
    out.set(host, port);
    const bool remoteCredentials = mode == kAccessRemote && access.remoteUser[0] != 0;
    const bool res = remoteCredentials
                         ? out.setCredentials(access.remoteUser, access.remotePassword, secure == 1)
                         : out.setCredentials(access.user, access.password, secure == 1);
    KV_CHECK(res);
    return true;
}

void stripUrlCredentials(const char* url, char* out, uint32_t size) {
    if (size == 0) {
        return;
    }
    if (url == nullptr) {
        out[0] = 0;
        return;
    }
    const char* scheme = std::strstr(url, "://");
    const char* authority = scheme != nullptr ? scheme + 3 : url;
    const char* end = authority + std::strcspn(authority, "/?#");
    const char* at = nullptr;
    for (const char* p = authority; p < end; ++p) {
        if (*p == '@') {
            at = p; // the last '@' of the authority ends the credentials
        }
    }
    if (at == nullptr) {
        accessCopyText(out, size, url);
        return;
    }
    std::snprintf(out, size, "%.*s%s", static_cast<int>(authority - url), url, at + 1);
}

} // namespace video
