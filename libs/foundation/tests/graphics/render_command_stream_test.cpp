// Command stream blocks, their allocator and the image size helpers.

#include "gfx/image_size.h"
#include "gfx/render_command_stream.h"
#include "utils/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace gfx;

constexpr std::uint32_t kMB = 1024 * 1024;

// Counts what reaches the parent heap.
class CountingHeap final : public utils::IHeap {
public:
    void* allocate(std::uint64_t size, std::uint64_t alignment) override {
        ++allocations;
        void* p = utils::defaultHeap()->allocate(size, alignment);
        live.insert(p);
        return p;
    }
    void dealloc(void* p) override {
        ++frees;
        live.erase(p);
        utils::defaultHeap()->dealloc(p);
    }
    int allocations = 0;
    int frees = 0;
    std::set<void*> live;
};

TEST(CommandStream, FirstCommandStartsTheFirstBlock) {
    CountingHeap heap;
    RenderCommandStreamAllocator allocator(&heap, kMB, 4);
    RenderCommandStreamBuffer stream(&allocator, &stream);
    RenderCommandHeader* h = stream.appendCommand(3, 100, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % 256, 0u) << "at the block's first byte";
    EXPECT_EQ(h->type, 3);
    EXPECT_EQ(h->size, 100u);
    EXPECT_EQ(stream.bytesLeft(), kMB - 16 - 8 - 100);
    EXPECT_EQ(stream.bytesWritten(), 108u);
    // The next command starts at the requested alignment.
    RenderCommandHeader* next = stream.appendCommand(4, 4, 16);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(next) - reinterpret_cast<std::uint8_t*>(h), 112);
}

TEST(CommandStream, FullBlockEndsWithATerminator) {
    CountingHeap heap;
    RenderCommandStreamAllocator allocator(&heap, kMB, 4);
    RenderCommandStreamBuffer stream(&allocator, &stream);
    const std::uint32_t first = kMB - 16 - 8 - 64; // leaves 64 bytes in the block
    RenderCommandHeader* a = stream.appendCommand(1, first, 8);
    auto* cursor = reinterpret_cast<std::uint8_t*>(a) + 8 + first;
    const std::uint32_t written = stream.bytesWritten();
    RenderCommandHeader* b = stream.appendCommand(2, 100, 8);
    ASSERT_NE(b, nullptr);
    auto* terminator = reinterpret_cast<RenderCommandHeader*>(cursor);
    EXPECT_EQ(terminator->type, kCommandStreamBlockTerminator);
    EXPECT_EQ(terminator->size, 8u);
    void* nextBlock = nullptr;
    std::memcpy(&nextBlock, cursor + 8, sizeof(nextBlock));
    EXPECT_EQ(nextBlock, b);
    EXPECT_EQ(stream.bytesWritten(), written + 16 + 8 + 100);
    EXPECT_EQ(allocator.liveBlockCount(), 2u);
}

TEST(CommandStream, LargeCommandTakesSeveralBlocksAtOnce) {
    CountingHeap heap;
    RenderCommandStreamAllocator allocator(&heap, kMB, 16);
    RenderCommandStreamBuffer stream(&allocator, &stream);
    const std::uint32_t size = 3 * kMB;
    RenderCommandHeader* h = stream.appendCommand(1, size, 16);
    ASSERT_NE(h, nullptr);
    std::memset(h + 1, 0xEE, size); // the whole payload is ours
    EXPECT_EQ(stream.bytesLeft(), 4 * kMB - 16 - 8 - size) << "ceil((8 + 3 MB + 16) / 1 MB) = 4 blocks";
}

TEST(CommandStream, PoolOverflowsToTheParentHeap) {
    CountingHeap heap;
    RenderCommandStreamAllocator allocator(&heap, kMB, 16);
    const int poolAllocations = heap.allocations;
    int tagA = 0;
    int tagB = 0;
    std::vector<void*> blocks;
    for (int i = 0; i < 15; ++i) {
        blocks.push_back(allocator.allocateBlock(&tagA, 1));
        ASSERT_TRUE(allocator.isPoolBlock(blocks.back())) << i;
    }
    EXPECT_EQ(heap.allocations, poolAllocations + 1) << "only the block list";
    void* overflow = allocator.allocateBlock(&tagB, 1);
    EXPECT_FALSE(allocator.isPoolBlock(overflow)) << "16 blocks of pool serve 15 blocks";
    EXPECT_TRUE(heap.live.count(overflow));
    allocator.freeBlocksWithTag(&tagB);
    EXPECT_TRUE(heap.live.count(overflow)) << "a freed overflow block is kept";
    EXPECT_EQ(allocator.spareBlockCount(), 1u);
    EXPECT_EQ(allocator.allocateBlock(&tagB, 1), overflow) << "and handed out again";
    EXPECT_EQ(allocator.spareBlockCount(), 0u);
    allocator.freeBlocksWithTag(&tagB);
    allocator.freeBlocksWithTag(&tagA);
    EXPECT_EQ(allocator.liveBlockCount(), 0u);
    // Everything freed: the pool serves 15 blocks again.
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(allocator.isPoolBlock(allocator.allocateBlock(&tagA, 1)));
    }
    allocator.reset();
}

