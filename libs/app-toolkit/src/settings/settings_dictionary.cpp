#include "app/settings/settings_dictionary.h"

#include "io/archiver.h"
#include "utils/four_cc.h"

#include <cstdint>
#include <cstring>

namespace app {

namespace {

constexpr std::uint32_t kDictionaryKeys = utils::fourCC("ddke");
constexpr std::uint32_t kDictionaryValues = utils::fourCC("ddva");
constexpr std::uint32_t kDictionaryLegacyKeys = utils::fourCC("deke");
constexpr std::uint32_t kDictionaryLegacyCodes = utils::fourCC("deva");
constexpr std::uint8_t kDictionaryArrayType = io::kArchiveRaw | io::kArchiveExtraWordBit;

// Reads an array record whose extra word counts its elements; the count is bounded and must match the
// payload exactly, so a damaged count never sizes anything.
template<class T>
bool dictionaryReadArray(io::Unarchiver& archive, std::uint32_t tag, std::vector<T>& out) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t count = 0;
    if (!archive.findRecord(tag, &size, &type, &count) || (type & io::kArchiveExtraWordBit) == 0 ||
        count > SettingsDictionary::kMaxEntries || static_cast<std::uint64_t>(count) * sizeof(T) != size) {
        return false;
    }
    std::vector<T> elements(count);
    if (count > 0 && archive.readPayload(elements.data(), size, 0) != size) {
        return false;
    }
    out = std::move(elements);
    return true;
}

} // namespace

std::ptrdiff_t SettingsDictionary::indexOf(const sys::uuid_t& key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

SettingsDictionary::Found SettingsDictionary::find(const sys::uuid_t& key) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::ptrdiff_t index = indexOf(key);
    if (index < 0) {
        return {};
    }
    const Value& value = values_[static_cast<std::size_t>(index)];
    return {true, value[0] == 0 ? nullptr : value.data()};
}

void SettingsDictionary::set(const sys::uuid_t& key, const char* value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Value stored{};
    if (value != nullptr) {
        std::memcpy(stored.data(), value, strnlen(value, kValueSize - 1));
    }
    const std::ptrdiff_t index = indexOf(key);
    if (index >= 0) {
        values_[static_cast<std::size_t>(index)] = stored;
        return;
    }
    keys_.push_back(key);
    values_.push_back(stored);
}

void SettingsDictionary::remove(const sys::uuid_t& key) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::ptrdiff_t index = indexOf(key);
    if (index < 0) {
        return;
    }
    keys_[static_cast<std::size_t>(index)] = keys_.back();
    values_[static_cast<std::size_t>(index)] = values_.back();
    keys_.pop_back();
    values_.pop_back();
}

void SettingsDictionary::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    keys_.clear();
    values_.clear();
}

bool SettingsDictionary::write(io::Archiver& archive) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto count = static_cast<std::uint32_t>(keys_.size());
    return archive.writeDataWithExtra(kDictionaryKeys, count, keys_.data(),
                                      count * static_cast<std::uint32_t>(sizeof(sys::uuid_t)),
                                      kDictionaryArrayType) &&
           archive.writeDataWithExtra(kDictionaryValues, count, values_.data(),
                                      count * static_cast<std::uint32_t>(kValueSize), kDictionaryArrayType);
}

bool SettingsDictionary::read(io::Unarchiver& archive) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::vector<sys::uuid_t> keys;
    std::vector<Value> values;
    dictionaryReadArray(archive, kDictionaryKeys, keys);
    const bool valuesRead = dictionaryReadArray(archive, kDictionaryValues, values);
    // Arrays of different lengths (a damaged file) keep the pairs both hold.
    const std::size_t pairs = keys.size() < values.size() ? keys.size() : values.size();
    keys.resize(pairs);
    values.resize(pairs);
    for (Value& value : values) {
        value[kValueSize - 1] = 0;
    }
    keys_ = std::move(keys);
    values_ = std::move(values);
    mergeLegacy(archive);
    return valuesRead;
}

void SettingsDictionary::mergeLegacy(io::Unarchiver& archive) {
    std::vector<sys::uuid_t> keys;
    std::vector<std::int32_t> codes;
    if (!dictionaryReadArray(archive, kDictionaryLegacyKeys, keys) ||
        !dictionaryReadArray(archive, kDictionaryLegacyCodes, codes) || keys.size() != codes.size()) {
        return;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        set(keys[i], codes[i] == 1 ? "Ok" : (codes[i] == 2 ? "Cancel" : nullptr));
    }
}

} // namespace app
