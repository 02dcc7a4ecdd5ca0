#include "map/tile_cache.h"

#include "io/io_manager.h"
#include "sys/log.h"
#include "utils/assert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace map {

namespace {

constexpr std::uint32_t kTileCacheHeaderBytes = 20;
constexpr std::uint32_t kTileCacheLogoEntryBytes = sizeof(TileCacheLogoEntry);
constexpr std::uint32_t kTileCacheIndexEntryBytes = sizeof(TileCacheIndexEntry);

struct TileCacheHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t maxTiles;
    std::uint32_t maxTileBytes;
    std::int32_t maxTileAge;
};
static_assert(sizeof(TileCacheHeader) == kTileCacheHeaderBytes);

// The folder portion of a path ("." for a bare name).
std::string tileCacheFolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        return ".";
    }
    if (slash == path) {
        return "/";
    }
    return std::string(path, static_cast<std::size_t>(slash - path));
}

void tileCacheWarn(const char* message, unsigned long long value, const char* detail) {
    char text[256];
    const int length = std::snprintf(text, sizeof text, "TileCache: %s (%llu, %s)", message, value, detail);
    if (length > 0) {
        sys::logger().log(sys::LogLevel::Warning, text,
                          static_cast<std::uint64_t>(length) < sizeof text
                              ? static_cast<std::uint64_t>(length)
                              : sizeof text - 1);
    }
}

std::uint64_t tileCacheExistingSize(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

} // namespace

TileCache::TileCache(utils::IHeap* heap, io::IOManager* ioManager, std::uint32_t maxTiles,
                     std::uint32_t maxTileBytes, std::uint32_t maxLogos, std::uint32_t maxLogoBytes)
    : heap_(heap ? heap : utils::defaultHeap()), ioManager_(ioManager), maxTiles_(maxTiles),
      maxTileBytes_(maxTileBytes), maxLogos_(maxLogos), maxLogoBytes_(maxLogoBytes) {
    logoTableOffset_ = kTileCacheHeaderBytes + kTileCacheAttributionBytes;
    logoDataOffset_ = logoTableOffset_ + std::uint64_t{kTileCacheLogoEntryBytes} * maxLogos_;
    indexOffset_ = logoDataOffset_ + std::uint64_t{maxLogoBytes_} * maxLogos_;
    tileDataOffset_ = indexOffset_ + std::uint64_t{kTileCacheIndexEntryBytes} * maxTiles_;
    // Offsets in the file are 32 bits wide.
    KV_CHECK(fileSize() <= 0xFFFFFFFFull);
    jobs_ = static_cast<Job*>(heap_->allocate(sizeof(Job) * kTileCacheJobRingSize, alignof(Job)));
    KV_CHECK(jobs_ != nullptr);
    workerBuffer_ = static_cast<std::uint8_t*>(heap_->allocate(maxTileBytes_ > 0 ? maxTileBytes_ : 1, 16));
    KV_CHECK(workerBuffer_ != nullptr);
    worker_ = sys::createThread("TileCache", &TileCache::workerMain, this);
}

TileCache::~TileCache() {
    running_.store(false, std::memory_order_release);
    wake_.signal();
    sys::destroyThread(worker_);
    closeFile();
    heap_->dealloc(workerBuffer_);
    heap_->dealloc(jobs_);
}

void TileCache::setTileLoadedCallback(TileLoadedCallback callback, void* user) {
    sys::ScopedLock lock(jobMutex_);
    tileLoaded_ = callback;
    tileLoadedUser_ = user;
}

void TileCache::setAttributionLoadedCallback(AttributionLoadedCallback callback, void* user) {
    attributionLoaded_ = callback;
    attributionLoadedUser_ = user;
}

std::uint64_t TileCache::fileSize() const {
    return tileDataOffset_ + std::uint64_t{maxTileBytes_} * maxTiles_;
}

// Index entries are copied in and out: with small logo places the index need not be 8-byte aligned.
TileCacheIndexEntry TileCache::readIndex(std::uint32_t i) const {
    TileCacheIndexEntry entry;
    std::memcpy(&entry, base_ + indexOffset_ + std::uint64_t{i} * kTileCacheIndexEntryBytes, sizeof entry);
    return entry;
}

