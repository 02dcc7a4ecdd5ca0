#include "project/ca_user_data.h"

#include "project/ca_file_aside.h"

#include "io/atomic_file_rw_stream.h"
#include "io/file.h"
#include "io/io_manager.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/byte_order.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kCaUdMagic = 0x73756163;        // "caus"
constexpr uint32_t kCaUdDictionary = 0x64646263;   // "cbdd"
constexpr uint32_t kCaUdLengths = 0x69647664;      // "dvdi"
constexpr uint32_t kCaUdLengthKeys = 0x656b6469;   // "idke"
constexpr uint32_t kCaUdLengthValues = 0x61766469; // "idva"
constexpr uint32_t kCaUdVersion = 1;
constexpr uint32_t kCaUdHeaderSize = 12;

// An array record with its element count as the extra word; false when it is missing, has no extra word,
// holds more than `cap` elements or its payload does not match the count.
template<typename T>
bool caUdReadArray(io::Unarchiver& archive, uint32_t tag, uint32_t cap, std::vector<T>* out) {
    std::vector<T> items(cap);
    uint32_t size = 0;
    uint32_t count = 0;
    if (!archive.readDataWithExtra(tag, items.data(), static_cast<uint32_t>(cap * sizeof(T)), &size,
                                   &count) ||
        count > cap || size != count * sizeof(T)) {
        return false;
    }
    items.resize(count);
    *out = std::move(items);
    return true;
}

} // namespace

float CaElementLengths::getElementLength(int32_t key) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            return values_[i];
        }
    }
    return key == kCaLengthKeyVerticalLineB ? 1.8f : 2.0f;
}

void CaElementLengths::setElementLength(int32_t key, float value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            values_[i] = value;
            return;
        }
    }
    keys_.push_back(key);
    values_.push_back(value);
}

void CaElementLengths::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    keys_.clear();
    values_.clear();
}

void CaElementLengths::assign(const std::vector<int32_t>& keys, const std::vector<float>& values) {
    KV_ASSERT_OWNER_THREAD(thread_);
    clear();
    const size_t pairs = std::min(keys.size(), values.size());
    for (size_t i = 0; i < pairs; ++i) {
        bool seen = false;
        for (int32_t key : keys_) {
            seen = seen || key == keys[i];
        }
        if (!seen) {
            keys_.push_back(keys[i]);
            values_.push_back(values[i]);
        }
    }
}

void createUserData(CaUserData* data, const char* path, io::IOManager* ioManager) {
    data->io_manager = ioManager;
    data->path = path != nullptr ? path : "";
    data->seen_topics.clear();
    data->element_lengths.clear();
}

bool caUserDataPath(io::IOManager* ioManager, std::string* path) {
    const char* folder = ioManager->getLocationPath(io::kLocationApplicationData);
    if (folder == nullptr) {
        return false;
    }
    *path = std::string(folder) + "/" + kCaUserDataFileName;
    return true;
}

namespace {

enum class CaUdFile { Foreign, Damaged, Whole };

// Reads what the archive holds into `data`; anything short of the whole file as this version writes it is
// damage (what was read stays).
CaUdFile caUdReadArchive(io::FileRWStream& stream, CaUserData* data) {
    uint8_t header[kCaUdHeaderSize];
    if (stream.read(header, sizeof header) != sizeof header || utils::loadLe32(header) != kCaUdMagic) {
        return CaUdFile::Foreign;
    }
    if (!stream.seek(utils::loadLe32(header + 8), io::kSeekSet)) {
        return CaUdFile::Damaged;
    }
    io::TaggedUnarchiver archive(&stream);
    // A container of a later version is a file this program does not know: it is left alone.
    if (!archive.beginSingleContainer(kCaUdDictionary)) {
        return CaUdFile::Damaged;
    }
    const bool dictionaryRead = data->seen_topics.read(archive);
    archive.endContainer();
    if (!dictionaryRead || !archive.beginSingleContainer(kCaUdLengths)) {
        return CaUdFile::Damaged;
    }
    std::vector<int32_t> keys;
    std::vector<float> values;
    bool whole = caUdReadArray(archive, kCaUdLengthKeys, CaElementLengths::kMaxEntries, &keys);
    whole = whole && caUdReadArray(archive, kCaUdLengthValues, CaElementLengths::kMaxEntries, &values);
    whole = whole && keys.size() == values.size();
    data->element_lengths.assign(keys, values);
    archive.endContainer();
    return whole ? CaUdFile::Whole : CaUdFile::Damaged;
}

} // namespace

bool loadUserData(CaUserData* data) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(io::fileOpen(data->path.c_str(), "rb"),
                                                         &std::fclose);
    if (file == nullptr) {
        return false;
    }
    CaUdFile read = CaUdFile::Foreign;
    {
        io::FileRWStream stream(file.get(), false);
        read = caUdReadArchive(stream, data);
    }
    file.reset();
    // The next save writes what could be read and the defaults: the file it replaces is kept beside.
    if (read != CaUdFile::Whole) {
        keepUnreadableFileAside(data->path, nullptr);
    }
    return read != CaUdFile::Foreign;
}

bool saveUserData(CaUserData* data) {
    if (data->io_manager == nullptr) {
        return false;
    }
    io::AtomicFileRWStream stream(data->io_manager, data->path.c_str(), "wb");
    if (!stream.isOpen()) {
        return false;
    }
    uint8_t header[kCaUdHeaderSize];
    utils::storeLe32(header, kCaUdMagic);
    utils::storeLe32(header + 4, kCaUdVersion);
    utils::storeLe32(header + 8, kCaUdHeaderSize);
    bool ok = stream.write(header, sizeof header) == sizeof header;
    io::TaggedArchiver archive(&stream);
    ok = ok && archive.beginContainer(kCaUdDictionary, 1);
    ok = ok && data->seen_topics.write(archive);
    ok = ok && archive.endContainer();
    if (ok) {
        const CaElementLengths& lengths = data->element_lengths;
        const auto count = static_cast<uint32_t>(lengths.keys().size());
        ok = archive.beginContainer(kCaUdLengths, 1) &&
             archive.writeDataWithExtra(kCaUdLengthKeys, count, lengths.keys().data(), count * 4,
                                        io::kArchiveInteger) &&
             archive.writeDataWithExtra(kCaUdLengthValues, count, lengths.values().data(), count * 4,
                                        io::kArchiveFloat) &&
             archive.endContainer();
    }
    // Without close() the temporary goes and the previous file stays.
    return ok && stream.close();
}

bool resetUserData(CaUserData* data) {
    data->seen_topics.clear();
    data->element_lengths.clear();
    return saveUserData(data);
}

app::SettingsDictionary* getUserDataDictionary(CaUserData* data) {
    return &data->seen_topics;
}

CaElementLengths* getElementLengths(CaUserData* data) {
    return &data->element_lengths;
}

void destroyUserData(CaUserData* data) {
    data->seen_topics.clear();
    data->element_lengths.clear();
    data->path.clear();
    data->io_manager = nullptr;
}
