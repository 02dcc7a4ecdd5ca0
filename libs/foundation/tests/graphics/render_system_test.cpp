// The render system service, its commit queue, resource handles and resource contexts, over the recording
// fake device.

#include "support/render_test_support.h"

#include "graphics/renderer/render_system_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

using namespace gfx;
using testing_support::RenderSystemTest;
using testing_support::fake_rhi::Op;

class Service : public RenderSystemTest {};

void recordCall(void* data) {
    auto** seen = static_cast<void**>(data);
    *seen = data; // proves the argument arrived (and where)
}

void* g_lastArgument = reinterpret_cast<void*>(1);
void rememberArgument(void* data) {
    g_lastArgument = data;
}

TEST_F(Service, CallbacksRunInCommitOrderWithCopiedArguments) {
    int value = 41;
    ASSERT_TRUE(rsEnqueueCallback(rememberArgument, nullptr, 0));
    rsExecute();
    EXPECT_EQ(g_lastArgument, nullptr) << "a callback without data receives null";

    ASSERT_TRUE(rsEnqueueCallback(
        [](void* data) {
            *static_cast<int*>(data) += 1;
            g_lastArgument = data;
        },
        &value, sizeof(value)));
    value = 0; // the queue holds a copy
    rsExecute();
    ASSERT_NE(g_lastArgument, nullptr);
    EXPECT_EQ(value, 0);
    (void)recordCall;
}

// The count of finished executions: a callback sees the count from before its own execution, and an
// execution asked for from inside one (as mapping an image does) neither runs nor counts.
TEST_F(Service, ExecutionCountRisesOnceAnExecutionHasFinished) {
    const std::uint64_t before = rsExecutionCount();
    std::uint64_t seen = 0;
    std::uint64_t* where = &seen;
    ASSERT_TRUE(rsEnqueueCallback(
        [](void* data) {
            std::uint64_t* out = nullptr;
            std::memcpy(&out, data, sizeof(out));
            *out = rsExecutionCount();
            rsExecute();
        },
        &where, sizeof(where)));
    rsExecute();
    EXPECT_EQ(seen, before);
    EXPECT_EQ(rsExecutionCount(), before + 1);
    rsExecute();
    EXPECT_EQ(rsExecutionCount(), before + 2) << "an empty execution counts too";
}

TEST_F(Service, CommitQueueLimitsRefuseWithoutWriting) {
    // Entry limit: every callback opens its own entry.
    int accepted = 0;
    while (rsEnqueueCallback(rememberArgument, nullptr, 0)) {
        ++accepted;
    }
    EXPECT_EQ(accepted, int(kCommitBufferEntries));
    rsExecute();
    // Data limit: a callback argument larger than the data area.
    std::vector<std::uint8_t> big(kCommitBufferDataBytes);
    EXPECT_FALSE(rsEnqueueCallback(rememberArgument, big.data(), static_cast<std::uint32_t>(big.size())));
    EXPECT_TRUE(rsEnqueueCallback(rememberArgument, big.data(), kCommitBufferDataBytes - 16));
    EXPECT_FALSE(rsEnqueueCallback(rememberArgument, big.data(), 1));
    rsExecute();
}

TEST_F(Service, PresentsEachQueuedSwapChainOnce) {
    EXPECT_FALSE(rsPresent()) << "nothing queued";
    int window = 0;
    const ResourceHandle sc = rsCreateSwapChain({&window, 640, 480});
    ASSERT_TRUE(sc.valid());
    ASSERT_TRUE(rsQueuePresent(sc));
    ASSERT_TRUE(rsQueuePresent(sc));
    rsExecute();
    testing_support::fake_rhi::state().calls.clear();
    EXPECT_TRUE(rsPresent());
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::SwapChainPresent).size(), 1u);
    EXPECT_FALSE(rsPresent()) << "the list is emptied by presenting";

    // A swap chain destroyed after it was queued is skipped.
    ASSERT_TRUE(rsQueuePresent(sc));
    rsDestroySwapChain(sc);
    rsExecute();
    testing_support::fake_rhi::state().calls.clear();
    EXPECT_TRUE(rsPresent());
    EXPECT_TRUE(testing_support::fake_rhi::callsOf(Op::SwapChainPresent).empty());
}

