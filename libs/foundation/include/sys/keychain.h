#pragma once

#include "utils/memory.h"

#include <cstdint>

// Small secrets of the signed-in user (cloud tokens, the installation tool's credentials) in one file,
// "user.keychain" in the user's configuration folder. Keys are stored as they are; each value is encrypted
// (AES-256-GCM, bound to its key) under a random per-user key that lives in its own file, "keychain.key"
// (mode 0600), beside the keychain. Without that key file, or with another user's, stored values read as
// not found. The keychain file is replaced atomically on every change and never holds a value in clear.
//
// Several processes may share the file: each change takes an exclusive lock on "<file>.lock" beside it,
// reads the file again and applies itself to what the file holds, so that no change of another process is
// lost. Reads answer from what this keychain read last (at creation or at its last change).
//
// A file found damaged or foreign at creation is logged and kept as it was in "<file>.damaged" before a
// change writes over it; an unreadable file, and a value that does not open with this user's key, are
// logged. No value is ever stored in clear instead.
//
// One thread at a time: the keychain object has no lock.

namespace sys {

inline constexpr std::uint32_t MAX_KEY_LENGTH = 64;
// Room for a cloud service's access token, which has no fixed length (about 1,500 bytes today).
inline constexpr std::uint32_t MAX_VALUE_LENGTH = 16 * 1024;
// The encrypted value with its nonce, tag and description.
inline constexpr std::uint32_t MAX_ENCRYTPED_DATA_SIZE = MAX_VALUE_LENGTH + 256;

// File name of the per-user key, in the keychain file's folder.
inline constexpr char kKeychainKeyFileName[] = "keychain.key";
// A keychain file found damaged is kept under its own name with this suffix.
inline constexpr char kKeychainDamagedSuffix[] = ".damaged";

struct KeychainReadResult {
    std::uint32_t found = 0;
    // 0 when the value did not fit the caller's buffer.
    std::uint32_t valueLength = 0;
};

class Keychain {
public:
    virtual ~Keychain() = default;

    // A key above MAX_KEY_LENGTH or a value above MAX_VALUE_LENGTH bytes is a programmer error. The
    // description (UTF-16, may be null) is kept with the value. True when the file was written.
    virtual bool write(const void* key, std::uint32_t keyLength, const void* value, std::uint32_t valueLength,
                       const char16_t* description) = 0;
    // The description is copied (terminated) when a buffer is given and it fits.
    virtual KeychainReadResult read(const void* key, std::uint32_t keyLength, void* value,
                                    std::uint32_t valueCapacity, char16_t* description,
                                    std::uint32_t descriptionCapacity) = 0;
    // True when the key had an entry.
    virtual bool remove(const void* key, std::uint32_t keyLength) = 0;
};

// `filePath` is UTF-16. A missing or foreign file gives an empty keychain, a damaged one keeps the entries
// before the damage; the next change replaces the file.
Keychain* createKeychain(utils::IHeap* heap, const char16_t* filePath);
// Null does nothing.
void destroyKeychain(Keychain* keychain);

} // namespace sys
