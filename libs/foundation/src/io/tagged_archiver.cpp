#include "io/tagged_archiver.h"

#include "utils/assert.h"
#include "utils/byte_order.h"

#include <cstring>
#include <limits>

namespace io {

TaggedArchiver::TaggedArchiver(IReadWriteStream* stream, utils::IHeap* heap)
    : stream_(stream), markerStack_(heap, 8) {
    KV_CHECK(stream != nullptr);
}

bool TaggedArchiver::writeBytes(const void* data, std::uint64_t size) {
    if (size == 0) {
        return true;
    }
    return static_cast<IWriteStream*>(stream_)->write(data, size) == size;
}

bool TaggedArchiver::writeHeader(std::uint32_t tag, std::uint32_t size, std::uint8_t type) {
    std::uint8_t header[kArchiveHeaderSize];
    utils::storeLe32(header, tag);
    utils::storeLe32(header + 4, size);
    header[8] = type;
    return writeBytes(header, sizeof header);
}

bool TaggedArchiver::writeData(std::uint32_t tag, const void* data, std::uint32_t size, std::uint8_t type) {
    const bool header = writeHeader(tag, size, type);
    return writeBytes(data, size) && header;
}

bool TaggedArchiver::writeDataWithExtra(std::uint32_t tag, std::uint32_t extra, const void* data,
                                        std::uint32_t size, std::uint8_t type) {
    if (size > std::numeric_limits<std::uint32_t>::max() - 4) {
        return false;
    }
    std::uint8_t word[4];
    utils::storeLe32(word, extra);
    const bool header = writeHeader(tag, size + 4, static_cast<std::uint8_t>(type | kArchiveExtraWordBit));
    const bool extraWritten = writeBytes(word, sizeof word);
    return writeBytes(data, size) && header && extraWritten;
}

bool TaggedArchiver::writeTextRecord(std::uint32_t tag, const void* text, std::uint64_t size,
                                     std::uint8_t type) {
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    return writeData(tag, text, static_cast<std::uint32_t>(size), type);
}

bool TaggedArchiver::writeString(std::uint32_t tag, const char* text) {
    return writeTextRecord(tag, text, text != nullptr ? std::strlen(text) : 0, kArchiveString);
}

bool TaggedArchiver::writeStringType8(std::uint32_t tag, const char* text) {
    return writeTextRecord(tag, text, text != nullptr ? std::strlen(text) : 0, kArchiveString8);
}

bool TaggedArchiver::writeWideString(std::uint32_t tag, const char16_t* text) {
    std::uint64_t units = 0;
    while (text != nullptr && text[units] != u'\0') {
        ++units;
    }
    // Written unit by unit so that the bytes are little-endian whatever the host.
    if (units > std::numeric_limits<std::uint32_t>::max() / 2) {
        return false;
    }
    bool ok = writeHeader(tag, static_cast<std::uint32_t>(units * 2), kArchiveWideString);
    for (std::uint64_t i = 0; i < units; ++i) {
        const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(text[i]),
                                       static_cast<std::uint8_t>(text[i] >> 8)};
        ok = writeBytes(bytes, 2) && ok;
    }
    return ok;
}

bool TaggedArchiver::pushMarker(std::uint64_t position) {
    return markerStack_.pushBack(position) != nullptr;
}

bool TaggedArchiver::beginContainer(std::uint32_t tag, std::uint32_t numEntries) {
    KV_CHECK_MSG(markerStack_.capacity() > markerStack_.size(),
                 "Marker stack exceeded, too many encapsulation levels!");
    if (!pushMarker(stream_->tell())) {
        return false;
    }
    if (numEntries <= 1) {
        return writeHeader(tag, 0, kArchiveContainer);
    }
    std::uint8_t word[4];
    utils::storeLe32(word, numEntries);
    const bool header = writeHeader(tag, 0, kArchiveContainer | kArchiveExtraWordBit);
    return writeBytes(word, sizeof word) && header;
}

bool TaggedArchiver::patchU32(std::uint64_t at, std::uint64_t value) {
    const std::uint64_t end = stream_->tell();
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        // A payload of 4 GB or more cannot be described; the archive is unusable.
        return false;
    }
    std::uint8_t word[4];
    utils::storeLe32(word, static_cast<std::uint32_t>(value));
    const bool seekedBack = stream_->seek(static_cast<std::int64_t>(at), kSeekSet);
    const bool written = seekedBack && writeBytes(word, sizeof word);
    const bool returned = stream_->seek(static_cast<std::int64_t>(end), kSeekSet);
    return seekedBack && written && returned;
}

bool TaggedArchiver::endContainer() {
    KV_CHECK(markerStack_.size() > 0);
    const std::uint64_t marker = markerStack_.back();
    markerStack_.popBack();
    return patchU32(marker + 4, stream_->tell() - marker - kArchiveHeaderSize);
}

void TaggedArchiver::beginBlock() {
    writeHeader(kUntaggedBlockTag, 4, kArchiveBlock);
    const std::uint8_t length[4] = {};
    writeBytes(length, sizeof length);
    pushMarker(stream_->tell());
}

void TaggedArchiver::endBlock() {
    KV_CHECK(markerStack_.size() > 0);
    const std::uint64_t marker = markerStack_.back();
    markerStack_.popBack();
    patchU32(marker - 4, stream_->tell() - marker);
}

bool TaggedArchiver::beginRecord(std::uint32_t tag, std::uint8_t type) {
    if (!pushMarker(stream_->tell())) {
        return false;
    }
    return writeHeader(tag, 0, type);
}

bool TaggedArchiver::writeRecordBytes(const void* data, std::uint64_t size) {
    return writeBytes(data, size);
}

bool TaggedArchiver::endRecord() {
    KV_CHECK(markerStack_.size() > 0);
    const std::uint64_t marker = markerStack_.back();
    markerStack_.popBack();
    return patchU32(marker + 4, stream_->tell() - marker - kArchiveHeaderSize);
}

} // namespace io
