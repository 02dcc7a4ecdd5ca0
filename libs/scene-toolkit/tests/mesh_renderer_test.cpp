#include "math/mat4.h"
#include "scn/mesh.h"
#include "scn/mesh_file.h"
#include "scn/mesh_renderer.h"
#include "support/mesh_renderer_fixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

// Three unit quads side by side along x, one submesh each.
gfx::MeshFileSource threeQuads() {
    gfx::MeshFileSource source;
    for (int q = 0; q < 3; ++q) {
        const auto base = static_cast<std::uint32_t>(source.positions.size());
        const float x = static_cast<float>(q * 2);
        source.positions.insert(source.positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
        source.indices.insert(source.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        source.submeshes.push_back({0, static_cast<std::uint32_t>(q * 6), 6});
    }
    source.materials.resize(1);
    return source;
}

class MeshRendererTest : public scene_test::MeshRendererFixture<gfx::MeshRenderer, gfx::MeshRendererDesc> {
protected:
    void SetUp() override { setUpScene({threeQuads(), 64, 64, 64, {3, 0.5f, 10}, {3, 0.5f, 0}}); }
};

TEST_F(MeshRendererTest, EachSubmeshIsADrawItemCulledAndMaskedPerView) {
    const gfx::MeshInstanceHandle handle = renderer->addInstance(mesh, math::mat4IdentityRef(), 1);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(renderer->drawItemCount(), 3u);
    EXPECT_EQ(drawsOfOneFrame(), 3u);

    // Moved far behind the camera: culled.
    math::mat4 away;
    math::mat4Translation(away, {0, 0, 100});
    renderer->setInstanceTransform(handle, away);
    EXPECT_EQ(renderer->drawRecordOf(handle)->worldBounds.min.z, 100.0f);
    EXPECT_EQ(drawsOfOneFrame(), 0u);
    renderer->setInstanceTransform(handle, math::mat4IdentityRef());

    view->setRenderMask(2);
    EXPECT_EQ(drawsOfOneFrame(), 0u);
    renderer->setInstanceRenderMask(handle, 3);
    EXPECT_EQ(drawsOfOneFrame(), 3u);
    renderer->setEnabled(false);
    EXPECT_EQ(drawsOfOneFrame(), 0u);
    renderer->setEnabled(true);

    renderer->setInstanceParams(handle, nullptr);
    EXPECT_EQ(renderer->drawRecordOf(handle)->instanceParams[3], -FLT_MAX);

    renderer->removeInstance(handle);
    EXPECT_EQ(renderer->drawItemCount(), 0u);
    const gfx::MeshInstanceHandle reused = renderer->addInstance(mesh, math::mat4IdentityRef(), 1);
    renderer->removeInstance(handle); // stale: the reused slot stays
    EXPECT_EQ(renderer->drawItemCount(), 3u);
    renderer->removeInstance(reused);
    EXPECT_EQ(renderer->addInstance(0x12345, math::mat4IdentityRef(), 1), 0u);
}

// Records are made as instances take them: a record handed out stays where it is while the renderer fills up
// to its 64 records (21 instances of three submeshes and one of the 22nd), and no draw item appears beyond
// them.
TEST_F(MeshRendererTest, RecordsStayInPlaceAsTheRendererFillsToItsLimit) {
    const gfx::MeshInstanceHandle first = renderer->addInstance(mesh, math::mat4IdentityRef(), 1);
    ASSERT_NE(first, 0u);
    const gfx::MeshDrawRecord* record = renderer->drawRecordOf(first);
    for (int i = 1; i < 30; ++i) {
        (void)renderer->addInstance(mesh, math::mat4IdentityRef(), 1);
    }
    EXPECT_EQ(renderer->drawItemCount(), 64u);
    ASSERT_EQ(renderer->drawRecordOf(first), record);
    math::mat4 away;
    math::mat4Translation(away, {0, 0, 100});
    renderer->setInstanceTransform(first, away);
    EXPECT_EQ(record->worldBounds.min.z, 100.0f);
    // At the limit, the three records of a removed instance are the ones the next instance takes.
    renderer->removeInstance(first);
    EXPECT_EQ(renderer->drawItemCount(), 61u);
    const gfx::MeshInstanceHandle again = renderer->addInstance(mesh, math::mat4IdentityRef(), 1);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(renderer->drawItemCount(), 64u);
    const gfx::MeshDrawRecord* reused = renderer->drawRecordOf(again);
    EXPECT_TRUE(reused >= record && reused < record + 3);
}

// Records what a visit saw and leaves the draws with another shader, variant byte and first constant byte.
struct MeshDrawVisitLog {
    struct Seen {
        gfx::ResourceHandle shader;
        std::uint8_t variant;
        std::uint8_t firstConstant;
        std::uint32_t constantSize;
    };
    std::vector<Seen> seen;
    gfx::ResourceHandle replacement;
    static void visit(void* user, gfx::MeshDrawVisit& draw) {
        auto* log = static_cast<MeshDrawVisitLog*>(user);
        log->seen.push_back(
            {draw.draw->shader, draw.variant, draw.materialConstants[0], draw.materialConstantSize});
        if (log->replacement.valid()) {
            draw.draw->shader = log->replacement;
            draw.variant = 3;
            draw.materialConstants[0] = 0xAB;
        }
    }
};

TEST_F(MeshRendererTest, VisitorsChangeTheShaderVariantAndMaterialOfEveryDrawOfTheirInstanceOnly) {
    const gfx::MeshInstanceHandle handle = renderer->addInstance(mesh, math::mat4IdentityRef(), 1);
    const gfx::MeshInstanceHandle other = renderer->addInstance(mesh, math::mat4IdentityRef(), 1);
    const gfx::ResourceHandle highlight = createShader(testing_support::shlb::simpleShader("mesh/highlight"));
    gfx::rsExecute();
    MeshDrawVisitLog change;
    change.replacement = highlight;
    renderer->visitInstanceDraws(handle, &change, &MeshDrawVisitLog::visit);
    ASSERT_EQ(change.seen.size(), 3u);
    EXPECT_NE(change.seen[0].shader, highlight);
    EXPECT_EQ(change.seen[0].variant, 0u);

    MeshDrawVisitLog look;
    renderer->visitInstanceDraws(handle, &look, &MeshDrawVisitLog::visit);
    ASSERT_EQ(look.seen.size(), 3u);
    for (const MeshDrawVisitLog::Seen& seen : look.seen) {
        EXPECT_EQ(seen.shader, highlight);
        EXPECT_EQ(seen.variant, 3u);
        EXPECT_EQ(seen.firstConstant, 0xABu);
        EXPECT_EQ(seen.constantSize, renderer->drawRecordOf(handle)->materialConstantSize);
    }
    EXPECT_EQ(renderer->drawRecordOf(handle)->draw.variantIndex(), 3u);
    EXPECT_EQ(renderer->drawRecordOf(other)->draw.shader, change.seen[0].shader)
        << "the other instance is as it was";
    EXPECT_EQ(drawsOfOneFrame(), 6u);

    renderer->removeInstance(handle);
    MeshDrawVisitLog stale;
    renderer->visitInstanceDraws(handle, &stale, &MeshDrawVisitLog::visit);
    EXPECT_TRUE(stale.seen.empty());
    renderer->removeInstance(other);
}

// Leaves every draw with the given shader and variant byte.
struct MeshVariantChoice {
    gfx::ResourceHandle shader;
    std::uint8_t variant;
    static void visit(void* user, gfx::MeshDrawVisit& draw) {
        const auto* choice = static_cast<const MeshVariantChoice*>(user);
        draw.draw->shader = choice->shader;
        draw.variant = choice->variant;
    }
};

TEST_F(MeshRendererTest, TheVariantAVisitorLeavesIsTheOneDrawn) {
    testing_support::shlb::Shader twoVariants = testing_support::shlb::simpleShader("mesh/two", "first");
    twoVariants.variants.push_back(testing_support::shlb::Variant{"second"});
    const gfx::ResourceHandle shader = createShader(twoVariants);
    gfx::rsExecute();
    const gfx::MeshInstanceHandle handle = renderer->addInstance(mesh, math::mat4IdentityRef(), 1);
    for (const std::uint8_t variant : {1, 0}) {
        MeshVariantChoice choice{shader, variant};
        renderer->visitInstanceDraws(handle, &choice, &MeshVariantChoice::visit);
        ASSERT_EQ(drawsOfOneFrame(), 3u);
        const auto bound = testing_support::fake_rhi::callsOf(testing_support::fake_rhi::Op::SetPipeline);
        ASSERT_FALSE(bound.empty());
        for (const auto& call : bound) {
            const auto* pipeline = static_cast<const gfx::RHIRenderPipelineState*>(call.object);
            EXPECT_EQ(testing_support::fake_rhi::fakeRecord(pipeline)->variant,
                      variant == 1 ? "second" : "first");
        }
    }
    renderer->removeInstance(handle);
}

TEST(MeshInstanceSlotsTest, HandlesRunOutAndGoStaleOnceReleased) {
    gfx::MeshInstanceSlots slots(2);
    const gfx::MeshInstanceHandle first = slots.acquire(7);
    const gfx::MeshInstanceHandle second = slots.acquire(8);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(slots.acquire(9), 0u); // full

    gfx::MeshId mesh = 0;
    const gfx::MeshInstanceHandle refused[] = {0, first | 0xFFFFu, first + (std::uint64_t{1} << 32)};
    for (const gfx::MeshInstanceHandle handle : refused) {
        EXPECT_FALSE(slots.release(handle, mesh)) << handle;
    }
    ASSERT_TRUE(slots.release(first, mesh));
    EXPECT_EQ(mesh, 7u);
    EXPECT_FALSE(slots.release(first, mesh)); // already released

    // The freed slot comes back under a new generation: the old handle does not free the new instance.
    const gfx::MeshInstanceHandle reused = slots.acquire(10);
    EXPECT_EQ(static_cast<std::uint32_t>(reused), static_cast<std::uint32_t>(first));
    EXPECT_NE(reused, first);
    EXPECT_FALSE(slots.release(first, mesh));
    ASSERT_TRUE(slots.release(reused, mesh));
    EXPECT_EQ(mesh, 10u);
}

TEST(MeshRendererBoundsTest, TransformedBoxesEncloseTheRotatedBox) {
    math::mat4 rotation;
    math::mat4RotationZ(rotation, 3.14159265f / 4);
    math::mat4SetTranslation(rotation, {5, 0, 0});
    const math::aabb box = gfx::transformAabb({{-1, -1, -1}, {1, 1, 1}}, rotation);
    EXPECT_NEAR(box.max.x, 5 + std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(box.min.y, -std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(box.max.z, 1, 1e-6f);
}

} // namespace
