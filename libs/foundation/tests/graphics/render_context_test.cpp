// Render contexts: sort keys, batches, command execution and constant data, over the recording fake device.

#include "support/render_test_support.h"

#include "graphics/renderer/render_system_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace gfx;
using testing_support::RenderSystemTest;
using testing_support::fake_rhi::Op;

TEST(SortKeys, DepthKeysSortAsNumbers) {
    const float ascending[] = {-INFINITY, -1.0f, -0.5f, -0.0f, 0.0f, 0.5f, 1.0f, 1000.0f};
    for (std::size_t i = 1; i < std::size(ascending); ++i) {
        EXPECT_LE(depthSortKey(ascending[i - 1]), depthSortKey(ascending[i])) << ascending[i];
    }
    EXPECT_LT(depthSortKey(-1.0f), depthSortKey(-0.5f));
    EXPECT_LT(depthSortKey(-0.5f), depthSortKey(0.0f));
    EXPECT_LT(depthSortKey(0.0f), depthSortKey(0.5f));
    // Depths that differ only in the low 16 bits share a key.
    EXPECT_EQ(depthSortKey(1.0f),
              depthSortKey(std::bit_cast<float>(std::bit_cast<std::uint32_t>(1.0f) | 0xFFFF)));
}

TEST(SortKeys, FieldsInPriorityOrder) {
    const ResourceHandle shader = makeHandle(ResourceKind::Shader, 1, 5);
    const std::uint64_t key = makeDrawSortKey(0x1FF, 1, 3, shader, 0.0f);
    EXPECT_EQ(key >> 56, 0xFFu) << "only the low 8 bits of the view";
    EXPECT_EQ((key >> 48) & 0xFF, 0x83u) << "flag bit 0 above the ordering byte";
    EXPECT_EQ((key >> 16) & 0xFFF, 5u);
    EXPECT_EQ((key >> 28) & 0xFFFFF, 0u);
    // View dominates variant flags, which dominate the shader, which dominates depth.
    EXPECT_LT(makeDrawSortKey(0, 1, 127, shader, 1e9f), makeDrawSortKey(1, 0, 0, shader, -1e9f));
    EXPECT_LT(makeDrawSortKey(0, 0, 127, shader, 0), makeDrawSortKey(0, 1, 0, shader, 0));
    EXPECT_LT(makeDrawSortKey(0, 0, 0, makeHandle(ResourceKind::Shader, 1, 9), 5.0f),
              makeDrawSortKey(0, 0, 1, shader, -5.0f));
}

class Execution : public RenderSystemTest {
protected:
    void SetUp() override {
        RenderSystemTest::SetUp();
        shader = createShader(testing_support::shlb::simpleShader("test/solid"));
        rsExecute();
        testing_support::fake_rhi::state().calls.clear();
    }
    ResourceHandle shader;
};

