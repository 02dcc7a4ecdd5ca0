#include "gfx/tlsf.h"

#include <bit>
#include <cstdio>

namespace gfx {
namespace {

constexpr std::size_t kAlignSize = TLSF_ALIGN_SIZE;
constexpr unsigned kSlIndexCountLog2 = 5;
constexpr unsigned kSlIndexCount = 1u << kSlIndexCountLog2;
constexpr unsigned kFlIndexShift = kSlIndexCountLog2 + 3; // log2 of the alignment
constexpr unsigned kFlIndexMax = 32;
constexpr unsigned kFlIndexCount = kFlIndexMax - kFlIndexShift + 1;
constexpr std::size_t kSmallBlockSize = std::size_t(1) << kFlIndexShift;

constexpr std::size_t kFreeBit = 1;
constexpr std::size_t kPrevFreeBit = 2;

// The previous-physical pointer of a block lives in the last word of the previous block, so only the size
// word counts as overhead of a used block.
struct BlockHeader {
    BlockHeader* prevPhys;
    std::size_t size;
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

constexpr std::size_t kHeaderOverhead = sizeof(std::size_t);
constexpr std::size_t kPayloadOffset = offsetof(BlockHeader, size) + sizeof(std::size_t);
constexpr std::size_t kBlockSizeMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
constexpr std::size_t kBlockSizeMax = std::size_t(1) << kFlIndexMax;
constexpr std::size_t kSplitRemainderMin = sizeof(BlockHeader);

struct Control {
    // nullBlock.prevPhys is never read by the algorithm; it records the pool's first block (or null when
    // the pool could not be added) so that the checker knows where to walk.
    BlockHeader nullBlock;
    std::uint32_t flBitmap;
    std::uint32_t slBitmap[kFlIndexCount];
    BlockHeader* blocks[kFlIndexCount][kSlIndexCount];
};

static_assert(sizeof(Control) == TLSF_CONTROL_SIZE);
static_assert(kBlockSizeMin == TLSF_BLOCK_SIZE_MIN);
static_assert(2 * kHeaderOverhead == TLSF_POOL_OVERHEAD);

std::size_t blockSize(const BlockHeader* b) {
    return b->size & ~(kFreeBit | kPrevFreeBit);
}
void setBlockSize(BlockHeader* b, std::size_t size) {
    b->size = size | (b->size & (kFreeBit | kPrevFreeBit));
}
bool isFree(const BlockHeader* b) {
    return (b->size & kFreeBit) != 0;
}
bool isPrevFree(const BlockHeader* b) {
    return (b->size & kPrevFreeBit) != 0;
}
void setFree(BlockHeader* b, bool on) {
    b->size = on ? (b->size | kFreeBit) : (b->size & ~kFreeBit);
}
void setPrevFree(BlockHeader* b, bool on) {
    b->size = on ? (b->size | kPrevFreeBit) : (b->size & ~kPrevFreeBit);
}

void* toPtr(BlockHeader* b) {
    return reinterpret_cast<char*>(b) + kPayloadOffset;
}
BlockHeader* fromPtr(void* p) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kPayloadOffset);
}
BlockHeader* offsetToBlock(void* p, std::ptrdiff_t offset) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) + offset);
}
BlockHeader* nextBlock(BlockHeader* b) {
    return offsetToBlock(toPtr(b), static_cast<std::ptrdiff_t>(blockSize(b) - kHeaderOverhead));
}

BlockHeader* linkNext(BlockHeader* b) {
    BlockHeader* next = nextBlock(b);
    next->prevPhys = b;
    return next;
}

void markAsFree(BlockHeader* b) {
    BlockHeader* next = linkNext(b);
    setPrevFree(next, true);
    setFree(b, true);
}

void markAsUsed(BlockHeader* b) {
    setPrevFree(nextBlock(b), false);
    setFree(b, false);
}

std::size_t tlsfAlignUp(std::size_t x, std::size_t align) {
    return (x + (align - 1)) & ~(align - 1);
}

unsigned fls(std::size_t x) {
    return static_cast<unsigned>(std::bit_width(x)) - 1;
}

