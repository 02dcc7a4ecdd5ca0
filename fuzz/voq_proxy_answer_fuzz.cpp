// The HTTP proxy's answer to CONNECT: only a complete "HTTP/1.x 200" head opens a tunnel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tls_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    if (voqplus::detail::connectAnswerAccepted(answer) &&
        (answer.substr(0, 7) != "HTTP/1." || answer.substr(9, 3) != "200" ||
         answer.find("\r\n\r\n") == std::string_view::npos)) {
        std::abort();
    }
    return 0;
}
