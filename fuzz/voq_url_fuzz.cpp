// Device URLs and proxy bypass lists as users type them: parsing either fails or gives an endpoint whose
// shown URL carries no credentials and whose host and port are usable; the proxy choice never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tls_link.h"
#include "url.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first line is the URL, the rest the bypass list.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string url = input.substr(0, newline);
    const std::string bypass = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    voqplus::detail::Endpoint endpoint;
    if (voqplus::detail::parseUrl(url.c_str(), endpoint)) {
        require(!endpoint.host.empty());
        require(endpoint.port != 0);
        const std::size_t authority = endpoint.url.find("://") + 3;
        const std::size_t end = endpoint.url.find('/', authority);
        require(endpoint.url.substr(authority, end - authority).find('@') == std::string::npos);
        const std::string proxy = voqplus::detail::proxyFor(endpoint.host, "proxy.test:3128", bypass);
        require(proxy.empty() || proxy == "proxy.test:3128");
    }
    return 0;
}
