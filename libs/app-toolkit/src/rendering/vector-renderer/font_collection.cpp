#include "app/rendering/vector-renderer/font_collection.h"

#include "utils/byte_order.h"

#include <algorithm>
#include <cstring>

namespace app {
namespace {

// Collection header: tag (4), version (4), face count (4), then one u32 offset per face.
constexpr std::size_t kHeaderSize = 12;
// Table directory: sfnt version (4), table count (2), search fields (6), then 16-byte table records
// (tag, checksum, offset, length).
constexpr std::size_t kDirectorySize = 12;
constexpr std::size_t kTableRecordSize = 16;
// Naming table: format (2), count (2), string offset (2), then 12-byte records (platform, encoding,
// language, name id, length, offset).
constexpr std::size_t kNameHeaderSize = 6;
constexpr std::size_t kNameRecordSize = 12;
constexpr std::uint16_t kFamilyNameId = 1;

bool fits(std::size_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

bool findTable(const std::uint8_t* data, std::size_t size, std::uint32_t faceOffset, const char tag[4],
               std::uint32_t* tableOffset, std::uint32_t* tableLength) {
    if (!fits(size, faceOffset, kDirectorySize)) {
        return false;
    }
    const std::uint16_t count = utils::loadBe16(data + faceOffset + 4);
    const std::uint64_t records = static_cast<std::uint64_t>(faceOffset) + kDirectorySize;
    if (!fits(size, records, static_cast<std::uint64_t>(count) * kTableRecordSize)) {
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* record = data + records + static_cast<std::size_t>(i) * kTableRecordSize;
        if (std::memcmp(record, tag, 4) == 0) {
            *tableOffset = utils::loadBe32(record + 8);
            *tableLength = utils::loadBe32(record + 12);
            return fits(size, *tableOffset, *tableLength);
        }
    }
    return false;
}

} // namespace

bool isFontCollection(const std::uint8_t* data, std::size_t size) {
    return data != nullptr && size >= 4 && std::memcmp(data, "ttcf", 4) == 0;
}

int collectionFaceCount(const std::uint8_t* data, std::size_t size) {
    if (!isFontCollection(data, size) || size < kHeaderSize) {
        return 0;
    }
    const std::uint32_t version = utils::loadBe32(data + 4);
    if (version != 0x00010000u && version != 0x00020000u) {
        return 0;
    }
    const auto count = static_cast<std::int32_t>(utils::loadBe32(data + 8));
    if (count <= 0 || !fits(size, kHeaderSize, static_cast<std::uint64_t>(count) * 4)) {
        return 0;
    }
    return count;
}

bool collectionFaceOffset(const std::uint8_t* data, std::size_t size, int face, std::uint32_t* offset) {
    if (face < 0 || face >= collectionFaceCount(data, size)) {
        return false;
    }
    *offset = utils::loadBe32(data + kHeaderSize + static_cast<std::size_t>(face) * 4);
    return fits(size, *offset, kDirectorySize);
}

bool readFamilyName(const std::uint8_t* data, std::size_t size, std::uint32_t faceOffset,
                    char name[kFamilyNameCapacity]) {
    if (!fits(size, faceOffset, kDirectorySize) || std::memcmp(data + faceOffset, "OTTO", 4) != 0) {
        return false;
    }
    std::uint32_t table = 0;
    std::uint32_t tableLength = 0;
    if (!findTable(data, size, faceOffset, "name", &table, &tableLength) || tableLength < kNameHeaderSize) {
        return false;
    }
    const std::uint16_t count = utils::loadBe16(data + table + 2);
    const std::uint16_t stringOffset = utils::loadBe16(data + table + 4);
    if (static_cast<std::uint64_t>(count) * kNameRecordSize > tableLength - kNameHeaderSize) {
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* record =
            data + table + kNameHeaderSize + static_cast<std::size_t>(i) * kNameRecordSize;
        if (utils::loadBe16(record + 6) != kFamilyNameId) {
            continue;
        }
        const std::uint16_t length = utils::loadBe16(record + 8);
        const std::uint64_t start =
            static_cast<std::uint64_t>(table) + stringOffset + utils::loadBe16(record + 10);
        if (!fits(size, start, length)) {
            return false;
        }
        // Unicode and Windows records hold UTF-16BE: their ASCII letters are kept, anything else becomes '?'.
        const std::uint16_t platform = utils::loadBe16(record);
        const std::size_t step = platform == 0 || platform == 3 ? 2 : 1;
        const std::size_t n = std::min<std::size_t>(length / step, kFamilyNameCapacity - 1);
        std::size_t written = 0;
        for (; written < n; ++written) {
            const std::uint8_t* unit = data + start + written * step;
            const std::uint32_t c =
                step == 2 ? (static_cast<std::uint32_t>(unit[0]) << 8 | unit[1]) : unit[0];
            if (c == 0) {
                break;
            }
            name[written] = c < 0x80 ? static_cast<char>(c) : '?';
        }
        name[written] = '\0';
        return true;
    }
    return false;
}

} // namespace app
