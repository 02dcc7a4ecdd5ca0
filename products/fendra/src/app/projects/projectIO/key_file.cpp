#include "projects/projectIO/key_file.h"

#include "io/archiver.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "projects/projectIO/item_file.h"
#include "projects/projectIO/project_archive.h"
#include "projects/projectIO/project_key_settings.h"
#include "sys/encrypted_blob.h"
#include "utils/four_cc.h"

#include <cstring>

namespace project {
namespace {

using utils::fourCC;

constexpr std::uint64_t kKeyFilePrivateInitialSize = 4096;

// How writeKeyFile lays out the start of the private archive, which tells a damaged key file from one
// under another password: the "pxdo" container's record header (tag, size, container type), the "axpr"
// record (tag, size 16, raw type, the project id) and the "axd1" record header (tag, size below 32, 8-bit
// text type) at byte 34. The container's size is the plain length less its record header.
constexpr std::size_t kKeyBlock = sys::kAesBlockSize;
constexpr std::uint64_t kKeyRecordHeaderSize = 9;
constexpr std::uint8_t kKeyContainerType = 2;
constexpr std::uint8_t kKeyIdSize[3] = {16, 0, 0};
constexpr std::size_t kKeyTextTagAt = 34;
constexpr std::uint8_t kKeyTextType = 8;
constexpr std::uint8_t kKeyTextLongest = 31;

void keyFileFirstBlock(std::uint64_t plainLength, std::uint8_t block[kKeyBlock]) {
    const auto size = static_cast<std::uint32_t>(plainLength - kKeyRecordHeaderSize);
    std::memcpy(block, "pxdo", 4);
    for (int i = 0; i < 4; ++i) {
        block[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    block[8] = kKeyContainerType;
    std::memcpy(block + 9, "axpr", 4);
    std::memcpy(block + 13, kKeyIdSize, sizeof kKeyIdSize);
}

// The second block as writeKeyFile lays it out: the last byte of the "axpr" record's size, its raw type and
// the project id's first 14 bytes.
void keyFileSecondBlock(const sys::uuid_t& id, std::uint8_t block[kKeyBlock]) {
    block[0] = 0;
    block[1] = io::kArchiveRaw;
    std::memcpy(block + 2, &id, kKeyBlock - 2);
}

// The first block read as written, but for the container's size: both the AES key and the IV were the
// password's.
bool keyFileFirstBlockReads(const std::uint8_t* plain) {
    std::uint8_t expected[kKeyBlock];
    keyFileFirstBlock(kKeyRecordHeaderSize, expected);
    return std::memcmp(plain, expected, 4) == 0 && std::memcmp(plain + 8, expected + 8, 8) == 0;
}

// The third block read as written: the AES key was the password's (a CBC block past the first does not
// depend on the IV, so a damaged salt leaves it readable).
bool keyFileThirdBlockReads(const std::uint8_t* plain, std::uint64_t length) {
    const std::uint8_t* text = plain + kKeyTextTagAt;
    return length >= 3 * kKeyBlock && std::memcmp(text, "axd1", 4) == 0 && text[4] <= kKeyTextLongest &&
           text[5] == 0 && text[6] == 0 && text[7] == 0 && text[8] == kKeyTextType;
}

// For a password longer than an AES key, every password with its first 16 bytes opens the third block:
// only the MAC, over the plain text with its first block rebuilt, says that this one is the password. A
// damaged first cipher block also spoils the second plain block (CBC), which holds the project id: with the
// id the record is expected to hold, that block is rebuilt as well. The MAC is the one a sound record's
// reading checks, over the very plain text written, so it accepts no other password.
bool keyFileMacMatchesRebuilt(const std::uint8_t* blob, std::uint64_t blobLength, std::uint8_t* plain,
                              std::uint64_t length, const char* key, const sys::uuid_t* expectedId) {
    const std::uint8_t pad = plain[length - 1];
    if (pad == 0 || pad > kKeyBlock || length - pad < kKeyBlock) {
        return false;
    }
    const std::uint64_t plainLength = length - pad;
    keyFileFirstBlock(plainLength, plain);
    if (sys::encryptedBlobMacMatches(key, std::strlen(key), blob, blobLength, plain, plainLength)) {
        return true;
    }
    if (expectedId == nullptr || plainLength < 2 * kKeyBlock) {
        return false;
    }
    keyFileSecondBlock(*expectedId, plain + kKeyBlock);
    return sys::encryptedBlobMacMatches(key, std::strlen(key), blob, blobLength, plain, plainLength);
}

// Why a key file's private record under the password did not open: kDamaged when it shows damage that no
// password explains, kDecryptFailed when it reads as one under another password.
PrivateRead explainUnopenedKeyRecord(const HeapBuffer& cipher, const char* key, utils::IHeap* heap,
                                     const sys::uuid_t* expectedId) {
    if (!sys::hasEncryptedBlobForm(cipher.data(), cipher.used)) {
        return PrivateRead::kDamaged;
    }
    HeapBuffer plain(heap);
    const std::uint64_t length = cipher.used - sys::kEncryptedBlobHeaderSize;
    if (!plain.allocate(length)) {
        return PrivateRead::kNoMemory;
    }
    const std::uint64_t keyLength = std::strlen(key);
    if (sys::decryptBlobUnchecked(key, keyLength, cipher.data(), cipher.used, plain.data(), length).status !=
        sys::kCryptSuccess) {
        return PrivateRead::kDecryptFailed;
    }
    PrivateRead verdict = PrivateRead::kDecryptFailed;
    if (keyFileFirstBlockReads(plain.data())) {
        verdict = PrivateRead::kDamaged;
    } else if (keyFileThirdBlockReads(plain.data(), length)) {
        const bool keyIsPassword = keyLength < sys::kAes128KeySize;
        verdict = keyIsPassword || keyFileMacMatchesRebuilt(cipher.data(), cipher.used, plain.data(), length,
                                                            key, expectedId)
                      ? PrivateRead::kDamaged
                      : PrivateRead::kDecryptFailed;
    }
    std::memset(plain.data(), 0, length);
    return verdict;
}

} // namespace

std::int32_t writeKeyFile(Project& project, io::IReadWriteStream& stream, utils::IHeap* heap,
                          const char* password) {
    project.auxiliary.id = project.info_.id;
    if (!writeItemHeader(stream, fourCC("itax"))) {
        return kItemBadHeader;
    }
    io::TaggedArchiver archiver(&stream, heap);
    io::DynamicBufferRWStream plain(heap, kKeyFilePrivateInitialSize, kKeyFilePrivateInitialSize);
    io::TaggedArchiver privateArchiver(&plain, heap);
    if (!privateArchiver.beginContainer(fourCC("pxdo"), 1)) {
        return kItemWriteFailed;
    }
    const bool written = writeAuxiliary(privateArchiver, project.auxiliary);
    if (!privateArchiver.endContainer() || !written) {
        return kItemWriteFailed;
    }
    return writeEncryptedRecord(archiver, fourCC("pxdk"), plain, heap, keyOrDefault(password));
}

std::int32_t readKeyFile(ProjectAuxiliary& auxiliary, io::IReadStream& stream, utils::IHeap* heap,
                         const char* password, PrivateRead* privateRead, const sys::uuid_t* expectedId) {
    ItemHeader header;
    if (readItemHeader(stream, fourCC("itax"), header) != 0 ||
        (header.scheme != kItemSchemeBlob && header.scheme != kItemSchemeLegacy) ||
        !seekToBody(stream, header)) {
        return kItemBadHeader;
    }
    io::TaggedUnarchiver unarchiver(&stream, heap);
    HeapBuffer plain(heap);
    HeapBuffer cipher(heap);
    const char* key = keyOrDefault(password);
    PrivateRead read = readEncryptedRecord(unarchiver, fourCC("pxdk"), fourCC("pxhs"), false, header.scheme,
                                           key, plain, &cipher);
    if (read == PrivateRead::kDecryptFailed && header.scheme == kItemSchemeBlob) {
        read = explainUnopenedKeyRecord(cipher, key, heap, expectedId);
    }
    if (privateRead != nullptr) {
        *privateRead = read;
    }
    if (read != PrivateRead::kOk) {
        if (header.scheme == kItemSchemeBlob) {
            return kItemOk;
        }
        return read == PrivateRead::kAbsent ? kItemBadHeader : kItemDecryptFailed;
    }
    io::BufferRWStream privateStream(plain.data(), plain.used);
    io::TaggedUnarchiver privateArchive(&privateStream, heap);
    ProjectAuxiliary parsed = auxiliary;
    if (!privateArchive.beginSingleContainer(fourCC("pxdo"))) {
        return kItemIncomplete;
    }
    const bool complete = readAuxiliary(privateArchive, parsed);
    privateArchive.endContainer();
    if (!complete) {
        return kItemIncomplete;
    }
    auxiliary = parsed;
    return kItemOk;
}

} // namespace project
