#include "io/compression.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Text-like data: a small vocabulary in pseudo-random order, so blocks compress and refer back to
// earlier blocks.
std::vector<char> sampleData(std::size_t size, std::uint32_t seed) {
    static const char* const kWords[] = {"camera ", "stream ", "archive ", "record ",
                                         "alpha ",  "beta ",   "\n"};
    std::vector<char> data;
    data.reserve(size);
    while (data.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        for (const char* w = kWords[(seed >> 24) % 7]; *w != '\0' && data.size() < size; ++w) {
            data.push_back(*w);
        }
    }
    return data;
}

TEST(Compression, EitherKindDecodesTheOther) {
    const std::vector<char> data = sampleData(100000, 1);
    for (std::uint32_t encodeKind : {io::kCompressionLz4, io::kCompressionLz4HC}) {
        std::vector<char> packed(LZ4_compressBound(static_cast<int>(data.size())));
        const int packedSize = io::compress(encodeKind, data.data(), static_cast<int>(data.size()),
                                            packed.data(), static_cast<int>(packed.size()));
        ASSERT_GT(packedSize, 0);
        ASSERT_LT(packedSize, static_cast<int>(data.size()));
        for (std::uint32_t decodeKind : {io::kCompressionLz4, io::kCompressionLz4HC}) {
            std::vector<char> out(data.size());
            ASSERT_EQ(io::decompress(decodeKind, packed.data(), packedSize, out.data(),
                                     static_cast<int>(out.size())),
                      static_cast<int>(data.size()));
            EXPECT_EQ(out, data);
        }
    }
}

TEST(Compression, HighCompressionIsNoLargerThanDefault) {
    const std::vector<char> data = sampleData(65536, 2);
    std::vector<char> packed(LZ4_compressBound(65536));
    const int fast =
        io::compress(io::kCompressionLz4, data.data(), 65536, packed.data(), static_cast<int>(packed.size()));
    const int high = io::compress(io::kCompressionLz4HC, data.data(), 65536, packed.data(),
                                  static_cast<int>(packed.size()));
    EXPECT_LE(high, fast);
}