TEST_F(Execution, ContextsRunInSubmitKeyOrder) {
    RenderContext* early = rsAcquireRenderContext();
    RenderContext* late = rsAcquireRenderContext();
    const std::uint64_t k1 = rsNextSubmitKey(256);
    const std::uint64_t k2 = rsNextSubmitKey(256);
    ASSERT_LT(k1, k2);
    EXPECT_EQ(k1 & 0xFFFFFFFF, 256u);
    // Draw keys inside the contexts say the opposite; the submit key wins.
    (void)late->addDrawCall({}, draw(shader, 2), -100.0f);
    (void)early->addDrawCall({}, draw(shader, 1), 100.0f);
    ASSERT_TRUE(rsSubmitRenderContext(late, k2));
    ASSERT_TRUE(rsSubmitRenderContext(early, k1));
    rsExecute();
    EXPECT_EQ(drawOrder(), (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(Execution, EqualKeysKeepSubmissionAndRecordingOrder) {
    RenderContext* a = rsAcquireRenderContext();
    RenderContext* b = rsAcquireRenderContext();
    (void)a->addDrawCall({}, draw(shader, 10), 0.5f);
    (void)a->addDrawCall({}, draw(shader, 11), 0.5f);
    (void)b->addDrawCall({}, draw(shader, 20), 0.0f); // smaller key, but its own block
    RenderContext* both[] = {a, b};
    ASSERT_TRUE(rsSubmitRenderContexts(2, both, 7));
    rsExecute();
    EXPECT_EQ(drawOrder(), (std::vector<std::uint64_t>{10, 11, 20}));
}

TEST_F(Execution, AllOnesKeyJoinsThePreviousBlock) {
    RenderContext* a = rsAcquireRenderContext();
    RenderContext* b = rsAcquireRenderContext();
    (void)a->addDrawCall({}, draw(shader, 10), 0.5f);
    (void)b->addDrawCall({}, draw(shader, 20), 0.0f);
    ASSERT_TRUE(rsSubmitRenderContext(a, 7));
    ASSERT_TRUE(rsSubmitRenderContext(b, ~std::uint64_t(0)));
    rsExecute();
    EXPECT_EQ(drawOrder(), (std::vector<std::uint64_t>{20, 10})) << "sorted together by draw key";
}

TEST_F(Execution, ResourceCommitSplitsBatches) {
    RenderContext* a = rsAcquireRenderContext();
    RenderContext* b = rsAcquireRenderContext();
    const std::uint32_t constants[4] = {1, 2, 3, 4};
    DrawCall da = draw(shader, 1);
    da.constants[0] = rsWriteConstantData(a, constants, sizeof(constants));
    DrawCall db = draw(shader, 2);
    db.constants[0] = rsWriteConstantData(b, constants, sizeof(constants));
    (void)a->addDrawCall({}, da, 0);
    (void)b->addDrawCall({}, db, 0);
    ASSERT_TRUE(rsSubmitRenderContext(b, 2)); // the later key, but in an earlier batch
    ResourceContext* rc = rsAcquireResourceContext();
    ASSERT_TRUE(rsCommitResourceContext(rc));
    ASSERT_TRUE(rsSubmitRenderContext(a, 1));
    rsExecute();
    EXPECT_EQ(drawOrder(), (std::vector<std::uint64_t>{2, 1}));
    // Each batch uploads its own segment, into alternating constant buffers.
    const auto uploads = testing_support::fake_rhi::callsOf(Op::BufferUpdate);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_NE(uploads[0].object, uploads[1].object);
    EXPECT_EQ(uploads[0].a[0], 0u);
    EXPECT_EQ(uploads[1].a[0], 0u);
    EXPECT_EQ(rsGetFrameStats().constantDataBytes, 512u);
}

TEST_F(Execution, ConstantReferencesResolveToSegments) {
    struct Case {
        std::uint32_t size;
        std::uint32_t offset;
        std::uint32_t padded;
    } writes[] = {{20, 0, 256}, {300, 256, 512}, {256, 768, 256}};
    RenderContext* a = rsAcquireRenderContext();
    std::vector<std::uint8_t> data(512, 0xAB);
    for (const Case& c : writes) {
        const ConstantReference ref = rsWriteConstantData(a, data.data(), c.size);
        EXPECT_EQ(ref.renderContextId, a->id());
        EXPECT_EQ(ref.offset, c.offset) << c.size;
        EXPECT_EQ(ref.size, c.padded) << c.size;
    }
    RenderContext* b = rsAcquireRenderContext();
    void* room = nullptr;
    const ConstantReference rb = rsReserveConstantData(b, 16, &room);
    ASSERT_NE(room, nullptr);
    std::memset(room, 0xCD, 16);
    DrawCall d = draw(shader, 1);
    d.constants[0] = rb;
    d.constants[1] = {a->id(), 256, 512};
    d.constants[2] = {999, 0, 256};     // a context that is not in the batch
    d.constants[3] = {b->id(), 0, 512}; // runs past the end of b's segment
    (void)b->addDrawCall({}, d, 0);
    RenderContext* both[] = {a, b};
    ASSERT_TRUE(rsSubmitRenderContexts(2, both, 1));
    rsExecute();
    const auto uploads = testing_support::fake_rhi::callsOf(Op::BufferUpdate);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].a[0], 0u); // a: offset 0, 1024 bytes
    EXPECT_EQ(uploads[0].a[1], 1024u);
    EXPECT_EQ(uploads[1].a[0], 1024u); // b follows a
    const auto binds = testing_support::fake_rhi::callsOf(Op::SetBuffers);
    ASSERT_EQ(binds.size(), 2u) << "vertex and pixel stage";
    EXPECT_EQ(binds[0].a[1], 4u) << "four constant slots";
    EXPECT_EQ(binds[0].a[3], 1024u); // b's segment offset + 0
    EXPECT_EQ(binds[0].a[4], 256u);
    EXPECT_EQ(binds[0].a[6], 256u); // a's segment offset + 256
    EXPECT_EQ(binds[0].a[7], 512u);
}

TEST_F(Execution, BatchOverTheConstantBufferIsRefusedNotOverrun) {
    // Five contexts with 1 MB of constants each: the fifth segment does not fit the 4 MB buffer.
    std::vector<std::uint8_t> megabyte(1024 * 1024, 1);
    RenderContext* contexts[5];
    for (RenderContext*& c : contexts) {
        c = rsAcquireRenderContext();
        DrawCall d = draw(shader, 1);
        d.constants[0] = rsWriteConstantData(c, megabyte.data(), static_cast<std::uint32_t>(megabyte.size()));
        (void)c->addDrawCall({}, d, 0);
    }
    ASSERT_TRUE(rsSubmitRenderContexts(5, contexts, 1));
    rsExecute();
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::BufferUpdate).size(), 4u);
    EXPECT_EQ(testing_support::fake_rhi::state().overruns, 0);
    EXPECT_EQ(rsGetFrameStats().constantDataBytes, 4u * 1024 * 1024);
    // The refused context's draw binds null constants.
    const auto binds = testing_support::fake_rhi::callsOf(Op::SetBuffers);
    ASSERT_EQ(binds.size(), 10u);
    EXPECT_EQ(binds[8].a[2], 0u);
}