TEST_F(Service, ReportsInterfaceKind) {
    struct Case {
        std::uint32_t tag;
        std::uint32_t api;
    } cases[] = {{kRHIApiTagD3D, 1}, {kRHIApiTagGLES, 3}, {kRHIApiTagMetal, 4}, {0x12345678, 0}};
    for (const Case& c : cases) {
        testing_support::fake_rhi::state().caps.apiTag = c.tag;
        EXPECT_EQ(rsGetApi(), c.api);
    }
    testing_support::fake_rhi::resetCaps();
}

class Handles : public RenderSystemTest {};

TEST_F(Handles, SlotsAreHandedOutInOrderAndReusedMostRecentFirst) {
    const ResourceHandle a = createBuffer(16);
    const ResourceHandle b = createBuffer(16);
    const ResourceHandle c = createBuffer(16);
    EXPECT_EQ(handleSlot(a), 0u);
    EXPECT_EQ(handleSlot(b), 1u);
    EXPECT_EQ(handleSlot(c), 2u);
    EXPECT_EQ(handleKind(a), ResourceKind::Buffer);
    rsExecute();
    ASSERT_TRUE(rsDestroyResources(1, &b));
    rsExecute();
    const ResourceHandle d = createBuffer(16);
    EXPECT_EQ(handleSlot(d), 1u);
    EXPECT_NE(d.id, b.id) << "a reused slot gets a new generation";
    EXPECT_FALSE(currentRenderSystem()->buffers.isLive(b));
    EXPECT_TRUE(currentRenderSystem()->buffers.isLive(d));
    rsExecute();
}

TEST(ResourceTable, GenerationIsNeverZero) {
    ResourceSlotTable table(utils::defaultHeap(), ResourceKind::Image, 4);
    // 600 allocate/release rounds pass the counter's low byte through 0 twice.
    for (int i = 0; i < 600; ++i) {
        const ResourceHandle h = table.allocate();
        ASSERT_NE(handleGeneration(h), 0u) << "round " << i;
        ASSERT_TRUE(table.isLive(h));
        table.release(handleSlot(h));
        ASSERT_FALSE(table.isLive(h));
    }
    EXPECT_NE(table.generationCounter() & 0xFF, 0u);
}

TEST(ResourceTable, FullTableAndStaleHandles) {
    ResourceSlotTable table(utils::defaultHeap(), ResourceKind::Sampler, 2);
    EXPECT_EQ(table.freeCount(), 2u);
    const ResourceHandle a = table.allocate();
    // A slot not handed out yet is free, whatever its memory holds.
    EXPECT_FALSE(table.isLive(makeHandle(ResourceKind::Sampler, 1, 1)));
    EXPECT_EQ(table.handleAt(1).id, 0u);
    const ResourceHandle b = table.allocate();
    EXPECT_EQ(table.handleAt(1).id, b.id);
    EXPECT_EQ(table.allocate().id, 0u) << "a full table yields handle 0";
    EXPECT_TRUE(table.releaseIfLive(a));
    EXPECT_FALSE(table.releaseIfLive(a)) << "a stale handle changes nothing";
    EXPECT_EQ(table.freeCount(), 1u);
    // Handles of another kind, outside the table or zero are never live.
    EXPECT_FALSE(table.isLive(makeHandle(ResourceKind::Buffer, handleGeneration(b), handleSlot(b))));
    EXPECT_FALSE(table.isLive(makeHandle(ResourceKind::Sampler, 1, 1000)));
    EXPECT_FALSE(table.isLive(RENDER_RESOURCE_INVALID));
}

TEST(ResourceTableDeathTest, ReleasingAFreeSlotIsAProgrammerError) {
    ResourceSlotTable table(utils::defaultHeap(), ResourceKind::Buffer, 2);
    const ResourceHandle h = table.allocate();
    table.release(handleSlot(h));
    EXPECT_DEATH(table.release(handleSlot(h)), "releasing a free resource slot");
}

