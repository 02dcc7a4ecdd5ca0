// The URL and address parsers take text from users, cameras and servers: none of it may crash them or
// make them write past their buffers.

#include "net/http.h"
#include "utils/ip_address.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);

    char host[128];
    char user[64];
    char password[44];
    std::uint16_t port = 0;
    std::uint32_t flags = 0;
    if (const char* rest =
            net::parseURL(text.data(), host, &port, user, sizeof(user), password, sizeof(password), &flags)) {
        (void)std::strlen(rest);
    }
    net::parseURL(text.data(), host, &port, nullptr, 0, nullptr, 0, nullptr);

    net::IPAddress address;
    address.parse(text.data());
    char printed[64];
    address.toString(printed, sizeof(printed), true);

    std::uint8_t bytes[4];
    for (int kind : {net::kIPv4HostAddress, net::kIPv4SubnetMask, net::kIPv4NotBroadcast}) {
        net::parseIPv4Address(text.data(), bytes, kind);
    }

    char mac[18] = {};
    net::findMACAddress(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), mac,
                        sizeof(mac));
    std::uint8_t macBytes[6];
    net::parseMACAddress(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), macBytes);

    std::vector<char> block(data, data + size);
    net::HTTPHeader headers[20];
    net::parseHTTPHeaders(block.data(), block.size(), headers, 20);
    return 0;
}
