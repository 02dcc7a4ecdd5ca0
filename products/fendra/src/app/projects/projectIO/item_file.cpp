#include "projects/projectIO/item_file.h"

#include "io/tagged_archiver.h"
#include "sys/crypt.h"
#include "sys/encrypted_blob.h"
#include "utils/assert.h"

#include <cstring>

namespace project {

bool writeItemHeader(io::IWriteStream& stream, std::uint32_t tag) {
    std::uint8_t bytes[kItemHeaderSize];
    const std::uint16_t version = kItemFileVersion;
    const std::uint16_t scheme = kItemSchemeBlob;
    const std::uint32_t offset = kItemHeaderSize;
    std::memcpy(bytes, &tag, 4);
    std::memcpy(bytes + 4, &version, 2);
    std::memcpy(bytes + 6, &scheme, 2);
    std::memcpy(bytes + 8, &offset, 4);
    return stream.write(bytes, sizeof bytes) == sizeof bytes;
}

std::uint32_t readItemHeader(io::IReadStream& stream, std::uint32_t tag, ItemHeader& header) {
    std::uint8_t bytes[kItemHeaderSize];
    if (stream.read(bytes, sizeof bytes) != sizeof bytes) {
        return kHeaderShort;
    }
    std::memcpy(&header.tag, bytes, 4);
    std::memcpy(&header.version, bytes + 4, 2);
    std::memcpy(&header.scheme, bytes + 6, 2);
    std::memcpy(&header.bodyOffset, bytes + 8, 4);
    std::uint32_t faults = 0;
    if (header.tag != tag) {
        faults |= kHeaderWrongTag;
    }
    if (header.version > kItemFileVersion) {
        faults |= kHeaderNewer;
    }
    return faults;
}

bool seekToBody(io::IReadStream& stream, const ItemHeader& header) {
    return stream.seek(header.bodyOffset, io::kSeekSet);
}

bool HeapBuffer::allocate(std::uint64_t size) {
    release();
    data_ = static_cast<std::uint8_t*>(heap_->allocate(size != 0 ? size : 1, 8));
    size_ = data_ != nullptr ? size : 0;
    used = 0;
    return data_ != nullptr;
}

void HeapBuffer::release() {
    if (data_ != nullptr) {
        heap_->dealloc(data_);
    }
    data_ = nullptr;
    size_ = 0;
    used = 0;
}

std::int32_t writeEncryptedRecord(io::Archiver& archiver, std::uint32_t tag, io::DynamicBufferRWStream& plain,
                                  utils::IHeap* heap, const char* key) {
    const std::uint64_t plainLength = plain.tell();
    const std::uint64_t blobSize = sys::encryptedBlobSize(sys::CA_AES128, plainLength);
    if (blobSize > UINT32_MAX) {
        return kItemWriteFailed;
    }
    HeapBuffer blob(heap);
    if (!blob.allocate(blobSize)) {
        return kItemNoMemory;
    }
    const sys::CryptResult result = sys::encryptBlob(sys::CA_AES128, key, std::strlen(key), plain.data(),
                                                     plainLength, blob.data(), blob.size());
    if (result.status != sys::kCryptSuccess) {
        return kItemWriteFailed;
    }
    return archiver.writeData(tag, blob.data(), static_cast<std::uint32_t>(result.length), io::kArchiveRaw)
               ? kItemOk
               : kItemWriteFailed;
}

namespace {

bool readRecordBytes(io::TaggedUnarchiver& unarchiver, std::uint32_t tag, HeapBuffer& buffer,
                     bool* noMemory) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t extra = 0;
    if (!unarchiver.findRecord(tag, &size, &type, &extra)) {
        return false;
    }
    if (!buffer.allocate(size)) {
        *noMemory = true;
        return false;
    }
    if (unarchiver.readPayload(buffer.data(), size, 0) != size) {
        return false;
    }
    buffer.used = size;
    return true;
}

PrivateRead decryptLegacy(io::TaggedUnarchiver& unarchiver, std::uint32_t hmacTag, bool hmacRequired,
                          const char* key, HeapBuffer& cipher, HeapBuffer& plain) {
    const std::uint64_t keyLength = std::strlen(key);
    if (cipher.used == 0 || cipher.used % sys::kAesBlockSize != 0) {
        return PrivateRead::kDecryptFailed;
    }
    const sys::CryptResult result =
        sys::aesDecrypt(sys::CA_AES128, key, keyLength, nullptr, cipher.data(), cipher.used, plain.data());
    if (result.status != sys::kCryptSuccess) {
        return PrivateRead::kDecryptFailed;
    }
    plain.used = result.length;
    sys::Sha1Digest stored{};
    std::uint32_t storedSize = 0;
    if (!unarchiver.readData(hmacTag, stored.bytes, sizeof stored.bytes, &storedSize) ||
        storedSize != sizeof stored.bytes) {
        return hmacRequired ? PrivateRead::kMissingHmac : PrivateRead::kOk;
    }
    sys::Sha1Digest computed{};
    sys::hmacSha1Digest(key, keyLength, plain.data(), plain.used, &computed);
    return sys::sha1DigestEquals(stored, computed) ? PrivateRead::kOk : PrivateRead::kDecryptFailed;
}

} // namespace

PrivateRead readEncryptedRecord(io::TaggedUnarchiver& unarchiver, std::uint32_t tag, std::uint32_t hmacTag,
                                bool hmacRequired, std::uint16_t scheme, const char* key, HeapBuffer& plain,
                                HeapBuffer* cipherKept) {
    HeapBuffer ownCipher(utils::defaultHeap());
    HeapBuffer& cipher = cipherKept != nullptr ? *cipherKept : ownCipher;
    bool noMemory = false;
    if (!readRecordBytes(unarchiver, tag, cipher, &noMemory)) {
        return noMemory ? PrivateRead::kNoMemory : PrivateRead::kAbsent;
    }
    if (!plain.allocate(cipher.used)) {
        return PrivateRead::kNoMemory;
    }
    if (scheme != kItemSchemeBlob) {
        return decryptLegacy(unarchiver, hmacTag, hmacRequired, key, cipher, plain);
    }
    const sys::CryptResult result = sys::decryptBlob(sys::CA_AES128, key, std::strlen(key), cipher.data(),
                                                     cipher.used, plain.data(), plain.size());
    if (result.status != sys::kCryptSuccess) {
        return PrivateRead::kDecryptFailed;
    }
    plain.used = result.length;
    return PrivateRead::kOk;
}

} // namespace project