// The constant buffers start small; a batch that needs more has the buffer grow, and every segment of it is
// uploaded and bound.
TEST_F(Execution, ABatchOverTheFirstConstantBufferSizeIsUploadedWhole) {
    std::vector<std::uint8_t> block(300 * 1024, 2);
    RenderContext* contexts[3];
    for (RenderContext*& c : contexts) {
        c = rsAcquireRenderContext();
        DrawCall d = draw(shader, 1);
        d.constants[0] = rsWriteConstantData(c, block.data(), static_cast<std::uint32_t>(block.size()));
        (void)c->addDrawCall({}, d, 0);
    }
    ASSERT_TRUE(rsSubmitRenderContexts(3, contexts, 1));
    rsExecute();
    EXPECT_EQ(testing_support::fake_rhi::state().overruns, 0);
    EXPECT_EQ(rsGetFrameStats().constantDataBytes, 3u * block.size());
    const auto binds = testing_support::fake_rhi::callsOf(Op::SetBuffers);
    ASSERT_EQ(binds.size(), 6u);
    for (std::size_t i = 0; i < binds.size(); i += 2) {
        EXPECT_NE(binds[i].a[2], 0u) << "draw " << i / 2 << " binds its constants";
    }
}

TEST_F(Execution, DrawCountsAndBindings) {
    struct Case {
        std::uint32_t elements;
        std::uint32_t instances;
        bool indexed;
        std::uint32_t triangles;
    } cases[] = {{9, 3, false, 9}, {10, 3, false, 9}, {6, 1, true, 2}, {2, 5, false, 0}};
    const ResourceHandle indexBuffer = createBuffer(64, nullptr, 1);
    rsExecute();
    for (const Case& c : cases) {
        RenderContext* ctx = rsAcquireRenderContext();
        DrawCall d = draw(shader, 0, c.elements);
        d.instanceCountAndVariant = c.instances;
        d.indexBuffer = c.indexed ? indexBuffer : RENDER_RESOURCE_INVALID;
        d.stencilReference = 9;
        (void)ctx->addDrawCall({}, d, 0);
        ASSERT_TRUE(rsSubmitRenderContext(ctx, 1));
        testing_support::fake_rhi::state().calls.clear();
        rsExecute();
        EXPECT_EQ(rsGetFrameStats().drawCalls, 1u);
        EXPECT_EQ(rsGetFrameStats().triangles, c.triangles) << c.elements << "x" << c.instances;
        EXPECT_EQ(testing_support::fake_rhi::callsOf(c.indexed ? Op::DrawIndexed : Op::Draw).size(), 1u);
        // The binding order the device expects.
        std::vector<Op> ops;
        for (const testing_support::fake_rhi::Call& call : testing_support::fake_rhi::state().calls) {
            ops.push_back(call.op);
        }
        const std::vector<Op> expected = {Op::SetPipeline,
                                          Op::SetIndexBuffer,
                                          Op::SetVertexBuffers,
                                          Op::SetBuffers,
                                          Op::SetSamplers,
                                          Op::SetTextures,
                                          Op::SetBuffers,
                                          Op::SetSamplers,
                                          Op::SetTextures,
                                          Op::SetStencilRef,
                                          c.indexed ? Op::DrawIndexed : Op::Draw};
        EXPECT_EQ(ops, expected);
    }
}

