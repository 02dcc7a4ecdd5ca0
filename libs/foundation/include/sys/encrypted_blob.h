#pragma once

#include "sys/crypt.h"

#include <cstdint>

// The encrypted blob ("hs16"): a byte string under a password, as stored in project item files, project
// exports, calibration files and the site lobby file. Layout (little-endian):
//   0   4        magic "hs16"
//   4   16       salt
//   20  20       HMAC-SHA1 of the plain text keyed with the whole password
//   40  16 x k   AES-128-CBC of the plain text with PKCS#7 padding; key = first 16 password bytes
//                (zero-padded), IV = first 16 bytes of SHA-1(password salt password salt password salt)
// A wrong password or damaged data is status kCryptFailure; a blob shorter than its header, or an output
// buffer that is too small, is kCryptTooSmall. A cipher other than CA_AES128 is a programmer error.

namespace sys {

inline constexpr std::uint32_t kEncryptedBlobMagic = 0x36317368; // "hs16"
inline constexpr std::uint64_t kEncryptedBlobHeaderSize = 40;
inline constexpr std::uint64_t kEncryptedBlobSaltSize = 16;

// 40 + (plainLength / 16 + 1) x 16.
std::uint64_t encryptedBlobSize(std::int32_t cipher, std::uint64_t plainLength);

// The output must hold encryptedBlobSize(plainLength). Each blob gets a fresh random salt.
[[nodiscard]] CryptResult encryptBlob(std::int32_t cipher, const void* password, std::uint64_t passwordLength,
                                      const void* plain, std::uint64_t plainLength, void* output,
                                      std::uint64_t outputCapacity);
// The output must hold blobLength - 40 bytes. On failure the output holds nothing of the plain text.
[[nodiscard]] CryptResult decryptBlob(std::int32_t cipher, const void* password, std::uint64_t passwordLength,
                                      const void* blob, std::uint64_t blobLength, void* output,
                                      std::uint64_t outputCapacity);

// Whether the bytes have a blob's form, whatever the password: the magic, the header and whole cipher
// blocks, at least one.
[[nodiscard]] bool hasEncryptedBlobForm(const void* blob, std::uint64_t blobLength);
// For a blob that decryptBlob refused: its cipher text decrypted under the password with neither the
// padding nor the HMAC checked (the length is blobLength - 40), so that a reader who knows how its plain
// text reads can tell damage from a wrong password. Never content to use. kCryptFailure when the bytes do
// not have a blob's form; the output must hold blobLength - 40 bytes.
[[nodiscard]] CryptResult decryptBlobUnchecked(const void* password, std::uint64_t passwordLength,
                                               const void* blob, std::uint64_t blobLength, void* output,
                                               std::uint64_t outputCapacity);
// Whether the HMAC stored in a blob of that form is the one of `plain` under the password.
[[nodiscard]] bool encryptedBlobMacMatches(const void* password, std::uint64_t passwordLength,
                                           const void* blob, std::uint64_t blobLength, const void* plain,
                                           std::uint64_t plainLength);

} // namespace sys
