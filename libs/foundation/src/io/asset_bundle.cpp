#include "io/asset_bundle.h"

#include "io/file.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"
#include "utils/spooky_hash.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

// Index records are written and read as the host's little-endian memory image of these layouts.
static_assert(std::endian::native == std::endian::little, "the bundle index is stored little-endian");

namespace utils {

namespace {

constexpr std::uint32_t kAssetBundleMagic = fourCC("abdl");
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kIndexTag = fourCC("abid");
constexpr std::uint32_t kTypesTag = fourCC("ityp");
constexpr std::uint32_t kHashesTag = fourCC("iidh");
constexpr std::uint32_t kEntriesTag = fourCC("ient");
constexpr std::uint64_t kFileCopyChunk = 65536;

static_assert(sizeof(AssetBundle::TypeGroup) == 12);
static_assert(sizeof(AssetBundle::Entry) == 32);

std::uint32_t identifierHash(const sys::uuid_t& identifier) {
    return spookyHash32(&identifier, sizeof identifier, 0);
}

void storeU32(std::uint8_t* out, std::uint32_t value) {
    std::memcpy(out, &value, 4);
}
void storeU64(std::uint8_t* out, std::uint64_t value) {
    std::memcpy(out, &value, 8);
}

// Reads one index array: a raw record with its element count as extra word, whose payload must be
// exactly count elements.
template<class T, std::size_t N>
bool readIndexArray(io::TaggedUnarchiver& reader, std::uint32_t tag, InlineArray<T, N>& out) {
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    std::uint8_t type = 0;
    if (!reader.findRecord(tag, &size, &type, &count) || (type & io::kArchiveExtraWordBit) == 0 ||
        (type & io::kArchiveCompressedBit) != 0) {
        return false;
    }
    // The count is believed only as far as the payload holds it.
    if (size % sizeof(T) != 0 || size / sizeof(T) != count) {
        return false;
    }
    out.clear();
    const T zero{};
    if (count != 0 && !out.insertRepeated(0, count, &zero)) {
        return false;
    }
    return reader.readPayload(out.data(), size, 0) == size;
}

} // namespace

// --- Encoder ----------------------------------------------------------------------------------------------

AssetBundleEncoder* createAssetBundleEncoder(IHeap* heap, io::IReadWriteStream* stream) {
    return createHeapObject<AssetBundleEncoder>(heap, stream);
}

void destroyAssetBundleEncoder(AssetBundleEncoder* encoder) {
    destroyHeapObject(encoder);
}

AssetBundleEncoder::AssetBundleEncoder(IHeap* heap, io::IReadWriteStream* stream)
    : heap_(heap != nullptr ? heap : defaultHeap()), stream_(stream), entries_(heap_) {
    KV_CHECK(stream != nullptr);
    headerPosition_ = stream_->tell();
    const std::uint8_t reserved[kAssetBundleHeaderSize] = {};
    headerWritten_ =
        static_cast<io::IWriteStream*>(stream_)->write(reserved, sizeof reserved) == sizeof reserved;
    dataStart_ = stream_->tell();
}

bool AssetBundleEncoder::contains(const sys::uuid_t& identifier) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return sys::compareUUID(entry.identifier, identifier); });
}

bool AssetBundleEncoder::addData(const void* data, std::uint64_t size, const sys::uuid_t& identifier,
                                 std::uint32_t assetType) {
    if (contains(identifier)) {
        return false;
    }
    const std::uint64_t position = stream_->tell();
    if (size != 0 && static_cast<io::IWriteStream*>(stream_)->write(data, size) != size) {
        return false;
    }
    return entries_.pushBack(Entry{identifier, position, size, assetType}) != nullptr;
}

