#include "io/tagged_unarchiver.h"

#include "io/compression.h"
#include "utils/assert.h"
#include "utils/byte_order.h"

#include <cstring>
#include <limits>

namespace io {

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// A list container keeps at least one record header per entry.
constexpr std::uint32_t kMinEntryBytes = kArchiveHeaderSize;
// Compressed payloads are read from non-memory streams in chunks of this size.
constexpr std::uint32_t kCompressedChunkSize = 8192;
constexpr std::uint32_t kCompressedSubHeaderSize = 8;

std::uint8_t typeCode(std::uint8_t type) {
    return type & kArchiveTypeMask;
}

// A plain record of the given type: no compressed payload and no extra word.
bool isPlain(std::uint8_t type, std::uint8_t code) {
    return type == code;
}

} // namespace

TaggedUnarchiver::TaggedUnarchiver(IReadStream* stream, utils::IHeap* heap)
    : stream_(stream), tagFrameStack_(heap, 8) {
    KV_CHECK(stream);
    topLevelStart_ = stream_->tell();
    scanPosition_ = topLevelStart_;
    // The end of the stream bounds top-level records the way a container's end bounds its records.
    streamEnd_ = kNoLimit;
    if (stream_->seek(0, kSeekEnd)) {
        streamEnd_ = stream_->tell();
    }
    stream_->seek(static_cast<std::int64_t>(topLevelStart_), kSeekSet);
}

std::uint64_t TaggedUnarchiver::currentLimit() const {
    const Frame* frame = currentFrame();
    return frame != nullptr ? frame->end : streamEnd_;
}

const TaggedUnarchiver::Frame* TaggedUnarchiver::currentFrame() const {
    return tagFrameStack_.empty() ? nullptr : tagFrameStack_.end() - 1;
}

bool TaggedUnarchiver::readExact(void* buffer, std::uint64_t size) {
    return size == 0 || stream_->read(buffer, size) == size;
}

bool TaggedUnarchiver::readHeaderAt(std::uint64_t position, RecordHeader* header) {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return false;
    }
    if (!stream_->seek(static_cast<std::int64_t>(position), kSeekSet) || stream_->eof()) {
        return false;
    }
    if (position + kArchiveHeaderSize > currentLimit()) {
        return false;
    }
    std::uint8_t bytes[kArchiveHeaderSize];
    if (!readExact(bytes, sizeof bytes)) {
        return false;
    }
    header->tag = utils::loadLe32(bytes);
    header->size = utils::loadLe32(bytes + 4);
    header->type = bytes[8];
    return true;
}

bool TaggedUnarchiver::scan(std::uint32_t tag, RecordHeader* header, std::uint64_t until) {
    const std::uint64_t limit = currentLimit();
    damaged_ = false;
    while (scanPosition_ < until) {
        if (scanPosition_ >= limit) {
            return false;
        }
        RecordHeader candidate;
        if (!readHeaderAt(scanPosition_, &candidate)) {
            damaged_ = true;
            metDamage_ = true;
            return false;
        }
        const std::uint64_t recordEnd = scanPosition_ + kArchiveHeaderSize + candidate.size;
        scanPosition_ = recordEnd;
        // A record that claims to reach past its container is damaged, and so is everything after it.
        if (recordEnd > limit) {
            damaged_ = true;
            metDamage_ = true;
            return false;
        }
        if (candidate.tag == tag) {
            *header = candidate;
            return true;
        }
    }
    return false;
}

bool TaggedUnarchiver::findTag(std::uint32_t tag, RecordHeader* header) {
    const std::uint64_t entry = stream_->tell();
    if (scan(tag, header, kNoLimit)) {
        return true;
    }
    const bool damagedAfterEntry = damaged_;
    const Frame* frame = currentFrame();
    scanPosition_ = frame != nullptr ? frame->start : topLevelStart_;
    const bool found = scan(tag, header, entry);
    damaged_ = damaged_ || damagedAfterEntry;
    return found;
}

bool TaggedUnarchiver::findNextTag(std::uint32_t tag, RecordHeader* header) {
    return scan(tag, header, kNoLimit);
}

bool TaggedUnarchiver::readData(std::uint32_t tag, void* buffer, std::uint32_t capacity,
                                std::uint32_t* outSize) {
    RecordHeader header;
    if (!findTag(tag, &header)) {
        return false;
    }
    if ((header.type & kArchiveCompressedBit) != 0) {
        return readCompressed(header, buffer, capacity, outSize);
    }
    if (header.size > capacity || !readExact(buffer, header.size)) {
        return false;
    }
    if (outSize != nullptr) {
        *outSize = header.size;
    }
    return true;
}