void mappingInsert(std::size_t size, unsigned* fl, unsigned* sl) {
    if (size < kSmallBlockSize) {
        *fl = 0;
        *sl = static_cast<unsigned>(size / (kSmallBlockSize / kSlIndexCount));
        return;
    }
    const unsigned f = fls(size);
    *sl = static_cast<unsigned>(size >> (f - kSlIndexCountLog2)) ^ kSlIndexCount;
    *fl = f - (kFlIndexShift - 1);
}

// Rounds the request up to the next list boundary so that every block of the chosen list fits.
void mappingSearch(std::size_t size, unsigned* fl, unsigned* sl) {
    if (size >= kSmallBlockSize) {
        size += (std::size_t(1) << (fls(size) - kSlIndexCountLog2)) - 1;
    }
    mappingInsert(size, fl, sl);
}

void removeFreeBlock(Control* c, BlockHeader* b, unsigned fl, unsigned sl) {
    BlockHeader* prev = b->prevFree;
    BlockHeader* next = b->nextFree;
    next->prevFree = prev;
    prev->nextFree = next;
    if (c->blocks[fl][sl] == b) {
        c->blocks[fl][sl] = next;
        if (next == &c->nullBlock) {
            c->slBitmap[fl] &= ~(1u << sl);
            if (c->slBitmap[fl] == 0) {
                c->flBitmap &= ~(1u << fl);
            }
        }
    }
}

void insertFreeBlock(Control* c, BlockHeader* b, unsigned fl, unsigned sl) {
    BlockHeader* current = c->blocks[fl][sl];
    b->nextFree = current;
    b->prevFree = &c->nullBlock;
    current->prevFree = b;
    c->blocks[fl][sl] = b;
    c->flBitmap |= 1u << fl;
    c->slBitmap[fl] |= 1u << sl;
}

void blockRemove(Control* c, BlockHeader* b) {
    unsigned fl = 0;
    unsigned sl = 0;
    mappingInsert(blockSize(b), &fl, &sl);
    removeFreeBlock(c, b, fl, sl);
}

void blockInsert(Control* c, BlockHeader* b) {
    unsigned fl = 0;
    unsigned sl = 0;
    mappingInsert(blockSize(b), &fl, &sl);
    insertFreeBlock(c, b, fl, sl);
}

bool canSplit(const BlockHeader* b, std::size_t size) {
    return blockSize(b) >= kSplitRemainderMin + size;
}

BlockHeader* split(BlockHeader* b, std::size_t size) {
    BlockHeader* remaining = offsetToBlock(toPtr(b), static_cast<std::ptrdiff_t>(size - kHeaderOverhead));
    const std::size_t remainSize = blockSize(b) - (size + kHeaderOverhead);
    remaining->size = 0;
    setBlockSize(remaining, remainSize);
    setBlockSize(b, size);
    markAsFree(remaining);
    return remaining;
}

BlockHeader* absorb(BlockHeader* prev, BlockHeader* b) {
    setBlockSize(prev, blockSize(prev) + blockSize(b) + kHeaderOverhead);
    linkNext(prev);
    return prev;
}

BlockHeader* mergePrev(Control* c, BlockHeader* b) {
    if (isPrevFree(b)) {
        BlockHeader* prev = b->prevPhys;
        blockRemove(c, prev);
        b = absorb(prev, b);
    }
    return b;
}

BlockHeader* mergeNext(Control* c, BlockHeader* b) {
    BlockHeader* next = nextBlock(b);
    if (isFree(next)) {
        blockRemove(c, next);
        b = absorb(b, next);
    }
    return b;
}

void trimFree(Control* c, BlockHeader* b, std::size_t size) {
    if (canSplit(b, size)) {
        BlockHeader* remaining = split(b, size);
        linkNext(b);
        setPrevFree(remaining, true);
        blockInsert(c, remaining);
    }
}