TEST_F(Handles, DestroyEntrySortsAndSkipsZeros) {
    const ResourceHandle h1 = createBuffer(16);
    const ResourceHandle h2 = createBuffer(16);
    rsExecute();
    auto* o1 = currentRenderSystem()->buffers.lookup(h1);
    auto* o2 = currentRenderSystem()->buffers.lookup(h2);
    ASSERT_LT(h1.id, h2.id);
    const ResourceHandle list[] = {RENDER_RESOURCE_INVALID, h2, RENDER_RESOURCE_INVALID, h1};
    ASSERT_TRUE(rsDestroyResources(4, list));
    const ResourceHandle zeros[] = {RENDER_RESOURCE_INVALID, RENDER_RESOURCE_INVALID};
    ASSERT_TRUE(rsDestroyResources(2, zeros));
    testing_support::fake_rhi::state().calls.clear();
    rsExecute();
    const auto destroyed = testing_support::fake_rhi::callsOf(Op::DestroyBuffer);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0].object, o1);
    EXPECT_EQ(destroyed[1].object, o2);
    // Destroying again (stale handles) leaves the table alone.
    ASSERT_TRUE(rsDestroyResources(1, &h1));
    const std::uint32_t freeBefore = currentRenderSystem()->buffers.freeCount();
    rsExecute();
    EXPECT_EQ(currentRenderSystem()->buffers.freeCount(), freeBefore);
}

TEST_F(Handles, ImageQueriesAndMapping) {
    const ResourceHandle image = createImage(8, 4);
    ImageDescriptor desc;
    ASSERT_TRUE(rsGetImageDescriptor(image, &desc));
    EXPECT_EQ(desc.desc.width, 8u);
    EXPECT_FALSE(rsGetImageDescriptor(RENDER_RESOURCE_INVALID, &desc));

    // Mapping executes the queue first, so the texture exists.
    ImageMapData data;
    ImageMapping* mapping = rsMapImage(image, &data);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(data.rowPitch, 32u);
    EXPECT_EQ(static_cast<const std::uint8_t*>(data.data)[0], 0x5A);
    // The executing thread may still commit and execute while it holds the mapping.
    ASSERT_TRUE(rsEnqueueCallback(rememberArgument, nullptr, 0));
    rsExecute();
    rsUnmapImage(mapping);
    rsUnmapImage(nullptr);
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::TextureUnmap).size(), 1u);
    EXPECT_EQ(rsMapImage(RENDER_RESOURCE_INVALID, &data), nullptr);
}

class Resources : public RenderSystemTest {};

TEST_F(Resources, BufferRecordsCopyInitialData) {
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    const ResourceHandle withData = createBuffer(4, bytes);
    const ResourceHandle without = createBuffer(8);
    rsExecute();
    auto* a = static_cast<RHIBuffer*>(currentRenderSystem()->buffers.lookup(withData));
    auto* b = static_cast<RHIBuffer*>(currentRenderSystem()->buffers.lookup(without));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(testing_support::fake_rhi::fakeRecord(a)->bytes, std::vector<std::uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(testing_support::fake_rhi::fakeRecord(b)->bytes, std::vector<std::uint8_t>(8, 0));

    // Usage codes are translated for the device.
    struct Case {
        std::uint32_t usage;
        ERHIBufferUsage rhi;
    } cases[] = {{0, ERHIBufferUsage::Default},
                 {1, ERHIBufferUsage::Immutable},
                 {2, ERHIBufferUsage::Dynamic},
                 {3, ERHIBufferUsage::Dynamic},
                 {7, ERHIBufferUsage::DefaultAlt}};
    for (const Case& c : cases) {
        ResourceContext* ctx = rsAcquireResourceContext();
        BufferDescriptor d;
        d.sizeInBytes = 4;
        d.usage = c.usage;
        const ResourceHandle h = rsCreateBuffer(ctx, d);
        ASSERT_TRUE(rsCommitResourceContext(ctx));
        rsExecute();
        EXPECT_EQ(testing_support::fake_rhi::fakeRecord(
                      static_cast<RHIBuffer*>(currentRenderSystem()->buffers.lookup(h)))
                      ->desc.usage,
                  c.rhi)
            << c.usage;
    }
}

TEST_F(Resources, ImageLayoutIsMipMajor) {
    ResourceContext* ctx = rsAcquireResourceContext();
    ImageDescriptor desc;
    desc.desc.type = ERHITextureType::Texture2DArray;
    desc.desc.format = ERHIFormat::RGBA8_UNORM;
    desc.desc.width = 16;
    desc.desc.height = 8;
    desc.desc.mipCount = 3;
    desc.desc.layerCount = 2;
    ImageLayout layout;
    const ResourceHandle h = rsCreateImageWithLayout(ctx, desc, &layout);
    ASSERT_TRUE(h.valid());
    ASSERT_EQ(layout.subresourceCount, 6u);
    const std::uint64_t expectedRow[] = {64, 64, 32, 32, 16, 16};
    const std::uint64_t expectedSize[] = {512, 512, 128, 128, 32, 32};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const RHISubresourceData r = imageGetSubresourceData(layout, i / 2, i % 2);
        EXPECT_EQ(r.rowPitch, expectedRow[i]) << i;
        EXPECT_EQ(r.byteSize, expectedSize[i]) << i;
        std::memset(const_cast<void*>(r.data), int(i), r.byteSize); // every record has its own room
    }
    EXPECT_EQ(imageGetSubresourceData(layout, 3, 0).data, nullptr) << "past the last record";
    ASSERT_TRUE(rsCommitResourceContext(ctx));
    rsExecute();
    const auto created = testing_support::fake_rhi::callsOf(Op::CreateTexture);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].a[0], 6u);

    // Mip count 0 is resolved here and passed on, so the device gets data for every level.
    ResourceContext* ctx2 = rsAcquireResourceContext();
    desc.desc.mipCount = 0;
    desc.desc.width = 1024;
    desc.desc.height = 1024;
    desc.desc.layerCount = 1;
    (void)rsCreateImageWithLayout(ctx2, desc, &layout);
    EXPECT_EQ(layout.mipCount, 9u);
    EXPECT_EQ(layout.subresourceCount, 9u);
    rsDiscardResourceContext(ctx2);
}

