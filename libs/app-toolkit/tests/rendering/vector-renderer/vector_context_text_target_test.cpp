// The text context drawing through the vector context headless (EGL, llvmpipe): the same layouts drawn on
// the CPU text target cover about as many pixels in the same places.

#include "app/rendering/vector-renderer/vector_context_text_target.h"
#include "support/app_text_context.h"
#include "support/cpu_text_target.h"
#include "support/recording_draw_context.h"
#include "support/vg_render_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::uint32_t kJoinWidth = 256;
constexpr std::uint32_t kJoinHeight = 64;

class VectorContextTextTargetTest : public testing_support::VgRenderTest {};

// Pixels darker than mid grey in [x0, x1) x [y0, y1) of an RGBA image on white.
int inkedPixels(const testing_support::Pixels& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += p[(static_cast<std::size_t>(y) * kJoinWidth + static_cast<std::size_t>(x)) * 4] < 128;
        }
    }
    return n;
}

TEST_F(VectorContextTextTargetTest, LayoutsDrawLikeOnTheCpuTarget) {
    VectorContextTextTarget target(ctx);
    testing_support::AppTextContext context{&target};
    testing_support::CpuTextTarget cpuTarget{static_cast<int>(kJoinWidth), static_cast<int>(kJoinHeight),
                                             1.0f};
    testing_support::AppTextContext cpuContext{&cpuTarget};
    testing_support::RecordingDrawContext visible;

    const std::u16string text = u"Kelvara camera 01";
    const float black[4] = {0, 0, 0, 1};
    TextLayout* layout = context->createTextLayout(text.data(), static_cast<std::uint32_t>(text.size()),
                                                   context->getFont(1, 0), {});
    TextLayout* cpuLayout = cpuContext->createTextLayout(text.data(), static_cast<std::uint32_t>(text.size()),
                                                         cpuContext->getFont(1, 0), {});
    ASSERT_NE(layout, nullptr);
    const TextLayoutMetrics metrics = context->getTextLayoutMetrics(layout);
    const TextLayoutMetrics cpuMetrics = cpuContext->getTextLayoutMetrics(cpuLayout);
    EXPECT_FLOAT_EQ(metrics.width, cpuMetrics.width);
    EXPECT_GT(metrics.width, 40.0f);

    const testing_support::Pixels pixels = renderSized(kJoinWidth, kJoinHeight, 1.0f, [&](vg::Context*) {
        context->drawTextLayout(layout, 8, 8, black, &visible);
    });
    cpuContext->drawTextLayout(cpuLayout, 8, 8, black, &visible);

    const int right = 8 + static_cast<int>(metrics.width) + 2;
    const int bottom = 8 + static_cast<int>(metrics.height) + 2;
    const int gpuInk = inkedPixels(pixels, 0, 0, static_cast<int>(kJoinWidth), static_cast<int>(kJoinHeight));
    const int cpuInk =
        cpuTarget.coveredPixels(0, 0, static_cast<int>(kJoinWidth), static_cast<int>(kJoinHeight));
    EXPECT_GT(gpuInk, 100);
    EXPECT_NEAR(gpuInk, cpuInk, cpuInk / 5);
    // All of it inside the layout's box.
    EXPECT_EQ(inkedPixels(pixels, 0, 0, static_cast<int>(kJoinWidth), static_cast<int>(kJoinHeight)),
              inkedPixels(pixels, 6, 6, right, bottom));
    context->destroyTextLayout(layout);
    cpuContext->destroyTextLayout(cpuLayout);
}

} // namespace
