#pragma once

#include "io/io_fwd.h"
#include "sys/mutex.h"
#include "sys/thread.h"
#include "utils/memory.h"

#include <atomic>
#include <cstdint>

// The disk cache of raw map tiles (PNG or JPEG bytes as the map proxy sent them) and of the tile provider's
// attribution with its logos: one fixed-size file, mapped once, laid out as
//   header {magic "mcac", version 7, maxTiles, maxTileBytes, maximum tile age in seconds (-1 unlimited)},
//   the 1236 persisted attribution bytes, the logo table and logo data, the tile index and tile data.
// Entries never move: every index and logo entry owns one fixed place for its bytes. Cached tiles are handed
// back on the cache's own worker thread ("TileCache") through the tile-loaded callback.
//
// Threads: addTileToCache from HTTP callback threads, findTileInIndex from the main thread, storeLogos,
// storeAttribution and setMaxTileAge from a REST client thread; open before any of them.

namespace map {

inline constexpr std::uint32_t kTileCacheMagic = 0x6361636D; // "mcac"
inline constexpr std::uint32_t kTileCacheVersion = 7;
inline constexpr std::uint32_t kTileCacheAttributionBytes = 1236;
inline constexpr std::uint32_t kTileCacheAttributionOffset = 20;
inline constexpr std::uint32_t kTileCacheJobRingSize = 1024;

// One entry of the logo table as stored in the file.
struct TileCacheLogoEntry {
    std::uint32_t key;
    std::uint32_t sizeInBytes;
    std::uint32_t dataOffset;
};
static_assert(sizeof(TileCacheLogoEntry) == 12);

// One entry of the tile index as stored in the file; sizeInBytes 0 means empty.
struct TileCacheIndexEntry {
    std::uint64_t key;
    std::uint32_t lastUse;
    std::uint32_t created;
    std::uint32_t dataOffset;
    std::uint32_t sizeInBytes;
};
static_assert(sizeof(TileCacheIndexEntry) == 24);

// A logo handed to storeLogos.
struct TileCacheLogo {
    const std::uint8_t* data;
    std::uint64_t sizeInBytes;
    std::uint32_t key;
};

// (user, tile key, bytes, size): runs on the worker thread. The bytes are the worker's own copy and stay
// valid for the call only.
using TileLoadedCallback = void (*)(void* user, std::uint64_t key, const std::uint8_t* data,
                                    std::uint32_t size);
// (user, the 1236 stored attribution bytes, the logo table of maxLogos entries, the mapping's base): called
// from open when a valid file is found.
using AttributionLoadedCallback = void (*)(void* user, const std::uint8_t* attribution,
                                           const TileCacheLogoEntry* logos, const std::uint8_t* base);

class TileCache {
public:
    TileCache(utils::IHeap* heap, io::IOManager* ioManager, std::uint32_t maxTiles,
              std::uint32_t maxTileBytes, std::uint32_t maxLogos, std::uint32_t maxLogoBytes);
    // Stops the worker, unmaps the file and drops pending jobs.
    ~TileCache();
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    void setTileLoadedCallback(TileLoadedCallback callback, void* user);
    void setAttributionLoadedCallback(AttributionLoadedCallback callback, void* user);

    // The file size these dimensions need.
    std::uint64_t fileSize() const;

    // Maps the cache file, creating or resetting it as needed. False when there is not enough free disk
    // space for the file, or it cannot be created, reserved or mapped.
    bool open(const char* path);
    bool isOpen() const { return base_ != nullptr; }

    // Queues a cached tile that is younger than the maximum age for the worker. `now` is the low 32 bits of
    // the Unix time in seconds. False when the tile is not cached, too old (its entry is emptied) or the job
    // ring is full.
    bool findTileInIndex(std::uint64_t key, std::uint32_t now);
    // Stores a tile (replacing the entry that holds the key, else the least recently used one). Tiles larger
    // than maxTileBytes are not stored.
    void addTileToCache(std::uint64_t key, const void* data, std::uint32_t size, std::uint32_t now);
    void invalidateTiles();
    // Empties the entry holding the key, if any.
    void removeTile(std::uint64_t key);
    // -1 = unlimited.
    void setMaxTileAge(std::int32_t seconds);
    std::int32_t maxTileAge() const { return maxTileAge_.load(std::memory_order_relaxed); }
    // Copies the persisted attribution bytes (kTileCacheAttributionBytes) into the file.
    void storeAttribution(const void* attribution);
    bool storeLogos(const TileCacheLogo* logos, std::uint32_t count);

    // Copies of what the file holds, for tests and tools.
    bool indexEntry(std::uint32_t index, TileCacheIndexEntry* out);
    bool logoEntry(std::uint32_t index, TileCacheLogoEntry* out);
    std::uint32_t pendingJobs();

private:
    struct Job {
        TileCacheIndexEntry entry;
        std::uint32_t skip;
        std::uint32_t reserved;
    };

    static void workerMain(void* self);
    void runWorker();
    bool takeJob(Job* job);
    void deliver(const Job& job);
    void resetFile();
    void repairEntries();
    void closeFile();
    TileCacheIndexEntry readIndex(std::uint32_t index) const;
    void writeIndex(std::uint32_t index, const TileCacheIndexEntry& entry);
    // The entry holding the key, or maxTiles_.
    std::uint32_t findIndex(std::uint64_t key) const;
    TileCacheLogoEntry* logoTable() const;
    std::uint32_t tileDataOffset(std::uint32_t index) const;
    std::uint32_t logoDataOffset(std::uint32_t index) const;

    utils::IHeap* heap_;
    io::IOManager* ioManager_;
    const std::uint32_t maxTiles_;
    const std::uint32_t maxTileBytes_;
    const std::uint32_t maxLogos_;
    const std::uint32_t maxLogoBytes_;
    std::uint64_t logoTableOffset_ = 0;
    std::uint64_t logoDataOffset_ = 0;
    std::uint64_t indexOffset_ = 0;
    std::uint64_t tileDataOffset_ = 0;
    std::atomic<std::int32_t> maxTileAge_{-1};

    std::uint8_t* base_ = nullptr;
    std::uint64_t mappedLength_ = 0;
    void* viewBase_ = nullptr;
    int fileDescriptor_ = -1;

    TileLoadedCallback tileLoaded_ = nullptr;
    void* tileLoadedUser_ = nullptr;
    AttributionLoadedCallback attributionLoaded_ = nullptr;
    void* attributionLoadedUser_ = nullptr;

    sys::Mutex tileMutex_{"TileCache tile alloc mutex"};
    sys::Mutex logoMutex_{"TileCache attribution logo alloc mutex"};
    sys::Mutex jobMutex_{"TileCache job queue mutex"};
    Job* jobs_ = nullptr;
    std::uint32_t jobWriteCount_ = 0;
    std::uint32_t jobReadCount_ = 0;
    // The worker's copy of the tile it hands out, so that a store into the same entry cannot tear it.
    std::uint8_t* workerBuffer_ = nullptr;
    sys::Event wake_;
    std::atomic<bool> running_{true};
    sys::Thread* worker_ = nullptr;
};

} // namespace map
