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
    void load();
    // Index of the key's entry, or -1.
    std::ptrdiff_t find(const void* key, std::uint32_t keyLength) const;
    bool syncToFile();

    utils::IHeap* heap_;
    std::string filePath_;
    std::vector<KeychainEntry> entries_;
    detail::UserDataProtector protector_;
};

} // namespace sys
