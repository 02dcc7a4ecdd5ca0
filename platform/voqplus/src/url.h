#pragma once

#include <cstdint>
#include <string>

namespace voqplus::detail {

// Where a client's connection goes.
struct Endpoint {
    std::string scheme;
    std::string host;  // without brackets, lower case
    uint16_t port = 0; // VOQ+ port
    std::string user;
    std::string password;
    std::string url; // the given URL without user and password

    // Identity of the device: host and VOQ+ port.
    std::string key() const { return host + "|" + std::to_string(port); }
};

// Accepts voqp, voqps, http and https URLs; false for anything else or a malformed one.
bool parseUrl(const char* text, Endpoint& out);
bool isNumericHost(const std::string& host);

} // namespace voqplus::detail
