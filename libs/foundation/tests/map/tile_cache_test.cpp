#include "map/tile_cache.h"

#include "support/fixed_space_io_manager.h"
#include "support/temp_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kTileCacheTiles = 4;
constexpr std::uint32_t kTileCacheTileBytes = 64;
constexpr std::uint32_t kTileCacheLogos = 5;
constexpr std::uint32_t kTileCacheLogoBytes = 32;

using TileCacheSpaceIO = testing_support::FixedSpaceIOManager;

// Collects what the worker hands out; can hold the worker inside its first call.
struct TileCacheDelivered {
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    bool holding = false;
    std::vector<std::pair<std::uint64_t, std::string>> tiles;

    static void onTile(void* user, std::uint64_t key, const std::uint8_t* data, std::uint32_t size) {
        auto* self = static_cast<TileCacheDelivered*>(user);
        std::unique_lock lock(self->mutex);
        self->holding = true;
        self->released.wait(lock, [&] { return !self->hold; });
        self->holding = false;
        self->tiles.emplace_back(key, std::string(reinterpret_cast<const char*>(data), size));
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return tiles.size();
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        released.notify_all();
    }
};

std::string tileCacheBytes(std::uint64_t key, std::uint32_t size) {
    std::string bytes(size, '\0');
    for (std::uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((key * 31 + i) & 0xFF);
    }
    return bytes;
}

class TileCacheTest : public testing::Test {
protected:
    std::unique_ptr<map::TileCache> makeCache(std::uint32_t tiles = kTileCacheTiles) {
        auto cache = std::make_unique<map::TileCache>(nullptr, &io_, tiles, kTileCacheTileBytes,
                                                      kTileCacheLogos, kTileCacheLogoBytes);
        cache->setTileLoadedCallback(&TileCacheDelivered::onTile, &delivered_);
        return cache;
    }
    void add(map::TileCache& cache, std::uint64_t key, std::uint32_t now, std::uint32_t size = 40) {
        const std::string bytes = tileCacheBytes(key, size);
        cache.addTileToCache(key, bytes.data(), size, now);
    }
    std::vector<std::uint64_t> keys(map::TileCache& cache, std::uint32_t tiles = kTileCacheTiles) {
        std::vector<std::uint64_t> result;
        for (std::uint32_t i = 0; i < tiles; ++i) {
            map::TileCacheIndexEntry entry{};
            EXPECT_TRUE(cache.indexEntry(i, &entry));
            result.push_back(entry.sizeInBytes != 0 ? entry.key : 0);
        }
        return result;
    }

    testing_support::TempFolder folder_;
    std::string path_ = folder_ / "tiledataprovider.cache";
    TileCacheSpaceIO io_;
    TileCacheDelivered delivered_;
};

TEST_F(TileCacheTest, FileHasTheStatedLayoutAndTilesSurviveReopening) {
    std::string attribution(map::kTileCacheAttributionBytes, '\0');
    attribution.replace(0, 5, "hello");
    {
        auto cache = makeCache();
        ASSERT_TRUE(cache->open(path_.c_str()));
        add(*cache, 11, 100);
        add(*cache, 12, 100, kTileCacheTileBytes);
        cache->setMaxTileAge(3600);
        cache->storeAttribution(attribution.data());
    }
    const std::uint64_t expectedSize = 20 + 1236 + kTileCacheLogos * (12 + kTileCacheLogoBytes) +
                                       kTileCacheTiles * (24 + kTileCacheTileBytes);
    EXPECT_EQ(std::filesystem::file_size(path_), expectedSize);
    std::ifstream file(path_, std::ios::binary);
    std::uint32_t header[5] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(header[0], 0x6361636Du);
    EXPECT_EQ(header[1], 7u);
    EXPECT_EQ(header[2], kTileCacheTiles);
    EXPECT_EQ(header[3], kTileCacheTileBytes);
    EXPECT_EQ(static_cast<std::int32_t>(header[4]), 3600);

    struct Restored {
        std::string attribution;
        int calls = 0;
    } restored;
    auto cache = makeCache();
    cache->setAttributionLoadedCallback(
        [](void* user, const std::uint8_t* bytes, const map::TileCacheLogoEntry*, const std::uint8_t*) {
            auto* self = static_cast<Restored*>(user);
            self->attribution.assign(reinterpret_cast<const char*>(bytes), map::kTileCacheAttributionBytes);
            ++self->calls;
        },
        &restored);
    ASSERT_TRUE(cache->open(path_.c_str()));
    EXPECT_EQ(restored.calls, 1);
    EXPECT_EQ(restored.attribution, attribution);
    EXPECT_EQ(cache->maxTileAge(), 3600);
    ASSERT_TRUE(cache->findTileInIndex(12, 200));
    EXPECT_FALSE(cache->findTileInIndex(13, 200));
    ASSERT_TRUE(testing_support::waitUntil([&] { return delivered_.count() == 1; }));
    EXPECT_EQ(delivered_.tiles[0].first, 12u);
    EXPECT_EQ(delivered_.tiles[0].second, tileCacheBytes(12, kTileCacheTileBytes));
}