bool AssetBundleEncoder::addFile(const char* path, const sys::uuid_t& identifier, std::uint32_t assetType) {
    if (contains(identifier)) {
        return false;
    }
    std::FILE* file = io::fileOpen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    const std::uint64_t position = stream_->tell();
    auto* chunk = static_cast<std::uint8_t*>(heap_->allocate(kFileCopyChunk, 16));
    bool ok = chunk != nullptr;
    std::uint64_t total = 0;
    while (ok) {
        const std::size_t got = std::fread(chunk, 1, kFileCopyChunk, file);
        if (got == 0) {
            break;
        }
        ok = static_cast<io::IWriteStream*>(stream_)->write(chunk, got) == got;
        total += got;
    }
    ok = ok && std::ferror(file) == 0;
    std::fclose(file);
    if (chunk != nullptr) {
        heap_->dealloc(chunk);
    }
    return ok && entries_.pushBack(Entry{identifier, position, total, assetType}) != nullptr;
}

bool AssetBundleEncoder::writeHeader(std::uint64_t indexPosition) {
    std::uint8_t header[kAssetBundleHeaderSize];
    storeU32(header, kAssetBundleMagic);
    storeU32(header + 4, kVersion);
    storeU64(header + 8, dataStart_);
    storeU64(header + 16, indexPosition);
    const bool seeked = stream_->seek(static_cast<std::int64_t>(headerPosition_), io::kSeekSet);
    const bool written =
        seeked && static_cast<io::IWriteStream*>(stream_)->write(header, sizeof header) == sizeof header;
    const bool returned = stream_->seek(static_cast<std::int64_t>(indexPosition), io::kSeekSet);
    return written && returned;
}

bool AssetBundleEncoder::writeIndex() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.assetType < b.assetType; });
    const std::size_t count = entries_.size();
    if (count > std::numeric_limits<std::uint32_t>::max() / sizeof(AssetBundle::Entry)) {
        return false;
    }

    Array<AssetBundle::TypeGroup> groups(heap_);
    Array<std::uint32_t> hashes(heap_);
    Array<AssetBundle::Entry> records(heap_);
    if (!hashes.reserve(count) || !records.reserve(count)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& entry = entries_[i];
        if (groups.empty() || groups.back().assetType != entry.assetType) {
            if (groups.pushBack(AssetBundle::TypeGroup{entry.assetType, static_cast<std::uint32_t>(i), 0}) ==
                nullptr) {
                return false;
            }
        }
        ++groups.back().entryCount;
        hashes.pushBack(identifierHash(entry.identifier));
        records.pushBack(AssetBundle::Entry{entry.identifier, entry.dataPosition, entry.dataSize});
    }

    io::TaggedArchiver archiver(stream_, heap_);
    const auto n = static_cast<std::uint32_t>(count);
    bool ok = archiver.beginContainer(kIndexTag, 1);
    ok = archiver.writeDataWithExtra(
             kTypesTag, static_cast<std::uint32_t>(groups.size()), groups.data(),
             static_cast<std::uint32_t>(groups.size() * sizeof(AssetBundle::TypeGroup)), io::kArchiveRaw) &&
         ok;
    ok = archiver.writeDataWithExtra(kHashesTag, n, hashes.data(), n * 4, io::kArchiveInteger) && ok;
    ok = archiver.writeDataWithExtra(kEntriesTag, n, records.data(),
                                     n * static_cast<std::uint32_t>(sizeof(AssetBundle::Entry)),
                                     io::kArchiveRaw) &&
         ok;
    return archiver.endContainer() && ok;
}

bool AssetBundleEncoder::finish() {
    const std::uint64_t indexPosition = stream_->tell();
    const bool header = writeHeader(indexPosition);
    return writeIndex() && header && headerWritten_;
}

// --- Loaded bundle ----------------------------------------------------------------------------------------

AssetBundle::AssetBundle(IHeap* heap)
    : heap_(heap), groups_(heap), entries_(heap), hashes_(heap), path_(heap) {}

AssetBundle::~AssetBundle() {
    io::closeMapping(&mapping_);
}

