#pragma once

// Command streams of render and resource contexts: chains of large blocks from a TLSF-managed pool that
// overflows to the parent heap. Each block is filed under its stream's tag, so a stream gives all of its
// blocks back in one call. Freed overflow blocks are kept, up to the pool's size, and handed out again
// before the parent heap is asked: streams that keep outgrowing the pool (large image uploads) reuse
// memory that is already mapped instead of mapping and faulting in fresh pages for every stream.
//
// Threads: the allocator may be used from any thread (its mutex "RenderCommandStreamAllocator" guards the
// pool and the block list); a stream belongs to one thread at a time, the one recording its context.

#include "gfx/tlsf.h"
#include "sys/mutex.h"
#include "utils/utils_fwd.h"

#include <cstdint>

namespace gfx {

// Command type of the record that ends a block; its 8-byte payload points at the next block.
inline constexpr std::int32_t kCommandStreamBlockTerminator = -1;
// Bytes at the end of every block kept free for the terminator record.
inline constexpr std::uint32_t kCommandStreamTerminatorBytes = 16;
inline constexpr std::uint32_t kCommandStreamBlockAlignment = 256;

class RenderCommandStreamAllocator {
public:
    RenderCommandStreamAllocator(utils::IHeap* heap, std::uint32_t blockSize, std::uint32_t blockCount);
    ~RenderCommandStreamAllocator();
    RenderCommandStreamAllocator(const RenderCommandStreamAllocator&) = delete;
    RenderCommandStreamAllocator& operator=(const RenderCommandStreamAllocator&) = delete;

    // count × blockSize bytes, 256-byte aligned; from the pool, else a kept overflow block, else from the
    // parent heap. Null only when the parent heap fails too.
    void* allocateBlock(const void* tag, std::uint32_t count);
    void freeBlocksWithTag(const void* tag);
    // Frees every block of every stream at once and gives kept overflow blocks back; only for teardown.
    void reset();

    std::uint32_t blockSize() const { return blockSize_; }
    std::uint32_t blockCount() const { return blockCount_; }
    // Blocks currently handed out (pool and overflow).
    std::uint32_t liveBlockCount();
    bool isPoolBlock(const void* block) const;
    // Overflow blocks kept for reuse, and their bytes.
    std::uint32_t spareBlockCount();
    std::uint64_t spareBytes();

private:
    struct Entry {
        void* block;
        const void* tag;
        std::uint64_t bytes;
    };
    void* takeSpare(std::uint64_t* size);
    void keepSpare(void* block, std::uint64_t bytes);
    void removeSpare(std::uint32_t index);
    void dropSpares();
    bool appendEntry(void* block, const void* tag, std::uint64_t bytes);
    void releaseEntry(const Entry& entry);
    void plotCounts() const;

    sys::Mutex mutex_{"RenderCommandStreamAllocator"};
    utils::IHeap* heap_;
    Entry* entries_ = nullptr;
    std::uint32_t entryCount_ = 0;
    std::uint32_t entryCapacity_ = 0;
    std::uint32_t blockSize_;
    std::uint32_t blockCount_;
    void* poolMemory_ = nullptr;
    std::uint64_t poolBytes_ = 0;
    tlsf_t tlsf_ = nullptr;
    // Oldest first; every spare holds at least one block, so the pool's block count bounds their number.
    Entry* spares_ = nullptr;
    std::uint32_t spareCount_ = 0;
    std::uint64_t spareBytes_ = 0;
};

// Layout of one command: an 8-byte header followed by its payload.
struct RenderCommandHeader {
    std::int32_t type;
    std::uint32_t size;
};

class RenderCommandStreamBuffer {
public:
    RenderCommandStreamBuffer(RenderCommandStreamAllocator* allocator, const void* tag)
        : allocator_(allocator), tag_(tag) {}
    ~RenderCommandStreamBuffer() { clear(); }
    RenderCommandStreamBuffer(const RenderCommandStreamBuffer&) = delete;
    RenderCommandStreamBuffer& operator=(const RenderCommandStreamBuffer&) = delete;

    // Reserves a command with `size` payload bytes whose header starts at a multiple of `alignment` (a power
    // of two, at most 256); the payload follows the 8 header bytes. Null when no memory could be had.
    RenderCommandHeader* appendCommand(std::int32_t type, std::uint32_t size, std::uint32_t alignment);
    void clear();

    std::uint32_t bytesWritten() const { return bytesWritten_; }
    std::uint32_t bytesLeft() const { return bytesLeft_; }
    const void* tag() const { return tag_; }

private:
    RenderCommandStreamAllocator* allocator_;
    const void* tag_;
    std::uint32_t bytesWritten_ = 0;
    std::uint32_t bytesLeft_ = 0;
    std::uint8_t* cursor_ = nullptr;
    std::uint32_t extra_ = 0;
};

} // namespace gfx