TEST_F(Resources, CreateThenDestroyInOneExecution) {
    const ResourceHandle h = createBuffer(32);
    ASSERT_TRUE(rsDestroyResources(1, &h));
    rsExecute();
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::CreateBuffer).size(), 3u)
        << "two constant buffers and this one";
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::DestroyBuffer).size(), 1u);
    EXPECT_FALSE(currentRenderSystem()->buffers.isLive(h));
}

TEST_F(Resources, DiscardReleasesHandlesAndDropsUpdates) {
    const ResourceHandle target = createBuffer(16);
    rsExecute();
    const std::uint32_t freeBefore = currentRenderSystem()->buffers.freeCount();
    ResourceContext* ctx = rsAcquireResourceContext();
    BufferDescriptor d;
    d.sizeInBytes = 64;
    const ResourceHandle a = rsCreateBuffer(ctx, d);
    const std::uint32_t value = 7;
    rsUpdateBufferData(ctx, target, &value, 0, sizeof(value));
    rsDiscardResourceContext(ctx);
    EXPECT_FALSE(currentRenderSystem()->buffers.isLive(a));
    EXPECT_EQ(currentRenderSystem()->buffers.freeCount(), freeBefore);

    // The pool hands the same context out again; it carries nothing of the discarded work.
    ResourceContext* again = rsAcquireResourceContext();
    EXPECT_EQ(again, ctx);
    ASSERT_TRUE(rsCommitResourceContext(again));
    testing_support::fake_rhi::state().calls.clear();
    rsExecute();
    EXPECT_TRUE(testing_support::fake_rhi::callsOf(Op::BufferUpdate).empty());
}

TEST_F(Resources, FrameBufferAttachmentsResolveOnlyWhenAsked) {
    const ResourceHandle color = createImage(4, 4);
    const ResourceHandle resolve = createImage(4, 4);
    rsExecute();
    auto* resolveTexture = currentRenderSystem()->images.lookup(resolve);
    struct Case {
        std::uint32_t storeAction;
        const void* expectedResolve;
    } cases[] = {{kRHIStoreActionResolve, resolveTexture}, {kRHIStoreActionStore, nullptr}};
    for (const Case& c : cases) {
        ResourceContext* ctx = rsAcquireResourceContext();
        FrameBufferDescription desc;
        desc.colorAttachmentCount = 1;
        desc.colorAttachments[0].image = color;
        desc.colorAttachments[0].storeAction = c.storeAction;
        desc.colorAttachments[0].resolveImage = resolve;
        (void)rsCreateFrameBuffer(ctx, desc); // depth image 0: no depth attachment
        ASSERT_TRUE(rsCommitResourceContext(ctx));
        testing_support::fake_rhi::state().calls.clear();
        rsExecute();
        const auto created = testing_support::fake_rhi::callsOf(Op::CreateFrameBuffer);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].a[0], 1u);
        EXPECT_EQ(created[0].a[2], testing_support::fake_rhi::ptr(c.expectedResolve)) << c.storeAction;
        EXPECT_EQ(created[0].a[3], 0u) << "no depth attachment";
    }
}