TEST_F(Execution, DrawsWithoutUsableShaderAreSkipped) {
    const ResourceHandle dead = createShader(testing_support::shlb::simpleShader("test/dead"));
    rsExecute();
    ASSERT_TRUE(rsDestroyResources(1, &dead));
    rsExecute();
    RenderContext* ctx = rsAcquireRenderContext();
    (void)ctx->addDrawCall({}, draw(RENDER_RESOURCE_INVALID, 1), 0);
    (void)ctx->addDrawCall({}, draw(dead, 2), 0);
    DrawSortParams needsFeature;
    needsFeature.requiredFeatures = 1; // no variant of the shader has it
    (void)ctx->addDrawCall(needsFeature, draw(shader, 3), 0);
    (void)ctx->addDrawCall({}, draw(shader, 4), 0);
    ASSERT_TRUE(rsSubmitRenderContext(ctx, 1));
    rsExecute();
    EXPECT_EQ(drawOrder(), (std::vector<std::uint64_t>{4}));
}

TEST_F(Execution, PassesStatesCopiesAndMips) {
    const ResourceHandle image = createImage(64, 32);
    const ResourceHandle fb = createFrameBuffer(image);
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const ResourceHandle src = createBuffer(8, bytes);
    const ResourceHandle dst = createBuffer(8);
    rsExecute();
    RenderContext* ctx = rsAcquireRenderContext();
    const float viewport[6] = {1.7f, 2.2f, 64.9f, 32.0f, 0.0f, 1.0f};
    (void)ctx->addPassBegin(0, fb, viewport);
    RenderStateBlock block;
    EXPECT_TRUE(block.addScissor(false, 5, 5, 10, 10));
    EXPECT_TRUE(block.addScissor(true, 1, 2, 3, 4));
    (void)ctx->addStateBlock(1, block.finish());
    RenderStateBlock empty;
    (void)ctx->addStateBlock(2, empty.finish());
    (void)ctx->addPassClear(3, fb, kRHIClearColor, nullptr, 1.0f, 0);
    (void)ctx->addCopyResource(4, src, 2, dst, 0, 4);
    (void)ctx->addCopyResource(5, image, 0, dst, 0, 4); // the source is not a buffer
    (void)ctx->addCopyResource(6, src, 6, dst, 0, 4);   // past the end of the source
    (void)ctx->addGenerateMipmaps(7, image);
    (void)ctx->addPassEnd(8, fb);
    ASSERT_TRUE(rsSubmitRenderContext(ctx, 1));
    testing_support::fake_rhi::state().calls.clear();
    rsExecute();

    const auto scissors = testing_support::fake_rhi::callsOf(Op::SetScissor);
    ASSERT_EQ(scissors.size(), 3u);
    EXPECT_EQ(std::vector<std::uint64_t>(scissors[0].a, scissors[0].a + 4),
              (std::vector<std::uint64_t>{1, 2, 64, 32}))
        << "pass begin sets the scissor to the truncated viewport";
    EXPECT_EQ(std::vector<std::uint64_t>(scissors[1].a, scissors[1].a + 4),
              (std::vector<std::uint64_t>{0, 0, 0, 0}))
        << "a disabled scissor entry passes an empty rectangle";
    EXPECT_EQ(std::vector<std::uint64_t>(scissors[2].a, scissors[2].a + 4),
              (std::vector<std::uint64_t>{1, 2, 3, 4}));
    const auto textureUnbinds = testing_support::fake_rhi::callsOf(Op::SetTextures);
    ASSERT_EQ(textureUnbinds.size(), 2u) << "pass begin unbinds both stages' textures";
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::FrameBufferLoad).size(), 1u);
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::FrameBufferClear).size(), 1u);
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::FrameBufferStore).size(), 1u);
    EXPECT_EQ(testing_support::fake_rhi::callsOf(Op::GenerateMips).size(), 1u);
    ASSERT_EQ(testing_support::fake_rhi::callsOf(Op::BufferCopy).size(), 1u);
    auto* copied = static_cast<RHIBuffer*>(currentRenderSystem()->buffers.lookup(dst));
    EXPECT_EQ(testing_support::fake_rhi::fakeRecord(copied)->bytes,
              (std::vector<std::uint8_t>{3, 4, 5, 6, 0, 0, 0, 0}));
    const FrameStats stats = rsGetFrameStats();
    EXPECT_EQ(stats.passes, 1u);
    EXPECT_EQ(stats.clears, 1u);
    EXPECT_EQ(stats.stateSettings, 2u);
}

