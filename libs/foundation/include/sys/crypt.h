#pragma once

#include <cstddef>
#include <cstdint>

// Cryptographic building blocks as plain functions over caller buffers: AES-128-CBC with PKCS#7 padding,
// SHA-1 (incremental and one-shot), SHA-256, HMAC-SHA1 and random bytes, over OpenSSL. None of them takes
// memory from the program's heaps or keeps state between calls (apart from a caller-held SHA-1 context);
// all may run on any thread.

namespace sys {

// Cipher selectors. Any other value yields no key, so every operation fails.
enum CipherAlgorithm : std::int32_t {
    CA_AES128 = 0,
};

// Status of AES and blob operations.
inline constexpr std::int32_t kCryptSuccess = 0;
inline constexpr std::int32_t kCryptFailure = 1;
// Input too short, or output buffer too small.
inline constexpr std::int32_t kCryptTooSmall = 2;

struct CryptResult {
    std::int32_t status = kCryptFailure;
    std::uint64_t length = 0;
};

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAes128KeySize = 16;

// Bytes aesEncrypt produces for `inputLength` bytes: the next multiple of 16 above it (a full block of
// padding when it already is one).
constexpr std::uint64_t aesPaddedSize(std::uint64_t inputLength) {
    return (inputLength / kAesBlockSize + 1) * kAesBlockSize;
}

// The AES-128 key is the first 16 bytes of `key`, padded with zero bytes when it is shorter. A null IV
// means a zero IV. The output must hold inputLength bytes; on success the padding is removed.
CryptResult aesDecrypt(std::int32_t algorithm, const void* key, std::uint64_t keyLength,
                       const std::uint8_t* iv, const void* input, std::uint64_t inputLength, void* output);
// As aesDecrypt, but the padding is neither checked nor removed: the length is inputLength.
CryptResult aesDecryptBlocks(std::int32_t algorithm, const void* key, std::uint64_t keyLength,
                             const std::uint8_t* iv, const void* input, std::uint64_t inputLength,
                             void* output);
// Status kCryptTooSmall when outputCapacity is below aesPaddedSize(inputLength).
CryptResult aesEncrypt(std::int32_t algorithm, const void* key, std::uint64_t keyLength,
                       const std::uint8_t* iv, const void* input, std::uint64_t inputLength, void* output,
                       std::uint64_t outputCapacity);

inline constexpr std::size_t kSha1DigestSize = 20;
inline constexpr std::size_t kSha256DigestSize = 32;

// sha1Result codes.
enum Sha1Status : int {
    shaSuccess = 0,
    shaNull = 1,
    shaInputTooLong = 2,
    shaStateError = 3,
};

// The incremental SHA-1 state.
struct Sha1Context {
    std::uint32_t intermediateHash[5];
    std::uint32_t lengthLow;  // message length in bits, low half
    std::uint32_t lengthHigh; // and high half
    std::int16_t messageBlockIndex;
    std::uint8_t messageBlock[64];
    int computed;
    int corrupted;
};

void sha1Init(Sha1Context* context);
// Length 0 succeeds at once. Fails for null arguments, after the digest was produced (state error) and
// when the message exceeds 2^64 - 1 bits.
bool sha1Update(Sha1Context* context, const void* bytes, std::uint64_t length);
// Produces the digest (again, for a context that already did); returns a Sha1Status.
int sha1Result(Sha1Context* context, std::uint8_t digest[kSha1DigestSize]);
bool sha1Final(Sha1Context* context, std::uint8_t digest[kSha1DigestSize]);
bool sha1(const void* bytes, std::uint64_t length, std::uint8_t digest[kSha1DigestSize]);

// False for null data with a non-zero length, a null output or a message beyond 2^64 - 1 bits.
bool sha256(const void* bytes, std::uint64_t length, std::uint8_t digest[kSha256DigestSize]);

struct Sha1Digest {
    std::uint8_t bytes[kSha1DigestSize];
};

// RFC 2104 HMAC over SHA-1.
void hmacSha1(const void* key, std::uint64_t keyLength, const void* message, std::uint64_t messageLength,
              std::uint8_t digest[kSha1DigestSize]);
// Clears the record, then computes into it.
void hmacSha1Digest(const void* key, std::uint64_t keyLength, const void* message,
                    std::uint64_t messageLength, Sha1Digest* digest);
// Compares in constant time.
bool sha1DigestEquals(const Sha1Digest& a, const Sha1Digest& b);

// Fills the buffer from the system's cryptographic random generator; true on success.
[[nodiscard]] bool randomBytes(void* buffer, std::uint64_t count);

} // namespace sys
