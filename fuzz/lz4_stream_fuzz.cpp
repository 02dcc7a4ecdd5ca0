// The streaming LZ4 decoder over arbitrary blocks: input is a series of {u16 length, block}; each block is
// decoded as the continuation of the previous ones, into destinations of varying size.
#include "io/compression.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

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
    alignas(16) static std::uint8_t state[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
    const std::uint32_t kind = (data[0] & 1) != 0 ? io::kCompressionLz4HC : io::kCompressionLz4;
    // Destination sizes from small to larger than the ring: the decoder must never write past either.
    const int capacity = (data[0] & 2) != 0 ? 200000 : 1 + (data[0] >> 2) * 300;
    io::DecompressStream* stream = io::createDecompressStream(kind, state, sizeof state);
    require(stream != nullptr);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity));

    std::size_t offset = 1;
    while (offset + 2 <= size) {
        const std::size_t length = data[offset] | data[offset + 1] << 8;
        offset += 2;
        const std::size_t available = size - offset < length ? size - offset : length;
        // An exact-size copy of the block, so that reading past it shows.
        std::vector<std::uint8_t> block(data + offset, data + offset + available);
        const int decoded = io::decompressStreamChunk(stream, block.data(), static_cast<int>(block.size()),
                                                      out.data(), capacity);
        require(decoded >= 0 && decoded <= capacity);
        offset += available;
    }

    std::vector<std::uint8_t> whole(data + 1, data + size);
    std::vector<std::uint8_t> plain(65536);
    const int decoded = io::decompress(kind, whole.data(), static_cast<int>(whole.size()), plain.data(),
                                       static_cast<int>(plain.size()));
    require(decoded <= static_cast<int>(plain.size()));
    return 0;
}