TEST(StateBlock, RefusesEntriesBeyondItsCapacity) {
    RenderStateBlock block;
    for (std::uint32_t i = 0; i < RenderStateBlock::kCapacity; ++i) {
        ASSERT_TRUE(block.addScissor(true, 0, 0, 1, 1));
    }
    EXPECT_FALSE(block.addScissor(true, 0, 0, 1, 1));
    EXPECT_EQ(block.entryCount(), RenderStateBlock::kCapacity);
    const RenderCommand* c = block.finish();
    EXPECT_EQ(c->size, 4 + RenderStateBlock::kCapacity * kStateEntryBytes);
    EXPECT_LE(c->size + sizeof(RenderCommand), 2048u);
}

TEST_F(Execution, PassOnDeadFrameBufferIsAProgrammerError) {
    RenderContext* ctx = rsAcquireRenderContext();
    const float viewport[6] = {0, 0, 1, 1, 0, 1};
    (void)ctx->addPassBegin(0, makeHandle(ResourceKind::FrameBuffer, 3, 77), viewport);
    ASSERT_TRUE(rsSubmitRenderContext(ctx, 1));
    EXPECT_DEATH(rsExecute(), "rhi_fb");
}

// The device is of tier 2 with capability bits 27: a variant of the device's own tier and one needing exactly
// the device's bits are kept, one tier or one bit more is not.
TEST_F(Execution, VariantsAreKeptUpToTheDevicesTierAndCapabilities) {
    testing_support::shlb::Shader s;
    s.name = "test/tiers";
    std::vector<testing_support::shlb::Variant> variants;
    for (const char* name : {"tier0", "tier1", "tier2", "tier3"}) {
        variants.push_back(testing_support::shlb::Variant{name});
        variants.back().minTier = static_cast<std::uint32_t>(name[4] - '0');
    }
    testing_support::shlb::Variant allCaps{"caps27"};
    allCaps.requiredCaps = 27;
    testing_support::shlb::Variant oneCapMore{"caps31"};
    oneCapMore.requiredCaps = 31;
    variants.push_back(allCaps);
    variants.push_back(oneCapMore);
    s.variants = variants;
    const ResourceHandle h = createShader(s);
    rsExecute();
    const auto* object = static_cast<const ShaderObject*>(currentRenderSystem()->shaders.lookup(h));
    ASSERT_NE(object, nullptr);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < object->variants.size(); ++i) {
        kept.emplace_back(reinterpret_cast<const char*>(object->variants[i].tag));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"tier0", "tier1", "tier2", "caps27"}));
}

