#include "sys/keychain_file.h"

#include "utils/byte_order.h"
#include "utils/spooky_hash.h"

#include <cstring>

namespace sys {

namespace {

constexpr std::uint8_t kKeychainFileMagic[4] = {'z', 'm', 'k', 'c'};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool seek(std::uint64_t offset) {
        if (offset > size_) {
            return false;
        }
        at_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool u32(std::uint32_t* value) {
        if (size_ - at_ < 4) {
            return false;
        }
        *value = utils::loadLe32(data_ + at_);
        at_ += 4;
        return true;
    }
    bool bytes(void* out, std::size_t count) {
        if (size_ - at_ < count) {
            return false;
        }
        std::memcpy(out, data_ + at_, count);
        at_ += count;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    utils::storeLe32(out.data() + at, value);
}

bool readEntry(Reader& reader, KeychainEntry& entry) {
    std::uint32_t storedHash = 0;
    if (!reader.u32(&storedHash) || !reader.u32(&entry.keyLength) || entry.keyLength > MAX_KEY_LENGTH ||
        !reader.bytes(entry.key, entry.keyLength) || !reader.u32(&entry.protectedLength) ||
        entry.protectedLength > MAX_ENCRYTPED_DATA_SIZE ||
        !reader.bytes(entry.protectedValue, entry.protectedLength)) {
        return false;
    }
    // Lookups rely on the hash: a damaged one must not hide the entry or let a duplicate in.
    entry.keyHash = utils::spookyHash32(entry.key, entry.keyLength, 0);
    return true;
}

} // namespace

bool parseKeychainFile(const std::uint8_t* data, std::size_t size, std::vector<KeychainEntry>& entries,
                       bool* complete) {
    if (complete != nullptr) {
        *complete = false;
    }
    if (data == nullptr || size < kKeychainHeaderSize ||
        std::memcmp(data, kKeychainFileMagic, sizeof kKeychainFileMagic) != 0) {
        return false;
    }
    Reader reader(data, size);
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    std::uint32_t offset = 0;
    if (!reader.u32(&magic) || !reader.u32(&version) || !reader.u32(&count) || !reader.u32(&offset) ||
        version != kKeychainVersion) {
        return false;
    }
    if (!reader.seek(offset)) {
        return true;
    }
    std::uint32_t read = 0;
    for (; read < count; ++read) {
        KeychainEntry entry;
        if (!readEntry(reader, entry)) {
            break;
        }
        entries.push_back(entry);
    }
    if (complete != nullptr) {
        *complete = read == count;
    }
    return true;
}

std::vector<std::uint8_t> serializeKeychainFile(const KeychainEntry* entries, std::size_t count) {
    std::vector<std::uint8_t> out(kKeychainFileMagic, kKeychainFileMagic + sizeof kKeychainFileMagic);
    putU32(out, kKeychainVersion);
    putU32(out, static_cast<std::uint32_t>(count));
    putU32(out, kKeychainHeaderSize);
    for (std::size_t i = 0; i < count; ++i) {
        const KeychainEntry& entry = entries[i];
        putU32(out, entry.keyHash);
        putU32(out, entry.keyLength);
        out.insert(out.end(), entry.key, entry.key + entry.keyLength);
        putU32(out, entry.protectedLength);
        out.insert(out.end(), entry.protectedValue, entry.protectedValue + entry.protectedLength);
    }
    return out;
}

} // namespace sys
