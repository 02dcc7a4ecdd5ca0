// Command lists of the vector context drawn headless (EGL, llvmpipe): a recorded scene replays to the same
// pixels as the scene drawn directly, a cacheable list reuses its meshes at another scale until it is
// reset, gradients made by a list are found however many the frame already had, culling skips paint
// while the scissor is empty, and a cached replay is faded by the global alpha in force then.

#include "support/font_files.h"
#include "support/vg_render_fixture.h"
#include "vg/text.h"
#include "vg/text_stash.h"
#include "vg/vg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using testing_support::Pixels;

constexpr std::uint32_t kListSize = 96;

std::uint32_t listRgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return vg::color4ub(r, g, b, a);
}

class CommandListTest : public testing_support::VgRenderTest {
protected:
    void SetUp() override {
        VgRenderTest::SetUp();
        sans = testing_support::readAppFont("VarnethSans-Regular.ttf");
        ASSERT_FALSE(sans.empty());
        font = vg::createFont(ctx, "sans", sans.data(), static_cast<std::uint32_t>(sans.size()), 0,
                              vg::FontFlags::DontCopyData);
        ASSERT_TRUE(vg::isValid(font));
    }

    Pixels render(const std::function<void(vg::Context*)>& scene, vg::FrameCounts* counts = nullptr) {
        return renderSized(kListSize, kListSize, 1.0f, scene, counts);
    }

    // Records the scene into a new list with the given flags.
    vg::CommandListHandle record(std::uint32_t flags, const std::function<void(vg::Context*)>& scene) {
        const vg::CommandListHandle list = vg::createCommandList(ctx, flags);
        EXPECT_TRUE(vg::isValid(list));
        vg::beginCommandList(ctx, list);
        scene(ctx);
        vg::endCommandList(ctx);
        return list;
    }

    static const std::uint8_t* at(const Pixels& p, std::uint32_t x, std::uint32_t y) {
        return p.data() + (static_cast<std::size_t>(y) * kListSize + x) * 4;
    }

    // Every operation kind a screen uses: paths, the three paints, a clip, state, transforms, text, a
    // prepared string drawn in its own colour and caller triangles.
    void scene(vg::Context* c) {
        vg::pushState(c);
        vg::transformTranslate(c, 2, 2);
        vg::beginPath(c);
        vg::roundedRect(c, 4, 4, 40, 30, 6);
        vg::fillPath(c, listRgba(200, 30, 30), vg::FillFlags::ConvexAA);
        const vg::GradientHandle g =
            vg::createLinearGradient(c, 50, 4, 90, 4, listRgba(255, 200, 0), listRgba(0, 80, 200));
        vg::beginPath(c);
        vg::rect(c, 50, 4, 40, 30);
        vg::fillPath(c, g, vg::FillFlags::ConvexAA);
        vg::beginPath(c);
        vg::moveTo(c, 8, 44);
        const float zigzag[] = {24, 60, 40, 44, 56, 60};
        vg::polyline(c, zigzag, 3);
        vg::strokePath(c, listRgba(20, 20, 160), 4,
                       vg::StrokeFlags::JoinRound | vg::StrokeFlags::CapRound | vg::StrokeFlags::AntiAlias);
        vg::beginClip(c, vg::ClipRule::In);
        vg::beginPath(c);
        vg::circle(c, 76, 56, 12);
        vg::fillPath(c, listRgba(0, 0, 0), vg::FillFlags::Convex);
        vg::endClip(c);
        vg::beginPath(c);
        vg::rect(c, 60, 40, 34, 34);
        vg::fillPath(c, listRgba(20, 150, 40), vg::FillFlags::Convex);
        vg::resetClip(c);
        vg::popState(c);
        vg::text(c, vg::TextConfig{font, 16, vg::TextAlign::Left | vg::TextAlign::Baseline, 0xff000000u}, 4,
                 88, "Kv", nullptr);
        vg::drawString(c, 30, 88, string, nullptr);
        const float tri[] = {70, 80, 92, 80, 81, 94};
        const std::uint16_t idx[] = {0, 1, 2};
        const std::uint32_t colors[] = {listRgba(255, 0, 0), listRgba(0, 255, 0), listRgba(0, 0, 255)};
        vg::drawIndexedTriangles(c, tri, nullptr, 3, colors, 3, idx, 3, vg::ImageHandle{});
    }

    void makeString() {
        string = vg::createString(
            ctx,
            vg::TextConfig{font, 14, vg::TextAlign::Left | vg::TextAlign::Baseline, listRgba(160, 0, 160)},
            "ab", nullptr);
        ASSERT_TRUE(vg::isValid(string));
    }

