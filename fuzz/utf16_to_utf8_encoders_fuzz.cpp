// UTF-16 to UTF-8 on every block encoder this CPU has, over arbitrary units (unpaired surrogates included):
// each must give the character-by-character encoder's bytes and error for every output size.
#include "utils/unicode.h"
#include "utils/utf16_to_utf8_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Converted {
    std::vector<char> bytes;
    int error = 0;
};

// Into exactly `room` bytes, so that the sanitizer sees a store past them.
Converted convert(utils::Utf16ToUtf8Encoder encoder, const std::vector<char16_t>& units, std::size_t room) {
    Converted result;
    result.bytes.resize(std::max<std::size_t>(room, 1));
    const std::size_t written = utils::convertUtf16ToUtf8With(encoder, units.data(), units.size() * 2,
                                                              result.bytes.data(), room, &result.error);
    require(written <= room);
    result.bytes.resize(written);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> units(size / 2);
    if (!units.empty()) {
        std::memcpy(units.data(), data, units.size() * 2);
    }
    const std::size_t needed = utils::convertUtf16ToUtf8(units.data(), units.size() * 2, nullptr, 0);
    // Every size near the end and a spread below it: the block paths stop where the room runs short.
    std::vector<std::size_t> rooms;
    for (std::size_t room = 0; room <= needed + 1; room += room + 20 < needed ? 1 + room / 16 : 1) {
        rooms.push_back(room);
    }
    for (const utils::Utf16ToUtf8Encoder encoder :
         {utils::Utf16ToUtf8Encoder::Sse2, utils::Utf16ToUtf8Encoder::Ssse3}) {
        if (!utils::utf16ToUtf8EncoderSupported(encoder)) {
            continue;
        }
        for (const std::size_t room : rooms) {
            const Converted reference = convert(utils::Utf16ToUtf8Encoder::Scalar, units, room);
            const Converted blocks = convert(encoder, units, room);
            require(blocks.bytes == reference.bytes && blocks.error == reference.error);
        }
    }
    return 0;
}
