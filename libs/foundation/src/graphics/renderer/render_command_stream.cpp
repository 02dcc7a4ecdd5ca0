#include "gfx/render_command_stream.h"

#include "utils/assert.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <cstring>

namespace gfx {
namespace {

constexpr std::uint32_t kFirstEntryCapacity = 16;

void plot(const char* name, double value) {
    utils::profilerPlot(value, utils::profilerDynamicString("%s", name));
}

} // namespace

RenderCommandStreamAllocator::RenderCommandStreamAllocator(utils::IHeap* heap, std::uint32_t blockSize,
                                                           std::uint32_t blockCount)
    : heap_(heap != nullptr ? heap : utils::defaultHeap()), blockSize_(blockSize), blockCount_(blockCount) {
    KV_CHECK(blockSize_ > kCommandStreamTerminatorBytes);
    poolBytes_ = std::uint64_t(blockSize_) * blockCount_;
    if (poolBytes_ != 0) {
        poolMemory_ = heap_->allocate(poolBytes_, kCommandStreamBlockAlignment);
    }
    // Without pool memory every block comes from the parent heap.
    if (poolMemory_ != nullptr) {
        tlsf_ = tlsf_create_with_pool(poolMemory_, poolBytes_);
    }
    // Without room for the list, overflow blocks simply go back to the parent heap.
    if (blockCount_ != 0) {
        spares_ = static_cast<Entry*>(heap_->allocate(sizeof(Entry) * blockCount_, alignof(Entry)));
    }
}

RenderCommandStreamAllocator::~RenderCommandStreamAllocator() {
    reset();
    if (poolMemory_ != nullptr) {
        heap_->dealloc(poolMemory_);
    }
    if (entries_ != nullptr) {
        heap_->dealloc(entries_);
    }
    if (spares_ != nullptr) {
        heap_->dealloc(spares_);
    }
}

bool RenderCommandStreamAllocator::isPoolBlock(const void* block) const {
    const auto* p = static_cast<const std::uint8_t*>(block);
    const auto* begin = static_cast<const std::uint8_t*>(poolMemory_);
    return poolMemory_ != nullptr && p >= begin && p < begin + poolBytes_;
}

std::uint32_t RenderCommandStreamAllocator::liveBlockCount() {
    sys::ScopedLock lock(mutex_);
    return entryCount_;
}

std::uint32_t RenderCommandStreamAllocator::spareBlockCount() {
    sys::ScopedLock lock(mutex_);
    return spareCount_;
}

std::uint64_t RenderCommandStreamAllocator::spareBytes() {
    sys::ScopedLock lock(mutex_);
    return spareBytes_;
}

// The smallest kept block of at least `*size` bytes, with `*size` set to its length; one more than twice as
// large stays for a larger stream.
void* RenderCommandStreamAllocator::takeSpare(std::uint64_t* size) {
    std::uint32_t best = spareCount_;
    for (std::uint32_t i = 0; i < spareCount_; ++i) {
        const std::uint64_t bytes = spares_[i].bytes;
        if (bytes >= *size && bytes / 2 <= *size && (best == spareCount_ || bytes < spares_[best].bytes)) {
            best = i;
        }
    }
    if (best == spareCount_) {
        return nullptr;
    }
    void* block = spares_[best].block;
    *size = spares_[best].bytes;
    removeSpare(best);
    return block;
}

// Keeps a freed overflow block, giving the oldest kept ones back to make room; the kept bytes never exceed
// the pool's size.
void RenderCommandStreamAllocator::keepSpare(void* block, std::uint64_t bytes) {
    if (spares_ == nullptr || bytes > poolBytes_) {
        heap_->dealloc(block);
        return;
    }
    while (spareCount_ != 0 && (spareBytes_ + bytes > poolBytes_ || spareCount_ == blockCount_)) {
        heap_->dealloc(spares_[0].block);
        removeSpare(0);
    }
    spares_[spareCount_++] = {block, nullptr, bytes};
    spareBytes_ += bytes;
}

void RenderCommandStreamAllocator::removeSpare(std::uint32_t index) {
    spareBytes_ -= spares_[index].bytes;
    std::memmove(spares_ + index, spares_ + index + 1, sizeof(Entry) * (spareCount_ - index - 1));
    --spareCount_;
}

void RenderCommandStreamAllocator::dropSpares() {
    for (std::uint32_t i = 0; i < spareCount_; ++i) {
        heap_->dealloc(spares_[i].block);
    }
    spareCount_ = 0;
    spareBytes_ = 0;
}

void* RenderCommandStreamAllocator::allocateBlock(const void* tag, std::uint32_t count) {
    KV_PROFILE_ZONE("gfx::RenderCommandStreamAllocator::allocateBlock");
    std::uint64_t size = std::uint64_t(count) * blockSize_;
    if (size == 0) {
        return nullptr;
    }
    void* block = nullptr;
    {
        sys::ScopedLock lock(mutex_);
        if (tlsf_ != nullptr) {
            block = tlsf_allocate_aligned(tlsf_, kCommandStreamBlockAlignment, size);
        }
        if (block == nullptr) {
            block = takeSpare(&size);
        }
    }
    if (block == nullptr) {
        block = heap_->allocate(size, kCommandStreamBlockAlignment);
        if (block == nullptr) {
            return nullptr;
        }
    }
    sys::ScopedLock lock(mutex_);
    if (!appendEntry(block, tag, size)) {
        releaseEntry({block, tag, size});
        return nullptr;
    }
    plotCounts();
    return block;
}

bool RenderCommandStreamAllocator::appendEntry(void* block, const void* tag, std::uint64_t bytes) {
    if (entryCount_ == entryCapacity_) {
        const std::uint32_t capacity = entryCapacity_ == 0 ? kFirstEntryCapacity : entryCapacity_ * 2;
        auto* grown = static_cast<Entry*>(heap_->allocate(sizeof(Entry) * capacity, 8));
        if (grown == nullptr) {
            return false;
        }
        if (entries_ != nullptr) {
            std::memcpy(grown, entries_, sizeof(Entry) * entryCount_);
            heap_->dealloc(entries_);
        }
        entries_ = grown;
        entryCapacity_ = capacity;
    }
    entries_[entryCount_++] = {block, tag, bytes};
    return true;
}

void RenderCommandStreamAllocator::releaseEntry(const Entry& entry) {
    if (isPoolBlock(entry.block)) {
        tlsf_release(tlsf_, entry.block);
    } else {
        keepSpare(entry.block, entry.bytes);
    }
}

void RenderCommandStreamAllocator::freeBlocksWithTag(const void* tag) {
    KV_PROFILE_ZONE("gfx::RenderCommandStreamAllocator::freeBlocksWithTag");
    sys::ScopedLock lock(mutex_);
    std::uint32_t i = 0;
    while (i < entryCount_) {
        if (entries_[i].tag == tag) {
            releaseEntry(entries_[i]);
            entries_[i] = entries_[--entryCount_];
        } else {
            ++i;
        }
    }
    plotCounts();
}

void RenderCommandStreamAllocator::reset() {
    KV_PROFILE_ZONE("gfx::RenderCommandStreamAllocator::reset");
    sys::ScopedLock lock(mutex_);
    for (std::uint32_t i = 0; i < entryCount_; ++i) {
        if (!isPoolBlock(entries_[i].block)) {
            heap_->dealloc(entries_[i].block);
        }
    }
    entryCount_ = 0;
    dropSpares();
    if (poolMemory_ != nullptr) {
        tlsf_ = tlsf_create_with_pool(poolMemory_, poolBytes_);
    }
    plotCounts();
}

void RenderCommandStreamAllocator::plotCounts() const {
    plot("rs/Command Stream Allocator/Total Block Count", entryCount_);
    plot("rs/Command Stream Allocator/Total Memory", double(entryCount_) * blockSize_);
}

RenderCommandHeader* RenderCommandStreamBuffer::appendCommand(std::int32_t type, std::uint32_t size,
                                                              std::uint32_t alignment) {
    KV_PROFILE_ZONE("gfx::RenderCommandStreamBuffer::appendCommand");
    KV_CHECK(alignment != 0 && (alignment & (alignment - 1)) == 0 &&
             alignment <= kCommandStreamBlockAlignment);
    std::uint64_t padding = 0;
    if (cursor_ != nullptr) {
        const auto address = reinterpret_cast<std::uintptr_t>(cursor_);
        padding = ((address + alignment - 1) & ~std::uintptr_t(alignment - 1)) - address;
    }
    std::uint64_t needed = sizeof(RenderCommandHeader) + std::uint64_t(size) + padding;
    if (cursor_ == nullptr || bytesLeft_ < needed) {
        const std::uint64_t blockSize = allocator_->blockSize();
        const std::uint64_t count = (needed + kCommandStreamTerminatorBytes + blockSize - 1) / blockSize;
        if (count > 0xFFFFFFFFu || count * blockSize > 0xFFFFFFFFu) {
            return nullptr; // the stream counts its bytes in 32 bits
        }
        auto* block =
            static_cast<std::uint8_t*>(allocator_->allocateBlock(tag_, static_cast<std::uint32_t>(count)));
        if (block == nullptr) {
            return nullptr;
        }
        if (cursor_ != nullptr) {
            auto* terminator = reinterpret_cast<RenderCommandHeader*>(cursor_);
            terminator->type = kCommandStreamBlockTerminator;
            terminator->size = sizeof(void*);
            std::memcpy(cursor_ + sizeof(RenderCommandHeader), &block, sizeof(void*));
            bytesWritten_ += kCommandStreamTerminatorBytes;
        }
        cursor_ = block;
        padding = 0;
        needed = sizeof(RenderCommandHeader) + std::uint64_t(size);
        bytesLeft_ = static_cast<std::uint32_t>(count * blockSize - kCommandStreamTerminatorBytes);
    }
    auto* header = reinterpret_cast<RenderCommandHeader*>(cursor_ + padding);
    header->type = type;
    header->size = size;
    bytesWritten_ += static_cast<std::uint32_t>(needed);
    cursor_ += needed;
    bytesLeft_ -= static_cast<std::uint32_t>(needed);
    return header;
}

void RenderCommandStreamBuffer::clear() {
    if (bytesWritten_ != 0) {
        KV_PROFILE_ZONE("gfx::RenderCommandStreamBuffer::clear");
        allocator_->freeBlocksWithTag(tag_);
    }
    bytesWritten_ = 0;
    bytesLeft_ = 0;
    cursor_ = nullptr;
    extra_ = 0;
}

} // namespace gfx
