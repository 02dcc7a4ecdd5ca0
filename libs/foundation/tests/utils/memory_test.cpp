#include "utils/memory.h"

#include "support/recording_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using testing_support::RecordingHeap;
using utils::LinearHeap;

namespace {

std::uintptr_t address(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

class FatalCheck : public ::testing::Test {
protected:
    void SetUp() override { setenv("KV_ASSERT_DIALOG", "0", 1); }
};

// --- LinearHeap ------------------------------------------------------------------------------------------

TEST(LinearHeap, WithoutGrowthRefusesWhatDoesNotFitAndKeepsServingSmallerRequests) {
    alignas(16) std::byte buffer[4096];
    RecordingHeap parent;
    // A grow block size without a parent does not grow either.
    for (LinearHeap* heap : {new LinearHeap(buffer, sizeof buffer, 0, &parent),
                             new LinearHeap(buffer, sizeof buffer, 1024, nullptr)}) {
        EXPECT_EQ(heap->allocate(4000, 1), buffer);
        EXPECT_EQ(heap->allocate(97, 1), nullptr);
        EXPECT_EQ(heap->allocate(96, 1), buffer + 4000);
        EXPECT_EQ(heap->allocate(1, 1), nullptr);
        delete heap;
    }
    EXPECT_TRUE(parent.requests.empty());
}

TEST(LinearHeap, AlignmentGapCountsOnceInTheFitTest) {
    alignas(64) std::byte buffer[64];
    struct Case {
        std::uint64_t size;
        bool fits;
    };
    // Cursor at offset 1, alignment 16: gap 15, so exactly the 48 bytes from offset 16 to the end fit.
    for (Case c : {Case{33, true}, Case{48, true}, Case{49, false}}) {
        LinearHeap heap(buffer, sizeof buffer, 0, nullptr);
        ASSERT_EQ(heap.allocate(1, 1), buffer);
        void* result = heap.allocate(c.size, 16);
        EXPECT_EQ(result != nullptr, c.fits) << c.size;
        if (result != nullptr) {
            EXPECT_EQ(result, buffer + 16);
        }
    }
}

TEST(LinearHeap, HeapOfExactlyTheNeededSizeWithMisalignedStartServesTheRequest) {
    alignas(64) std::byte storage[64 + 8];
    // The block starts 8 bytes past a 16-byte boundary: an aligned request needs the 8-byte gap plus its
    // size.
    std::byte* start = storage + 8;
    LinearHeap heap(start, 8 + 32, 0, nullptr);
    EXPECT_EQ(heap.allocate(32, 16), storage + 16);
    EXPECT_EQ(heap.allocate(1, 1), nullptr);
}

TEST(LinearHeap, OverflowBlocksAreMultiplesOfTheGrowSizeStrictlyAboveTheRequest) {
    struct Case {
        std::uint64_t size;
        std::uint64_t alignment;
        std::uint64_t parentRequest; // usable capacity + header
    };
    const Case cases[] = {
        {1024, 1, 2048 + 8},
        {100, 1, 1024 + 8},
        {1023, 8, 1024 + 8},
        {100, 64, 1024 + 64}, // the header keeps the usable portion aligned
    };
    for (const Case& c : cases) {
        alignas(64) std::byte buffer[1024];
        RecordingHeap parent;
        {
            LinearHeap heap(buffer, sizeof buffer, 1024, &parent);
            ASSERT_EQ(heap.allocate(1024, 1), buffer); // full, cursor aligned
            std::byte* result = static_cast<std::byte*>(heap.allocate(c.size, c.alignment));
            ASSERT_NE(result, nullptr);
            ASSERT_EQ(parent.requests.size(), 1u);
            EXPECT_EQ(parent.requests[0].size, c.parentRequest) << c.size;
            EXPECT_EQ(parent.requests[0].alignment, c.alignment);
            EXPECT_EQ(address(result) % c.alignment, 0u);
            std::memset(result, 0xAB, c.size);
            // The rest of the new block serves the next request.
            const std::uint64_t header = c.alignment > 8 ? c.alignment : 8;
            const std::uint64_t rest = c.parentRequest - header - c.size;
            EXPECT_EQ(heap.allocate(rest, 1), result + c.size);
        }
        EXPECT_EQ(parent.live, 0) << "overflow blocks go back on destruction";
    }
}

TEST(LinearHeap, HugeRequestsFailInsteadOfWrappingAround) {
    alignas(16) std::byte buffer[256];
    RecordingHeap parent;
    LinearHeap heap(buffer, sizeof buffer, 1024, &parent);
    ASSERT_NE(heap.allocate(8, 1), nullptr);
    EXPECT_EQ(heap.allocate(UINT64_MAX - 4, 1), nullptr);
    EXPECT_EQ(heap.allocate(UINT64_MAX - 4, 16), nullptr);
    EXPECT_EQ(heap.allocate(8, 1), buffer + 8);
}

TEST(LinearHeap, ParentRefusingAnOverflowBlockGivesNull) {
    alignas(16) std::byte buffer[64];
    RecordingHeap parent;
    parent.refuse = true;
    LinearHeap heap(buffer, sizeof buffer, 1024, &parent);
    EXPECT_EQ(heap.allocate(65, 1), nullptr);
    EXPECT_EQ(heap.allocate(64, 1), buffer);
}

TEST(LinearHeap, PopMarkerReturnsToTheMarkedBlockAndResetGivesOverflowBlocksBack) {
    alignas(16) std::byte buffer[1024];
    RecordingHeap parent;
    LinearHeap heap(buffer, sizeof buffer, 512, &parent);

    ASSERT_EQ(heap.allocate(100, 1), buffer);
    heap.pushMarker();
    ASSERT_NE(heap.allocate(900, 1), nullptr);
    void* spilled = heap.allocate(600, 1);
    ASSERT_NE(spilled, nullptr);
    ASSERT_EQ(parent.requests.size(), 1u);

    EXPECT_EQ(heap.popMarker(), 1024u);
    EXPECT_EQ(heap.allocate(10, 1), buffer + 100);
    EXPECT_TRUE(parent.freed.empty()) << "spilled blocks stay until reset";

    heap.pushMarker();
    heap.reset();
    EXPECT_EQ(parent.live, 0);
    EXPECT_EQ(parent.freed.size(), 1u);
    EXPECT_EQ(heap.markerCount(), 1u) << "reset keeps the markers";
    EXPECT_EQ(heap.allocate(10, 1), buffer);
}

TEST(LinearHeap, OwnedFirstBlockComesFromTheParentAndGoesBack) {
    RecordingHeap parent;
    {
        LinearHeap heap(&parent, 256, 256);
        ASSERT_EQ(parent.requests.size(), 1u);
        EXPECT_EQ(parent.requests[0].size, 256u);
        EXPECT_EQ(parent.requests[0].alignment, 1u);
        std::byte* first = static_cast<std::byte*>(heap.allocate(200, 1));
        EXPECT_EQ(first, parent.requests[0].result);
        ASSERT_NE(heap.allocate(200, 1), nullptr);
        heap.reset();
        EXPECT_EQ(heap.allocate(1, 1), first);
        ASSERT_NE(heap.allocate(300, 1), nullptr);
    }
    EXPECT_EQ(parent.live, 0);
}

TEST(LinearHeap, DeallocDoesNothing) {
    alignas(16) std::byte buffer[64];
    LinearHeap heap(buffer, sizeof buffer, 0, nullptr);
    void* first = heap.allocate(16, 1);
    heap.dealloc(first);
    EXPECT_EQ(heap.allocate(16, 1), buffer + 16);
}

using LinearHeapDeathTest = FatalCheck;

TEST_F(LinearHeapDeathTest, MarkerStackOverflowAndUnderflowAreFatal) {
    static std::byte buffer[64];
    EXPECT_DEATH(
        {
            LinearHeap heap(buffer, sizeof buffer, 0, nullptr);
            for (int i = 0; i < 1025; ++i) {
                heap.pushMarker();
            }
        },
        "Condition \"heapMarkerStackSize_<MAX_NUM_MARKERS\" failed!");
    EXPECT_DEATH(
        {
            LinearHeap heap(buffer, sizeof buffer, 0, nullptr);
            heap.pushMarker();
            heap.popMarker();
            heap.popMarker();
        },
        "Condition \"heapMarkerStackSize_>0\" failed!");
}

TEST(LinearHeap, AThousandAndTwentyFourMarkersAreAllowed) {
    std::byte buffer[64];
    LinearHeap heap(buffer, sizeof buffer, 0, nullptr);
    for (int i = 0; i < 1024; ++i) {
        heap.pushMarker();
    }
    EXPECT_EQ(heap.markerCount(), 1024u);
}

// --- ScopedTemporaryHeap ---------------------------------------------------------------------------------

TEST(ScopedTemporaryHeap, ServesFromTheBufferAndForwardsWhatDoesNotFit) {
    utils::ScopedTemporaryHeap<64> heap;
    auto* first = static_cast<std::byte*>(heap.allocate(1, 1));
    auto* aligned = static_cast<std::byte*>(heap.allocate(8, 8));
    EXPECT_EQ(aligned, first + 8);

    // Forwarded blocks are real heap blocks: the sanitizer reports them as leaks unless dealloc forwards.
    void* large = heap.allocate(100, 8);
    ASSERT_NE(large, nullptr);
    std::memset(large, 0, 100);
    heap.dealloc(large);

    // Inside the buffer dealloc does nothing, so the space is not reused.
    heap.dealloc(aligned);
    EXPECT_EQ(heap.allocate(48, 1), first + 16);
    // A full buffer forwards, and the zero-byte block at its end is still its own.
    void* forwarded = heap.allocate(1, 1);
    EXPECT_TRUE(address(forwarded) < address(first) || address(forwarded) >= address(first) + 64);
    heap.dealloc(forwarded);
    void* empty = heap.allocate(0, 1);
    EXPECT_EQ(empty, first + 64);
    heap.dealloc(empty);
}

// --- PageHeap and DefaultHeap ----------------------------------------------------------------------------

TEST(PageHeap, SmallRequestGetsAWholeGranule) {
    const std::uint64_t granule = utils::platformPageSize();
    auto* page = static_cast<volatile std::byte*>(utils::pageHeap()->allocate(1, 16));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(address(const_cast<std::byte*>(page)) % granule, 0u);
    page[0] = std::byte{1};
    page[granule - 1] = std::byte{2};
    utils::pageHeap()->dealloc(const_cast<std::byte*>(page));
    utils::pageHeap()->dealloc(nullptr);

    auto* two = static_cast<std::byte*>(utils::pageHeap()->allocate(granule + 1, 8));
    ASSERT_NE(two, nullptr);
    std::memset(two, 0, 2 * granule);
    utils::pageHeap()->dealloc(two);
    EXPECT_EQ(utils::pageHeap()->allocate(0, 8), nullptr);
}

using PageHeapDeathTest = FatalCheck;

TEST_F(PageHeapDeathTest, AlignmentOfAGranuleIsFatal) {
    EXPECT_DEATH(
        utils::pageHeap()->allocate(1, utils::platformPageSize()),
        "Condition \"alignment < platform_page_size\\(\\)\" failed!\nInvalid alignment for VM page size");
}

TEST(DefaultHeap, HonoursEveryAlignment) {
    for (std::uint64_t alignment : {1u, 2u, 8u, 16u, 64u, 4096u}) {
        void* block = utils::defaultHeap()->allocate(24, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(address(block) % alignment, 0u) << alignment;
        utils::defaultHeap()->dealloc(block);
    }
    EXPECT_EQ(utils::defaultHeap(), utils::defaultHeap());
}

// --- Heap objects ----------------------------------------------------------------------------------------

struct IService : utils::HeapObject {
    using HeapObject::HeapObject;
    virtual int value() const = 0;
};

struct OtherBase {
    virtual ~OtherBase() = default;
    std::uint64_t padding = 7;
};

// The interface is not the first base, so its address differs from the block's.
class ServiceImpl final : public OtherBase, public IService {
public:
    ServiceImpl(utils::IHeap* heap, int value, bool* destroyed)
        : IService(heap), value_(value), destroyed_(destroyed) {}
    ~ServiceImpl() override { *destroyed_ = true; }
    int value() const override { return value_; }

private:
    int value_;
    bool* destroyed_;
};

TEST(HeapObject, DestroyRunsTheDestructorAndFreesTheWholeBlockThroughItsHeap) {
    RecordingHeap heap;
    bool destroyed = false;
    IService* service = utils::createHeapObject<ServiceImpl>(&heap, 42, &destroyed);
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(heap.requests.size(), 1u);
    EXPECT_EQ(heap.requests[0].size, sizeof(ServiceImpl));
    EXPECT_EQ(service->value(), 42);
    EXPECT_EQ(service->heap(), &heap);
    EXPECT_NE(static_cast<void*>(service), heap.requests[0].result);

    utils::destroyHeapObject(service);
    EXPECT_TRUE(destroyed);
    ASSERT_EQ(heap.freed.size(), 1u);
    EXPECT_EQ(heap.freed[0], heap.requests[0].result);

    heap.refuse = true;
    EXPECT_EQ(utils::createHeapObject<ServiceImpl>(&heap, 1, &destroyed), nullptr);
    utils::destroyHeapObject(static_cast<IService*>(nullptr));
}

} // namespace