BlockHeader* trimFreeLeading(Control* c, BlockHeader* b, std::size_t size) {
    BlockHeader* remaining = b;
    if (canSplit(b, size)) {
        remaining = split(b, size - kHeaderOverhead);
        setPrevFree(remaining, true);
        linkNext(b);
        blockInsert(c, b);
    }
    return remaining;
}

BlockHeader* locateFree(Control* c, std::size_t size) {
    unsigned fl = 0;
    unsigned sl = 0;
    mappingSearch(size, &fl, &sl);
    if (fl >= kFlIndexCount) {
        return nullptr;
    }
    std::uint32_t slMap = c->slBitmap[fl] & (~0u << sl);
    if (slMap == 0) {
        const std::uint32_t flMap = fl + 1 < 32 ? c->flBitmap & (~0u << (fl + 1)) : 0;
        if (flMap == 0) {
            return nullptr;
        }
        fl = static_cast<unsigned>(std::countr_zero(flMap));
        slMap = c->slBitmap[fl];
    }
    sl = static_cast<unsigned>(std::countr_zero(slMap));
    BlockHeader* b = c->blocks[fl][sl];
    if (b == &c->nullBlock) {
        return nullptr;
    }
    removeFreeBlock(c, b, fl, sl);
    return b;
}

std::size_t adjustRequestSize(std::size_t size, std::size_t align) {
    if (size == 0) {
        return 0;
    }
    const std::size_t aligned = tlsfAlignUp(size, align);
    if (aligned >= kBlockSizeMax) {
        return 0;
    }
    return aligned < kBlockSizeMin ? kBlockSizeMin : aligned;
}

void initControl(Control* c) {
    c->nullBlock.prevPhys = nullptr;
    c->nullBlock.size = 0;
    c->nullBlock.nextFree = &c->nullBlock;
    c->nullBlock.prevFree = &c->nullBlock;
    c->flBitmap = 0;
    for (unsigned i = 0; i < kFlIndexCount; ++i) {
        c->slBitmap[i] = 0;
        for (unsigned j = 0; j < kSlIndexCount; ++j) {
            c->blocks[i][j] = &c->nullBlock;
        }
    }
}

void addPool(Control* c, void* mem, std::size_t bytes) {
    const std::size_t poolBytes = (bytes - TLSF_POOL_OVERHEAD) & ~(kAlignSize - 1);
    if (bytes < TLSF_POOL_OVERHEAD || poolBytes < kBlockSizeMin || poolBytes > kBlockSizeMax) {
        std::printf("tlsf_add_pool: Memory size must be between 0x%x and 0x%x00 bytes.\n",
                    static_cast<unsigned>(kBlockSizeMin + TLSF_POOL_OVERHEAD),
                    static_cast<unsigned>(kBlockSizeMax / 256));
        return;
    }
    // The first block starts one word before the pool, so its back pointer overlaps the control structure;
    // it is never read because the block's previous-free bit stays clear.
    BlockHeader* b = offsetToBlock(mem, -static_cast<std::ptrdiff_t>(kHeaderOverhead));
    b->size = 0;
    setBlockSize(b, poolBytes);
    setFree(b, true);
    setPrevFree(b, false);
    blockInsert(c, b);

    BlockHeader* sentinel = linkNext(b);
    sentinel->size = 0;
    setFree(sentinel, false);
    setPrevFree(sentinel, true);
    c->nullBlock.prevPhys = b;
}

} // namespace

tlsf_t tlsf_create_with_pool(void* mem, std::size_t bytes) {
    if ((reinterpret_cast<std::uintptr_t>(mem) % kAlignSize) != 0) {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", static_cast<unsigned>(kAlignSize));
        std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n",
                    static_cast<unsigned>(kAlignSize));
        return nullptr;
    }
    auto* c = static_cast<Control*>(mem);
    initControl(c);
    const std::size_t poolArea = bytes > sizeof(Control) ? bytes - sizeof(Control) : 0;
    addPool(c, static_cast<char*>(mem) + sizeof(Control), poolArea);
    return c;
}