TEST_F(Resources, DescriptorBindsStaleHandlesAsNull) {
    const ResourceHandle live1 = createBuffer(256);
    const ResourceHandle stale = createBuffer(256);
    const ResourceHandle live2 = createBuffer(256);
    rsExecute();
    ASSERT_TRUE(rsDestroyResources(1, &stale));
    rsExecute();
    ResourceContext* ctx = rsAcquireResourceContext();
    ResourceDescriptorDescription desc;
    desc.bufferCount = 3;
    desc.buffers[0].buffer = live1;
    desc.buffers[1].buffer = stale;
    desc.buffers[2].buffer = live2;
    const ResourceHandle h = rsCreateResourceDescriptor(ctx, desc);
    ASSERT_TRUE(rsCommitResourceContext(ctx));
    rsExecute();
    const auto* record = static_cast<const BindingRecord*>(currentRenderSystem()->descriptors.lookup(h));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->bufferCount, 3u);
    EXPECT_NE(record->buffers[0], nullptr);
    EXPECT_EQ(record->buffers[1], nullptr);
    EXPECT_NE(record->buffers[2], nullptr);
}

TEST_F(Resources, SwapChainResizesInOrderAndReportsAtOnce) {
    int window = 0;
    const ResourceHandle sc = rsCreateSwapChain({&window, 100, 50});
    ASSERT_TRUE(sc.valid());
    EXPECT_EQ(rsGetSwapChainDesc(sc).width, 100u);
    rsExecute();
    const ResourceHandle fb = rsGetSwapChainFrameBuffer(sc);
    ASSERT_TRUE(fb.valid());
    void* firstFrameBuffer = currentRenderSystem()->frameBuffers.lookup(fb);
    ASSERT_NE(firstFrameBuffer, nullptr);

    rsResizeSwapChain(sc, 200, 100);
    rsResizeSwapChain(sc, 300, 150);
    EXPECT_EQ(rsGetSwapChainDesc(sc).width, 300u) << "the description reports the new size before execution";
    testing_support::fake_rhi::state().calls.clear();
    rsExecute();
    const auto resizes = testing_support::fake_rhi::callsOf(Op::SwapChainResize);
    ASSERT_EQ(resizes.size(), 2u);
    EXPECT_EQ(resizes[0].a[0], 200u);
    EXPECT_EQ(resizes[1].a[0], 300u);
    EXPECT_EQ(rsGetSwapChainDesc(sc).height, 150u);
    // The framebuffer handle stays; its object is the one the resize made.
    EXPECT_EQ(rsGetSwapChainFrameBuffer(sc).id, fb.id);
    EXPECT_NE(currentRenderSystem()->frameBuffers.lookup(fb), nullptr);

    rsDestroySwapChain(sc);
    rsExecute();
    EXPECT_FALSE(currentRenderSystem()->frameBuffers.isLive(fb))
        << "the swap chain's framebuffer slot goes with it";
    EXPECT_EQ(rsGetSwapChainDesc(sc).width, 0u);
}

class Updates : public RenderSystemTest {};

TEST_F(Updates, BufferUpdatesNeverPassTheBufferEnd) {
    const ResourceHandle buffer = createBuffer(16);
    rsExecute();
    struct Case {
        const char* what;
        std::uint32_t offset;
        std::uint32_t size;
        bool applied;
    } cases[] = {
        {"whole buffer", 0, 16, true},
        {"inside", 4, 8, true},
        {"empty", 0, 0, false},
        {"one byte too far", 9, 8, false},
        {"offset past the end", 16, 1, false},
        {"offset near 4 GB", 0xFFFFFFF0u, 32, false},
    };
    std::vector<std::uint8_t> data(32, 0x77);
    for (const Case& c : cases) {
        ResourceContext* ctx = rsAcquireResourceContext();
        rsUpdateBufferData(ctx, buffer, data.data(), c.offset, c.size);
        ASSERT_TRUE(rsCommitResourceContext(ctx));
        testing_support::fake_rhi::state().calls.clear();
        rsExecute();
        EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::BufferUpdate).size(), c.applied ? 1u : 0u) << c.what;
        EXPECT_EQ(rsGetFrameStats().bufferDataBytes, c.applied ? c.size : 0u) << c.what;
    }
    // A record narrowed after writing never grows past what was reserved.
    ResourceContext* ctx = rsAcquireResourceContext();
    BufferUpdate* record = nullptr;
    auto* room = static_cast<std::uint8_t*>(rsUpdateBuffer(ctx, buffer, 0, 4, &record));
    ASSERT_NE(room, nullptr);
    std::memset(room, 0x11, 4);
    record->set(2, 100);
    EXPECT_EQ(record->size, 4u);
    ASSERT_TRUE(rsCommitResourceContext(ctx));
    rsExecute();
    EXPECT_EQ(testing_support::fake_rhi::state().overruns, 0);
}

