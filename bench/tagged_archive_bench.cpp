// Writing and reading 10,000 tagged records: a list container of 1,000 blocks with 10 fields each, read
// back in an order other than the written one (as readers of older or newer files do).

#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using utils::fourCC;

constexpr std::uint32_t kBlocks = 1000;
constexpr std::uint32_t kTags[] = {fourCC("id__"), fourCC("name"), fourCC("ip__"), fourCC("port"),
                                   fourCC("user"), fourCC("tilt"), fourCC("roll"), fourCC("flag"),
                                   fourCC("note"), fourCC("time")};

void writeDocument(io::IReadWriteStream& stream) {
    io::TaggedArchiver archiver(&stream);
    archiver.beginContainer(fourCC("devs"), kBlocks);
    for (std::uint32_t i = 0; i < kBlocks; ++i) {
        archiver.beginBlock();
        archiver.writeInteger(kTags[0], i);
        archiver.writeString(kTags[1], "Camera entrance hall");
        archiver.writeString(kTags[2], "192.168.100.200");
        archiver.writeInteger<std::int32_t>(kTags[3], 443);
        archiver.writeString(kTags[4], "service");
        archiver.writeFloat(kTags[5], 12.5);
        archiver.writeFloat(kTags[6], -0.25);
        archiver.writeBool(kTags[7], true);
        archiver.writeString(kTags[8], "mounted at 3 m");
        archiver.writeInteger<std::int64_t>(kTags[9], 1700000000);
        archiver.endBlock();
    }
    archiver.endContainer();
}

std::uint64_t readDocument(io::IReadStream& stream) {
    io::TaggedUnarchiver reader(&stream);
    std::uint32_t numEntries = 0;
    std::uint64_t sum = 0;
    if (!reader.beginContainer(fourCC("devs"), &numEntries)) {
        return 0;
    }
    char text[64];
    for (std::uint32_t i = 0; i < numEntries && reader.beginBlock(); ++i) {
        std::uint32_t id = 0;
        std::int32_t port = 0;
        std::int64_t time = 0;
        double tilt = 0, roll = 0;
        bool flag = false;
        reader.readValue(kTags[9], &time);
        reader.readString(kTags[8], text, sizeof text);
        reader.readValue(kTags[0], &id);
        reader.readString(kTags[1], text, sizeof text);
        reader.readString(kTags[2], text, sizeof text);
        reader.readValue(kTags[3], &port);
        reader.readString(kTags[4], text, sizeof text);
        reader.readValue(kTags[5], &tilt);
        reader.readValue(kTags[6], &roll);
        reader.readBool(kTags[7], &flag);
        sum += id + static_cast<std::uint64_t>(port) + (flag ? 1 : 0);
        reader.endBlock();
    }
    reader.endContainer();
    return sum;
}

void BM_ArchiveWrite10000Records(benchmark::State& state) {
    for (auto _ : state) {
        io::DynamicBufferRWStream stream(nullptr, 1 << 20, 1 << 18);
        writeDocument(stream);
        benchmark::DoNotOptimize(stream.tell());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks * 10));
}
BENCHMARK(BM_ArchiveWrite10000Records);

void BM_ArchiveRead10000Records(benchmark::State& state) {
    io::DynamicBufferRWStream written(nullptr, 1 << 20, 1 << 18);
    writeDocument(written);
    for (auto _ : state) {
        io::BufferRWStream stream(written.data(), written.tell());
        const std::uint64_t sum = readDocument(stream);
        benchmark::DoNotOptimize(sum);
        if (sum == 0) {
            state.SkipWithError("read failed");
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks * 10));
}
BENCHMARK(BM_ArchiveRead10000Records);

void BM_ArchiveWriteAndRead10000Records(benchmark::State& state) {
    for (auto _ : state) {
        io::DynamicBufferRWStream stream(nullptr, 1 << 20, 1 << 18);
        writeDocument(stream);
        io::BufferRWStream reading(stream.data(), stream.tell());
        benchmark::DoNotOptimize(readDocument(reading));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks * 10));
}
BENCHMARK(BM_ArchiveWriteAndRead10000Records);

} // namespace
