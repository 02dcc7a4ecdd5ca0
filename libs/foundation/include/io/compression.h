#pragma once

#include "utils/four_cc.h"

#include <cstddef>
#include <cstdint>

// Block compression over LZ4. Both kinds produce the LZ4 block format and decode with the same decoder;
// "lz4h" spends more time for a smaller result. The streaming decoder needs no allocation: its state lives
// in memory the caller supplies.

namespace io {

inline constexpr std::uint32_t kCompressionLz4 = utils::fourCC("lz4_");
inline constexpr std::uint32_t kCompressionLz4HC = utils::fourCC("lz4h");

// Memory a decompression stream needs.
inline constexpr std::size_t DECOMPRESS_STREAM_MAX_STATE_SIZE = 131072;
// Blocks decoded in sequence must each decode to at most this many bytes; a stream's first block may
// decode to up to kDecompressStreamRingSize bytes.
inline constexpr std::size_t kDecompressStreamMaxBlockSize = 16384;
inline constexpr std::size_t kDecompressStreamRingSize = 90112;

struct DecompressStream;

// The compressed size; 0 for an unknown kind or when the library fails (for example when the destination
// is too small).
int compress(std::uint32_t kind, const void* source, int sourceSize, void* destination,
             int destinationCapacity);
// The decoded size; negative when the data is damaged; 0 for an unknown kind.
int decompress(std::uint32_t kind, const void* source, int sourceSize, void* destination,
               int destinationCapacity);

// Builds a stream inside `stateMemory`; null for an unknown kind. A memory size below
// DECOMPRESS_STREAM_MAX_STATE_SIZE is a programming error (fatal check). The stream needs no destruction.
DecompressStream* createDecompressStream(std::uint32_t kind, void* stateMemory,
                                         std::size_t state_memory_size);
// Decodes one block that continues the stream (earlier blocks are its history) into `destination`.
// Returns the decoded size, 0 when the block is damaged or does not fit.
int decompressStreamChunk(DecompressStream* stream, const void* block, int blockSize, void* destination,
                          int destinationCapacity);

} // namespace io
