#pragma once

#include "sys/keychain.h"
#include "sys/keychain_file.h"
#include "user_data_protector.h"

#include <string>
#include <vector>

namespace sys {

class KeychainImpl final : public Keychain {
public:
    KeychainImpl(utils::IHeap* heap, const char16_t* filePath);
    ~KeychainImpl() override = default;

    KeychainImpl(const KeychainImpl&) = delete;
    KeychainImpl& operator=(const KeychainImpl&) = delete;

    utils::IHeap* heap() const { return heap_; }

    bool write(const void* key, std::uint32_t keyLength, const void* value, std::uint32_t valueLength,
               const char16_t* description) override;
    KeychainReadResult read(const void* key, std::uint32_t keyLength, void* value,
                            std::uint32_t valueCapacity, char16_t* description,
                            std::uint32_t descriptionCapacity) override;
    bool remove(const void* key, std::uint32_t keyLength) override;

    std::size_t entryCount() const { return entries_.size(); }

private:
    // Reads the file into the entries (a missing, foreign or damaged file gives what it holds intact);
    // false, with the entries unchanged, when it could not be read. With `report`, a damaged or unreadable
    // file is logged and a damaged one kept aside.
    bool load(bool report);
    // Runs change(entries) on the file's current entries under the lock and writes them back when it
    // returns true.
    template<typename Change>
    bool update(Change change);
    // Index of the key's entry, or -1.
    static std::ptrdiff_t find(const std::vector<KeychainEntry>& entries, const void* key,
                               std::uint32_t keyLength);
    bool syncToFile();

    utils::IHeap* heap_;
    std::string filePath_;
    std::vector<KeychainEntry> entries_;
    detail::UserDataProtector protector_;
};

} // namespace sys
