#pragma once

#include "io/archiver.h"
#include "io/stream.h"
#include "utils/array.h"
#include "utils/memory.h"

#include <cstdint>

namespace io {

// Reads a tagged archive that starts at the stream's current position. Searches touch only record
// headers and seek over payloads. Everything read from the stream is checked against the bytes that hold
// it: a record that claims to reach past its container, a short read or a count that its bytes cannot
// hold makes the read fail; it never ends the process.
class TaggedUnarchiver final : public Unarchiver {
public:
    static constexpr std::size_t kMaxFrames = 256;

    // An open container or block: its content runs from start to end (stream positions).
    struct Frame {
        std::uint64_t start;
        std::uint64_t end;
    };

    struct RecordHeader {
        std::uint32_t tag;
        std::uint32_t size;
        std::uint8_t type;
    };

    explicit TaggedUnarchiver(IReadStream* stream, utils::IHeap* heap = nullptr);

    bool readData(std::uint32_t tag, void* buffer, std::uint32_t capacity, std::uint32_t* outSize) override;
    bool readDataWithExtra(std::uint32_t tag, void* buffer, std::uint32_t capacity, std::uint32_t* outSize,
                           std::uint32_t* outExtra) override;
    bool readString(std::uint32_t tag, char* buffer, std::uint32_t capacity) override;
    bool readStringType8(std::uint32_t tag, char* buffer, std::uint32_t capacity) override;
    bool readWideString(std::uint32_t tag, char16_t* buffer, std::uint32_t capacity) override;
    bool beginContainer(std::uint32_t tag, std::uint32_t* outNumEntries) override;
    void endContainer() override;
    bool findRecord(std::uint32_t tag, std::uint32_t* outSize, std::uint8_t* outType,
                    std::uint32_t* outExtra) override;
    std::uint64_t readPayload(void* buffer, std::uint32_t size, std::uint32_t skip) override;
    const void* mapRecord(std::uint32_t tag, std::uint32_t* outSize, std::uint8_t* outType,
                          std::uint32_t* outExtra) override;
    void unmapRecord(const void* pointer) override;
    bool beginBlock() override;
    void endBlock() override;

    // Enters the next container with `tag` after the last record passed, without wrapping to the frame's
    // start: a loop over a list's entries reads each entry once, however many entries the list announces.
    bool beginNextContainer(std::uint32_t tag, std::uint32_t* outNumEntries);

    // The innermost open container or block; null at the top level.
    const Frame* currentFrame() const;

    // Finds the next record with `tag` in the current frame, starting after the last record passed and
    // wrapping once to the frame's start. On success the stream stands just after the header.
    bool findTag(std::uint32_t tag, RecordHeader* header);
    // As findTag, without wrapping: a loop over a list's entries sees each entry once.
    bool findNextTag(std::uint32_t tag, RecordHeader* header);
    // Enters the container whose header findTag or findNextTag just gave (the stream stands after it);
    // false when the record is not a plain container or its entry count cannot fit in its bytes.
    bool enterContainer(const RecordHeader& header, std::uint32_t* outNumEntries);
    // Whether the last search failed on a damaged record (one that runs past its container, or a header cut
    // short) rather than because no record has the tag.
    bool damaged() const { return damaged_; }
    // Whether any search so far met a damaged record (a reader that goes on after one still knows).
    bool metDamage() const { return metDamage_; }

private:
    // Where records of the current level must end: the innermost frame's end, else the stream's end.
    std::uint64_t currentLimit() const;
    bool readHeaderAt(std::uint64_t position, RecordHeader* header);
    // One pass from the scan position; `until` ends the pass early (the wrap-around pass).
    bool scan(std::uint32_t tag, RecordHeader* header, std::uint64_t until);
    bool readExact(void* buffer, std::uint64_t size);
    bool readTextRecord(std::uint32_t tag, std::uint8_t type, char* buffer, std::uint32_t capacity);
    bool readCompressed(const RecordHeader& header, void* buffer, std::uint32_t capacity,
                        std::uint32_t* outSize);
    bool pushFrame(std::uint64_t start, std::uint64_t end);
    void popFrame();

    IReadStream* stream_;
    utils::InlineArray<Frame, kMaxFrames * sizeof(Frame)> tagFrameStack_;
    std::uint64_t scanPosition_;
    std::uint64_t topLevelStart_;
    std::uint64_t streamEnd_;
    bool damaged_ = false;
    bool metDamage_ = false;
};

} // namespace io
