#include "sys/crypt.h"

#include <climits>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace sys {

namespace {

struct CipherContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

// The first 16 bytes of the key material, zero-padded. False when there is no usable key.
bool makeKey(std::int32_t algorithm, const void* key, std::uint64_t keyLength,
             std::uint8_t out[kAes128KeySize]) {
    if (algorithm != CA_AES128 || (key == nullptr && keyLength != 0)) {
        return false;
    }
    std::memset(out, 0, kAes128KeySize);
    if (keyLength > 0) {
        std::memcpy(out, key,
                    keyLength < kAes128KeySize ? static_cast<std::size_t>(keyLength) : kAes128KeySize);
    }
    return true;
}

const std::uint8_t* ivOrZero(const std::uint8_t* iv) {
    static constexpr std::uint8_t kZeroIv[kAesBlockSize] = {};
    return iv != nullptr ? iv : kZeroIv;
}

// EVP takes int lengths: feed long inputs in slices.
bool runCipher(EVP_CIPHER_CTX* context, const std::uint8_t* input, std::uint64_t length, std::uint8_t* output,
               std::uint64_t* produced) {
    constexpr std::uint64_t kSlice = 1u << 30;
    *produced = 0;
    while (length > 0) {
        const std::uint64_t take = length < kSlice ? length : kSlice;
        int written = 0;
        if (EVP_CipherUpdate(context, output + *produced, &written, input, static_cast<int>(take)) != 1) {
            return false;
        }
        *produced += static_cast<std::uint64_t>(written);
        input += take;
        length -= take;
    }
    return true;
}

// The length of the plain text behind valid PKCS#7 padding, or -1.
std::int64_t unpaddedLength(const std::uint8_t* data, std::uint64_t length) {
    const std::uint8_t pad = data[length - 1];
    if (pad == 0 || pad > kAesBlockSize) {
        return -1;
    }
    std::uint8_t difference = 0;
    for (std::uint8_t i = 1; i <= pad; ++i) {
        difference |= static_cast<std::uint8_t>(data[length - i] ^ pad);
    }
    return difference == 0 ? static_cast<std::int64_t>(length - pad) : -1;
}

} // namespace

CryptResult aesDecryptBlocks(std::int32_t algorithm, const void* key, std::uint64_t keyLength,
                             const std::uint8_t* iv, const void* input, std::uint64_t inputLength,
                             void* output) {
    CryptResult result;
    std::uint8_t keyBytes[kAes128KeySize];
    if (!makeKey(algorithm, key, keyLength, keyBytes)) {
        return result;
    }
    // Whole blocks only, so that exactly inputLength bytes are written into the caller's buffer.
    if (input == nullptr || output == nullptr || inputLength == 0 || inputLength % kAesBlockSize != 0) {
        OPENSSL_cleanse(keyBytes, sizeof keyBytes);
        return result;
    }
    CipherContext cipher;
    std::uint64_t produced = 0;
    const bool ok =
        cipher.context != nullptr &&
        EVP_DecryptInit_ex(cipher.context, EVP_aes_128_cbc(), nullptr, keyBytes, ivOrZero(iv)) == 1 &&
        EVP_CIPHER_CTX_set_padding(cipher.context, 0) == 1 &&
        runCipher(cipher.context, static_cast<const std::uint8_t*>(input), inputLength,
                  static_cast<std::uint8_t*>(output), &produced) &&
        produced == inputLength;
    OPENSSL_cleanse(keyBytes, sizeof keyBytes);
    if (ok) {
        result.status = kCryptSuccess;
        result.length = inputLength;
    }
    return result;
}

CryptResult aesDecrypt(std::int32_t algorithm, const void* key, std::uint64_t keyLength,
                       const std::uint8_t* iv, const void* input, std::uint64_t inputLength, void* output) {
    // The padding is checked here rather than by EVP so that exactly inputLength bytes are written.
    CryptResult result = aesDecryptBlocks(algorithm, key, keyLength, iv, input, inputLength, output);
    if (result.status != kCryptSuccess) {
        return result;
    }
    const std::int64_t plain = unpaddedLength(static_cast<const std::uint8_t*>(output), inputLength);
    if (plain < 0) {
        return CryptResult{};
    }
    result.length = static_cast<std::uint64_t>(plain);
    return result;
}

CryptResult aesEncrypt(std::int32_t algorithm, const void* key, std::uint64_t keyLength,
                       const std::uint8_t* iv, const void* input, std::uint64_t inputLength, void* output,
                       std::uint64_t outputCapacity) {
    CryptResult result;
    std::uint8_t keyBytes[kAes128KeySize];
    if (!makeKey(algorithm, key, keyLength, keyBytes)) {
        return result;
    }
    if ((input == nullptr && inputLength != 0) || output == nullptr) {
        OPENSSL_cleanse(keyBytes, sizeof keyBytes);
        return result;
    }
    if (outputCapacity < aesPaddedSize(inputLength)) {
        OPENSSL_cleanse(keyBytes, sizeof keyBytes);
        result.status = kCryptTooSmall;
        return result;
    }
    CipherContext cipher;
    auto* out = static_cast<std::uint8_t*>(output);
    std::uint64_t produced = 0;
    int finalBytes = 0;
    const bool ok =
        cipher.context != nullptr &&
        EVP_EncryptInit_ex(cipher.context, EVP_aes_128_cbc(), nullptr, keyBytes, ivOrZero(iv)) == 1 &&
        runCipher(cipher.context, static_cast<const std::uint8_t*>(input), inputLength, out, &produced) &&
        EVP_EncryptFinal_ex(cipher.context, out + produced, &finalBytes) == 1;
    OPENSSL_cleanse(keyBytes, sizeof keyBytes);
    if (!ok) {
        return result;
    }
    result.status = kCryptSuccess;
    result.length = produced + static_cast<std::uint64_t>(finalBytes);
    return result;
}

bool sha256(const void* bytes, std::uint64_t length, std::uint8_t digest[kSha256DigestSize]) {
    if ((bytes == nullptr && length != 0) || digest == nullptr || length > UINT64_MAX / 8) {
        return false;
    }
    unsigned int size = 0;
    static constexpr std::uint8_t kNothing = 0;
    return EVP_Digest(bytes != nullptr ? bytes : &kNothing, static_cast<std::size_t>(length), digest, &size,
                      EVP_sha256(), nullptr) == 1 &&
           size == kSha256DigestSize;
}

bool randomBytes(void* buffer, std::uint64_t count) {
    if (count == 0) {
        return true;
    }
    if (buffer == nullptr) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const std::uint64_t take = count < INT_MAX ? count : INT_MAX;
        if (RAND_bytes(out, static_cast<int>(take)) != 1) {
            return false;
        }
        out += take;
        count -= take;
    }
    return true;
}

} // namespace sys