bool TaggedUnarchiver::readDataWithExtra(std::uint32_t tag, void* buffer, std::uint32_t capacity,
                                         std::uint32_t* outSize, std::uint32_t* outExtra) {
    if (outExtra != nullptr) {
        *outExtra = 0;
    }
    RecordHeader header;
    if (!findTag(tag, &header)) {
        return false;
    }
    if ((header.type & (kArchiveExtraWordBit | kArchiveCompressedBit)) != kArchiveExtraWordBit ||
        header.size < 4) {
        return false;
    }
    std::uint8_t word[4];
    if (!readExact(word, sizeof word)) {
        return false;
    }
    if (outExtra != nullptr) {
        *outExtra = utils::loadLe32(word);
    }
    const std::uint32_t payload = header.size - 4;
    if (payload > capacity || !readExact(buffer, payload)) {
        return false;
    }
    if (outSize != nullptr) {
        *outSize = payload;
    }
    return true;
}

bool TaggedUnarchiver::readTextRecord(std::uint32_t tag, std::uint8_t type, char* buffer,
                                      std::uint32_t capacity) {
    RecordHeader header;
    if (!findTag(tag, &header) || !isPlain(header.type, type) || capacity == 0) {
        return false;
    }
    const std::uint32_t count = header.size < capacity - 1 ? header.size : capacity - 1;
    if (!readExact(buffer, count)) {
        return false;
    }
    buffer[count] = '\0';
    return true;
}

bool TaggedUnarchiver::readString(std::uint32_t tag, char* buffer, std::uint32_t capacity) {
    return readTextRecord(tag, kArchiveString, buffer, capacity);
}

bool TaggedUnarchiver::readStringType8(std::uint32_t tag, char* buffer, std::uint32_t capacity) {
    return readTextRecord(tag, kArchiveString8, buffer, capacity);
}

bool TaggedUnarchiver::readWideString(std::uint32_t tag, char16_t* buffer, std::uint32_t capacity) {
    RecordHeader header;
    if (!findTag(tag, &header) || !isPlain(header.type, kArchiveWideString) || capacity == 0) {
        return false;
    }
    const std::uint64_t room = 2 * static_cast<std::uint64_t>(capacity) - 2;
    const std::uint32_t units = static_cast<std::uint32_t>((header.size < room ? header.size : room) / 2);
    for (std::uint32_t i = 0; i < units; ++i) {
        std::uint8_t bytes[2];
        if (!readExact(bytes, 2)) {
            return false;
        }
        buffer[i] = static_cast<char16_t>(bytes[0] | bytes[1] << 8);
    }
    buffer[units] = u'\0';
    return true;
}

bool TaggedUnarchiver::pushFrame(std::uint64_t start, std::uint64_t end) {
    if (tagFrameStack_.size() >= kMaxFrames) {
        return false;
    }
    return tagFrameStack_.pushBack(Frame{start, end}) != nullptr;
}

void TaggedUnarchiver::popFrame() {
    KV_CHECK(!tagFrameStack_.empty());
    scanPosition_ = tagFrameStack_.back().end;
    tagFrameStack_.popBack();
}

bool TaggedUnarchiver::beginContainer(std::uint32_t tag, std::uint32_t* outNumEntries) {
    RecordHeader header;
    return findTag(tag, &header) && enterContainer(header, outNumEntries);
}

bool TaggedUnarchiver::beginNextContainer(std::uint32_t tag, std::uint32_t* outNumEntries) {
    RecordHeader header;
    return scan(tag, &header, kNoLimit) && enterContainer(header, outNumEntries);
}

bool TaggedUnarchiver::enterContainer(const RecordHeader& header, std::uint32_t* outNumEntries) {
    if (typeCode(header.type) != kArchiveContainer || (header.type & kArchiveCompressedBit) != 0) {
        return false;
    }
    std::uint32_t numEntries = 1;
    std::uint32_t content = header.size;
    if ((header.type & kArchiveExtraWordBit) != 0) {
        std::uint8_t word[4];
        if (header.size < 4 || !readExact(word, sizeof word)) {
            return false;
        }
        numEntries = utils::loadLe32(word);
        content = header.size - 4;
    }
    if (content == 0) {
        numEntries = 0;
    } else if (numEntries > 1 && numEntries > content / kMinEntryBytes) {
        return false;
    }
    const std::uint64_t start = stream_->tell();
    if (!pushFrame(start, start + content)) {
        return false;
    }
    scanPosition_ = start;
    if (outNumEntries != nullptr) {
        *outNumEntries = numEntries;
    }
    return true;
}

void TaggedUnarchiver::endContainer() {
    popFrame();
}

