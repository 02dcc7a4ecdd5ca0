// Payload reads as message handlers make them: a script of reads over hostile bytes never reads outside the
// payload, a failed read consumes nothing, and texts are always terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "voqplus/stream.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte says how many script bytes follow; the rest is the payload.
    const std::size_t scriptSize = std::min<std::size_t>(data[0], size - 1);
    const std::uint8_t* script = data + 1;
    voqplus::VoqInputStream in(data + 1 + scriptSize, size - 1 - scriptSize);
    for (std::size_t i = 0; i < scriptSize; ++i) {
        const std::size_t before = in.position();
        bool ok = true;
        std::size_t wanted = 0;
        switch (script[i] % 8) {
        case 0: {
            std::uint8_t v;
            ok = in.readOctet(v);
            wanted = 1;
            break;
        }
        case 1: {
            std::uint16_t v;
            ok = in.readUShort(v);
            wanted = 2;
            break;
        }
        case 2: {
            std::uint32_t v;
            ok = in.readULong(v);
            wanted = 4;
            break;
        }
        case 3: {
            std::int32_t v;
            ok = in.readInt(v);
            wanted = 4;
            break;
        }
        case 4: {
            std::uint8_t buffer[64];
            wanted = script[i] / 8 % 64;
            ok = in.read(buffer, wanted);
            break;
        }
        case 5: {
            char text[16];
            std::memset(text, 'x', sizeof text);
            const std::size_t stored = in.readString(text, 1 + script[i] / 8 % sizeof text);
            require(stored < sizeof text && text[stored] == '\0');
            require(in.position() <= in.size());
            continue;
        }
        case 6:
            wanted = script[i] / 8;
            ok = in.skip(wanted);
            break;
        default:
            require(in.setPosition(in.size()) && in.remaining() == 0);
            in.setPosition(before);
            continue;
        }
        require(in.position() <= in.size());
        require(ok ? in.position() == before + wanted : in.position() == before);
    }
    return 0;
}