// The size is the entry's mark of being whole: it is cleared before the other fields change and set last,
// each on its own, so a process killed during the copy never leaves a size beside another entry's key.
void TileCache::writeIndex(std::uint32_t i, const TileCacheIndexEntry& entry) {
    std::uint8_t* const target = base_ + indexOffset_ + std::uint64_t{i} * kTileCacheIndexEntryBytes;
    constexpr std::size_t kSizeOffset = offsetof(TileCacheIndexEntry, sizeInBytes);
    const std::uint32_t empty = 0;
    std::memcpy(target + kSizeOffset, &empty, sizeof empty);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(target, &entry, kSizeOffset);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(target + kSizeOffset, &entry.sizeInBytes, sizeof entry.sizeInBytes);
}

std::uint32_t TileCache::findIndex(std::uint64_t key) const {
    for (std::uint32_t i = 0; i < maxTiles_; ++i) {
        const TileCacheIndexEntry entry = readIndex(i);
        if (entry.key == key && entry.sizeInBytes != 0) {
            return i;
        }
    }
    return maxTiles_;
}

TileCacheLogoEntry* TileCache::logoTable() const {
    return reinterpret_cast<TileCacheLogoEntry*>(base_ + logoTableOffset_);
}

std::uint32_t TileCache::tileDataOffset(std::uint32_t i) const {
    return static_cast<std::uint32_t>(tileDataOffset_ + std::uint64_t{i} * maxTileBytes_);
}

std::uint32_t TileCache::logoDataOffset(std::uint32_t i) const {
    return static_cast<std::uint32_t>(logoDataOffset_ + std::uint64_t{i} * maxLogoBytes_);
}

bool TileCache::open(const char* path) {
    if (isOpen() || path == nullptr) {
        return false;
    }
    const std::uint64_t size = fileSize();
    bool fresh = false;
    int fd = -1;
    if (tileCacheExistingSize(path) == size) {
        fd = ::open(path, O_RDWR | O_CLOEXEC);
    } else {
        // The file takes exactly its size, reserved at once so that a full disk fails here and never
        // while a tile is written through the mapping.
        const std::int64_t freeSpace =
            ioManager_ ? ioManager_->freeDiskSpace(tileCacheFolderOf(path).c_str()) : -1;
        if (freeSpace < 0 || static_cast<std::uint64_t>(freeSpace) < size) {
            tileCacheWarn("not enough disk space for the file", static_cast<unsigned long long>(size),
                          "bytes");
            return false;
        }
        fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
            if (reserved != 0) {
                tileCacheWarn("the file cannot be reserved", static_cast<unsigned long long>(size),
                              std::strerror(reserved));
                ::close(fd);
                ::unlink(path);
                return false;
            }
        }
        fresh = true;
    }
    if (fd < 0) {
        return false;
    }
    io::MappingRecord record;
    const int failed = io::mapOpenFile(&record, fd, 0, size, io::kMapAccessRead | io::kMapAccessWrite);
    ::close(fd);
    if (failed != 0) {
        return false;
    }
    base_ = record.data;
    viewBase_ = record.viewBase;
    mappedLength_ = record.viewLength;
    fileDescriptor_ = record.fileDescriptor;

    const auto* header = reinterpret_cast<const TileCacheHeader*>(base_);
    if (fresh || header->magic != kTileCacheMagic || header->version != kTileCacheVersion ||
        header->maxTiles != maxTiles_ || header->maxTileBytes != maxTileBytes_) {
        if (!fresh) {
            std::memset(base_, 0, size);
        }
        resetFile();
        return true;
    }
    maxTileAge_.store(header->maxTileAge, std::memory_order_relaxed);
    repairEntries();
    if (attributionLoaded_ != nullptr) {
        attributionLoaded_(attributionLoadedUser_, base_ + kTileCacheAttributionOffset, logoTable(), base_);
    }
    return true;
}

void TileCache::resetFile() {
    auto* header = reinterpret_cast<TileCacheHeader*>(base_);
    *header = {kTileCacheMagic, kTileCacheVersion, maxTiles_, maxTileBytes_,
               maxTileAge_.load(std::memory_order_relaxed)};
    for (std::uint32_t i = 0; i < maxTiles_; ++i) {
        writeIndex(i, {0, 0, 0, tileDataOffset(i), 0});
    }
    TileCacheLogoEntry* logos = logoTable();
    for (std::uint32_t i = 0; i < maxLogos_; ++i) {
        logos[i] = {0, 0, logoDataOffset(i)};
    }
}

