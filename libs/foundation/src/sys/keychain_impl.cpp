#include "keychain_impl.h"

#include "private_file.h"
#include "sys/log.h"
#include "utils/assert.h"
#include "utils/spooky_hash.h"
#include "utils/unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <openssl/crypto.h>

namespace sys {

namespace {

// A keychain larger than this is not one of ours (the limits allow far fewer entries in practice).
constexpr std::size_t kMaxFileSize = 16u << 20;
// Writers of the keychain file take turns on this file beside it (the keychain itself is replaced by a
// rename on every change, so a lock on it would not outlast the change).
constexpr char kLockSuffix[] = ".lock";

std::string toUtf8(const char16_t* text) {
    if (text == nullptr) {
        return {};
    }
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    std::string out(utils::convertUtf16ToUtf8(text, units * 2, nullptr, 0), '\0');
    out.resize(utils::convertUtf16ToUtf8(text, units * 2, out.data(), out.size()));
    return out;
}

std::string keyFilePathFor(const std::string& keychainPath) {
    return detail::folderOf(keychainPath) + "/" + kKeychainKeyFileName;
}

void keychainLogError(const char* text, const std::string& path) {
    char line[512];
    const int length = std::snprintf(line, sizeof line, "Keychain: \"%s\" %s", path.c_str(), text);
    if (length > 0) {
        logger().log(LogLevel::Error, line,
                     std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
    }
}

} // namespace

KeychainImpl::KeychainImpl(utils::IHeap* heap, const char16_t* filePath)
    : heap_(heap), filePath_(toUtf8(filePath)), protector_(keyFilePathFor(filePath_)) {
    if (filePath_.empty()) {
        return;
    }
    // What an interrupted save left behind may hold values removed since.
    detail::removeStaleTemporaries(filePath_);
    (void)load(true);
}

// The first load of a damaged file says so and keeps the file as it was beside the keychain
// ("user.keychain.damaged"), before a change writes over what could not be read.
bool KeychainImpl::load(bool report) {
    std::vector<std::uint8_t> bytes;
    const std::string damagedPath = filePath_ + kKeychainDamagedSuffix;
    switch (detail::readFile(filePath_, kMaxFileSize, bytes)) {
    case detail::ReadResult::Ok: {
        entries_.clear();
        bool complete = false;
        const bool parsed = parseKeychainFile(bytes.data(), bytes.size(), entries_, &complete);
        if (!parsed) {
            entries_.clear();
        }
        if (report && !bytes.empty() && !complete) {
            keychainLogError(parsed ? "is damaged: the entries behind the damage are lost"
                                    : "is not a keychain of this program: its entries are lost",
                             filePath_);
            if (!detail::replaceFile(damagedPath, bytes.data(), bytes.size(), 0600)) {
                keychainLogError("cannot be kept aside", damagedPath);
            }
        }
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return true;
    }
    case detail::ReadResult::Missing:
        entries_.clear();
        return true;
    case detail::ReadResult::TooLarge:
        entries_.clear();
        if (report) {
            keychainLogError("is too large to be a keychain of this program: it is moved aside", filePath_);
            if (::rename(filePath_.c_str(), damagedPath.c_str()) != 0) {
                keychainLogError("cannot be kept aside", damagedPath);
            }
        }
        return true;
    case detail::ReadResult::Failed:
        if (report) {
            keychainLogError("cannot be read (not a regular file of this user?): nothing is stored",
                             filePath_);
        }
        break;
    }
    return false;
}

// Several processes share the file. Each change takes the lock, reads the file again, applies itself to
// what it holds and writes it back, so that no process writes over entries another one added meanwhile.
// Without the lock or the file the change stays in memory and the call reports failure.
template<typename Change>
bool KeychainImpl::update(Change change) {
    if (filePath_.empty()) {
        change(entries_);
        return false;
    }
    detail::FileLock lock(filePath_ + kLockSuffix);
    if (!lock.locked() || !load(false)) {
        change(entries_);
        return false;
    }
    if (!change(entries_)) {
        return true;
    }
    return syncToFile();
}

std::ptrdiff_t KeychainImpl::find(const std::vector<KeychainEntry>& entries, const void* key,
                                  std::uint32_t keyLength) {
    const std::uint32_t hash = utils::spookyHash32(key != nullptr ? key : "", keyLength, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const KeychainEntry& entry = entries[i];
        if (entry.keyHash == hash && entry.keyLength == keyLength &&
            (keyLength == 0 || std::memcmp(entry.key, key, keyLength) == 0)) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

bool KeychainImpl::write(const void* key, std::uint32_t keyLen, const void* value,
                         std::uint32_t valueSizeInBytes, const char16_t* description) {
    KV_CHECK(keyLen <= MAX_KEY_LENGTH);
    KV_CHECK(valueSizeInBytes <= MAX_VALUE_LENGTH);
    KV_CHECK((key != nullptr || keyLen == 0) && (value != nullptr || valueSizeInBytes == 0));

    std::vector<std::uint8_t> sealed;
    if (!protector_.protect(static_cast<const std::uint8_t*>(key), keyLen, description,
                            static_cast<const std::uint8_t*>(value), valueSizeInBytes, sealed)) {
        return false;
    }
    if (sealed.size() > MAX_ENCRYTPED_DATA_SIZE) {
        KV_FAIL("Encrypted data too large for buffer");
        return false;
    }
    return update([&](std::vector<KeychainEntry>& entries) {
        const std::ptrdiff_t index = find(entries, key, keyLen);
        KeychainEntry* entry = nullptr;
        if (index >= 0) {
            entry = &entries[static_cast<std::size_t>(index)];
        } else {
            entries.emplace_back();
            entry = &entries.back();
            if (keyLen > 0) {
                std::memcpy(entry->key, key, keyLen);
            }
            entry->keyLength = keyLen;
            entry->keyHash = utils::spookyHash32(entry->key, keyLen, 0);
        }
        std::memcpy(entry->protectedValue, sealed.data(), sealed.size());
        entry->protectedLength = static_cast<std::uint32_t>(sealed.size());
        return true;
    });
}

KeychainReadResult KeychainImpl::read(const void* key, std::uint32_t keyLen, void* value,
                                      std::uint32_t valueCapacity, char16_t* description,
                                      std::uint32_t descriptionCapacity) {
    KV_CHECK(keyLen <= MAX_KEY_LENGTH);
    KeychainReadResult result;
    const std::ptrdiff_t index = find(entries_, key, keyLen);
    if (index < 0) {
        return result;
    }
    const KeychainEntry& entry = entries_[static_cast<std::size_t>(index)];
    std::vector<std::uint8_t> plain;
    std::u16string storedDescription;
    if (!protector_.unprotect(entry.key, entry.keyLength, entry.protectedValue, entry.protectedLength, plain,
                              storedDescription)) {
        keychainLogError("holds a value that does not open with this user's key (damaged, or another user's)",
                         filePath_);
        return result;
    }
    result.found = 1;
    if (value != nullptr && plain.size() <= valueCapacity) {
        std::memcpy(value, plain.data(), plain.size());
        result.valueLength = static_cast<std::uint32_t>(plain.size());
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    if (description != nullptr && storedDescription.size() < descriptionCapacity) {
        std::memcpy(description, storedDescription.data(), storedDescription.size() * sizeof(char16_t));
        description[storedDescription.size()] = 0;
    }
    return result;
}

bool KeychainImpl::remove(const void* key, std::uint32_t keyLen) {
    KV_CHECK(keyLen <= MAX_KEY_LENGTH);
    bool found = false;
    update([&](std::vector<KeychainEntry>& entries) {
        const std::ptrdiff_t index = find(entries, key, keyLen);
        found = index >= 0;
        if (found) {
            entries.erase(entries.begin() + index);
        }
        return found;
    });
    return found;
}

// The whole file is written anew and put in place in one step, so a crash never leaves a mix of old and
// new entries, and nothing of a removed entry stays behind in the file.
bool KeychainImpl::syncToFile() {
    if (filePath_.empty()) {
        return false;
    }
    const std::vector<std::uint8_t> bytes = serializeKeychainFile(entries_.data(), entries_.size());
    return detail::replaceFile(filePath_, bytes.data(), bytes.size(), 0600);
}

Keychain* createKeychain(utils::IHeap* heap, const char16_t* filePath) {
    return utils::createHeapObject<KeychainImpl>(heap, filePath);
}

void destroyKeychain(Keychain* keychain) {
    utils::destroyHeapObject(static_cast<KeychainImpl*>(keychain));
}

} // namespace sys
