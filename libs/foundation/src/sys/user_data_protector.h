#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Encrypts small values for the current user, the way the keychain needs it: AES-256-GCM under a random
// 32-byte key kept in a file of its own (mode 0600, owned by the user). The key file is made on the first
// protect; a key file that is damaged, not a regular file or owned by someone else is never replaced
// (values protected with it would be lost) and makes every operation fail.
//
// A protected value: version byte 1, 12-byte nonce, the encrypted record, 16-byte tag. The record is the
// description's length in UTF-16 units (u16 little-endian), the description (UTF-16LE) and the value. The
// caller's associated data (the keychain key) is authenticated with it, so a value cannot be moved to
// another key.

namespace sys::detail {

class UserDataProtector {
public:
    static constexpr std::size_t kOverhead = 1 + 12 + 16 + 2;

    explicit UserDataProtector(std::string keyFilePath) : keyFilePath_(std::move(keyFilePath)) {}
    ~UserDataProtector();

    UserDataProtector(const UserDataProtector&) = delete;
    UserDataProtector& operator=(const UserDataProtector&) = delete;

    [[nodiscard]] bool protect(const std::uint8_t* associated, std::size_t associatedLength,
                               const char16_t* description, const std::uint8_t* value,
                               std::size_t valueLength, std::vector<std::uint8_t>& out);
    // The value and description; the value buffer is wiped by the caller after use.
    [[nodiscard]] bool unprotect(const std::uint8_t* associated, std::size_t associatedLength,
                                 const std::uint8_t* data, std::size_t length,
                                 std::vector<std::uint8_t>& value, std::u16string& description);

    const std::string& keyFilePath() const { return keyFilePath_; }

private:
    bool loadKey(bool createWhenMissing);

    std::string keyFilePath_;
    std::uint8_t key_[32] = {};
    bool haveKey_ = false;
};

} // namespace sys::detail