    // Gradients the frame made before the list's: a list's own gradients must still be found.
    static void frameGradients(vg::Context* c) {
        for (int i = 0; i < 3; ++i) {
            vg::createRadialGradient(c, 0, 0, 1, 2, listRgba(0, 0, 0), listRgba(0, 0, 0));
        }
    }

    std::vector<std::uint8_t> sans;
    vg::FontHandle font;
    vg::StringHandle string;
};

TEST_F(CommandListTest, RecordedSceneReplaysToTheSamePixelsAsDrawnDirectly) {
    makeString();
    const Pixels direct = render([&](vg::Context* c) {
        frameGradients(c);
        scene(c);
    });
    for (std::uint32_t flags : {0u, std::uint32_t{vg::CommandListFlags::Cacheable}}) {
        const vg::CommandListHandle list = record(flags, [&](vg::Context* c) { scene(c); });
        // The first submission of a cacheable list builds its cache, the second draws from it.
        for (int pass = 0; pass < 2; ++pass) {
            const Pixels replayed = render([&](vg::Context* c) {
                frameGradients(c);
                vg::submitCommandList(c, list);
            });
            EXPECT_EQ(testing_support::compare(direct, replayed).largest, 0)
                << "flags " << flags << " pass " << pass;
        }
        const vg::CommandListStats stats = vg::getCommandListStats(ctx, list);
        EXPECT_EQ(stats.stringBytes, 2u); // "Kv"
        if (flags != 0) {
            EXPECT_EQ(stats.cachedCommands, 5u); // two fills, the stroke, the clip fill and the clipped fill
            EXPECT_FLOAT_EQ(stats.cacheScale, 1.0f);
        }
        vg::destroyCommandList(ctx, list);
    }
    EXPECT_EQ(at(direct, 20, 20)[0], 200); // the rounded rectangle
    EXPECT_EQ(at(direct, 77, 58)[1], 150); // the clipped fill inside the circle
    EXPECT_EQ(at(direct, 63, 43)[1], 255); // and not outside it
    testing_support::expectGolden(direct, kListSize, kListSize, "vg_command_list");
    vg::destroyString(ctx, string);
}

TEST_F(CommandListTest, RecordsHaveTheirFixedSizesAndEmptyTextRecordsNothing) {
    struct Case {
        const char* what;
        std::function<void(vg::Context*)> call;
        std::uint32_t bytes; // 16-byte header + payload padded to 16
    };
    const float points[] = {1, 2, 3, 4, 5, 6};
    const float mtx[] = {1, 0, 0, 1, 0, 0};
    const std::uint16_t idx[] = {0, 1, 2};
    const std::uint32_t color = 0xff000000u;
    const char* const kEmpty = "x";
    const std::vector<Case> cases = {
        {"beginPath", [](vg::Context* c) { vg::beginPath(c); }, 16},
        {"moveTo", [](vg::Context* c) { vg::moveTo(c, 1, 2); }, 32},
        {"roundedRectVarying", [](vg::Context* c) { vg::roundedRectVarying(c, 0, 0, 1, 1, 1, 1, 1, 1); }, 48},
        {"polyline of 3", [&](vg::Context* c) { vg::polyline(c, points, 3); }, 48},
        {"transformMult", [&](vg::Context* c) { vg::transformMult(c, mtx, vg::TransformOrder::Post); }, 48},
        {"triangles",
         [&](vg::Context* c) { vg::drawIndexedTriangles(c, points, nullptr, 3, &color, 1, idx, 3, {}); },
         16 + 64},
        {"text",
         [&](vg::Context* c) {
             vg::text(c, vg::TextConfig{font, 12, 0, color}, 0, 0, "abc", nullptr);
         },
         48},
        {"empty text",
         [&](vg::Context* c) {
             vg::text(c, vg::TextConfig{font, 12, 0, color}, 0, 0, "", nullptr);
         },
         0},
        {"empty text box",
         [&](vg::Context* c) {
             vg::textBox(c, vg::TextConfig{font, 12, 0, color}, 0, 0, 50, kEmpty, kEmpty);
         },
         0},
    };
    for (const Case& k : cases) {
        const vg::CommandListHandle list = record(0, k.call);
        EXPECT_EQ(vg::getCommandListStats(ctx, list).commandBytes, k.bytes) << k.what;
        vg::destroyCommandList(ctx, list);
    }
    // Recording returns list-local gradients numbered from 0 and an intersection that always holds.
    const vg::CommandListHandle list = vg::createCommandList(ctx, 0);
    vg::beginCommandList(ctx, list);
    const vg::GradientHandle first = vg::createBoxGradient(ctx, 0, 0, 1, 1, 0, 1, color, color);
    const vg::GradientHandle second = vg::createLinearGradient(ctx, 0, 0, 1, 1, color, color);
    EXPECT_TRUE(vg::intersectScissor(ctx, -10, -10, 0, 0));
    vg::endCommandList(ctx);
    EXPECT_EQ(first.idx, 0);
    EXPECT_EQ(second.idx, 1);
    EXPECT_TRUE(vg::isLocal(first));
    EXPECT_TRUE(vg::isLocal(second));
    vg::destroyCommandList(ctx, list);
}