TEST_F(Updates, ImageUpdatesCountTheirSlicePitch) {
    ResourceContext* create = rsAcquireResourceContext();
    ImageDescriptor desc;
    desc.desc.type = ERHITextureType::Texture3D;
    desc.desc.format = ERHIFormat::RGBA8_UNORM;
    desc.desc.width = 8;
    desc.desc.height = 8;
    desc.desc.depth = 4;
    const ResourceHandle image = rsCreateImage(create, desc, nullptr, 0);
    ASSERT_TRUE(rsCommitResourceContext(create));
    rsExecute();
    struct Case {
        RHITextureRegion region;
        bool applied;
        std::uint64_t rowPitch;
        std::uint64_t slicePitch;
    } cases[] = {
        {{0, 0, 0, 0, 0, 8, 0, 0}, true, 32, 32},  // height and depth 0: one row
        {{0, 0, 0, 0, 0, 8, 8, 3}, true, 32, 256}, // three slices count one slice pitch
        {{0, 0, 4, 0, 0, 8, 1, 1}, false, 32, 32}, // runs past the right edge
        {{0, 1, 0, 0, 0, 4, 4, 1}, false, 16, 64}, // a mip the image does not have
    };
    for (const Case& c : cases) {
        ResourceContext* ctx = rsAcquireResourceContext();
        const ImageUpdateTarget target = rsMapImageUpdate(ctx, image, c.region);
        ASSERT_NE(target.data, nullptr);
        EXPECT_EQ(target.rowPitch, c.rowPitch);
        EXPECT_EQ(target.slicePitch, c.slicePitch);
        ASSERT_TRUE(rsCommitResourceContext(ctx));
        testing_support::fake_rhi::state().calls.clear();
        rsExecute();
        EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::TextureUpdate).size(), c.applied ? 1u : 0u);
        EXPECT_EQ(rsGetFrameStats().imageDataBytes, c.applied ? c.slicePitch : 0u);
    }
    // Too little data for the region: dropped rather than read past the record.
    ResourceContext* ctx = rsAcquireResourceContext();
    std::vector<std::uint8_t> pixels(64);
    rsUpdateImageData(ctx, image, {0, 0, 0, 0, 0, 8, 8, 1}, pixels.data(), pixels.size(), 32, 256);
    EXPECT_EQ(rsMapImageUpdate(ctx, RENDER_RESOURCE_INVALID, {}).data, nullptr);
    ASSERT_TRUE(rsCommitResourceContext(ctx));
    testing_support::fake_rhi::state().calls.clear();
    rsExecute();
    EXPECT_TRUE(testing_support::fake_rhi::callsOf(Op::TextureUpdate).empty());
}

// Counts the releases of memory that external image updates read, and whether each came after the read.
struct ExternalReleases {
    int count = 0;
    std::size_t updatesSeen = 0;
};

void countExternalRelease(void* context) {
    auto* releases = static_cast<ExternalReleases*>(context);
    ++releases->count;
    releases->updatesSeen = testing_support::fake_rhi::callsOf(Op::TextureUpdate).size();
}

