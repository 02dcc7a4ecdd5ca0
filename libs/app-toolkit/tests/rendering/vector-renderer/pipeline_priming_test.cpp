// Priming the rasterizer's pipelines before the screen pass, on the headless vector context: nothing of it
// shows, the context is left as it was found, and its surfaces go back once the frame has run.

#include "rendering/vector-renderer/pipeline_priming.h"
#include "support/draw_frame_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kPrimeFrame = 48;
const UIColor kPrimeGreen{0, 1, 0, 1};

class PipelinePrimingTest : public testing_support::DrawFrameTest {};

TEST_F(PipelinePrimingTest, LeavesTheScreenAndThePaintAsTheyWereAndGivesItsSurfacesBack) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        // The scene draws with the paint set before the screen pass: a paint priming left behind would show.
        const auto scene = [](UIDrawContextImpl& d) { d.fillRect(UIRect{4, 4, 20, 30}); };
        const auto setPaint = [](UIDrawContextImpl& d) {
            d.setPaint(UIPaint::makeSolidColor(kPrimeGreen, 1));
        };
        const testing_support::Pixels plain = frame(kPrimeFrame, kPrimeFrame, scale, scene, setPaint);
        UIPipelinePriming priming;
        const testing_support::Pixels primed =
            frame(kPrimeFrame, kPrimeFrame, scale, scene, [&](UIDrawContextImpl& d) {
                setPaint(d);
                priming.draw(d);
                EXPECT_GT(d.liveSurfaces(), 0);
                EXPECT_FALSE(d.isDrawingToBitmap());
            });
        EXPECT_EQ(primed, plain);
        priming.release();
        EXPECT_EQ(draw->liveSurfaces(), 0);
        priming.release(); // a second release has nothing left to give back
        EXPECT_EQ(draw->liveSurfaces(), 0);
    }
}

} // namespace
