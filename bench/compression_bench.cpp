// LZ4 round trips of 1 MB in 16 KB blocks: our one-shot compressor with the streaming decoder, against
// the raw LZ4 block API (compress_default / decompress_safe), and the linked-history decode through our
// ring against LZ4's own streaming decoder over a plain buffer.

#include "io/compression.h"
#include "support/peer_compare.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

KV_BENCH_PEERS("/Kelvara", "/RawLz4");

constexpr int kBlockSize = 16384;
constexpr int kTotal = 1 << 20;

const std::vector<char>& sample() {
    static const std::vector<char> data = [] {
        std::vector<char> out;
        std::uint32_t seed = 7;
        static const char* const kWords[] = {"camera ", "stream ", "archive ", "record ",
                                             "alpha ",  "beta ",   "\n"};
        while (out.size() < kTotal) {
            seed = seed * 1664525u + 1013904223u;
            for (const char* w = kWords[(seed >> 24) % 7]; *w != '\0' && out.size() < kTotal; ++w) {
                out.push_back(*w);
            }
        }
        return out;
    }();
    return data;
}

std::uint64_t fnv(const char* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ static_cast<std::uint8_t>(data[i])) * 1099511628211ull;
    }
    return hash;
}

void BM_KelvaraCompressThenStreamDecode(benchmark::State& state) {
    const std::vector<char>& data = sample();
    std::vector<char> packed(LZ4_compressBound(kBlockSize));
    std::vector<char> out(kBlockSize);
    alignas(16) static std::uint8_t memory[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
    std::uint64_t decoded = 0;
    for (auto _ : state) {
        io::DecompressStream* stream = io::createDecompressStream(io::kCompressionLz4, memory, sizeof memory);
        decoded = 0;
        for (int offset = 0; offset < kTotal; offset += kBlockSize) {
            const int size = io::compress(io::kCompressionLz4, data.data() + offset, kBlockSize,
                                          packed.data(), static_cast<int>(packed.size()));
            const int written =
                io::decompressStreamChunk(stream, packed.data(), size, out.data(), kBlockSize);
            decoded += fnv(out.data(), static_cast<std::size_t>(written > 0 ? written : 0));
        }
    }
    bench_support::checkSameResult(state, "round trip", decoded);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_KelvaraCompressThenStreamDecode)->Name("Lz4RoundTrip/Kelvara");

void BM_RawLz4BlockRoundTrip(benchmark::State& state) {
    const std::vector<char>& data = sample();
    std::vector<char> packed(LZ4_compressBound(kBlockSize));
    std::vector<char> out(kBlockSize);
    std::uint64_t decoded = 0;
    for (auto _ : state) {
        decoded = 0;
        for (int offset = 0; offset < kTotal; offset += kBlockSize) {
            const int size = LZ4_compress_default(data.data() + offset, packed.data(), kBlockSize,
                                                  static_cast<int>(packed.size()));
            const int written = LZ4_decompress_safe(packed.data(), out.data(), size, kBlockSize);
            decoded += fnv(out.data(), static_cast<std::size_t>(written > 0 ? written : 0));
        }
    }
    bench_support::checkSameResult(state, "round trip", decoded);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_RawLz4BlockRoundTrip)->Name("Lz4RoundTrip/RawLz4");

std::vector<std::vector<char>> linkedBlocks() {
    const std::vector<char>& data = sample();
    LZ4_stream_t* encoder = LZ4_createStream();
    std::vector<std::vector<char>> blocks;
    for (int offset = 0; offset < kTotal; offset += kBlockSize) {
        std::vector<char> block(LZ4_compressBound(kBlockSize));
        block.resize(LZ4_compress_fast_continue(encoder, data.data() + offset, block.data(), kBlockSize,
                                                static_cast<int>(block.size()), 1));
        blocks.push_back(std::move(block));
    }
    LZ4_freeStream(encoder);
    return blocks;
}

void BM_KelvaraStreamDecodeLinked(benchmark::State& state) {
    const std::vector<std::vector<char>> blocks = linkedBlocks();
    std::vector<char> out(kTotal);
    alignas(16) static std::uint8_t memory[io::DECOMPRESS_STREAM_MAX_STATE_SIZE];
    for (auto _ : state) {
        io::DecompressStream* stream = io::createDecompressStream(io::kCompressionLz4, memory, sizeof memory);
        int written = 0;
        for (const std::vector<char>& block : blocks) {
            written += io::decompressStreamChunk(stream, block.data(), static_cast<int>(block.size()),
                                                 out.data() + written, kTotal - written);
        }
        if (written != kTotal) {
            state.SkipWithError("decode failed");
        }
    }
    bench_support::checkSameResult(state, "linked decode", fnv(out.data(), out.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_KelvaraStreamDecodeLinked)->Name("Lz4LinkedDecode/Kelvara");

void BM_RawLz4StreamDecodeLinked(benchmark::State& state) {
    const std::vector<std::vector<char>> blocks = linkedBlocks();
    std::vector<char> out(kTotal);
    for (auto _ : state) {
        LZ4_streamDecode_t decoder;
        LZ4_setStreamDecode(&decoder, nullptr, 0);
        int written = 0;
        for (const std::vector<char>& block : blocks) {
            written += LZ4_decompress_safe_continue(&decoder, block.data(), out.data() + written,
                                                    static_cast<int>(block.size()), kTotal - written);
        }
        if (written != kTotal) {
            state.SkipWithError("decode failed");
        }
    }
    bench_support::checkSameResult(state, "linked decode", fnv(out.data(), out.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_RawLz4StreamDecodeLinked)->Name("Lz4LinkedDecode/RawLz4");

} // namespace
