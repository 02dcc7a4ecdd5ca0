#include "projects/project_password.h"

#include "sys/keychain.h"
#include "utils/unicode.h"

#include <cstring>
#include <vector>

bool projectPasswordToUtf8(const std::u16string& password, char* out, std::size_t capacity) {
    if (capacity == 0) {
        return false;
    }
    out[0] = 0;
    if (password.size() > kProjectPasswordMaxLength) {
        return false;
    }
    int error = 0;
    const std::size_t written = utils::convertUtf16ToUtf8(password.data(), password.size() * sizeof(char16_t),
                                                          out, capacity - 1, &error);
    if (error != 0) {
        std::memset(out, 0, capacity);
        return false;
    }
    out[written] = 0;
    return true;
}

bool storeProjectPassword(sys::Keychain* keychain, const sys::uuid_t& projectId,
                          const std::u16string& password) {
    if (keychain == nullptr || password.size() > kProjectPasswordMaxLength) {
        return false;
    }
    const std::uint32_t bytes = static_cast<std::uint32_t>((password.size() + 1) * sizeof(char16_t));
    static_assert((kProjectPasswordMaxLength + 1) * sizeof(char16_t) <= sys::MAX_VALUE_LENGTH);
    return keychain->write(&projectId, sizeof projectId, password.c_str(), bytes, nullptr);
}

std::u16string loadProjectPassword(sys::Keychain* keychain, const sys::uuid_t& projectId) {
    if (keychain == nullptr) {
        return {};
    }
    // One unit more than the keychain may fill, so that the text always ends.
    char16_t buffer[kProjectPasswordKeychainBytes / sizeof(char16_t) + 1]{};
    const sys::KeychainReadResult result =
        keychain->read(&projectId, sizeof projectId, buffer, kProjectPasswordKeychainBytes, nullptr, 0);
    std::u16string password;
    if (result.found != 0 && result.valueLength != 0) {
        password.assign(buffer);
    }
    std::memset(buffer, 0, sizeof buffer);
    return password;
}

bool hintRevealsPassword(const std::u16string& hint, const std::u16string& password) {
    return !password.empty() && hint.find(password) != std::u16string::npos;
}