TEST_F(CommandListTest, CacheIsReusedAtAnotherScaleUntilReset) {
    const auto circleScene = [](vg::Context* c) {
        vg::beginPath(c);
        vg::circle(c, 10, 10, 8);
        vg::fillPath(c, listRgba(0, 0, 200), vg::FillFlags::ConvexAA);
    };
    const vg::CommandListHandle list = record(vg::CommandListFlags::Cacheable, circleScene);
    const vg::CommandListHandle plain = record(0, circleScene);
    vg::FrameCounts built{}, cached{}, direct{};
    render([&](vg::Context* c) { vg::submitCommandList(c, list); }, &built);
    const auto atScale3 = [](vg::CommandListHandle l) {
        return [l](vg::Context* c) {
            vg::transformScale(c, 3, 3);
            vg::submitCommandList(c, l);
        };
    };
    const Pixels big = render(atScale3(list), &cached);
    render(atScale3(plain), &direct);
    // The cached circle is the scale-1 mesh transformed; flattened again at scale 3 it has more vertices.
    EXPECT_EQ(cached.vertices, built.vertices);
    EXPECT_GT(direct.vertices, built.vertices);
    EXPECT_EQ(at(big, 30, 30)[2], 200); // centre of the circle scaled by 3
    EXPECT_EQ(at(big, 30, 30)[0], 0);
    EXPECT_EQ(vg::getCommandListStats(ctx, list).cachedMeshes, 1u);

    vg::resetCommandList(ctx, list);
    vg::CommandListStats stats = vg::getCommandListStats(ctx, list);
    EXPECT_EQ(stats.commandBytes, 0u);
    EXPECT_EQ(stats.cachedMeshes, 0u);
    EXPECT_EQ(stats.cacheScale, 0.0f);
    vg::beginCommandList(ctx, list);
    circleScene(ctx);
    vg::endCommandList(ctx);
    vg::FrameCounts rebuilt{};
    render(atScale3(list), &rebuilt);
    EXPECT_EQ(rebuilt.vertices, direct.vertices);
    EXPECT_FLOAT_EQ(vg::getCommandListStats(ctx, list).cacheScale, 3.0f);

    // Built under a zero scale the cache counts as not built and is made again at the next submission.
    vg::resetCommandList(ctx, list);
    vg::beginCommandList(ctx, list);
    circleScene(ctx);
    vg::endCommandList(ctx);
    render([&](vg::Context* c) {
        vg::transformScale(c, 0, 0);
        vg::submitCommandList(c, list);
    });
    EXPECT_EQ(vg::getCommandListStats(ctx, list).cacheScale, 0.0f);
    render([&](vg::Context* c) { vg::submitCommandList(c, list); });
    EXPECT_FLOAT_EQ(vg::getCommandListStats(ctx, list).cacheScale, 1.0f);
    vg::destroyCommandList(ctx, list);
    vg::destroyCommandList(ctx, plain);
}

// Direct gradient fills ignore the global alpha; cached ones are faded through the draw's alpha multiplier,
// and a mesh drawn at another alpha does not join (and so re-fade) the faded draw.
TEST_F(CommandListTest, CachedReplayIsFadedByTheGlobalAlphaInForce) {
    const auto gradientSquare = [](vg::Context* c, float x) {
        const vg::GradientHandle g =
            vg::createLinearGradient(c, 0, 0, 1, 0, listRgba(255, 0, 0), listRgba(255, 0, 0));
        vg::beginPath(c);
        vg::rect(c, x, 8, 20, 20);
        vg::fillPath(c, g, vg::FillFlags::Convex);
    };
    const vg::CommandListHandle list =
        record(vg::CommandListFlags::Cacheable, [&](vg::Context* c) { gradientSquare(c, 40); });
    for (int pass = 0; pass < 2; ++pass) { // building and replaying the cache
        const Pixels p = render([&](vg::Context* c) {
            vg::setGlobalAlpha(c, 0.5f);
            gradientSquare(c, 8);
            vg::submitCommandList(c, list);
            vg::setGlobalAlpha(c, 1.0f);
            vg::beginPath(c);
            vg::rect(c, 70, 8, 20, 20);
            vg::fillPath(c, listRgba(255, 0, 0), vg::FillFlags::Convex);
        });
        EXPECT_EQ(at(p, 18, 18)[1], 0) << "direct gradient, not faded";
        EXPECT_NEAR(at(p, 50, 18)[1], 128, 2) << "cached gradient, faded";
        EXPECT_EQ(at(p, 80, 18)[1], 0) << "opaque fill after the faded draw";
    }
    vg::destroyCommandList(ctx, list);
}

