// Redirect URLs, base64 and identifier texts arrive from outside: none of their parsers may read or write
// past their buffers, and what they accept must hold terminated components.
#include "sys/uuid.h"
#include "utils/base64.h"
#include "utils/url_parts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    net::URLParts components;
    std::memset(&components, 0, sizeof components);
    if (net::splitURL(text.c_str(), &components)) {
        if (components.segmentCount > net::URLParts::kMaxSegments ||
            components.parameterCount > net::URLParts::kMaxParameters) {
            std::abort();
        }
        for (std::uint64_t i = 0; i < components.parameterCount; ++i) {
            char decoded[64];
            const std::uint64_t length =
                net::percentDecode(components.parameters[i].value, decoded, sizeof decoded);
            // "%00" decodes to a NUL inside the text, so only the terminator's place is checked.
            if (length >= sizeof decoded || decoded[length] != 0) {
                std::abort();
            }
        }
    }

    std::vector<std::uint8_t> bytes(size);
    if (utils::base64Decode(text.data(), size, bytes.data(), bytes.size()) > size) {
        std::abort();
    }

    sys::uuid_t uuid{};
    sys::parseUUID(&uuid, text.c_str());
    return 0;
}