bool AssetBundle::load(io::IReadStream& stream, std::uint64_t position) {
    std::uint8_t header[kAssetBundleHeaderSize];
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        !stream.seek(static_cast<std::int64_t>(position), io::kSeekSet) ||
        stream.read(header, sizeof header) != sizeof header) {
        return false;
    }
    std::uint32_t magic;
    std::uint64_t indexPosition;
    std::memcpy(&magic, header, 4);
    std::memcpy(&indexPosition, header + 16, 8);
    if (magic != kAssetBundleMagic ||
        indexPosition > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        !stream.seek(static_cast<std::int64_t>(indexPosition), io::kSeekSet)) {
        return false;
    }

    io::TaggedUnarchiver reader(&stream, heap_);
    std::uint32_t numEntries = 0;
    if (!reader.beginContainer(kIndexTag, &numEntries)) {
        return false;
    }
    const bool read = readIndexArray(reader, kTypesTag, groups_) &&
                      readIndexArray(reader, kHashesTag, hashes_) &&
                      readIndexArray(reader, kEntriesTag, entries_);
    reader.endContainer();
    return read && checkIndex();
}

// Lookups index the entries through the groups; a group that points outside them is damage.
bool AssetBundle::checkIndex() const {
    if (hashes_.size() != entries_.size()) {
        return false;
    }
    return std::all_of(groups_.begin(), groups_.end(), [&](const TypeGroup& group) {
        return group.firstEntry <= entries_.size() && group.entryCount <= entries_.size() - group.firstEntry;
    });
}

const AssetBundle::Entry* AssetBundle::find(const sys::uuid_t& identifier, std::uint32_t hash,
                                            std::uint32_t assetType) const {
    for (const TypeGroup& group : groups_) {
        if (group.assetType != assetType) {
            continue;
        }
        for (std::uint32_t i = group.firstEntry; i < group.firstEntry + group.entryCount; ++i) {
            if (hashes_[i] == hash && sys::compareUUID(entries_[i].identifier, identifier)) {
                return &entries_[i];
            }
        }
        return nullptr;
    }
    return nullptr;
}

AssetBundle* openAssetBundle(IHeap* heap, const char* path, std::uint64_t position) {
    if (heap == nullptr) {
        heap = defaultHeap();
    }
    std::FILE* file = io::fileOpen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    AssetBundle* bundle = createHeapObject<AssetBundle>(heap);
    bool loaded = false;
    if (bundle != nullptr) {
        io::FileRWStream stream(file, true);
        loaded = bundle->load(stream, position);
    } else {
        std::fclose(file);
    }
    if (!loaded) {
        destroyHeapObject(bundle);
        return nullptr;
    }
    bundle->path_ = path;
    return bundle;
}

void closeAssetBundle(AssetBundle* bundle) {
    destroyHeapObject(bundle);
}

MappedAsset mapAsset(AssetBundle* bundle, const AssetLocation& location) {
    if (bundle == nullptr || location.dataSize == 0) {
        return {};
    }
    io::closeMapping(&bundle->mapping_);
    if (io::mapFileAtPath(&bundle->mapping_, bundle->path(), location.dataPosition, location.dataSize,
                          io::kMapAccessRead | io::kMapShareRead) != 0) {
        return {};
    }
    return {bundle->mapping_.data, location.dataSize};
}

void unmapAsset(AssetBundle* bundle) {
    if (bundle != nullptr) {
        io::closeMapping(&bundle->mapping_);
    }
}

// --- Library ----------------------------------------------------------------------------------------------

AssetBundleLibrary* createAssetBundleLibrary(IHeap* heap) {
    return createHeapObject<AssetBundleLibrary>(heap);
}

void destroyAssetBundleLibrary(AssetBundleLibrary* library) {
    destroyHeapObject(library);
}

void AssetBundleLibrary::removeBundle(AssetBundle* bundle) {
    for (std::size_t i = 0; i < bundles_.size(); ++i) {
        if (bundles_[i] == bundle) {
            bundles_.erase(i);
            return;
        }
    }
}

AssetLocation AssetBundleLibrary::findAsset(const sys::uuid_t& identifier, std::uint32_t assetType) const {
    const std::uint32_t hash = identifierHash(identifier);
    for (AssetBundle* bundle : bundles_) {
        const AssetBundle::Entry* entry = bundle->find(identifier, hash, assetType);
        if (entry != nullptr && entry->dataSize != 0) {
            return {entry->dataPosition, entry->dataSize, bundle};
        }
    }
    return {};
}

} // namespace utils
