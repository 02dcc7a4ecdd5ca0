#pragma once

#include "io/io_fwd.h"
#include "io/io_manager.h"
#include "io/stream.h"
#include "sys/uuid.h"
#include "utils/array.h"
#include "utils/memory.h"
#include "utils/string.h"

#include <cstdint>

// The asset bundle packs data assets (meshes, textures and the like, each named by an identifier and a
// four-character asset type) into one file region: a 24-byte header, the assets' data back to back, and an
// index written as a tagged archive. Scene files embed their bundle in a container of their own archive.
// Loaded bundles are searched through a library and read by memory-mapping the asset's bytes.
//
// Region layout from its start P (little-endian): "abdl", version 1 (u32), data start (u64, P + 24),
// index position (u64), the data, then the index: container "abid" holding "ityp" (type groups of
// {type, first entry, count}), "iidh" (one spookyHash32 of each identifier) and "ient" (entries of
// {identifier, data position, data size}, ordered by type), each with its count as extra word.

namespace utils {

inline constexpr std::uint32_t kAssetBundleHeaderSize = 24;

// Where an asset lies; all zero when it was not found.
struct AssetLocation {
    std::uint64_t dataPosition = 0;
    std::uint64_t dataSize = 0;
    AssetBundle* bundle = nullptr;
};

struct MappedAsset {
    const void* data = nullptr;
    std::uint64_t size = 0;
};

// Starts a bundle at the stream's current position (reserving the header). Null when the heap fails.
AssetBundleEncoder* createAssetBundleEncoder(IHeap* heap, io::IReadWriteStream* stream);
void destroyAssetBundleEncoder(AssetBundleEncoder* encoder);

class AssetBundleEncoder {
public:
    struct Entry {
        sys::uuid_t identifier;
        std::uint64_t dataPosition;
        std::uint64_t dataSize;
        std::uint32_t assetType;
    };

    AssetBundleEncoder(IHeap* heap, io::IReadWriteStream* stream);
    AssetBundleEncoder(const AssetBundleEncoder&) = delete;
    AssetBundleEncoder& operator=(const AssetBundleEncoder&) = delete;

    // False, writing nothing, when the identifier is already in the bundle; false when the write fails.
    bool addData(const void* data, std::uint64_t size, const sys::uuid_t& identifier,
                 std::uint32_t assetType);
    // The whole content of a file; false when it does not open or the identifier is taken.
    bool addFile(const char* path, const sys::uuid_t& identifier, std::uint32_t assetType);
    // Writes the header and the index; the stream is left at the end of the index. True when every write
    // went through.
    bool finish();

    IHeap* heap() const { return heap_; }
    bool headerWritten() const { return headerWritten_; }

private:
    bool contains(const sys::uuid_t& identifier) const;
    bool writeHeader(std::uint64_t indexPosition);
    bool writeIndex();

    IHeap* heap_;
    io::IReadWriteStream* stream_;
    std::uint64_t headerPosition_ = 0;
    std::uint64_t dataStart_ = 0;
    InlineArray<Entry, 1024 * sizeof(Entry)> entries_;
    bool headerWritten_ = false;
};

// Opens the bundle whose region starts at `position` in the file. Null when the file does not open, the
// region is not a bundle, or its index is damaged.
AssetBundle* openAssetBundle(IHeap* heap, const char* path, std::uint64_t position);
// Frees the bundle; a mapping still held is released as well.
void closeAssetBundle(AssetBundle* bundle);

class AssetBundle {
public:
    struct TypeGroup {
        std::uint32_t assetType;
        std::uint32_t firstEntry;
        std::uint32_t entryCount;
    };
    struct Entry {
        sys::uuid_t identifier;
        std::uint64_t dataPosition;
        std::uint64_t dataSize;
    };

    explicit AssetBundle(IHeap* heap);
    ~AssetBundle();
    AssetBundle(const AssetBundle&) = delete;
    AssetBundle& operator=(const AssetBundle&) = delete;

    // The entry with this identifier and type, or null.
    const Entry* find(const sys::uuid_t& identifier, std::uint32_t identifierHash,
                      std::uint32_t assetType) const;

    IHeap* heap() const { return heap_; }
    const char* path() const { return path_.c_str(); }
    std::size_t entryCount() const { return entries_.size(); }
    const Entry& entry(std::size_t index) const { return entries_[index]; }
    std::size_t typeGroupCount() const { return groups_.size(); }
    const TypeGroup& typeGroup(std::size_t index) const { return groups_[index]; }

private:
    friend AssetBundle* openAssetBundle(IHeap*, const char*, std::uint64_t);
    friend MappedAsset mapAsset(AssetBundle*, const AssetLocation&);
    friend void unmapAsset(AssetBundle*);

    bool load(io::IReadStream& stream, std::uint64_t position);
    bool checkIndex() const;

    IHeap* heap_;
    InlineArray<TypeGroup, 128 * sizeof(TypeGroup)> groups_;
    InlineArray<Entry, 1024 * sizeof(Entry)> entries_;
    InlineArray<std::uint32_t, 1024 * sizeof(std::uint32_t)> hashes_;
    io::MappingRecord mapping_;
    InlineString<255> path_;
};

// Maps the asset's bytes for reading (others may read too). A bundle holds one mapping at a time: a
// previous one is released first. {null, 0} when the mapping fails or the asset is empty.
MappedAsset mapAsset(AssetBundle* bundle, const AssetLocation& location);
void unmapAsset(AssetBundle* bundle);

AssetBundleLibrary* createAssetBundleLibrary(IHeap* heap);
void destroyAssetBundleLibrary(AssetBundleLibrary* library);

// The loaded bundles in the order they were added; earlier bundles win lookups. The library does not
// own the bundles.
class AssetBundleLibrary {
public:
    explicit AssetBundleLibrary(IHeap* heap) : heap_(heap), bundles_(heap) {}
    AssetBundleLibrary(const AssetBundleLibrary&) = delete;
    AssetBundleLibrary& operator=(const AssetBundleLibrary&) = delete;

    bool addBundle(AssetBundle* bundle) { return bundles_.pushBack(bundle) != nullptr; }
    // Removes the first occurrence; the others keep their order.
    void removeBundle(AssetBundle* bundle);
    AssetLocation findAsset(const sys::uuid_t& identifier, std::uint32_t assetType) const;

    IHeap* heap() const { return heap_; }
    std::size_t bundleCount() const { return bundles_.size(); }

private:
    IHeap* heap_;
    InlineArray<AssetBundle*, 32 * sizeof(AssetBundle*)> bundles_;
};

} // namespace utils
