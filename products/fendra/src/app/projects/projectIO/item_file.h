#pragma once

#include "io/stream.h"
#include "io/tagged_unarchiver.h"
#include "utils/memory.h"

#include <cstdint>

// What the four kinds of project item file share. Every item file starts with a 12-byte header
// (little-endian):
//   0  u32  tag ("itpr" project, "itdd" device, "itsf" snapshot, "itax" key file)
//   4  u16  version: written 4, read 0 to 4
//   6  u16  encryption scheme: written 2 ('hs16' blob); 1 (0 in the project file) is the legacy scheme,
//           read only: AES-128-CBC under the key text, optionally followed by an HMAC-SHA1 record
//   8  u32  offset of the body: written 12
// and the body is a tagged archive of public records plus one record with the encrypted private section.

namespace project {

inline constexpr std::uint16_t kItemFileVersion = 4;
inline constexpr std::uint16_t kItemSchemeBlob = 2;
inline constexpr std::uint16_t kItemSchemeLegacy = 1;
inline constexpr std::uint32_t kItemHeaderSize = 12;

// Results shared by the item-file functions.
inline constexpr std::int32_t kItemOk = 0;
inline constexpr std::int32_t kItemBadHeader = 1;
inline constexpr std::int32_t kItemNewerVersion = 2;
inline constexpr std::int32_t kItemWriteFailed = 3;
// A reader found the file but not all it needs (a record missing or incomplete).
inline constexpr std::int32_t kItemIncomplete = 3;
inline constexpr std::int32_t kItemNoMemory = 5;
inline constexpr std::int32_t kItemDecryptFailed = 6;
// The private section is there but does not open with the key (the scheme-2 readers of device files).
inline constexpr std::int32_t kItemWrongKey = 7;

struct ItemHeader {
    std::uint32_t tag = 0;
    std::uint16_t version = 0;
    std::uint16_t scheme = 0;
    std::uint32_t bodyOffset = 0;
};

// Fault bits of readItemHeader.
inline constexpr std::uint32_t kHeaderShort = 1;
inline constexpr std::uint32_t kHeaderWrongTag = 2;
inline constexpr std::uint32_t kHeaderNewer = 4;

[[nodiscard]] bool writeItemHeader(io::IWriteStream& stream, std::uint32_t tag);
// Reads the 12 bytes and reports the fault bits against the expected tag; the scheme is the caller's.
std::uint32_t readItemHeader(io::IReadStream& stream, std::uint32_t tag, ItemHeader& header);
// Seeks to the body; false when it lies outside the stream.
[[nodiscard]] bool seekToBody(io::IReadStream& stream, const ItemHeader& header);

// A work buffer from a heap, given back on every path.
class HeapBuffer {
public:
    explicit HeapBuffer(utils::IHeap* heap) : heap_(heap != nullptr ? heap : utils::defaultHeap()) {}
    ~HeapBuffer() { release(); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;

    bool allocate(std::uint64_t size);
    void release();
    std::uint8_t* data() const { return data_; }
    std::uint64_t size() const { return size_; }
    // The bytes that are in use (after a decryption, the plain text's length).
    std::uint64_t used = 0;

private:
    utils::IHeap* heap_;
    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

// Encrypts the private archive (what `plain` holds up to its position) into an 'hs16' blob under `key` and
// writes it as a raw record: kItemOk, kItemWriteFailed or kItemNoMemory.
std::int32_t writeEncryptedRecord(io::Archiver& archiver, std::uint32_t tag, io::DynamicBufferRWStream& plain,
                                  utils::IHeap* heap, const char* key);

// Outcome of readEncryptedRecord.
enum class PrivateRead {
    kOk,
    kAbsent,
    kNoMemory,
    kDecryptFailed,
    // Legacy only: the HMAC record was required and is missing.
    kMissingHmac,
    // The record does not open and shows damage whatever the key (the key file's reader tells it).
    kDamaged,
};

// Reads the private record `tag` and decrypts it under `key` into `plain`: an 'hs16' blob for scheme 2,
// legacy AES with the HMAC record `hmacTag` checked when present (or required) for the legacy scheme. The
// record's encrypted bytes are kept in `cipherKept` when given, for a reader that looks into a failure.
PrivateRead readEncryptedRecord(io::TaggedUnarchiver& unarchiver, std::uint32_t tag, std::uint32_t hmacTag,
                                bool hmacRequired, std::uint16_t scheme, const char* key, HeapBuffer& plain,
                                HeapBuffer* cipherKept = nullptr);

} // namespace project