TEST(Compression, UnknownKindsAndFailuresGiveZeroOrNegative) {
    const std::vector<char> data = sampleData(4096, 3);
    char packed[8192];
    char out[4096];
    alignas(16) static std::uint8_t state[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
    const std::uint32_t other = utils::fourCC("zlib");
    EXPECT_EQ(io::compress(other, data.data(), 4096, packed, sizeof packed), 0);
    EXPECT_EQ(io::decompress(other, data.data(), 4096, out, sizeof out), 0);
    EXPECT_EQ(io::createDecompressStream(other, state, sizeof state), nullptr);
    // Destination too small.
    EXPECT_EQ(io::compress(io::kCompressionLz4, data.data(), 4096, packed, 16), 0);
    // Damaged input and a destination too small for the decoded data.
    const int packedSize = io::compress(io::kCompressionLz4, data.data(), 4096, packed, sizeof packed);
    ASSERT_GT(packedSize, 0);
    EXPECT_LT(io::decompress(io::kCompressionLz4, packed, packedSize, out, 100), 0);
    char garbage[64];
    for (std::size_t i = 0; i < sizeof garbage; ++i) {
        garbage[i] = static_cast<char>(0xF0 | i);
    }
    EXPECT_LT(io::decompress(io::kCompressionLz4, garbage, sizeof garbage, out, sizeof out), 0);
}

// Compresses `data` as one LZ4 stream of blocks with linked history.
std::vector<std::vector<char>> compressLinkedBlocks(const std::vector<char>& data, std::size_t blockSize) {
    LZ4_stream_t* encoder = LZ4_createStream();
    std::vector<std::vector<char>> blocks;
    for (std::size_t offset = 0; offset < data.size(); offset += blockSize) {
        const int size = static_cast<int>(std::min(blockSize, data.size() - offset));
        std::vector<char> block(LZ4_compressBound(size));
        const int packed = LZ4_compress_fast_continue(encoder, data.data() + offset, block.data(), size,
                                                      static_cast<int>(block.size()), 1);
        block.resize(packed > 0 ? packed : 0);
        blocks.push_back(std::move(block));
    }
    LZ4_freeStream(encoder);
    return blocks;
}

// 40 blocks of 16 KB pass the ring's wrap point (72 KB) eight times; every block leans on the history
// of earlier blocks, so a ring that lost or overwrote history gives wrong bytes.
TEST(DecompressStream, LinkedBlocksDecodeAcrossTheWrapPoint) {
    const std::size_t blockSize = io::kDecompressStreamMaxBlockSize;
    std::vector<char> data = sampleData(40 * blockSize, 4);
    const std::vector<std::vector<char>> blocks = compressLinkedBlocks(data, blockSize);

    for (std::uint32_t kind : {io::kCompressionLz4, io::kCompressionLz4HC}) {
        // An odd offset into the caller's memory: the stream aligns its state itself.
        static std::uint8_t memory[io::DECOMPRESS_STREAM_MAX_STATE_SIZE + 1];
        io::DecompressStream* stream = io::createDecompressStream(kind, memory + 1, sizeof memory - 1);
        ASSERT_NE(stream, nullptr);
        std::vector<char> out(data.size());
        std::size_t written = 0;
        for (const std::vector<char>& block : blocks) {
            const int decoded =
                io::decompressStreamChunk(stream, block.data(), static_cast<int>(block.size()),
                                          out.data() + written, static_cast<int>(out.size() - written));
            ASSERT_EQ(decoded, static_cast<int>(blockSize)) << "block at " << written;
            written += static_cast<std::size_t>(decoded);
        }
        EXPECT_EQ(out, data);
    }
}

TEST(DecompressStream, DamagedBlockGivesZero) {
    const std::vector<char> data = sampleData(3 * 8192, 5);
    std::vector<std::vector<char>> blocks = compressLinkedBlocks(data, 8192);
    alignas(16) static std::uint8_t memory[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
    io::DecompressStream* stream = io::createDecompressStream(io::kCompressionLz4, memory, sizeof memory);
    std::vector<char> out(data.size());
    ASSERT_EQ(io::decompressStreamChunk(stream, blocks[0].data(), static_cast<int>(blocks[0].size()),
                                        out.data(), 8192),
              8192);
    // Cut the next block short.
    EXPECT_EQ(io::decompressStreamChunk(stream, blocks[1].data(), static_cast<int>(blocks[1].size() / 2),
                                        out.data(), 8192),
              0);
    // A block larger than the destination's room.
    io::DecompressStream* fresh = io::createDecompressStream(io::kCompressionLz4, memory, sizeof memory);
    EXPECT_EQ(io::decompressStreamChunk(fresh, blocks[0].data(), static_cast<int>(blocks[0].size()),
                                        out.data(), 100),
              0);
}

// A destination larger than the ring must not let a block decode past the ring's end.
TEST(DecompressStream, CapacityIsLimitedToTheRing) {
    std::vector<char> data = sampleData(70000, 6);
    std::vector<char> big(120000, 'z');
    std::vector<std::vector<char>> first = compressLinkedBlocks(data, data.size());
    std::vector<char> packedBig(LZ4_compressBound(static_cast<int>(big.size())));
    const int bigSize = LZ4_compress_default(big.data(), packedBig.data(), static_cast<int>(big.size()),
                                             static_cast<int>(packedBig.size()));
    alignas(16) static std::uint8_t memory[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
    io::DecompressStream* stream = io::createDecompressStream(io::kCompressionLz4, memory, sizeof memory);
    std::vector<char> out(200000);
    ASSERT_EQ(io::decompressStreamChunk(stream, first[0].data(), static_cast<int>(first[0].size()),
                                        out.data(), static_cast<int>(out.size())),
              70000);
    EXPECT_EQ(io::decompressStreamChunk(stream, packedBig.data(), bigSize, out.data(),
                                        static_cast<int>(out.size())),
              0);
}

class CompressionDeathTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KV_ASSERT_DIALOG", "0", 1); }
};

TEST_F(CompressionDeathTest, SmallStateMemoryIsFatal) {
    static std::uint8_t memory[1024];
    EXPECT_DEATH(io::createDecompressStream(io::kCompressionLz4, memory, sizeof memory),
                 "state_memory_size >= DECOMPRESS_STREAM_MAX_STATE_SIZE");
}

} // namespace
