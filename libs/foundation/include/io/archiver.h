#pragma once

#include <cstdint>
#include <type_traits>

// The tagged archive: the one serialisation format of the program. An archive is a sequence of records,
// each a 9-byte header {tag u32, size u32, type u8} and `size` bytes, all little-endian. Containers nest
// records; readers find records by tag anywhere in the current container, so writers may add, drop or
// reorder fields without breaking readers. Untagged blocks hold the entries of list containers and are
// read in sequence.
//
// Tags are four-character codes (utils::fourCC): the tag "uuid" lies on disk as the bytes 'u' 'u' 'i' 'd'.

namespace io {

inline constexpr std::uint32_t kArchiveHeaderSize = 9;
inline constexpr std::uint32_t kUntaggedBlockTag = 0xFFFFFFFFu;

// Record type codes (the type byte's low 6 bits).
enum ArchiveType : std::uint8_t {
    kArchiveBlock = 0,
    kArchiveRaw = 1,
    kArchiveContainer = 2,
    kArchiveString = 3,
    kArchiveWideString = 4,
    kArchiveBoolean = 5,
    kArchiveFloat = 6,
    kArchiveInteger = 7,
    kArchiveString8 = 8,
};

inline constexpr std::uint8_t kArchiveTypeMask = 0x3F;
// The first 4 payload bytes are an extra word (a list container's entry count, an array's length).
inline constexpr std::uint8_t kArchiveExtraWordBit = 0x80;
// The payload is an 8-byte sub-header {unused u32, uncompressed size u32} and LZ4 block data.
inline constexpr std::uint8_t kArchiveCompressedBit = 0x40;

// The writing side. Every operation returns true when all of its writes wrote what they should.
class Archiver {
public:
    virtual ~Archiver() = default;
    virtual bool writeData(std::uint32_t tag, const void* data, std::uint32_t size, std::uint8_t type) = 0;
    virtual bool writeDataWithExtra(std::uint32_t tag, std::uint32_t extra, const void* data,
                                    std::uint32_t size, std::uint8_t type) = 0;
    // NUL-terminated texts; the terminator is not stored.
    virtual bool writeString(std::uint32_t tag, const char* text) = 0;
    virtual bool writeStringType8(std::uint32_t tag, const char* text) = 0;
    virtual bool writeWideString(std::uint32_t tag, const char16_t* text) = 0;
    // A container that holds a list keeps one block per entry (numEntries >= 2, or any count that may
    // vary); one that holds a single set of fields has numEntries 1 and keeps the records directly.
    virtual bool beginContainer(std::uint32_t tag, std::uint32_t numEntries) = 0;
    virtual bool endContainer() = 0;
    virtual void beginBlock() = 0;
    virtual void endBlock() = 0;

    // A value of a fixed-size type, written in its in-memory form.
    template<class T>
    bool writeValue(std::uint32_t tag, const T& value, std::uint8_t type = kArchiveRaw) {
        static_assert(std::is_trivially_copyable_v<T>);
        return writeData(tag, &value, sizeof(T), type);
    }
    bool writeBool(std::uint32_t tag, bool value) {
        const std::uint8_t byte = value ? 1 : 0;
        return writeData(tag, &byte, 1, kArchiveBoolean);
    }
    template<class T>
    bool writeInteger(std::uint32_t tag, T value) {
        static_assert(std::is_integral_v<T> && sizeof(T) >= 2);
        return writeValue(tag, value, kArchiveInteger);
    }
    template<class T>
    bool writeFloat(std::uint32_t tag, T value) {
        static_assert(std::is_floating_point_v<T>);
        return writeValue(tag, value, kArchiveFloat);
    }
};

// The reading side. Every read first finds the record by tag in the current container (searching on from
// the last record found and wrapping once) and fails when there is none. A failed read leaves the caller's
// buffer untouched unless the stream itself came up short.
class Unarchiver {
public:
    virtual ~Unarchiver() = default;
    // Copies the whole record (an extra word included); false when it is larger than `capacity`.
    // Compressed records are decoded and succeed only when they decode to their stated size.
    virtual bool readData(std::uint32_t tag, void* buffer, std::uint32_t capacity,
                          std::uint32_t* outSize) = 0;
    // Needs the extra-word bit; *outExtra is always written (0 when the record is missing).
    virtual bool readDataWithExtra(std::uint32_t tag, void* buffer, std::uint32_t capacity,
                                   std::uint32_t* outSize, std::uint32_t* outExtra) = 0;
    // Needs type 3 (type 8). Copies what fits into capacity - 1 bytes and a terminator; a cut-off text
    // still succeeds.
    virtual bool readString(std::uint32_t tag, char* buffer, std::uint32_t capacity) = 0;
    virtual bool readStringType8(std::uint32_t tag, char* buffer, std::uint32_t capacity) = 0;
    // Needs type 4; capacity in UTF-16 units, the terminator included.
    virtual bool readWideString(std::uint32_t tag, char16_t* buffer, std::uint32_t capacity) = 0;
    // Enters the container: later searches stay inside it until endContainer. *outNumEntries is the stored
    // count, 1 when none is stored, 0 for an empty container.
    virtual bool beginContainer(std::uint32_t tag, std::uint32_t* outNumEntries) = 0;
    virtual void endContainer() = 0;
    // Positions the stream at the record's payload (after its extra word, which *outExtra receives).
    virtual bool findRecord(std::uint32_t tag, std::uint32_t* outSize, std::uint8_t* outType,
                            std::uint32_t* outExtra) = 0;
    // After findRecord: skips `skip` bytes and reads size - skip bytes. Returns the bytes read.
    virtual std::uint64_t readPayload(void* buffer, std::uint32_t size, std::uint32_t skip) = 0;
    // The payload in the stream's own memory, or null when the stream has none (memory streams only).
    virtual const void* mapRecord(std::uint32_t tag, std::uint32_t* outSize, std::uint8_t* outType,
                                  std::uint32_t* outExtra) = 0;
    virtual void unmapRecord(const void* pointer) = 0;
    // Enters the next block of a list container (no search: blocks are read in order).
    virtual bool beginBlock() = 0;
    virtual void endBlock() = 0;

    // A value of a fixed-size type. A record of another size is damaged input: false, value untouched.
    template<class T>
    bool readValue(std::uint32_t tag, T* value) {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>, "use readBool");
        T read;
        std::uint32_t dataSize = 0;
        if (!readData(tag, &read, sizeof(T), &dataSize) || dataSize != sizeof(T)) {
            return false;
        }
        *value = read;
        return true;
    }
    bool readBool(std::uint32_t tag, bool* value) {
        std::uint8_t byte = 0;
        if (!readValue(tag, &byte)) {
            return false;
        }
        *value = byte != 0;
        return true;
    }
    // Enters a container that holds one set of fields. A list container under that tag is damaged input:
    // false, and the search stays at the current level.
    bool beginSingleContainer(std::uint32_t tag) {
        std::uint32_t numEntries = 0;
        if (!beginContainer(tag, &numEntries)) {
            return false;
        }
        if (numEntries > 1) {
            endContainer();
            return false;
        }
        return true;
    }
};

} // namespace io