TEST_F(Updates, ExternalImageUpdatesReadInPlaceAndReleaseOnce) {
    ResourceContext* create = rsAcquireResourceContext();
    ImageDescriptor desc;
    desc.desc.format = ERHIFormat::R8_UNORM;
    desc.desc.width = 16;
    desc.desc.height = 8;
    const ResourceHandle image = rsCreateImage(create, desc, nullptr, 0);
    ASSERT_TRUE(rsCommitResourceContext(create));
    rsExecute();
    const std::vector<std::uint8_t> pixels(20 * 8);
    struct Case {
        const char* what;
        ResourceHandle image;
        RHITextureRegion region;
        std::uint64_t size;
        bool discard;
        bool applied;
    } cases[] = {
        {"whole image, rows wider than the image",
         image,
         {0, 0, 0, 0, 0, 16, 8, 1},
         20 * 7 + 16,
         false,
         true},
        {"runs past the bottom", image, {0, 0, 0, 4, 0, 16, 8, 1}, 20 * 7 + 16, false, false},
        {"one byte too few", image, {0, 0, 0, 0, 0, 16, 8, 1}, 20 * 7 + 15, false, false},
        {"no such image", RENDER_RESOURCE_INVALID, {0, 0, 0, 0, 0, 16, 8, 1}, 20 * 8, false, false},
        {"discarded before it executed", image, {0, 0, 0, 0, 0, 16, 8, 1}, 20 * 8, true, false},
    };
    for (const Case& c : cases) {
        testing_support::fake_rhi::state().calls.clear();
        ExternalReleases releases;
        ResourceContext* ctx = rsAcquireResourceContext();
        ASSERT_TRUE(rsUpdateImageExternal(ctx, c.image, c.region, pixels.data(), c.size, 20, 20 * 8,
                                          countExternalRelease, &releases))
            << c.what;
        if (c.discard) {
            rsDiscardResourceContext(ctx);
        } else {
            ASSERT_TRUE(rsCommitResourceContext(ctx));
            EXPECT_EQ(releases.count, 0) << c.what << ": released before it executed";
            rsExecute();
        }
        EXPECT_EQ(releases.count, 1) << c.what;
        const std::vector<testing_support::fake_rhi::Call> updates =
            testing_support::fake_rhi::callsOf(Op::TextureUpdate);
        ASSERT_EQ(updates.size(), c.applied ? 1u : 0u) << c.what;
        if (c.applied) {
            EXPECT_EQ(updates[0].a[7], reinterpret_cast<std::uintptr_t>(pixels.data()))
                << "read where it lies";
            EXPECT_EQ(updates[0].a[5], 20u);
            EXPECT_EQ(releases.updatesSeen, 1u) << "released after the read";
        }
        // The pooled context carries nothing of the update, and never releases again.
        ResourceContext* again = rsAcquireResourceContext();
        ASSERT_TRUE(rsCommitResourceContext(again));
        rsExecute();
        EXPECT_EQ(releases.count, 1) << c.what;
    }
}

TEST_F(Updates, ExternalImageUpdatesPendingAtShutdownAreReleased) {
    ExternalReleases releases;
    const std::uint8_t pixel = 0;
    ResourceContext* ctx = rsAcquireResourceContext();
    ASSERT_TRUE(rsUpdateImageExternal(ctx, RENDER_RESOURCE_INVALID, {0, 0, 0, 0, 0, 1, 1, 1}, &pixel, 1, 1, 1,
                                      countExternalRelease, &releases));
    ASSERT_TRUE(rsCommitResourceContext(ctx));
    rsDestroyRenderSystem(rs);
    rs = nullptr;
    EXPECT_EQ(releases.count, 1);
}

TEST_F(Resources, ContextsRecordOnSeveralThreads) {
    constexpr int kThreads = 4;
    constexpr int kBuffersEach = 50;
    std::vector<std::thread> threads;
    std::vector<std::vector<ResourceHandle>> made(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kBuffersEach; ++i) {
                ResourceContext* ctx = rsAcquireResourceContext();
                BufferDescriptor d;
                d.sizeInBytes = 16;
                made[t].push_back(rsCreateBuffer(ctx, d));
                while (!rsCommitResourceContext(ctx)) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (int round = 0; round < 100; ++round) {
        rsExecute();
    }
    for (std::thread& t : threads) {
        t.join();
    }
    rsExecute();
    std::vector<std::uint32_t> ids;
    for (const auto& list : made) {
        for (ResourceHandle h : list) {
            ASSERT_NE(currentRenderSystem()->buffers.lookup(h), nullptr);
            ids.push_back(h.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "every handle is unique";
}

} // namespace
