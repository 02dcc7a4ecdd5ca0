// The keychain file may be damaged or foreign: loading must stay inside the file and keep only entries
// within the limits, and what it keeps must survive being written and read again unchanged.
#include "sys/keychain_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::vector<sys::KeychainEntry> entries;
    if (!sys::parseKeychainFile(bytes.data(), bytes.size(), entries)) {
        if (!entries.empty()) {
            std::abort();
        }
        return 0;
    }
    for (const sys::KeychainEntry& entry : entries) {
        if (entry.keyLength > sys::MAX_KEY_LENGTH || entry.protectedLength > sys::MAX_ENCRYTPED_DATA_SIZE) {
            std::abort();
        }
    }
    const std::vector<std::uint8_t> written = sys::serializeKeychainFile(entries.data(), entries.size());
    std::vector<sys::KeychainEntry> again;
    if (!sys::parseKeychainFile(written.data(), written.size(), again) || again.size() != entries.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const sys::KeychainEntry& a = entries[i];
        const sys::KeychainEntry& b = again[i];
        if (a.keyLength != b.keyLength || a.keyHash != b.keyHash || a.protectedLength != b.protectedLength ||
            std::memcmp(a.key, b.key, a.keyLength) != 0 ||
            std::memcmp(a.protectedValue, b.protectedValue, a.protectedLength) != 0) {
            std::abort();
        }
    }
    return 0;
}