bool TaggedUnarchiver::beginBlock() {
    const std::uint64_t blockStart = scanPosition_;
    RecordHeader header;
    if (!readHeaderAt(blockStart, &header) || header.tag != kUntaggedBlockTag ||
        header.type != kArchiveBlock || header.size != 4) {
        return false;
    }
    std::uint8_t word[4];
    if (!readExact(word, sizeof word)) {
        return false;
    }
    const std::uint64_t start = blockStart + kArchiveHeaderSize + 4;
    const std::uint64_t end = start + utils::loadLe32(word);
    if (end > currentLimit()) {
        return false;
    }
    if (!pushFrame(start, end)) {
        return false;
    }
    scanPosition_ = start;
    return true;
}

void TaggedUnarchiver::endBlock() {
    popFrame();
}

bool TaggedUnarchiver::findRecord(std::uint32_t tag, std::uint32_t* outSize, std::uint8_t* outType,
                                  std::uint32_t* outExtra) {
    RecordHeader header;
    if (!findTag(tag, &header)) {
        return false;
    }
    std::uint32_t size = header.size;
    std::uint32_t extra = 0;
    if ((header.type & kArchiveExtraWordBit) != 0) {
        std::uint8_t word[4];
        if (size < 4 || !readExact(word, sizeof word)) {
            return false;
        }
        extra = utils::loadLe32(word);
        size -= 4;
    }
    if (outSize != nullptr) {
        *outSize = size;
    }
    if (outType != nullptr) {
        *outType = header.type;
    }
    if (outExtra != nullptr) {
        *outExtra = extra;
    }
    return true;
}

std::uint64_t TaggedUnarchiver::readPayload(void* buffer, std::uint32_t size, std::uint32_t skip) {
    if (skip > size || (skip != 0 && !stream_->seek(skip, kSeekCurrent))) {
        return 0;
    }
    return size - skip == 0 ? 0 : stream_->read(buffer, size - skip);
}

const void* TaggedUnarchiver::mapRecord(std::uint32_t tag, std::uint32_t* outSize, std::uint8_t* outType,
                                        std::uint32_t* outExtra) {
    std::uint32_t size = 0;
    if (!findRecord(tag, &size, outType, outExtra)) {
        return nullptr;
    }
    const void* pointer = stream_->map(size);
    if (pointer == nullptr) {
        return nullptr;
    }
    stream_->seek(size, kSeekCurrent);
    if (outSize != nullptr) {
        *outSize = size;
    }
    return pointer;
}

void TaggedUnarchiver::unmapRecord(const void* pointer) {
    stream_->unmap(pointer);
}

bool TaggedUnarchiver::readCompressed(const RecordHeader& header, void* buffer, std::uint32_t capacity,
                                      std::uint32_t* outSize) {
    std::uint8_t subHeader[kCompressedSubHeaderSize];
    if ((header.type & kArchiveExtraWordBit) != 0 || header.size < kCompressedSubHeaderSize ||
        !readExact(subHeader, sizeof subHeader)) {
        return false;
    }
    const std::uint32_t uncompressed = utils::loadLe32(subHeader + 4);
    if (uncompressed > capacity) {
        return false;
    }
    std::uint32_t compressed = header.size - kCompressedSubHeaderSize;

    // The decoder's ring is large; it lives on the heap so that readers on small thread stacks are safe.
    utils::IHeap* heap = tagFrameStack_.heap();
    void* state = heap->allocate(DECOMPRESS_STREAM_MAX_STATE_SIZE, 16);
    if (state == nullptr) {
        return false;
    }
    DecompressStream* decoder =
        createDecompressStream(kCompressionLz4HC, state, DECOMPRESS_STREAM_MAX_STATE_SIZE);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    bool ok = true;

    if (const void* mapped = stream_->map(compressed); mapped != nullptr) {
        const int decoded = uncompressed == 0
                                ? 0
                                : decompressStreamChunk(decoder, mapped, static_cast<int>(compressed), out,
                                                        static_cast<int>(uncompressed));
        stream_->unmap(mapped);
        total = static_cast<std::uint32_t>(decoded);
    } else {
        std::uint8_t chunk[kCompressedChunkSize];
        while (ok && compressed > 0) {
            const std::uint32_t chunkSize =
                compressed < kCompressedChunkSize ? compressed : kCompressedChunkSize;
            const int room = static_cast<int>(uncompressed - total);
            const int decoded =
                readExact(chunk, chunkSize) && room > 0
                    ? decompressStreamChunk(decoder, chunk, static_cast<int>(chunkSize), out + total, room)
                    : 0;
            ok = decoded > 0;
            total += static_cast<std::uint32_t>(decoded);
            compressed -= chunkSize;
        }
    }
    heap->dealloc(state);
    if (!ok || total != uncompressed) {
        return false;
    }
    if (outSize != nullptr) {
        *outSize = total;
    }
    return true;
}

} // namespace io