TEST_F(TileCacheTest, AnotherVersionOrOtherDimensionsResetTheFile) {
    {
        auto cache = makeCache();
        ASSERT_TRUE(cache->open(path_.c_str()));
        add(*cache, 11, 100);
    }
    {
        std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
        const std::uint32_t version = 6;
        file.seekp(4);
        file.write(reinterpret_cast<const char*>(&version), 4);
    }
    int restoredCalls = 0;
    auto cache = makeCache();
    cache->setAttributionLoadedCallback([](void* user, const std::uint8_t*, const map::TileCacheLogoEntry*,
                                           const std::uint8_t*) { ++*static_cast<int*>(user); },
                                        &restoredCalls);
    ASSERT_TRUE(cache->open(path_.c_str()));
    EXPECT_EQ(restoredCalls, 0);
    EXPECT_FALSE(cache->findTileInIndex(11, 100));
    cache.reset();

    // Another tile count changes the size: the file is made again.
    auto larger = makeCache(kTileCacheTiles + 1);
    ASSERT_TRUE(larger->open(path_.c_str()));
    EXPECT_EQ(std::filesystem::file_size(path_), larger->fileSize());
}

TEST_F(TileCacheTest, TilesExpireAtTheirMaximumAge) {
    auto cache = makeCache();
    ASSERT_TRUE(cache->open(path_.c_str()));
    add(*cache, 11, 1000);
    EXPECT_TRUE(cache->findTileInIndex(11, 1000 + 1000000)); // unlimited
    cache->setMaxTileAge(60);
    EXPECT_TRUE(cache->findTileInIndex(11, 1000 + 59));
    EXPECT_FALSE(cache->findTileInIndex(11, 1000 + 60));
    EXPECT_EQ(keys(*cache)[0], 0u) << "an expired tile's entry is emptied";
    EXPECT_FALSE(cache->findTileInIndex(11, 1000));
}

TEST_F(TileCacheTest, StoresReuseTheirKeyElseTheLeastRecentlyUsedEntry) {
    auto cache = makeCache();
    ASSERT_TRUE(cache->open(path_.c_str()));
    add(*cache, 11, 10);
    add(*cache, 11, 20);
    EXPECT_EQ(keys(*cache), (std::vector<std::uint64_t>{11, 0, 0, 0}));
    add(*cache, 12, 20);
    add(*cache, 13, 20);
    add(*cache, 14, 30);
    // All in use: 11, 12 and 13 share the oldest use; the first of them in the index goes.
    add(*cache, 15, 40);
    EXPECT_EQ(keys(*cache), (std::vector<std::uint64_t>{15, 12, 13, 14}));
    ASSERT_TRUE(cache->findTileInIndex(12, 50)); // a lookup counts as a use
    add(*cache, 16, 60);
    EXPECT_EQ(keys(*cache), (std::vector<std::uint64_t>{15, 12, 16, 14}));
    // Too large for a place: not stored.
    const std::string big(kTileCacheTileBytes + 1, 'x');
    cache->addTileToCache(17, big.data(), kTileCacheTileBytes + 1, 70);
    EXPECT_EQ(keys(*cache), (std::vector<std::uint64_t>{15, 12, 16, 14}));
    cache->invalidateTiles();
    EXPECT_EQ(keys(*cache), (std::vector<std::uint64_t>{0, 0, 0, 0}));
}

