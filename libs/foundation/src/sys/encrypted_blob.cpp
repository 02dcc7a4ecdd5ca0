#include "sys/encrypted_blob.h"

#include "utils/assert.h"

#include <cstring>
#include <openssl/crypto.h>

namespace sys {

namespace {

constexpr std::uint8_t kEncryptedBlobMagicBytes[4] = {'h', 's', '1', '6'};
constexpr std::uint64_t kSaltOffset = 4;
constexpr std::uint64_t kHmacOffset = 20;

void deriveIv(const void* password, std::uint64_t passwordLength, const std::uint8_t* salt,
              std::uint8_t iv[kAesBlockSize]) {
    Sha1Context context;
    sha1Init(&context);
    for (int round = 0; round < 3; ++round) {
        sha1Update(&context, password, passwordLength);
        sha1Update(&context, salt, kEncryptedBlobSaltSize);
    }
    std::uint8_t digest[kSha1DigestSize];
    sha1Final(&context, digest);
    std::memcpy(iv, digest, kAesBlockSize);
}

} // namespace

std::uint64_t encryptedBlobSize(std::int32_t cipher, std::uint64_t plainLength) {
    const std::int32_t algo = cipher;
    KV_CHECK(algo == CA_AES128);
    return kEncryptedBlobHeaderSize + aesPaddedSize(plainLength);
}

CryptResult encryptBlob(std::int32_t cipher, const void* password, std::uint64_t passwordLength,
                        const void* plain, std::uint64_t plainLength, void* output,
                        std::uint64_t outputCapacity) {
    const std::int32_t algo = cipher;
    KV_CHECK(algo == CA_AES128);
    CryptResult result;
    if (output == nullptr || (plain == nullptr && plainLength != 0) ||
        (password == nullptr && passwordLength != 0)) {
        return result;
    }
    // The header is written before the cipher text: the capacity must cover it first.
    if (outputCapacity < kEncryptedBlobHeaderSize) {
        result.status = kCryptTooSmall;
        return result;
    }
    auto* out = static_cast<std::uint8_t*>(output);
    std::uint8_t salt[kEncryptedBlobSaltSize];
    if (!randomBytes(salt, sizeof salt)) {
        return result;
    }
    Sha1Digest mac;
    hmacSha1Digest(password, passwordLength, plain, plainLength, &mac);
    std::uint8_t iv[kAesBlockSize];
    deriveIv(password, passwordLength, salt, iv);

    std::memcpy(out, kEncryptedBlobMagicBytes, sizeof kEncryptedBlobMagicBytes);
    std::memcpy(out + kSaltOffset, salt, sizeof salt);
    std::memcpy(out + kHmacOffset, mac.bytes, sizeof mac.bytes);
    const CryptResult encrypted =
        aesEncrypt(CA_AES128, password, passwordLength, iv, plain, plainLength,
                   out + kEncryptedBlobHeaderSize, outputCapacity - kEncryptedBlobHeaderSize);
    if (encrypted.status != kCryptSuccess) {
        result.status = encrypted.status;
        return result;
    }
    result.status = kCryptSuccess;
    result.length = encrypted.length + kEncryptedBlobHeaderSize;
    return result;
}

CryptResult decryptBlob(std::int32_t cipher, const void* password, std::uint64_t passwordLength,
                        const void* blob, std::uint64_t blobLength, void* output,
                        std::uint64_t outputCapacity) {
    const std::int32_t algo = cipher;
    KV_CHECK(algo == CA_AES128);
    CryptResult result;
    if (blob == nullptr || (password == nullptr && passwordLength != 0)) {
        return result;
    }
    if (blobLength < kEncryptedBlobHeaderSize) {
        result.status = kCryptTooSmall;
        return result;
    }
    if (output == nullptr) {
        return result;
    }
    const auto* in = static_cast<const std::uint8_t*>(blob);
    if (std::memcmp(in, kEncryptedBlobMagicBytes, sizeof kEncryptedBlobMagicBytes) != 0) {
        return result;
    }
    const std::uint64_t cipherLength = blobLength - kEncryptedBlobHeaderSize;
    if (outputCapacity < cipherLength) {
        result.status = kCryptTooSmall;
        return result;
    }
    std::uint8_t iv[kAesBlockSize];
    deriveIv(password, passwordLength, in + kSaltOffset, iv);
    const CryptResult decrypted = aesDecrypt(CA_AES128, password, passwordLength, iv,
                                             in + kEncryptedBlobHeaderSize, cipherLength, output);
    Sha1Digest stored;
    std::memcpy(stored.bytes, in + kHmacOffset, sizeof stored.bytes);
    Sha1Digest computed;
    if (decrypted.status == kCryptSuccess) {
        hmacSha1Digest(password, passwordLength, output, decrypted.length, &computed);
    }
    if (decrypted.status != kCryptSuccess || !sha1DigestEquals(stored, computed)) {
        // Text decrypted under a wrong password or from damaged data must not be mistaken for content.
        OPENSSL_cleanse(output, static_cast<std::size_t>(cipherLength));
        return result;
    }
    result.status = kCryptSuccess;
    result.length = decrypted.length;
    return result;
}

bool hasEncryptedBlobForm(const void* blob, std::uint64_t blobLength) {
    return blob != nullptr && blobLength >= kEncryptedBlobHeaderSize + kAesBlockSize &&
           (blobLength - kEncryptedBlobHeaderSize) % kAesBlockSize == 0 &&
           std::memcmp(blob, kEncryptedBlobMagicBytes, sizeof kEncryptedBlobMagicBytes) == 0;
}

CryptResult decryptBlobUnchecked(const void* password, std::uint64_t passwordLength, const void* blob,
                                 std::uint64_t blobLength, void* output, std::uint64_t outputCapacity) {
    if (!hasEncryptedBlobForm(blob, blobLength) || (password == nullptr && passwordLength != 0) ||
        output == nullptr || outputCapacity < blobLength - kEncryptedBlobHeaderSize) {
        return CryptResult{};
    }
    const auto* in = static_cast<const std::uint8_t*>(blob);
    std::uint8_t iv[kAesBlockSize];
    deriveIv(password, passwordLength, in + kSaltOffset, iv);
    return aesDecryptBlocks(CA_AES128, password, passwordLength, iv, in + kEncryptedBlobHeaderSize,
                            blobLength - kEncryptedBlobHeaderSize, output);
}

bool encryptedBlobMacMatches(const void* password, std::uint64_t passwordLength, const void* blob,
                             std::uint64_t blobLength, const void* plain, std::uint64_t plainLength) {
    if (!hasEncryptedBlobForm(blob, blobLength) || (password == nullptr && passwordLength != 0) ||
        (plain == nullptr && plainLength != 0)) {
        return false;
    }
    Sha1Digest stored;
    std::memcpy(stored.bytes, static_cast<const std::uint8_t*>(blob) + kHmacOffset, sizeof stored.bytes);
    Sha1Digest computed;
    hmacSha1Digest(password, passwordLength, plain, plainLength, &computed);
    return sha1DigestEquals(stored, computed);
}

} // namespace sys
