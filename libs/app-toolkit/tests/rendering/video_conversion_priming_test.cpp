// Priming the video conversion on the headless device: it draws one conversion, and what it made goes back
// once the frame has run, however often it is primed.

#include "gfx/image_processing.h"
#include "gfx/image_processing_convert.h"
#include "rendering/video_conversion_priming.h"
#include "support/gl_render_fixture.h"

#include <gtest/gtest.h>

namespace {

// More primings than the image processing has render targets (64).
constexpr int kPrimingRounds = 70;

class VideoConversionPrimingTest : public testing_support::GlRenderTest {};

TEST_F(VideoConversionPrimingTest, DrawsOneConversionAndGivesItsTargetAndImagesBack) {
    gfx::ImageProcessing* processing = gfx::createImageProcessingRHI(nullptr, nullptr);
    ASSERT_NE(processing, nullptr);
    gfx::ImageProcessingConvert* convert = gfx::createImageProcessingConvertRHI(nullptr, processing);
    ASSERT_NE(convert, nullptr);
    for (int round = 0; round < kPrimingRounds; ++round) {
        SCOPED_TRACE(round);
        VideoConversionPriming priming;
        ASSERT_TRUE(priming.draw(*processing, *convert));
        gfx::rsExecute();
        EXPECT_EQ(gfx::rsGetFrameStats().drawCalls, 1u);
        priming.release();
        priming.release(); // a second release has nothing left to give back
    }
    gfx::destroyImageProcessingConvert(convert);
    gfx::destroyImageProcessing(processing);
}

} // namespace