// A file written by another build or damaged on disk must not point reads outside an entry's place: the
// fixed places are written again and an entry claiming more bytes than its place holds is emptied.
void TileCache::repairEntries() {
    for (std::uint32_t i = 0; i < maxTiles_; ++i) {
        TileCacheIndexEntry entry = readIndex(i);
        entry.dataOffset = tileDataOffset(i);
        if (entry.sizeInBytes > maxTileBytes_ || entry.sizeInBytes == 0) {
            entry = {0, 0, 0, tileDataOffset(i), 0};
        }
        writeIndex(i, entry);
    }
    TileCacheLogoEntry* logos = logoTable();
    for (std::uint32_t i = 0; i < maxLogos_; ++i) {
        logos[i].dataOffset = logoDataOffset(i);
        if (logos[i].sizeInBytes > maxLogoBytes_) {
            logos[i] = {0, 0, logoDataOffset(i)};
        }
    }
}

void TileCache::closeFile() {
    if (base_ == nullptr) {
        return;
    }
    io::MappingRecord record;
    record.fileDescriptor = fileDescriptor_;
    record.viewBase = viewBase_;
    record.data = base_;
    record.viewLength = mappedLength_;
    io::closeMapping(&record);
    base_ = nullptr;
}

bool TileCache::findTileInIndex(std::uint64_t key, std::uint32_t now) {
    if (!isOpen()) {
        return false;
    }
    Job job{};
    {
        sys::ScopedLock lock(tileMutex_);
        const std::uint32_t found = findIndex(key);
        if (found == maxTiles_) {
            return false;
        }
        TileCacheIndexEntry entry = readIndex(found);
        const std::int32_t maxAge = maxTileAge_.load(std::memory_order_relaxed);
        if (entry.created != 0 && maxAge != -1 && now - entry.created >= static_cast<std::uint32_t>(maxAge)) {
            writeIndex(found, {0, 0, 0, entry.dataOffset, 0});
            return false;
        }
        entry.lastUse = now;
        writeIndex(found, entry);
        job.entry = entry;
    }
    sys::ScopedLock lock(jobMutex_);
    if (jobWriteCount_ - jobReadCount_ >= kTileCacheJobRingSize) {
        return false;
    }
    jobs_[jobWriteCount_ % kTileCacheJobRingSize] = job;
    ++jobWriteCount_;
    wake_.signal();
    return true;
}