TEST_F(CommandListTest, CullingSkipsPaintWhileTheScissorIsEmpty) {
    const auto culled = [](vg::Context* c) {
        vg::pushState(c);
        vg::setScissor(c, -50, -50, 10, 10);
        vg::beginPath(c);
        vg::rect(c, 0, 0, 30, 30);
        vg::fillPath(c, listRgba(255, 0, 0), vg::FillFlags::Convex);
        vg::popState(c); // restores the whole canvas
        vg::beginPath(c);
        vg::rect(c, 40, 40, 30, 30);
        vg::fillPath(c, listRgba(0, 0, 255), vg::FillFlags::Convex);
    };
    const vg::CommandListHandle culling = record(vg::CommandListFlags::AllowCommandCulling, culled);
    const vg::CommandListHandle plain = record(0, culled);
    vg::FrameCounts withCulling{}, without{};
    const Pixels p = render([&](vg::Context* c) { vg::submitCommandList(c, culling); }, &withCulling);
    render([&](vg::Context* c) { vg::submitCommandList(c, plain); }, &without);
    EXPECT_EQ(withCulling.vertices, 4u);
    EXPECT_EQ(without.vertices, 8u);
    EXPECT_EQ(at(p, 50, 50)[2], 255);
    EXPECT_EQ(at(p, 10, 10)[1], 255); // nothing drawn under the empty scissor either way
    vg::destroyCommandList(ctx, culling);
    vg::destroyCommandList(ctx, plain);
}

TEST_F(CommandListTest, NestedListsAndAllowedOrder) {
    const vg::CommandListHandle inner = record(vg::CommandListFlags::Cacheable, [](vg::Context* c) {
        vg::beginPath(c);
        vg::rect(c, 10, 10, 20, 20);
        vg::fillPath(c, listRgba(0, 120, 0), vg::FillFlags::Convex);
    });
    const vg::CommandListHandle outer = record(vg::CommandListFlags::Cacheable, [&](vg::Context* c) {
        vg::transformTranslate(c, 40, 40);
        vg::submitCommandList(c, inner);
    });
    for (int pass = 0; pass < 2; ++pass) {
        const Pixels p = render([&](vg::Context* c) { vg::submitCommandList(c, outer); });
        EXPECT_EQ(at(p, 60, 60)[1], 120) << pass;
        EXPECT_EQ(at(p, 20, 20)[1], 255) << pass;
    }
    // The inner list's meshes live in its own cache only; the outer replays the inner submission.
    EXPECT_EQ(vg::getCommandListStats(ctx, inner).cachedMeshes, 1u);
    EXPECT_EQ(vg::getCommandListStats(ctx, outer).cachedMeshes, 0u);

    // Submitting a list before the first frame begins draws and caches nothing.
    vg::submitCommandList(ctx, inner);

    const vg::CommandListHandle self = vg::createCommandList(ctx, 0);
    vg::beginCommandList(ctx, self);
    vg::submitCommandList(ctx, self);
    vg::endCommandList(ctx);
    EXPECT_DEATH(render([&](vg::Context* c) { vg::submitCommandList(c, self); }), "Recursion limit reached");
    vg::beginCommandList(ctx, inner);
    EXPECT_DEATH(vg::beginCommandList(ctx, outer), "beginCommandList\\(\\) while inside");
    EXPECT_DEATH(vg::destroyCommandList(ctx, outer), "Cannot destroy command list while inside");
    EXPECT_DEATH(vg::createCommandList(ctx, 0), "Cannot create command list while inside");
    vg::endCommandList(ctx);
    EXPECT_DEATH(vg::endCommandList(ctx), "beginCommandList\\(\\) hasn't been called yet");
    EXPECT_DEATH(vg::submitCommandList(ctx, vg::CommandListHandle{}), "Invalid command list handle");
    vg::destroyCommandList(ctx, self);
    vg::destroyCommandList(ctx, outer);
    vg::destroyCommandList(ctx, inner);
}

} // namespace
