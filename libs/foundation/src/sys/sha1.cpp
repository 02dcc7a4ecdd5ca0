#include "sys/crypt.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace sys {

namespace {

constexpr std::uint32_t kInitialHash[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
constexpr std::size_t kBlockSize = 64;

// OpenSSL's low-level SHA-1 interface is deprecated for applications, but it is the one that leaves the
// state to us, which Sha1Context's layout requires. (A diagnostic pragma rather than
// OPENSSL_SUPPRESS_DEPRECATED, which would have to come before every OpenSSL header of a unity batch.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// OpenSSL's SHA-1 block function (with the processor's SHA instructions where there are any) over whole
// blocks, on our own state: with no bytes pending, an update hands all blocks to it in one call, and the
// context's hash words are all that carry over.
void compressBlocks(std::uint32_t hash[5], const std::uint8_t* data, std::size_t blocks) {
    if (blocks == 0) {
        return;
    }
    SHA_CTX state{};
    state.h0 = hash[0];
    state.h1 = hash[1];
    state.h2 = hash[2];
    state.h3 = hash[3];
    state.h4 = hash[4];
    SHA1_Update(&state, data, blocks * kBlockSize);
    hash[0] = state.h0;
    hash[1] = state.h1;
    hash[2] = state.h2;
    hash[3] = state.h3;
    hash[4] = state.h4;
    OPENSSL_cleanse(&state, sizeof state);
}
#pragma GCC diagnostic pop

void processBlock(Sha1Context* context) {
    compressBlocks(context->intermediateHash, context->messageBlock, 1);
    context->messageBlockIndex = 0;
}

void padMessage(Sha1Context* context) {
    context->messageBlock[context->messageBlockIndex++] = 0x80;
    if (context->messageBlockIndex > 56) {
        std::memset(context->messageBlock + context->messageBlockIndex, 0,
                    kBlockSize - static_cast<std::size_t>(context->messageBlockIndex));
        processBlock(context);
    }
    std::memset(context->messageBlock + context->messageBlockIndex, 0,
                56 - static_cast<std::size_t>(context->messageBlockIndex));
    const std::uint32_t halves[2] = {context->lengthHigh, context->lengthLow};
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 4; ++i) {
            context->messageBlock[56 + half * 4 + i] =
                static_cast<std::uint8_t>(halves[half] >> (24 - 8 * i));
        }
    }
    processBlock(context);
}

} // namespace

void sha1Init(Sha1Context* context) {
    if (context == nullptr) {
        return;
    }
    std::memset(context, 0, sizeof *context);
    std::memcpy(context->intermediateHash, kInitialHash, sizeof kInitialHash);
}

bool sha1Update(Sha1Context* context, const void* bytes, std::uint64_t length) {
    if (length == 0) {
        return true;
    }
    if (context == nullptr || bytes == nullptr) {
        return false;
    }
    if (context->computed != 0) {
        context->corrupted = shaStateError;
        return false;
    }
    if (context->corrupted != 0) {
        return false;
    }
    const std::uint64_t bits = std::uint64_t{context->lengthHigh} << 32 | context->lengthLow;
    if (length > (UINT64_MAX - bits) / 8) {
        context->corrupted = 1;
        return false;
    }
    const std::uint64_t total = bits + length * 8;
    context->lengthLow = static_cast<std::uint32_t>(total);
    context->lengthHigh = static_cast<std::uint32_t>(total >> 32);

    const auto* input = static_cast<const std::uint8_t*>(bytes);
    if (context->messageBlockIndex > 0) {
        // Complete the block begun by an earlier update.
        const std::size_t room = kBlockSize - static_cast<std::size_t>(context->messageBlockIndex);
        const std::size_t take = length < room ? static_cast<std::size_t>(length) : room;
        std::memcpy(context->messageBlock + context->messageBlockIndex, input, take);
        context->messageBlockIndex = static_cast<std::int16_t>(context->messageBlockIndex + take);
        input += take;
        length -= take;
        if (context->messageBlockIndex < static_cast<std::int16_t>(kBlockSize)) {
            return true;
        }
        processBlock(context);
    }
    // Whole blocks straight from the input, the rest kept for the next update.
    const std::uint64_t blocks = length / kBlockSize;
    compressBlocks(context->intermediateHash, input, static_cast<std::size_t>(blocks));
    input += blocks * kBlockSize;
    length -= blocks * kBlockSize;
    std::memcpy(context->messageBlock, input, static_cast<std::size_t>(length));
    context->messageBlockIndex = static_cast<std::int16_t>(length);
    return true;
}

int sha1Result(Sha1Context* context, std::uint8_t digest[kSha1DigestSize]) {
    if (context == nullptr || digest == nullptr) {
        return shaNull;
    }
    if (context->corrupted != 0) {
        return context->corrupted;
    }
    if (context->computed == 0) {
        padMessage(context);
        // The block may hold message bytes: clear it once the digest no longer needs it.
        std::memset(context->messageBlock, 0, sizeof context->messageBlock);
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    for (std::size_t i = 0; i < kSha1DigestSize; ++i) {
        digest[i] = static_cast<std::uint8_t>(context->intermediateHash[i / 4] >> (8 * (3 - i % 4)));
    }
    return shaSuccess;
}

bool sha1Final(Sha1Context* context, std::uint8_t digest[kSha1DigestSize]) {
    return sha1Result(context, digest) == shaSuccess;
}

// The one-shot forms go through OpenSSL's SHA-1, which uses the processor's SHA instructions where there
// are any (the encrypted blob hashes whole project files twice); the results are the same.
bool sha1(const void* bytes, std::uint64_t length, std::uint8_t digest[kSha1DigestSize]) {
    if ((bytes == nullptr && length != 0) || digest == nullptr || length > UINT64_MAX / 8) {
        return false;
    }
    static constexpr std::uint8_t kNothing = 0;
    unsigned int size = 0;
    return EVP_Digest(bytes != nullptr ? bytes : &kNothing, static_cast<std::size_t>(length), digest, &size,
                      EVP_sha1(), nullptr) == 1 &&
           size == kSha1DigestSize;
}

void hmacSha1(const void* key, std::uint64_t keyLength, const void* message, std::uint64_t messageLength,
              std::uint8_t digest[kSha1DigestSize]) {
    static constexpr std::uint8_t kNothing = 0;
    // A key longer than the block is replaced by its digest (RFC 2104); doing it here keeps the length
    // within what OpenSSL takes.
    std::uint8_t keyDigest[kSha1DigestSize];
    if (keyLength > kBlockSize) {
        sha1(key, keyLength, keyDigest);
        key = keyDigest;
        keyLength = kSha1DigestSize;
    }
    unsigned int size = 0;
    if (HMAC(EVP_sha1(), key != nullptr ? key : &kNothing, static_cast<int>(keyLength),
             message != nullptr ? static_cast<const unsigned char*>(message) : &kNothing,
             static_cast<std::size_t>(messageLength), digest, &size) == nullptr) {
        std::memset(digest, 0, kSha1DigestSize);
    }
    OPENSSL_cleanse(keyDigest, sizeof keyDigest);
}

void hmacSha1Digest(const void* key, std::uint64_t keyLength, const void* message,
                    std::uint64_t messageLength, Sha1Digest* digest) {
    std::memset(digest->bytes, 0, sizeof digest->bytes);
    hmacSha1(key, keyLength, message, messageLength, digest->bytes);
}

bool sha1DigestEquals(const Sha1Digest& a, const Sha1Digest& b) {
    return CRYPTO_memcmp(a.bytes, b.bytes, kSha1DigestSize) == 0;
}

} // namespace sys
