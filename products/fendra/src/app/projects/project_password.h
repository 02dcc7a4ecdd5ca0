#pragma once

#include "sys/sys_fwd.h"
#include "sys/uuid.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The password of a protected project as the project screens handle it: at most 43 characters, handed to
// the projects manager as UTF-8, kept for automatic sign-in in the keychain under the project's 16-byte id
// as UTF-16 with its terminating zero. A password that does not fit is refused, never cut.
//
// The free functions keep no state; the keychain calls run on the main thread.

inline constexpr std::size_t kProjectPasswordMaxLength = 43;
// The keychain value read back: 44 UTF-16 units.
inline constexpr std::size_t kProjectPasswordKeychainBytes = 88;

// UTF-8 of a password for the projects manager; false (and `out` empty) when it has more than
// kProjectPasswordMaxLength characters or does not fit `capacity` bytes with its terminator.
bool projectPasswordToUtf8(const std::u16string& password, char* out, std::size_t capacity);

// True when the keychain took the password; false without a keychain, for a password that is too long, or
// when the keychain file could not be written.
bool storeProjectPassword(sys::Keychain* keychain, const sys::uuid_t& projectId,
                          const std::u16string& password);
// The stored password; empty when there is none (or no keychain).
std::u16string loadProjectPassword(sys::Keychain* keychain, const sys::uuid_t& projectId);

// Whether `hint` contains `password` as it is typed (letter case counts); an empty password is in no hint.
bool hintRevealsPassword(const std::u16string& hint, const std::u16string& password);