void TileCache::addTileToCache(std::uint64_t key, const void* data, std::uint32_t size, std::uint32_t now) {
    if (!isOpen() || size == 0 || size > maxTileBytes_) {
        return;
    }
    sys::ScopedLock lock(tileMutex_);
    std::uint32_t target = findIndex(key);
    if (target == maxTiles_) {
        target = 0;
        std::uint32_t oldest = readIndex(0).lastUse;
        for (std::uint32_t i = 1; i < maxTiles_; ++i) {
            const std::uint32_t lastUse = readIndex(i).lastUse;
            if (lastUse < oldest) {
                target = i;
                oldest = lastUse;
            }
        }
    }
    // The entry reads as empty while its bytes change, so a process killed half-way leaves no entry
    // pointing at half a tile.
    const std::uint32_t place = tileDataOffset(target);
    writeIndex(target, {0, 0, 0, place, 0});
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(base_ + place, data, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writeIndex(target, {key, now, now, place, size});
}

void TileCache::invalidateTiles() {
    if (!isOpen()) {
        return;
    }
    sys::ScopedLock lock(tileMutex_);
    for (std::uint32_t i = 0; i < maxTiles_; ++i) {
        writeIndex(i, {0, 0, 0, tileDataOffset(i), 0});
    }
}

void TileCache::removeTile(std::uint64_t key) {
    if (!isOpen()) {
        return;
    }
    sys::ScopedLock lock(tileMutex_);
    const std::uint32_t found = findIndex(key);
    if (found != maxTiles_) {
        writeIndex(found, {0, 0, 0, tileDataOffset(found), 0});
    }
}

void TileCache::setMaxTileAge(std::int32_t seconds) {
    maxTileAge_.store(seconds, std::memory_order_relaxed);
    if (isOpen()) {
        sys::ScopedLock lock(tileMutex_);
        reinterpret_cast<TileCacheHeader*>(base_)->maxTileAge = seconds;
    }
}

void TileCache::storeAttribution(const void* attribution) {
    if (!isOpen() || attribution == nullptr) {
        return;
    }
    sys::ScopedLock lock(logoMutex_);
    std::memcpy(base_ + kTileCacheAttributionOffset, attribution, kTileCacheAttributionBytes);
}

bool TileCache::storeLogos(const TileCacheLogo* logos, std::uint32_t count) {
    if (!isOpen()) {
        return false;
    }
    sys::ScopedLock lock(logoMutex_);
    const auto* header = reinterpret_cast<const TileCacheHeader*>(base_);
    if (count > maxLogos_ || header->magic != kTileCacheMagic || header->maxTileBytes != maxTileBytes_) {
        return false;
    }
    TileCacheLogoEntry* table = logoTable();
    const std::uint32_t lastPlace = logoDataOffset(maxLogos_ - 1);
    for (std::uint32_t i = 0; i < maxLogos_; ++i) {
        TileCacheLogoEntry& entry = table[i];
        if (i >= count) {
            entry.key = 0;
            entry.sizeInBytes = 0;
            continue;
        }
        KV_CHECK_MSG(logos[i].sizeInBytes <= maxLogoBytes_,
                     "logos[i].sizeInBytes <= maxLogoDataSizeInBytes_");
        KV_CHECK_MSG(entry.dataOffset <= lastPlace, "entry.logoDataOffset <= maxLogoDataOffset");
        entry.key = logos[i].key;
        entry.sizeInBytes = static_cast<std::uint32_t>(logos[i].sizeInBytes);
        if (logos[i].sizeInBytes != 0) {
            std::memcpy(base_ + entry.dataOffset, logos[i].data, logos[i].sizeInBytes);
        }
    }
    return true;
}

bool TileCache::indexEntry(std::uint32_t i, TileCacheIndexEntry* out) {
    if (!isOpen() || i >= maxTiles_) {
        return false;
    }
    sys::ScopedLock lock(tileMutex_);
    *out = readIndex(i);
    return true;
}

bool TileCache::logoEntry(std::uint32_t i, TileCacheLogoEntry* out) {
    if (!isOpen() || i >= maxLogos_) {
        return false;
    }
    sys::ScopedLock lock(logoMutex_);
    *out = logoTable()[i];
    return true;
}

std::uint32_t TileCache::pendingJobs() {
    sys::ScopedLock lock(jobMutex_);
    return jobWriteCount_ - jobReadCount_;
}

void TileCache::workerMain(void* self) {
    static_cast<TileCache*>(self)->runWorker();
}

bool TileCache::takeJob(Job* job) {
    sys::ScopedLock lock(jobMutex_);
    if (jobWriteCount_ == jobReadCount_) {
        return false;
    }
    *job = jobs_[jobReadCount_ % kTileCacheJobRingSize];
    ++jobReadCount_;
    return true;
}

void TileCache::runWorker() {
    while (running_.load(std::memory_order_acquire)) {
        Job job{};
        if (!takeJob(&job)) {
            wake_.wait();
            continue;
        }
        if (job.skip == 0) {
            deliver(job);
        }
    }
}

// The tile is copied under the index lock and only handed out when its entry still holds the same tile:
// a store into the same place may have replaced it since the job was queued.
void TileCache::deliver(const Job& job) {
    std::uint32_t size = 0;
    {
        sys::ScopedLock lock(tileMutex_);
        const std::uint64_t place = job.entry.dataOffset;
        if (place < tileDataOffset_ || (place - tileDataOffset_) % maxTileBytes_ != 0) {
            return;
        }
        const auto slot = static_cast<std::uint32_t>((place - tileDataOffset_) / maxTileBytes_);
        if (slot >= maxTiles_) {
            return;
        }
        const TileCacheIndexEntry entry = readIndex(slot);
        if (entry.key != job.entry.key || entry.sizeInBytes == 0 || entry.sizeInBytes > maxTileBytes_) {
            return;
        }
        size = entry.sizeInBytes;
        std::memcpy(workerBuffer_, base_ + place, size);
    }
    TileLoadedCallback callback = nullptr;
    void* user = nullptr;
    {
        sys::ScopedLock lock(jobMutex_);
        callback = tileLoaded_;
        user = tileLoadedUser_;
    }
    if (callback != nullptr) {
        callback(user, job.entry.key, workerBuffer_, size);
    }
}

} // namespace map
