#include "io/compression.h"

#include "utils/assert.h"

#include <lz4.h>
#include <lz4hc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace io {

namespace {

// The write offset goes back to the ring's start once it has passed 64 KB of history plus one 8 KB step,
// which leaves room for one more kDecompressStreamMaxBlockSize block after the wrap point.
constexpr int kRingWrapOffset = 73728;
static_assert(kRingWrapOffset + kDecompressStreamMaxBlockSize == kDecompressStreamRingSize);

using DecodeFunction = int (*)(LZ4_streamDecode_t*, const char*, char*, int, int);

int decodeLz4Block(LZ4_streamDecode_t* state, const char* source, char* target, int sourceSize,
                   int capacity) {
    return LZ4_decompress_safe_continue(state, source, target, sourceSize, capacity);
}

bool isKnownKind(std::uint32_t kind) {
    return kind == kCompressionLz4 || kind == kCompressionLz4HC;
}

} // namespace

struct DecompressStream {
    LZ4_streamDecode_t decodeState;
    char ring[kDecompressStreamRingSize];
    int writeOffset;
    DecodeFunction decode;
};

static_assert(sizeof(DecompressStream) + alignof(DecompressStream) <= DECOMPRESS_STREAM_MAX_STATE_SIZE);

int compress(std::uint32_t kind, const void* source, int sourceSize, void* destination,
             int destinationCapacity) {
    if (sourceSize < 0 || destinationCapacity <= 0) {
        return 0;
    }
    const auto* src = static_cast<const char*>(source);
    auto* dst = static_cast<char*>(destination);
    if (kind == kCompressionLz4) {
        return LZ4_compress_default(src, dst, sourceSize, destinationCapacity);
    }
    if (kind == kCompressionLz4HC) {
        return LZ4_compress_HC(src, dst, sourceSize, destinationCapacity, LZ4HC_CLEVEL_DEFAULT);
    }
    return 0;
}

int decompress(std::uint32_t kind, const void* source, int sourceSize, void* destination,
               int destinationCapacity) {
    if (!isKnownKind(kind)) {
        return 0;
    }
    if (sourceSize < 0 || destinationCapacity < 0) {
        return -1;
    }
    return LZ4_decompress_safe(static_cast<const char*>(source), static_cast<char*>(destination), sourceSize,
                               destinationCapacity);
}

DecompressStream* createDecompressStream(std::uint32_t kind, void* stateMemory,
                                         std::size_t state_memory_size) {
    KV_CHECK(state_memory_size >= DECOMPRESS_STREAM_MAX_STATE_SIZE);
    if (!isKnownKind(kind) || stateMemory == nullptr) {
        return nullptr;
    }
    // The caller's memory may be any byte buffer; the state needs natural alignment, and the size check
    // leaves room to align.
    void* aligned = stateMemory;
    std::size_t space = state_memory_size;
    aligned = std::align(alignof(DecompressStream), sizeof(DecompressStream), aligned, space);
    if (aligned == nullptr) {
        return nullptr;
    }
    auto* stream = new (aligned) DecompressStream;
    std::memset(&stream->decodeState, 0, sizeof stream->decodeState);
    stream->writeOffset = 0;
    stream->decode = decodeLz4Block;
    LZ4_setStreamDecode(&stream->decodeState, nullptr, 0);
    return stream;
}

int decompressStreamChunk(DecompressStream* stream, const void* block, int blockSize, void* destination,
                          int destinationCapacity) {
    if (stream == nullptr || blockSize <= 0 || destinationCapacity <= 0) {
        return 0;
    }
    // Never let the library write past the ring, whatever the caller's capacity.
    const int room = static_cast<int>(kDecompressStreamRingSize) - stream->writeOffset;
    const int capacity = destinationCapacity < room ? destinationCapacity : room;
    char* target = stream->ring + stream->writeOffset;
    const int decoded =
        stream->decode(&stream->decodeState, static_cast<const char*>(block), target, blockSize, capacity);
    if (decoded <= 0) {
        return 0;
    }
    std::memcpy(destination, target, static_cast<std::size_t>(decoded));
    stream->writeOffset += decoded;
    if (stream->writeOffset >= kRingWrapOffset) {
        stream->writeOffset = 0;
    }
    return decoded;
}

} // namespace io
