#pragma once

#include "io/archiver.h"
#include "io/stream.h"
#include "utils/array.h"
#include "utils/memory.h"

#include <cstdint>

namespace io {

// Writes a tagged archive at the stream's current position. Containers and blocks get their sizes
// back-patched when they end, so the stream must be able to seek back. Nothing is flushed or closed here;
// a container left open keeps size 0. File writers go through AtomicFileRWStream, so a save whose last
// write failed does not replace the previous file.
class TaggedArchiver final : public Archiver {
public:
    // Open containers, blocks and streamed records together; beginContainer refuses to go deeper.
    static constexpr std::size_t kMaxMarkers = 256;

    explicit TaggedArchiver(IReadWriteStream* stream, utils::IHeap* heap = nullptr);

    bool writeData(std::uint32_t tag, const void* data, std::uint32_t size, std::uint8_t type) override;
    bool writeDataWithExtra(std::uint32_t tag, std::uint32_t extra, const void* data, std::uint32_t size,
                            std::uint8_t type) override;
    bool writeString(std::uint32_t tag, const char* text) override;
    bool writeStringType8(std::uint32_t tag, const char* text) override;
    bool writeWideString(std::uint32_t tag, const char16_t* text) override;
    bool beginContainer(std::uint32_t tag, std::uint32_t numEntries) override;
    bool endContainer() override;
    void beginBlock() override;
    void endBlock() override;

    // One record whose payload is written in chunks (a whole file copied in): beginRecord writes the header
    // with size 0, writeRecordBytes appends, endRecord back-patches the size.
    bool beginRecord(std::uint32_t tag, std::uint8_t type);
    bool writeRecordBytes(const void* data, std::uint64_t size);
    bool endRecord();

private:
    bool writeHeader(std::uint32_t tag, std::uint32_t size, std::uint8_t type);
    bool writeBytes(const void* data, std::uint64_t size);
    bool writeTextRecord(std::uint32_t tag, const void* text, std::uint64_t size, std::uint8_t type);
    bool pushMarker(std::uint64_t position);
    // Writes `value` at `at` and returns to the end of what was written.
    bool patchU32(std::uint64_t at, std::uint64_t value);

    IReadWriteStream* stream_;
    utils::InlineArray<std::uint64_t, kMaxMarkers * sizeof(std::uint64_t)> markerStack_;
};

} // namespace io
