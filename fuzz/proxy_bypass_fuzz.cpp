// Proxy bypass lists are typed by users: "<list>\n<host>\n<port>". No list may crash the matcher or make
// it read outside the texts, and "*" bypasses every host there is.
#include "net/proxy_bypass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t first = text.find('\n');
    const std::string list = text.substr(0, first);
    std::string host = first == std::string::npos ? "camera.example" : text.substr(first + 1);
    std::uint16_t port = 80;
    const std::size_t second = host.find('\n');
    if (second != std::string::npos) {
        port = static_cast<std::uint16_t>(std::strtoul(host.c_str() + second + 1, nullptr, 10));
        host.resize(second);
    }
    const bool bypassed = net::bypassesProxy(list, host, port);
    const bool all = net::bypassesProxy(list + ";*", host, port);
    if (!host.empty() && host != "[]" && !all) {
        std::abort();
    }
    (void)bypassed;
    return 0;
}