TEST_F(TileCacheTest, StoringFewerLogosEmptiesTheRest) {
    auto cache = makeCache();
    ASSERT_TRUE(cache->open(path_.c_str()));
    const std::uint8_t bytes[kTileCacheLogoBytes] = {1, 2, 3, 4};
    std::vector<map::TileCacheLogo> logos;
    for (std::uint32_t i = 0; i < kTileCacheLogos; ++i) {
        logos.push_back({bytes, 4 + i, i | (20u << 16)});
    }
    ASSERT_TRUE(cache->storeLogos(logos.data(), kTileCacheLogos));
    ASSERT_TRUE(cache->storeLogos(logos.data(), 3));
    for (std::uint32_t i = 0; i < kTileCacheLogos; ++i) {
        map::TileCacheLogoEntry entry{};
        ASSERT_TRUE(cache->logoEntry(i, &entry));
        EXPECT_EQ(entry.key, i < 3 ? (i | (20u << 16)) : 0u) << i;
        EXPECT_EQ(entry.sizeInBytes, i < 3 ? 4 + i : 0u) << i;
        EXPECT_EQ(entry.dataOffset, 20 + 1236 + 12 * kTileCacheLogos + i * kTileCacheLogoBytes) << i;
    }
    EXPECT_FALSE(cache->storeLogos(logos.data(), kTileCacheLogos + 1));
}

TEST_F(TileCacheTest, AFullJobRingRefusesTheNextLookup) {
    auto cache = makeCache();
    ASSERT_TRUE(cache->open(path_.c_str()));
    add(*cache, 11, 10);
    delivered_.hold = true;
    ASSERT_TRUE(cache->findTileInIndex(11, 10));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        std::lock_guard lock(delivered_.mutex);
        return delivered_.holding;
    }));
    for (std::uint32_t i = 0; i < map::kTileCacheJobRingSize - 1; ++i) {
        ASSERT_TRUE(cache->findTileInIndex(11, 10)) << i;
    }
    EXPECT_EQ(cache->pendingJobs(), map::kTileCacheJobRingSize - 1);
    EXPECT_TRUE(cache->findTileInIndex(11, 10));
    EXPECT_FALSE(cache->findTileInIndex(11, 10));
    delivered_.release();
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return delivered_.count() == map::kTileCacheJobRingSize + 1; }));
}

TEST_F(TileCacheTest, ATileReplacedBeforeTheWorkerReachesItIsNotHandedOut) {
    auto cache = makeCache();
    ASSERT_TRUE(cache->open(path_.c_str()));
    for (std::uint64_t key = 11; key <= 14; ++key) {
        add(*cache, key, 10);
    }
    delivered_.hold = true;
    ASSERT_TRUE(cache->findTileInIndex(14, 20));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        std::lock_guard lock(delivered_.mutex);
        return delivered_.holding;
    }));
    ASSERT_TRUE(cache->findTileInIndex(11, 20));
    ASSERT_TRUE(cache->findTileInIndex(12, 30));
    ASSERT_TRUE(cache->findTileInIndex(13, 30));
    // 11 and 14 share the oldest use; 11 comes first in the index, so tile 21 takes its place.
    add(*cache, 21, 40, 24);
    delivered_.release();
    ASSERT_TRUE(testing_support::waitUntil([&] { return cache->pendingJobs() == 0; }));
    cache.reset();
    std::map<std::uint64_t, std::string> seen(delivered_.tiles.begin(), delivered_.tiles.end());
    EXPECT_EQ(seen.count(11), 0u) << "tile 11's place was overwritten by tile 21 before delivery";
    for (const auto& [key, bytes] : delivered_.tiles) {
        EXPECT_EQ(bytes, tileCacheBytes(key, 40)) << key;
    }
}