void* tlsf_allocate_aligned(tlsf_t tlsf, std::size_t align, std::size_t size) {
    auto* c = static_cast<Control*>(tlsf);
    const std::size_t adjust = adjustRequestSize(size, kAlignSize);
    if (adjust == 0) {
        return nullptr;
    }
    // Room for a leading free block in front of the aligned payload.
    const std::size_t gapMinimum = sizeof(BlockHeader);
    const std::size_t searchSize =
        align > kAlignSize ? adjustRequestSize(adjust + align + gapMinimum, align) : adjust;
    if (searchSize == 0) {
        return nullptr;
    }
    BlockHeader* b = locateFree(c, searchSize);
    if (b == nullptr) {
        return nullptr;
    }
    if (align > kAlignSize) {
        const auto ptr = reinterpret_cast<std::uintptr_t>(toPtr(b));
        std::uintptr_t aligned = tlsfAlignUp(ptr, align);
        std::size_t gap = aligned - ptr;
        if (gap != 0 && gap < gapMinimum) {
            const std::size_t gapRemain = gapMinimum - gap;
            const std::size_t offset = gapRemain > align ? gapRemain : align;
            aligned = tlsfAlignUp(aligned + offset, align);
            gap = aligned - ptr;
        }
        if (gap != 0) {
            b = trimFreeLeading(c, b, gap);
        }
    }
    trimFree(c, b, adjust);
    markAsUsed(b);
    return toPtr(b);
}

void tlsf_release(tlsf_t tlsf, void* ptr) {
    if (ptr == nullptr) {
        return;
    }
    auto* c = static_cast<Control*>(tlsf);
    BlockHeader* b = fromPtr(ptr);
    markAsFree(b);
    b = mergePrev(c, b);
    b = mergeNext(c, b);
    blockInsert(c, b);
}

std::size_t tlsf_block_size(void* ptr) {
    return ptr == nullptr ? 0 : blockSize(fromPtr(ptr));
}

int tlsf_check(tlsf_t tlsf, TlsfPoolStats* stats) {
    auto* c = static_cast<Control*>(tlsf);
    int errors = 0;
    std::size_t listed = 0;
    for (unsigned fl = 0; fl < kFlIndexCount; ++fl) {
        const bool flBit = (c->flBitmap & (1u << fl)) != 0;
        errors += flBit != (c->slBitmap[fl] != 0);
        for (unsigned sl = 0; sl < kSlIndexCount; ++sl) {
            const bool slBit = (c->slBitmap[fl] & (1u << sl)) != 0;
            BlockHeader* head = c->blocks[fl][sl];
            errors += slBit != (head != &c->nullBlock);
            BlockHeader* prev = &c->nullBlock;
            for (BlockHeader* b = head; b != &c->nullBlock; prev = b, b = b->nextFree) {
                unsigned bfl = 0;
                unsigned bsl = 0;
                mappingInsert(blockSize(b), &bfl, &bsl);
                errors += !isFree(b);
                errors += bfl != fl || bsl != sl;
                errors += b->prevFree != prev;
                if (++listed > (std::size_t(1) << 40)) {
                    return errors + 1; // a cycle in a list
                }
            }
        }
    }

    TlsfPoolStats s;
    BlockHeader* b = c->nullBlock.prevPhys;
    bool prevFree = false;
    errors += b != nullptr && isPrevFree(b);
    for (; b != nullptr && blockSize(b) != 0; b = nextBlock(b)) {
        const std::size_t size = blockSize(b);
        errors += size < kBlockSizeMin || size % kAlignSize != 0;
        errors += isPrevFree(b) != prevFree;
        BlockHeader* next = nextBlock(b);
        if (isFree(b)) {
            errors += prevFree; // two free neighbours must have been merged
            errors += next->prevPhys != b;
            ++s.freeBlocks;
            s.freeBytes += size;
        } else {
            ++s.usedBlocks;
            s.usedBytes += size;
        }
        prevFree = isFree(b);
    }
    if (b != nullptr) {
        errors += isPrevFree(b) != prevFree; // the sentinel
        errors += isFree(b);
    }
    errors += s.freeBlocks != listed;
    if (stats != nullptr) {
        *stats = s;
    }
    return errors;
}

} // namespace gfx