TEST_F(Execution, VariantSelectionFollowsFeaturesFlagsAndCaps) {
    testing_support::shlb::Shader s;
    s.name = "test/variants";
    s.features = {"FEATURE_A", "FEATURE_B"};
    testing_support::shlb::Variant needsCap2{"caps2"};
    needsCap2.requiredCaps = 4; // bit 2: absent on this device (27 = bits 0, 1, 3, 4)
    testing_support::shlb::Variant tooNew{"tier3"};
    tooNew.minTier = 3;
    testing_support::shlb::Variant broken{"fail-link"};
    testing_support::shlb::Variant plain{"plain"};
    testing_support::shlb::Variant withA{"withA"};
    withA.firstFeature = 0;
    withA.featureCount = 1;
    withA.flags = 1;
    withA.ordering = 9;
    testing_support::shlb::Variant withAB{"withAB"};
    withAB.firstFeature = 0;
    withAB.featureCount = 2;
    testing_support::shlb::Variant badFeature{"badFeature"};
    badFeature.firstFeature = 1;
    badFeature.featureCount = 5; // runs past the table: only B counts
    s.variants = {needsCap2, tooNew, broken, plain, withA, withAB, badFeature};
    const ResourceHandle h = createShader(s);
    rsExecute();
    const auto* object = static_cast<const ShaderObject*>(currentRenderSystem()->shaders.lookup(h));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->variants.size(), 4u) << "variants the device cannot run are left out";
    EXPECT_EQ(object->selectVariant(0, 0), 0u);
    const std::uint64_t a = object->variants[1].features;
    const std::uint64_t b = object->variants[3].features;
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(object->selectVariant(a, 0), 1u);
    EXPECT_EQ(object->selectVariant(a | b, 0), 2u);
    EXPECT_EQ(object->selectVariant(b, 0), 2u);
    EXPECT_EQ(object->selectVariant(0, 1), 1u);
    EXPECT_EQ(object->selectVariant(0, 2), kNoShaderVariant);

    // The chosen variant's pipeline is bound, and its flag and ordering enter the sort key.
    RenderContext* ctx = rsAcquireRenderContext();
    DrawSortParams sort;
    sort.requiredFeatures = a;
    const DrawCallCommand* cmd = ctx->addDrawCall(sort, draw(h, 1), 0);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->draw.variantIndex(), 1u);
    EXPECT_EQ(ctx->commands()[0].key >> 48 & 0xFF, 0x89u);
    ASSERT_TRUE(rsSubmitRenderContext(ctx, 1));
    testing_support::fake_rhi::state().calls.clear();
    rsExecute();
    const auto bound = testing_support::fake_rhi::callsOf(Op::SetPipeline);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(
        testing_support::fake_rhi::fakeRecord(static_cast<const RHIRenderPipelineState*>(bound[0].object))
            ->variant,
        "withA");

    // A variant the caller wrote into the draw's variant byte is kept over the view's choice; an index the
    // shader does not have leaves the choice to the view.
    const struct {
        std::uint32_t byte;
        std::uint32_t expected;
    } kChosen[] = {{2, 2}, {3, 3}, {9, 1}, {0, 1}};
    for (const auto& chosen : kChosen) {
        RenderContext* again = rsAcquireRenderContext();
        DrawCall byCaller = draw(h, 1);
        byCaller.instanceCountAndVariant =
            (byCaller.instanceCountAndVariant & 0xFFFFFFu) | (chosen.byte << 24);
        const DrawCallCommand* kept = again->addDrawCall(sort, byCaller, 0);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->draw.variantIndex(), chosen.expected) << chosen.byte;
        EXPECT_EQ(kept->draw.instanceCount(), 1u);
        ASSERT_TRUE(rsSubmitRenderContext(again, 1));
        rsExecute();
    }
}

TEST_F(Execution, ContextsAreReusedWithTheirIds) {
    RenderContext* first = rsAcquireRenderContext();
    const std::uint32_t id = first->id();
    EXPECT_GE(id, 1u);
    (void)first->addDrawCall({}, draw(shader, 1), 0);
    (void)rsWriteConstantData(first, &id, sizeof(id));
    ASSERT_TRUE(rsSubmitRenderContext(first, 1));
    rsExecute();
    RenderContext* again = rsAcquireRenderContext();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->id(), id);
    EXPECT_EQ(again->commandCount(), 0u);
    EXPECT_EQ(again->constants().size(), 0u);
    EXPECT_EQ(again->submitKey(), 0u);
    RenderContext* other = rsAcquireRenderContext();
    EXPECT_NE(other->id(), id);
    ASSERT_TRUE(rsSubmitRenderContext(again, 1));
    ASSERT_TRUE(rsSubmitRenderContext(other, 1));
    rsExecute();
}

TEST_F(Execution, RecordingWhileShadersAreReplaced) {
    // A recording thread reads the shader's variants while the executing thread replaces the shader.
    std::atomic<bool> done{false};
    std::thread recorder([&] {
        for (int i = 0; i < 300; ++i) {
            RenderContext* ctx = rsAcquireRenderContext();
            for (int k = 0; k < 10; ++k) {
                (void)ctx->addDrawCall({}, draw(shader, 1), float(k));
            }
            while (!rsSubmitRenderContext(ctx, 1)) {
                std::this_thread::yield();
            }
        }
        done = true;
    });
    testing_support::shlb::Shader replacement = testing_support::shlb::simpleShader("test/solid", "replaced");
    while (!done) {
        EXPECT_EQ(createShader(replacement).id, shader.id);
        rsExecute();
    }
    recorder.join();
    rsExecute();
    EXPECT_EQ(rsFindShaderByID(makeShaderID("test/solid")).id, shader.id);
}

} // namespace
