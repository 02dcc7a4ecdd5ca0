#include "gfx/tlsf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Pool {
    explicit Pool(std::size_t bytes)
        : memory(static_cast<char*>(std::aligned_alloc(256, (bytes + 255) & ~255))) {
        tlsf = gfx::tlsf_create_with_pool(memory, bytes);
    }
    ~Pool() { std::free(memory); }
    char* memory;
    gfx::tlsf_t tlsf;
};

TEST(Tlsf, PoolSizeLimits) {
    // The control structure and the pool overhead take 6552 bytes; the smallest pool is one 24-byte block.
    Pool tooSmall(6575);
    ASSERT_NE(tooSmall.tlsf, nullptr);
    EXPECT_EQ(gfx::tlsf_allocate_aligned(tooSmall.tlsf, 8, 8), nullptr);

    Pool smallest(6576);
    gfx::TlsfPoolStats stats;
    ASSERT_EQ(gfx::tlsf_check(smallest.tlsf, &stats), 0);
    EXPECT_EQ(stats.freeBlocks, 1u);
    EXPECT_EQ(stats.freeBytes, 24u);
    void* p = gfx::tlsf_allocate_aligned(smallest.tlsf, 8, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gfx::tlsf_allocate_aligned(smallest.tlsf, 8, 8), nullptr);
    gfx::tlsf_release(smallest.tlsf, p);
    EXPECT_EQ(gfx::tlsf_check(smallest.tlsf), 0);
}

TEST(Tlsf, MisalignedMemoryIsRefused) {
    alignas(16) static char buffer[8192];
    EXPECT_EQ(gfx::tlsf_create_with_pool(buffer + 4, sizeof(buffer) - 4), nullptr);
}

TEST(Tlsf, RequestSizesAndAlignment) {
    Pool pool(1 << 20);
    struct Case {
        std::size_t align;
        std::size_t size;
    } cases[] = {{8, 1}, {8, 24}, {8, 255}, {8, 256}, {8, 1000}, {16, 3}, {256, 1}, {256, 4096}, {4096, 100}};
    std::vector<void*> live;
    for (const Case& c : cases) {
        void* p = gfx::tlsf_allocate_aligned(pool.tlsf, c.align, c.size);
        ASSERT_NE(p, nullptr) << c.align << "/" << c.size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.align, 0u) << c.align << "/" << c.size;
        EXPECT_GE(gfx::tlsf_block_size(p), c.size);
        std::memset(p, 0xAB, c.size); // ASan would see a write past the block
        live.push_back(p);
        EXPECT_EQ(gfx::tlsf_check(pool.tlsf), 0);
    }
    EXPECT_EQ(gfx::tlsf_allocate_aligned(pool.tlsf, 8, 0), nullptr);
    EXPECT_EQ(gfx::tlsf_allocate_aligned(pool.tlsf, 8, std::size_t(1) << 33), nullptr);
    EXPECT_EQ(gfx::tlsf_allocate_aligned(pool.tlsf, 8, 2 << 20), nullptr);
    for (void* p : live) {
        gfx::tlsf_release(pool.tlsf, p);
    }
    gfx::tlsf_release(pool.tlsf, nullptr);
    gfx::TlsfPoolStats stats;
    ASSERT_EQ(gfx::tlsf_check(pool.tlsf, &stats), 0);
    EXPECT_EQ(stats.freeBlocks, 1u) << "releasing everything must merge back into one block";
    EXPECT_EQ(stats.usedBlocks, 0u);
}

TEST(Tlsf, RandomisedRunKeepsInvariants) {
    constexpr std::size_t kPoolBytes = 4 << 20;
    Pool pool(kPoolBytes);
    gfx::TlsfPoolStats initial;
    ASSERT_EQ(gfx::tlsf_check(pool.tlsf, &initial), 0);

    std::mt19937 rng(1234);
    struct Live {
        unsigned char* p;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    const std::size_t aligns[] = {8, 16, 64, 256, 4096};
    for (int step = 0; step < 20000; ++step) {
        const bool allocate = live.empty() || (rng() % 100) < 55;
        if (allocate) {
            const std::size_t size = (rng() % 4 == 0) ? 1 + rng() % 65536 : 1 + rng() % 512;
            const std::size_t align = aligns[rng() % 5];
            auto* p = static_cast<unsigned char*>(gfx::tlsf_allocate_aligned(pool.tlsf, align, size));
            if (p == nullptr) {
                continue; // a full pool is allowed
            }
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
            const auto fill = static_cast<unsigned char>(rng());
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            const std::size_t i = rng() % live.size();
            const Live l = live[i];
            // Neighbouring blocks must not have scribbled over this one.
            for (std::size_t k = 0; k < l.size; k += 97) {
                ASSERT_EQ(l.p[k], l.fill);
            }
            ASSERT_EQ(l.p[l.size - 1], l.fill);
            gfx::tlsf_release(pool.tlsf, l.p);
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 500 == 0) {
            ASSERT_EQ(gfx::tlsf_check(pool.tlsf), 0) << "step " << step;
        }
    }
    for (const Live& l : live) {
        gfx::tlsf_release(pool.tlsf, l.p);
    }
    gfx::TlsfPoolStats end;
    ASSERT_EQ(gfx::tlsf_check(pool.tlsf, &end), 0);
    EXPECT_EQ(end.freeBlocks, 1u);
    EXPECT_EQ(end.freeBytes, initial.freeBytes);
}

TEST(Tlsf, CheckerSeesCorruption) {
    Pool pool(1 << 16);
    void* a = gfx::tlsf_allocate_aligned(pool.tlsf, 8, 100);
    void* b = gfx::tlsf_allocate_aligned(pool.tlsf, 8, 100);
    ASSERT_NE(b, nullptr);
    gfx::tlsf_release(pool.tlsf, a);
    ASSERT_EQ(gfx::tlsf_check(pool.tlsf), 0);
    // Flip the free bit of the used block b behind the allocator's back.
    auto* sizeWord = reinterpret_cast<std::size_t*>(static_cast<char*>(b) - sizeof(std::size_t));
    *sizeWord |= 1;
    EXPECT_GT(gfx::tlsf_check(pool.tlsf), 0);
    *sizeWord &= ~std::size_t(1);
    EXPECT_EQ(gfx::tlsf_check(pool.tlsf), 0);
}

} // namespace