TEST_F(TileCacheTest, DamagedEntriesAreRepairedWhenOpened) {
    {
        auto cache = makeCache();
        ASSERT_TRUE(cache->open(path_.c_str()));
        add(*cache, 11, 10);
        add(*cache, 12, 10);
    }
    {
        std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
        const std::uint64_t indexOffset = 20 + 1236 + kTileCacheLogos * (12 + kTileCacheLogoBytes);
        const std::uint32_t farAway = 0x7FFFFFF0;
        const std::uint32_t tooLarge = kTileCacheTileBytes + 1;
        file.seekp(static_cast<std::streamoff>(indexOffset + 16)); // entry 0: dataOffset
        file.write(reinterpret_cast<const char*>(&farAway), 4);
        file.seekp(static_cast<std::streamoff>(indexOffset + 24 + 20)); // entry 1: sizeInBytes
        file.write(reinterpret_cast<const char*>(&tooLarge), 4);
        const std::uint32_t logoTooLarge = kTileCacheLogoBytes + 1;
        file.seekp(20 + 1236 + 4); // logo 0: sizeInBytes
        file.write(reinterpret_cast<const char*>(&logoTooLarge), 4);
    }
    auto cache = makeCache();
    ASSERT_TRUE(cache->open(path_.c_str()));
    map::TileCacheIndexEntry entry{};
    ASSERT_TRUE(cache->indexEntry(0, &entry));
    EXPECT_EQ(entry.dataOffset,
              20 + 1236 + kTileCacheLogos * (12 + kTileCacheLogoBytes) + 24 * kTileCacheTiles);
    EXPECT_EQ(keys(*cache), (std::vector<std::uint64_t>{11, 0, 0, 0}));
    map::TileCacheLogoEntry logo{};
    ASSERT_TRUE(cache->logoEntry(0, &logo));
    EXPECT_EQ(logo.sizeInBytes, 0u);
    ASSERT_TRUE(cache->findTileInIndex(11, 20));
    ASSERT_TRUE(testing_support::waitUntil([&] { return delivered_.count() == 1; }));
    EXPECT_EQ(delivered_.tiles[0].second, tileCacheBytes(11, 40));
}

TEST_F(TileCacheTest, TooLittleDiskSpaceFailsWithoutAFile) {
    auto cache = makeCache();
    io_.freeSpace = static_cast<std::int64_t>(cache->fileSize()) - 1;
    EXPECT_FALSE(cache->open(path_.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path_));
    io_.freeSpace = -1;
    EXPECT_FALSE(cache->open(path_.c_str()));
    // The file needs exactly its own size.
    io_.freeSpace = static_cast<std::int64_t>(cache->fileSize());
    EXPECT_TRUE(cache->open(path_.c_str()));
    // A folder that does not exist cannot hold the file.
    auto other = makeCache();
    EXPECT_FALSE(other->open((folder_ / "missing/tiledataprovider.cache").c_str()));
}

TEST_F(TileCacheTest, AFileReopenedAfterTheWriterWasKilledHoldsOnlyWholeTiles) {
    {
        auto cache = makeCache();
        ASSERT_TRUE(cache->open(path_.c_str()));
    }
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(progress[0]);
        map::TileCache writer(nullptr, &io_, kTileCacheTiles, kTileCacheTileBytes, kTileCacheLogos,
                              kTileCacheLogoBytes);
        if (!writer.open(path_.c_str())) {
            ::_exit(1);
        }
        for (std::uint64_t key = 1;; ++key) {
            const std::uint32_t size = 1 + static_cast<std::uint32_t>(key % kTileCacheTileBytes);
            const std::string bytes = tileCacheBytes(key, size);
            writer.addTileToCache(key, bytes.data(), size, static_cast<std::uint32_t>(key));
            if (key == 100) {
                const char ready = 1;
                (void)!::write(progress[1], &ready, 1);
            }
        }
    }
    ::close(progress[1]);
    char ready = 0;
    ASSERT_EQ(::read(progress[0], &ready, 1), 1);
    ::close(progress[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto cache = makeCache();
    ASSERT_TRUE(cache->open(path_.c_str()));
    std::uint32_t whole = 0;
    for (std::uint32_t i = 0; i < kTileCacheTiles; ++i) {
        map::TileCacheIndexEntry entry{};
        ASSERT_TRUE(cache->indexEntry(i, &entry));
        if (entry.sizeInBytes == 0) {
            continue;
        }
        ++whole;
        EXPECT_EQ(entry.sizeInBytes, 1 + entry.key % kTileCacheTileBytes);
        ASSERT_TRUE(cache->findTileInIndex(entry.key, entry.lastUse));
    }
    EXPECT_GE(whole, kTileCacheTiles - 1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return delivered_.count() == whole; }));
    for (const auto& [key, bytes] : delivered_.tiles) {
        EXPECT_EQ(bytes, tileCacheBytes(key, 1 + static_cast<std::uint32_t>(key % kTileCacheTileBytes)))
            << key;
    }
}

} // namespace