// Streams that outgrow the pool over and over reuse the same overflow memory; the kept bytes never exceed the
// pool's size, a kept block serves only requests of at least half its size, and teardown gives all back.
TEST(CommandStream, OverflowBlocksAreReusedWithinThePoolSize) {
    CountingHeap heap;
    RenderCommandStreamAllocator allocator(&heap, kMB, 4);
    int pool = 0;
    ASSERT_TRUE(allocator.isPoolBlock(allocator.allocateBlock(&pool, 3))) << "4 blocks of pool serve 3";
    const int before = heap.allocations;
    for (int frame = 0; frame < 8; ++frame) {
        RenderCommandStreamBuffer stream(&allocator, &frame);
        RenderCommandHeader* h = stream.appendCommand(1, 3 * kMB, 16);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(allocator.isPoolBlock(h));
        std::memset(h + 1, frame, 3 * kMB);
        stream.clear();
    }
    EXPECT_EQ(heap.allocations, before + 1) << "one mapping serves every frame";
    EXPECT_EQ(allocator.spareBytes(), 4u * kMB);

    int big = 0;
    int small = 0;
    void* smallBlock = allocator.allocateBlock(&small, 1);
    EXPECT_EQ(allocator.spareBlockCount(), 1u) << "a 4-block spare is too large for one block";
    void* bigBlock = allocator.allocateBlock(&big, 3);
    EXPECT_EQ(allocator.spareBlockCount(), 0u) << "but serves three";
    allocator.freeBlocksWithTag(&small);
    allocator.freeBlocksWithTag(&big);
    EXPECT_EQ(allocator.spareBytes(), 4u * kMB) << "the oldest spare made room for the newest";
    EXPECT_FALSE(heap.live.count(smallBlock));
    EXPECT_TRUE(heap.live.count(bigBlock));

    void* huge = allocator.allocateBlock(&big, 5);
    allocator.freeBlocksWithTag(&big);
    EXPECT_FALSE(heap.live.count(huge)) << "larger than the pool: not kept";
    allocator.reset();
    EXPECT_EQ(allocator.spareBlockCount(), 0u);
    EXPECT_FALSE(heap.live.count(bigBlock));
}

TEST(CommandStream, ClearWithoutCommandsDoesNotTouchTheAllocator) {
    CountingHeap heap;
    RenderCommandStreamAllocator allocator(&heap, kMB, 2);
    const int before = heap.allocations;
    {
        RenderCommandStreamBuffer stream(&allocator, &stream);
        stream.clear();
    }
    EXPECT_EQ(heap.allocations, before);
    RenderCommandStreamBuffer stream(&allocator, &stream);
    (void)stream.appendCommand(1, 8, 8);
    stream.clear();
    EXPECT_EQ(allocator.liveBlockCount(), 0u);
    EXPECT_EQ(stream.bytesWritten(), 0u);
    EXPECT_NE(stream.appendCommand(1, 8, 8), nullptr) << "usable after clear";
}

TEST(ImageSize, Helpers) {
    struct MipCase {
        std::uint32_t width;
        std::uint32_t mips;
    } mipCases[] = {{0, 1}, {1, 1}, {5, 1}, {6, 2}, {11, 2}, {12, 3}, {1024, 9}};
    for (const MipCase& c : mipCases) {
        EXPECT_EQ(imageMipCount(c.width), c.mips) << c.width;
    }
    struct SurfaceCase {
        std::uint32_t w, h, d;
        ERHIFormat format;
        std::uint64_t bytes;
    } surfaceCases[] = {
        {4, 4, 1, ERHIFormat::RGBA8_UNORM, 64},
        {0, 4, 1, ERHIFormat::RGBA8_UNORM, 0},
        {4, 0, 0, ERHIFormat::R8_UNORM, 4},
        {4, 4, 1, ERHIFormat::UNKNOWN, 0},
        {4, 4, 1, ERHIFormat::NV12, 24},
        {3, 1, 1, ERHIFormat::RGBA32_FLOAT, 48},
        {65536, 65536, 2, ERHIFormat::RGBA8_UNORM, 65536ull * 65536 * 2 * 4},
    };
    for (const SurfaceCase& c : surfaceCases) {
        EXPECT_EQ(imageSurfaceSize(c.w, c.h, c.d, c.format), c.bytes) << c.w << "x" << c.h;
    }
    const ImageExtent e = imageMipSize({16, 4, 1}, 3);
    EXPECT_EQ(e.width, 2u);
    EXPECT_EQ(e.height, 1u);
    EXPECT_EQ(e.depth, 1u);
    EXPECT_EQ(imageMipSize({16, 4, 1}, 33).width, 8u) << "the shift is taken modulo 32";

    RHITextureDesc desc;
    desc.format = ERHIFormat::RGBA8_UNORM;
    desc.width = 4;
    desc.height = 4;
    desc.layerCount = 2;
    EXPECT_EQ(imageSizeInBytes(desc), 128u);
    desc.mipCount = 0;
    EXPECT_GE(imageSizeInBytes(desc), 128u);
    desc.layerCount = 0;
    EXPECT_EQ(imageSizeInBytes(desc), 0u);
    EXPECT_EQ(getFormatInfo(ERHIFormat::RGB32_FLOAT).bitsPerPixel, 96u);
}

} // namespace
